// A game entity's painting: relation tints and outlines, linked entities following their hosts for
// fog, visibility and level of detail, and undiscovered chains hidden in game mode.

#include <gtest/gtest.h>

#include <vector>

#include "entity/game_entity.h"
#include "entity/game_entity_paint.h"
#include "entity/linker.h"
#include "entity/skeleton.h"
#include "entity/view.h"
#include "entity_test_support.h"
#include "scene/scene_players.h"
#include "scene/scene_services.h"

namespace
{
    using KvEntityTest::eHeld;

    // Keeps the record each paint hands to the views.
    class eProbeView : public eView
    {
    public:
        eProbeView() : eView(KIND_PLAIN) {}
        void Paint(ePaintContext& context, const Matrix4x3&) override { painted.push_back(context.record); }
        std::vector<ePaintRecord> painted;
    };

    struct eWorld
    {
        bool manual = true;
        bool tintSwitch = false;
        bool selectable = true;
        bool allyOff = false;
        bool tinted = true;
        bool kindOn = true;
        uint32_t outlinedId = 0;
        uint32_t hostTint = 0;
    };
    eWorld world;

    class GameEntityPaint : public KvEntityTest::eEntityFixture
    {
    protected:
        void SetUp() override
        {
            eEntityFixture::SetUp();
            saved = Entity::PaintQueries();
            savedGameMode = Scene::Queries().gameMode;
            world = {};
            Entity::ePaintQueries& q = Entity::PaintQueries();
            q.manualControl = [] { return world.manual; };
            q.tintSwitch = [] { return world.tintSwitch; };
            q.selectableByLocal = [](const eGameEntity&) { return world.selectable; };
            q.allyTintOff = [](const eGameEntity&) { return world.allyOff; };
            q.relationTinted = [](const eGameEntity&) { return world.tinted; };
            q.outlineKindOn = [](int32_t kind) { return world.kindOn && kind == 3; };
            q.findOutline = [](uint32_t id, Entity::eOutline& out) {
                if (id != world.outlinedId)
                    return false;
                out = {3, 21, 0x123456u, 0.5f};
                return true;
            };
            q.actorTint = [](const eGameEntity&) { return world.hostTint; };
            Scene::InitScenePlayers();
            Scene::SelectPlayer(0);
            Scene::Diplomacy().SetRelation(0, 1, 1);
            Scene::Diplomacy().SetRelation(0, 2, 2);
            Scene::Diplomacy().SetRelation(0, 3, 0);
        }
        void TearDown() override
        {
            Entity::PaintQueries() = saved;
            Scene::Queries().gameMode = savedGameMode;
            Scene::ResetScenePlayers();
            KvEntityTest::SetConsoleInt("r_linkedEntityLODHide", 2);
            eEntityFixture::TearDown();
        }

        // A unit of the player with one probe view on its skeleton.
        static eGameEntity* Unit(uint32_t id, uint8_t player, eProbeView** probe = nullptr)
        {
            auto* unit = eReferenced::New<eGameEntity>();
            unit->id = id;
            unit->player = player;
            unit->classBits |= eEntity::CLASS_ACTOR;
            unit->generic = eReferenced::New<eGameEntity::eGeneric>();
            unit->EnsureSkeleton();
            auto* view = eReferenced::New<eProbeView>();
            unit->skeleton->AttachView(view, 0, 0, 0);
            if (probe)
                *probe = view;
            return unit;
        }

        static void Link(eGameEntity& rider, eGameEntity& host)
        {
            rider.OwnLinker().host = &host;
            rider.state |= eGameEntity::LINKED;
        }
        static void Unlink(eGameEntity& rider)
        {
            rider.OwnLinker().host = nullptr;
            rider.state &= ~eGameEntity::LINKED;
        }

        Entity::ePaintQueries saved;
        std::function<bool()> savedGameMode;
    };

    TEST_F(GameEntityPaint, OutlinedUnitsTakeTheirRelationTint)
    {
        struct eCase
        {
            const char* what;
            uint8_t player;
            eWorld world;
            bool bleeding;
            uint32_t tint;   // 0: no tint flag
        };
        eWorld steered;
        steered.outlinedId = 7;
        eWorld unselectable = steered, allyOff = steered, notManual = steered, switchOn = steered, notTinted = steered;
        unselectable.selectable = false;
        allyOff.allyOff = true;
        notManual.manual = false;
        switchOn.tintSwitch = true;
        notTinted.tinted = false;
        const eCase cases[] = {
            {"own and selectable", 0, steered, false, Entity::kTintOwn},
            {"enemy", 1, steered, false, Entity::kTintEnemy},
            {"ally", 2, steered, false, Entity::kTintAlly},
            {"ally whose extender says no", 2, allyOff, false, 0},
            {"neutral", 3, steered, false, 0},
            {"no manual control", 1, notManual, false, 0},
            {"the tint switch on", 1, switchOn, false, 0},
            {"bleeding without manual control", 1, notManual, true, Entity::kTintEnemy},
            {"own bleeding, not selectable", 0, unselectable, true, Entity::kTintOwn},
            {"neither human nor marked vehicle", 1, notTinted, false, 0},
        };
        for (const eCase& c : cases)
        {
            world = c.world;
            eProbeView* probe = nullptr;
            eHeld<eGameEntity> unit(Unit(7, c.player, &probe));
            unit->state |= eGameEntity::OUTLINED;
            if (c.bleeding)
                unit->SetTags(eTags("bleeding", ' '));
            ePaintContext context;
            context.viewerPosition = GenericVec3(30, 40, 0);
            unit->Paint(context);
            ASSERT_EQ(probe->painted.size(), 1u) << c.what;
            const ePaintRecord& r = probe->painted[0];
            EXPECT_TRUE(r.flags & Entity::kRecordOutline) << c.what;
            EXPECT_EQ(r.outlineColour, 0x123456u) << c.what;
            EXPECT_FLOAT_EQ(r.outlineDistance, 50.0f) << c.what;
            EXPECT_EQ(r.outlineAlpha, 127) << c.what;
            EXPECT_EQ((r.flags & Entity::kRecordTint) != 0, c.tint != 0) << c.what;
            if (c.tint)
            {
                EXPECT_EQ(r.tint, c.tint) << c.what;
            }
            EXPECT_EQ(context.record.flags, 0u) << "the record is the caller's again";
        }
    }

    TEST_F(GameEntityPaint, OutlinesComeFromTheEntityOrItsTopmostHost)
    {
        eProbeView* probe = nullptr;
        eHeld<eGameEntity> tank(Unit(1, 1)), turret(Unit(2, 0)), gunner(Unit(3, 2, &probe));
        Link(*turret, *tank);
        Link(*gunner, *turret);
        tank->state |= eGameEntity::OUTLINED;

        struct eCase
        {
            uint32_t outlined;
            bool kindOn;
            bool outline;
            uint32_t tint;
        };
        const eCase cases[] = {
            {3, true, true, Entity::kTintAlly},     // the gunner's own outline: the gunner's relation
            {1, true, true, Entity::kTintEnemy},    // the tank's: the tank's relation
            {2, true, false, 0},                    // the middle host is never asked
            {1, false, false, 0},                   // an outline whose kind is off does not count
            {9, true, false, 0},                    // no outline anywhere: neither outline nor tint
        };
        for (const eCase& c : cases)
        {
            world.outlinedId = c.outlined;
            world.kindOn = c.kindOn;
            probe->painted.clear();
            ePaintContext context;
            gunner->Paint(context);
            ASSERT_EQ(probe->painted.size(), 1u);
            const ePaintRecord& r = probe->painted[0];
            EXPECT_EQ((r.flags & Entity::kRecordOutline) != 0, c.outline) << c.outlined;
            EXPECT_EQ(c.tint != 0 ? r.tint : 0u, c.tint) << c.outlined;
        }

        // An actor host's tint reaches its riders without any outline.
        world.outlinedId = 0;
        world.hostTint = 0xff808080;
        probe->painted.clear();
        ePaintContext context;
        gunner->Paint(context);
        ASSERT_EQ(probe->painted.size(), 1u);
        EXPECT_EQ(probe->painted[0].tint, 0xff808080u);
        EXPECT_TRUE(probe->painted[0].flags & Entity::kRecordTint);

        // Nothing at all is painted at opacity 0.
        gunner->opacity = 0;
        probe->painted.clear();
        gunner->Paint(context);
        EXPECT_TRUE(probe->painted.empty());
        Unlink(*gunner);
        Unlink(*turret);
    }

    TEST_F(GameEntityPaint, UndiscoveredChainsAreHiddenInGameMode)
    {
        eHeld<eGameEntity> host(Unit(1, 1)), rider(Unit(2, 1));
        Link(*rider, *host);
        host->state &= ~eGameEntity::DISCOVERED;
        bool gameMode = true;
        Scene::Queries().gameMode = [&] { return gameMode; };
        for (int32_t side : {0, 1})
        {
            EXPECT_FALSE(rider->IsVisibleToSide(side)) << "whatever its own bit says";
            EXPECT_FALSE(host->IsVisibleToSide(side));
        }
        gameMode = false;
        EXPECT_TRUE(rider->IsVisibleToSide(0)) << "outside game mode the bit is not consulted";
        gameMode = true;
        host->state |= eGameEntity::DISCOVERED;
        EXPECT_TRUE(rider->IsVisibleToSide(0));
        Unlink(*rider);
    }

    TEST_F(GameEntityPaint, LinkedEntitiesTakeTheirHostsFogTracking)
    {
        eHeld<eGameEntity> host(Unit(1, 1)), rider(Unit(2, 1));
        Link(*rider, *host);
        struct eCase
        {
            uint32_t hostFogable;
            bool hostSpawnedInFog;
            bool tracked;
        };
        const eCase cases[] = {
            {eEntity::FOGABLE_ALWAYS, false, true},
            {eEntity::FOGABLE_NEVER, true, false},
            {eEntity::FOGABLE_AUTO, true, true},
            {eEntity::FOGABLE_AUTO, false, false},
        };
        for (const eCase& c : cases)
        {
            host->SetFogable(c.hostFogable);
            host->SetFlag(eEntity::SPAWNED_IN_FOG, c.hostSpawnedInFog);
            rider->UpdateVisible();
            EXPECT_EQ(rider->HasFlag(eEntity::FOG_TRACKED), c.tracked) << c.hostFogable << c.hostSpawnedInFog;
        }
        Unlink(*rider);
    }

    TEST_F(GameEntityPaint, LinkedEntitiesHideAtCoarseDetailByTheSetting)
    {
        eHeld<eGameEntity> host(Unit(1, 1)), rider(Unit(2, 1)), alone(Unit(3, 1));
        Link(*rider, *host);
        const GenericVec3 viewer(0, 0, 0);
        // The host has no level-of-detail class: it never hides, so a follower never does either.
        struct eCase
        {
            int32_t setting;
            bool human;
            bool linked;
            bool mayHide;
        };
        const eCase cases[] = {
            {1, false, true, true},
            {0, false, false, true},
            {0, false, true, false},
            {0, true, true, false},
            {2, true, true, true},
            {2, false, true, true},   // carries no item
        };
        for (const eCase& c : cases)
        {
            KvEntityTest::SetConsoleInt("r_linkedEntityLODHide", c.setting);
            eGameEntity& e = c.linked ? *rider : *alone;
            e.classBits = c.human ? uint8_t(e.classBits | eEntity::CLASS_HUMAN) : uint8_t(e.classBits & ~eEntity::CLASS_HUMAN);
            EXPECT_EQ(e.MayHideAtLod(viewer), c.mayHide) << c.setting << c.human << c.linked;
        }
        Unlink(*rider);
    }
}
