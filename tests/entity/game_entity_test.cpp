// The game entity's step: rest after 0.1 s, catching-up timers, tags and extenders; entity painting
// with the near-clip fade and fog-of-war visibility.

#include <cmath>

#include "base/quant_control.h"
#include "text/randomizer.h"
#include "data/sdl_reader.h"
#include "entity/entity.h"
#include "entity/entity_spawn.h"
#include "entity/game_entity.h"
#include "entity/lod_control.h"
#include "entity/skeleton.h"
#include "entity/view.h"
#include "entity_test_support.h"
#include "scene/scene.h"
#include "scene/scene_services.h"

namespace
{
    using KvEntityTest::eHeld;

    class GameEntity : public KvEntityTest::eEntityFixture
    {
    protected:
        void SetUp() override
        {
            eEntityFixture::SetUp();
            Core::QuantControl().SetCounter(0);
            Core::QuantControl().SetStep(20);
        }
        void TearDown() override
        {
            Core::QuantControl().SetCounter(0);
            Core::QuantControl().SetStep(1);
            eEntityFixture::TearDown();
        }

        static void Step(eGameEntity& entity)
        {
            Core::QuantControl().SetCounter(Core::QuantControl().Counter() + Core::QuantControl().Step());
            entity.Quant();
            entity.DeltaQuant();
        }

        static eGameEntity* Spawned(const GenericVec3& at)
        {
            eGameEntity* entity = eReferenced::New<eGameEntity>();
            entity->flags &= ~eEntity::RAW;
            entity->placement.o = at;
            entity->FinishSpawn();
            return entity;
        }
    };

    struct eCountingExtender : Entity::eExtender
    {
        static inline std::vector<uint32_t> events;
        static inline bool fixed = false;
        eCountingExtender() { flags = (1u << Entity::EE_UPDATE) | (1u << Entity::EE_MATRIX); }
        void OnEvent(const Entity::eExtenderEventRecord& record) override { events.push_back(record.id); }
        bool IsFixed() const override { return fixed; }
        int32_t DirectIndex() const override { return 2; }
    };
    Entity::eExtender* MakeCounting() { return eReferenced::New<eCountingExtender>(); }

TEST_F(GameEntity, RestsAfterATenthOfASecondWithoutPlacementChange)
{
    eHeld<eGameEntity> entity(Spawned({100, 100, 0}));
    entity->SetFlag(eEntity::ACTIVE, true);
    entity->SetAtRest(false);
    for (int i = 0; i < 5; ++i)   // the first step takes the count, then 4 x 20 = 80 quants
        Step(*entity);
    EXPECT_FALSE(entity->HasState(eGameEntity::AT_REST));
    Step(*entity);                // 100: not yet more than 0.1 s
    EXPECT_FALSE(entity->HasState(eGameEntity::AT_REST));
    Step(*entity);
    EXPECT_TRUE(entity->HasState(eGameEntity::AT_REST));
    EXPECT_TRUE(entity->HasState(eGameEntity::OBSTACLES_REGISTERED));

    entity->placement.o.x += 1;
    entity->SetMatrix(1, 0);
    EXPECT_FALSE(entity->HasState(eGameEntity::AT_REST));
    EXPECT_FALSE(entity->HasState(eGameEntity::OBSTACLES_REGISTERED));
    Step(*entity);
    EXPECT_EQ(entity->restTime, 0);

    // Extra flags 3 and 5 only count the placement.
    entity->SetAtRest(true);
    entity->SetMatrix(3, 5);
    EXPECT_TRUE(entity->HasState(eGameEntity::AT_REST));
}

TEST_F(GameEntity, EntitiesAtTheOriginAreNotPositionedUntilTheyMove)
{
    eHeld<eGameEntity> entity(eReferenced::New<eGameEntity>());
    entity->flags &= ~eEntity::RAW;
    entity->SetMatrix(3, 0);
    EXPECT_FALSE(entity->HasFlag(eEntity::POSITION_SET));
    EXPECT_EQ(entity->areaUpdates, 0);
    entity->placement.o = GenericVec3(5, 0, 0);
    entity->SetMatrix(3, 0);
    EXPECT_TRUE(entity->HasFlag(eEntity::POSITION_SET));
    EXPECT_EQ(entity->areaUpdates, 1);   // not active: applied at once
}

TEST_F(GameEntity, LateTimersCatchUpByWholePeriods)
{
    eGameEntity::eTimer timer;
    EXPECT_TRUE(timer.IsDue(1000, 100));   // unset: due, then from now
    EXPECT_EQ(timer.due, 1100u);
    EXPECT_FALSE(timer.IsDue(1050, 100));
    int fired = 0;
    for (int i = 0; i < 5; ++i)
        fired += timer.IsDue(1350, 100) ? 1 : 0;
    EXPECT_EQ(fired, 3);   // 1100, 1200, 1300 fire on successive checks; 1400 waits
    EXPECT_EQ(timer.due, 1400u);

    EXPECT_FLOAT_EQ(BoundaryCheckPeriod(0.0f), 0.15f);
    EXPECT_FLOAT_EQ(BoundaryCheckPeriod(0.6f), 0.02f);
    EXPECT_NEAR(BoundaryCheckPeriod(std::sqrt((0.05f * 0.05f + 0.5f * 0.5f) / 2)), 0.085f, 1e-4f);
}

TEST_F(GameEntity, TagsKeepTheirListAndChangesAreCountedOnlyWhenTheyDiffer)
{
    eHeld<eGameEntity> a(Spawned({1, 1, 0}));
    eHeld<eGameEntity> b(Spawned({2, 2, 0}));
    eHeld<eGameEntity> c(Spawned({3, 3, 0}));
    a->SetTags(eTags("bridge red", ' '));
    b->SetTags(eTags("red", ' '));
    c->SetTags(eTags("bridge", ' '));
    EXPECT_EQ(eGameEntity::TaggedEntities(), (std::vector<eGameEntity*>{a.get(), b.get(), c.get()}));

    const int changes = a->tagChanges;
    a->SetTags(eTags("bridge red", ' '));
    EXPECT_EQ(a->tagChanges, changes);
    a->SetTags(eTags("red bridge", ' '));
    EXPECT_EQ(a->tagChanges, changes + 1);
    a->SetTags(eTags("red bridge", ' '));
    EXPECT_EQ(eGameEntity::TaggedEntities().size(), 3u);

    EXPECT_EQ(eGameEntity::FindTaggedEntities(eTags("bridge red", ' ')), std::vector<eGameEntity*>{a.get()});
    const std::vector<eGameEntity*>& red = eGameEntity::FindEntitiesWithTag(eTag("red"));
    EXPECT_EQ(red, (std::vector<eGameEntity*>{a.get(), b.get()}));

    b->SetTags(eTags());
    EXPECT_EQ(eGameEntity::TaggedEntities(), (std::vector<eGameEntity*>{a.get(), c.get()}));
    eTags all;
    eGameEntity::CollectAllTags(all);
    EXPECT_TRUE(all.Contains(eTag("bridge")) && all.Contains(eTag("red")));
}

TEST_F(GameEntity, ExtendersByNameWithTheirEventsAndReadingRules)
{
    struct eMount : Entity::eExtender
    {
        bool IsStructureBone() const override { return true; }
    };
    Entity::eExtenderRegistration counting("counter", &MakeCounting);
    Entity::eExtenderRegistration structure("structure", [] { return eReferenced::New<Entity::eExtender>(); });
    Entity::eExtenderRegistration mount("mount", []() -> Entity::eExtender* { return eReferenced::New<eMount>(); });
    eCountingExtender::events.clear();

    eHeld<eGameEntity> definition(eReferenced::New<eGameEntity>());
    eSDLReader reader;
    reader.OpenText("{}");
    EXPECT_NE(KvDataTest::FatalMessage([&] { definition->ReadExtender(reader, eTag("ghost")); }).find("Extender not found"),
              std::string::npos);

    eHeld<eGameEntity> entity(Spawned({10, 10, 0}));
    Entity::eExtender* counter = entity->GetOrCreateExtender(eTag("counter"));
    EXPECT_EQ(entity->GetOrCreateExtender(eTag("counter")), counter);
    EXPECT_EQ(counter->owner, entity.get());
    EXPECT_EQ(entity->extenders->direct[2], counter);
    EXPECT_TRUE(entity->NeedsUpdate());   // subscribed to the step

    entity->placement.o.x = 20;
    entity->SetMatrix(1, 0);
    Step(*entity);
    EXPECT_EQ(eCountingExtender::events, (std::vector<uint32_t>{Entity::EE_MATRIX, Entity::EE_UPDATE}));

    // Scene entities: unknown names and fixed extenders missing from the definition are skipped.
    eHeld<eGameEntity> placed(Spawned({5, 5, 0}));
    eSDLReader scene;
    scene.OpenText("{ghost {x 1}} {counter}");
    scene.ReadBlockStart();
    placed->ReadExtender(scene, eTag());
    scene.ReadBlockEnd();
    EXPECT_EQ(KvEntityTest::CountLines("Extender \"ghost\" not found"), 1);
    eCountingExtender::fixed = true;
    scene.ReadBlockStart();
    placed->ReadExtender(scene, eTag());
    scene.ReadBlockEnd();
    eCountingExtender::fixed = false;
    EXPECT_EQ(KvEntityTest::CountLines("Fixed extender \"counter\" missed in raw entity"), 1);
    EXPECT_EQ(placed->FindExtender(eTag("counter")), nullptr);

    // The state word tells whether a "structure" extender and a structure-bone extender are there.
    EXPECT_FALSE(placed->HasState(eGameEntity::HAS_STRUCTURE | eGameEntity::HAS_STRUCTURE_BONE));
    placed->GetOrCreateExtender(eTag("mount"));
    EXPECT_EQ(placed->state & (eGameEntity::HAS_STRUCTURE | eGameEntity::HAS_STRUCTURE_BONE), eGameEntity::HAS_STRUCTURE_BONE);
    placed->GetOrCreateExtender(eTag("structure"));
    EXPECT_TRUE(placed->HasState(eGameEntity::HAS_STRUCTURE));
}

TEST_F(GameEntity, MassChangesAndObstacleActivity)
{
    eHeld<eGameEntity> entity(Spawned({1, 1, 0}));
    entity->state &= ~eGameEntity::MASS_CHANGED;
    entity->SetMass(1.0f);
    EXPECT_FALSE(entity->HasState(eGameEntity::MASS_CHANGED));
    entity->SetMass(2.0f);
    EXPECT_TRUE(entity->HasState(eGameEntity::MASS_CHANGED));

    EXPECT_TRUE(entity->IsObstacleActive());
    entity->flags |= eEntity::LOCAL;
    EXPECT_FALSE(entity->IsObstacleActive());
}

TEST_F(GameEntity, NearClipFadeAndFullOpacityWithoutIt)
{
    eHeld<eEntity> prop(eReferenced::New<eEntity>());
    eView* view = eReferenced::New<eView>(eView::KIND_MESH);
    view->name = eTag("v");
    prop->EnsureSkeleton()->AttachView(view, 0, 1, 0);
    prop->opacity = 200;
    std::vector<std::string> log;
    ePaintContext context;
    context.log = &log;
    context.inFrontOfNearPlane = [](const Box3&) { return false; };
    prop->Paint(context);
    EXPECT_EQ(log.back(), "v 0 200");   // no z-clip visibility: full opacity

    prop->flags |= eEntity::ZCLIP_VISIBILITY;
    prop->fadeTime = 0;
    float f = prop->ZClipFade(nullptr, &context);
    EXPECT_LT(f, 1.0f);
    // A third of a second of real time behind the plane fades fully.
    prop->fadeTime -= 400;
    f = prop->ZClipFade(nullptr, &context);
    EXPECT_EQ(f, 0.0f);

    KvEntityTest::ConsoleValue<int32_t>("r_zNearClipOpacity") = 128;
    prop->fadeAlpha = 255;
    prop->fadeTime -= 400;
    EXPECT_EQ(prop->ZClipFade(nullptr, &context), 128.0f / 255.0f);
    KvEntityTest::ConsoleValue<int32_t>("r_zNearClipOpacity") = 0;

    context.inFrontOfNearPlane = [](const Box3&) { return true; };
    prop->fadeTime -= 400;
    prop->Paint(context);
    EXPECT_EQ(log.back(), "v 0 200");

    // Fully faded behind the plane: steering a unit directly paints it opaque unless the entity
    // asks for the fade there too.
    context.inFrontOfNearPlane = [](const Box3&) { return false; };
    struct eCase
    {
        bool steering;
        bool tpcZClip;
        const char* painted;
    };
    const eCase cases[] = {{false, false, "v 0 0"}, {true, false, "v 0 200"}, {true, true, "v 0 0"}};
    for (const eCase& c : cases)
    {
        LODViewState().gameControl = LODViewState().manualControl = c.steering;
        prop->SetFlag(eEntity::TPC_ZCLIP, c.tpcZClip);
        prop->fadeAlpha = 0;
        prop->Paint(context);
        EXPECT_EQ(log.back(), c.painted) << c.steering << c.tpcZClip;
    }
    LODViewState() = {};
}

TEST_F(GameEntity, NearClipFadeTakesItsTimeAtAnyPaintRate)
{
    eHeld<eEntity> prop(eReferenced::New<eEntity>());
    prop->EnsureSkeleton();
    prop->flags |= eEntity::ZCLIP_VISIBILITY;
    ePaintContext context;
    for (const int32_t every : {1, 5, 16})
        for (const bool fadeIn : {false, true})
        {
            SCOPED_TRACE(std::to_string(every) + (fadeIn ? " ms, in" : " ms, out"));
            context.inFrontOfNearPlane = fadeIn ? +[](const Box3&) { return true; } : +[](const Box3&) { return false; };
            prop->fadeAlpha = fadeIn ? 0 : 255;
            prop->fadeCarry = 0;
            context.paintMs = 1'000'000;
            prop->ZClipFade(nullptr, &context);   // the paint before the fade's first interval
            prop->fadeAlpha = fadeIn ? 0 : 255;
            int32_t painted = 0;
            while (prop->fadeAlpha != (fadeIn ? 255 : 0) && painted < 1000)
            {
                // Each paint comes "every" milliseconds after the one before.
                context.paintMs += every;
                prop->ZClipFade(nullptr, &context);
                painted += every;
            }
            // 333 ms, rounded up to whole paint intervals.
            EXPECT_GE(painted, 333);
            EXPECT_LT(painted, 333 + every);
        }
}

TEST_F(GameEntity, FogHidesOnlyFogableEntitiesInFogModes)
{
    eHeld<eEntity> prop(eReferenced::New<eEntity>());
    int32_t mode = 1, type = 1;
    Scene::Queries().fogMode = [&] { return mode; };
    Scene::Queries().fogType = [&] { return type; };
    Scene::SetSceneStage(Scene::Running);
    struct eCase
    {
        int32_t mode, type;
        uint32_t fogable;
        bool tracked;
        int32_t side;
        bool visible;
    };
    const eCase cases[] = {
        {1, 1, eEntity::FOGABLE_ALWAYS, false, 0, false},
        {1, 1, eEntity::FOGABLE_NEVER, true, 0, true},
        {1, 1, eEntity::FOGABLE_AUTO, false, 0, true},
        {1, 1, eEntity::FOGABLE_AUTO, true, 0, false},
        {1, 2, eEntity::FOGABLE_ALWAYS, false, 0, true},   // side 0 only under fog type 1
        {1, 2, eEntity::FOGABLE_ALWAYS, false, 1, false},  // side 1 under any fog type
        {0, 1, eEntity::FOGABLE_ALWAYS, false, 0, true},
    };
    for (const eCase& c : cases)
    {
        mode = c.mode;
        type = c.type;
        prop->SetFogable(c.fogable);
        prop->SetFlag(eEntity::FOG_TRACKED, c.tracked);
        EXPECT_EQ(prop->IsVisibleToSide(c.side), c.visible) << c.mode << c.type << c.fogable << c.tracked << c.side;
    }
    FogVisorSees() = [](const GenericVec3&, float) { return true; };
    prop->SetFogable(eEntity::FOGABLE_ALWAYS);
    mode = type = 1;
    EXPECT_TRUE(prop->IsVisibleToSide(0));
    FogVisorSees() = nullptr;
    Scene::SetSceneStage(Scene::None);
    Scene::Queries().fogMode = nullptr;
    Scene::Queries().fogType = nullptr;
}

static bool SamePlacement(const Matrix4x3& a, const Matrix4x3& b)
{
    for (int i = 0; i < 12; ++i)
        if (!(a[i / 3][i % 3] == b[i / 3][i % 3]))
            return false;
    return true;
}

// Each of the twelve values, NaN and either infinity: the placement is refused, the previous one
// stays (in the entity and its skeleton), and each entity warns once however often it is refused.
TEST_F(GameEntity, NonFinitePlacementIsRefusedWithOneWarningPerEntity)
{
    eHeld<eGameEntity> entity(Spawned({1, 2, 3}));
    entity->resourceId = eResourceName("barrel");
    const Matrix4x3 kept = entity->placement;
    const uint16_t before = entity->placementCount;
    const float bad[] = {std::nanf(""), INFINITY, -INFINITY};
    for (float v : bad)
        for (int i = 0; i < 12; ++i)
        {
            entity->placement[i / 3][i % 3] = v;
            entity->SetMatrix(3, 0);
            EXPECT_TRUE(SamePlacement(entity->placement, kept)) << "value " << i << " = " << v;
            EXPECT_TRUE(SamePlacement(entity->skeleton->localF, kept)) << "value " << i << " = " << v;
        }
    EXPECT_EQ(entity->placementCount, before) << "a refused placement is no placement change";
    EXPECT_EQ(KvEntityTest::CountLines("Invalid placement matrix for entity barrel{"), 1);
    EXPECT_EQ(KvEntityTest::CountLines("[nan 0 0], [0 1 0], [0 0 1], [1 2 0]}"), 1);

    Matrix4x3 moved = kept;
    moved.o = GenericVec3(4, 5, 6);
    entity->SetPlacement(moved, 0);
    EXPECT_TRUE(SamePlacement(entity->placement, moved)) << "a finite placement is taken again";
    EXPECT_EQ(entity->placementCount, uint16_t(before + 1));
    moved.o.z = INFINITY;
    entity->SetPlacement(moved, 0);
    EXPECT_EQ(entity->placement.o.z, 6.0f) << "the last accepted placement stays";

    eHeld<eGameEntity> other(Spawned({7, 8, 9}));
    other->resourceId = eResourceName("crate");
    other->placement.o.x = INFINITY;
    other->SetMatrix(1, 0);
    EXPECT_EQ(KvEntityTest::CountLines("Invalid placement matrix for entity crate{"), 1) << "another entity warns too";
    EXPECT_EQ(other->placement.o.x, 7.0f) << "its own previous placement";
}

TEST_F(GameEntity, TerritoryChangesAreNotifiedToTheEntity)
{
    struct eWatcher : eGameEntity
    {
        std::vector<std::pair<uint64_t, uint64_t>> seen;
        void Notify(const eNotification& n) override
        {
            eGameEntity::Notify(n);
            if (n.type == 12)
                seen.push_back({n.a, n.b});
        }
    };
    eGameEntity::territoryAt = [](const GenericVec3& p) { return uint16_t(p.x < 100 ? 3 : 0x104); };
    eHeld<eWatcher> entity(eReferenced::New<eWatcher>());
    entity->flags &= ~eEntity::RAW;
    entity->placement.o = GenericVec3(50, 50, 0);
    entity->SetMatrix(1, 0);
    entity->placement.o.x = 150;
    entity->SetMatrix(1, 0);
    entity->SetMatrix(1, 0);
    eGameEntity::territoryAt = nullptr;
    EXPECT_EQ(entity->seen, (std::vector<std::pair<uint64_t, uint64_t>>{{0, 3}, {3, 0x104}}));
}

TEST_F(GameEntity, AnimationNotificationsRaiseTheEventsTheDefinitionDefines)
{
    struct eRaiser : eGameEntity
    {
        std::vector<std::string> raised;
        void RaiseInteraction(uint16_t index) override { raised.push_back(std::to_string(index)); }
        void RaiseInteraction(const eTag& name) override { raised.push_back(name.ToString()); }
    };
    eHeld<eRaiser> entity(eReferenced::New<eRaiser>());
    entity->Notify({eEntity::NOTIFY_BEFORE_READ, 0, 0});
    entity->generic->animationEvents.push_back({eTag("step"), 7});
    entity->generic->animationCommands.push_back({eTag("reload"), 9});
    const eTag step("step"), reload("reload"), other("jump");
    auto name = [](const eTag& t) { return reinterpret_cast<uint64_t>(&t); };
    entity->Notify({eEntity::NOTIFY_ANIMATION_EVENT, 0, name(step)});
    entity->Notify({eEntity::NOTIFY_ANIMATION_EVENT, 0, name(other)});
    entity->Notify({eEntity::NOTIFY_ANIMATION_END, 2, name(reload)});
    entity->Notify({eEntity::NOTIFY_ANIMATION_END, 1, name(reload)});
    entity->Notify({eEntity::NOTIFY_ANIMATION_END, 2, name(other)});
    entity->Notify({eEntity::NOTIFY_TEXMODS_CHANGED, 0, 0});
    EXPECT_EQ(entity->raised, (std::vector<std::string>{"7", "9", "texmod_changed"}));

    // The fixed entries: spawn completed, becoming stable and unstable, each only when defined.
    struct eCase
    {
        std::vector<uint16_t> events;
        std::vector<std::string> raised;
    };
    const eCase cases[] = {
        {{}, {}},
        {std::vector<uint16_t>(97, 0xFFFF), {}},
        {[] { std::vector<uint16_t> e(100, 0xFFFF); e[96] = 11; e[98] = 12; e[99] = 13; return e; }(), {"11", "13", "12"}},
    };
    for (const eCase& c : cases)
    {
        entity->raised.clear();
        entity->generic->events = c.events;
        entity->flags = (entity->flags & ~(eEntity::RAW | eEntity::SPAWNED)) | eEntity::INACTIVE;
        entity->FinishSpawn();
        entity->state &= ~eGameEntity::STABLE;
        entity->OnStableChanged();
        entity->state |= eGameEntity::STABLE;
        entity->OnStableChanged();
        std::erase(entity->raised, "texmod_changed");   // finishing a spawn applies the texture set
        EXPECT_EQ(entity->raised, c.raised) << c.events.size();
    }
}

TEST_F(GameEntity, ReceiversGetTheKindsTheyAskedFor)
{
    eHeld<eGameEntity> entity(Spawned({5, 5, 0}));
    std::vector<uint32_t> placement, all;
    const int32_t moves = entity->Add(1u << Entity::Delivery::PLACEMENT_CHANGED, [&](uint32_t k) { placement.push_back(k); });
    entity->Add(~0u, [&](uint32_t k) { all.push_back(k); });
    entity->placement.o.x = 6;
    entity->SetMatrix(1, 0);
    eEntity::SetInactive(entity.get(), true);
    entity->Remove(moves);
    entity->SetMatrix(1, 0);
    entity->Destroy();
    EXPECT_EQ(placement, std::vector<uint32_t>{8});
    EXPECT_EQ(all, (std::vector<uint32_t>{8, 3, 8, 7}));
}

TEST(GameEntityDelivery, ReceiversMayRemoveThemselvesAndOthersWhileCalled)
{
    Entity::Delivery::eSender sender;
    std::vector<std::string> calls;
    int32_t self = 0, other = 0;
    self = sender.Add(~0u, [&](uint32_t) {
        calls.push_back("self");
        sender.Remove(self);
        sender.Remove(other);
    });
    other = sender.Add(~0u, [&](uint32_t) { calls.push_back("other"); });
    sender.Add(~0u, [&](uint32_t) { calls.push_back("late"); });
    sender.Send(Entity::Delivery::DESTROYED);
    sender.Send(Entity::Delivery::DESTROYED);
    EXPECT_EQ(calls, (std::vector<std::string>{"self", "late", "late"}));
}

TEST_F(GameEntity, ShadowSkeletonIsAPrivateLocalCopyPaintedInstead)
{
    eHeld<eEntity> prop(eReferenced::New<eEntity>());
    eView* view = eReferenced::New<eView>(eView::KIND_MESH);
    view->name = eTag("v");
    prop->EnsureSkeleton()->AttachView(view, 0, 1, 0);
    XRnd::eRandomizer& synced = XRnd::SyncedGlobalRandomizer();
    Entity::eGeneratorScope scope(synced);
    const uint32_t draws = synced.Count();
    const uint32_t state = synced.Seed();

    prop->renderFlags |= eEntity::RENDER_SHADOW_SKELETON;
    prop->UpdateShadowSkeleton();
    ASSERT_NE(prop->shadowSkeleton, nullptr);
    EXPECT_NE(prop->shadowSkeleton, prop->skeleton);
    EXPECT_TRUE(prop->shadowSkeleton->HasFlag(eBone::LOCAL));
    EXPECT_EQ(prop->shadowSkeleton->owner, prop.get());
    EXPECT_EQ(synced.Count(), draws);
    EXPECT_EQ(synced.Seed(), state);

    // The copy follows the pose each step and is what gets painted.
    prop->skeleton->SetTransform(Matrix4x3::FromRotation(Matrix3::Identity(), GenericVec3(7, 0, 0)));
    prop->DeltaQuant();
    EXPECT_EQ(prop->shadowSkeleton->WorldMatrix().o, GenericVec3(7, 0, 0));
    prop->skeleton->Views()[0].view->name = eTag("original");
    std::vector<std::string> log;
    ePaintContext context;
    context.log = &log;
    prop->Paint(context);
    EXPECT_EQ(log, std::vector<std::string>{"v 0 255"});

    prop->renderFlags &= ~eEntity::RENDER_SHADOW_SKELETON;
    prop->UpdateShadowSkeleton();
    EXPECT_EQ(prop->shadowSkeleton, nullptr);
}
}
