#include "interaction_test_support.h"

#include <string>
#include <vector>

#include "base/quant_control.h"
#include "entity/bone.h"
#include "entity/entity_network.h"
#include "entity/interaction/interaction_conditions.h"
#include "entity/interaction/interaction_skeleton.h"
#include "entity/skeleton.h"
#include "entity/view.h"
#include "scene/scene_players.h"

namespace KvInteractionTest
{
    using Interaction::eEntityHandler;
    using Interaction::eInfo;
    using Strings = std::vector<std::string>;

    // What the model services were asked to do, one line per call.
    struct eModelTrace
    {
        static Strings& Calls()
        {
            static Strings calls;
            return calls;
        }
        static void ProcessView(eSkeleton& skeleton, const eTag& view, int32_t operation)
        {
            Calls().push_back(std::string(skeleton.owner && skeleton.owner->shadowSkeleton == &skeleton ? "shadow " : "") +
                              "view " + view.ToString() + " " + std::to_string(operation));
        }
        static bool CutBone(eGameEntity&, const eTag& bone)
        {
            Calls().push_back("cut " + bone.ToString());
            return true;
        }
        static bool SetSkeleton(eGameEntity&, const std::string& definition, bool sync)
        {
            Calls().push_back("skeleton " + definition + (sync ? " sync" : ""));
            return true;
        }
        static eGameEntity* Tear(eGameEntity&, const eTag& bone, const std::string& definition, const eTag& slice, bool tearOff,
                                 int32_t id)
        {
            Calls().push_back("tear " + bone.ToString() + " " + definition + " " + std::to_string(id) + (tearOff ? "" : " copy"));
            return nullptr;
        }
        static void SetBlend(eSkeleton& skeleton, const eTag& name)
        {
            Calls().push_back(name.IsEmpty() ? "unblend" : "blend " + name.ToString());
        }
    };

    class InteractionSkeleton : public eInteractionFixture
    {
    protected:
        void SetUp() override
        {
            eInteractionFixture::SetUp();
            Core::QuantControl().SetCounter(1000);
            eModelTrace::Calls().clear();
            Interaction::eSkeletonActionServices& services = Interaction::SkeletonActionServices();
            services.processView = &eModelTrace::ProcessView;
            services.cutBone = &eModelTrace::CutBone;
            services.setSkeleton = &eModelTrace::SetSkeleton;
            services.setBlendTexMod = &eModelTrace::SetBlend;
            services.tearPart = &eModelTrace::Tear;
        }
        void TearDown() override
        {
            Interaction::SkeletonActionServices() = {};
            Scene::ResetScenePlayers();
            Core::QuantControl().SetCounter(0);
            eInteractionFixture::TearDown();
        }

        // An entity with a skeleton: root, "body" with "arm" below it; the body's mesh view offers
        // the modifications "rust" and "snow" for its texture.
        eGameEntity* Modelled(const char* tags)
        {
            eGameEntity* entity = Make(tags);
            eSkeleton* skeleton = entity->EnsureSkeleton();
            skeleton->owner = entity;
            auto* body = eReferenced::New<eBone>();
            body->name = eTag("body");
            eBone::AttachTo(body, skeleton);
            auto* arm = eReferenced::New<eBone>();
            arm->name = eTag("arm");
            eBone::AttachTo(arm, body);
            auto* view = eReferenced::New<eView>(eView::KIND_MESH);
            view->textures.push_back({eResourceName("textures/hull"), {eTag("rust"), eTag("snow")}, eTag()});
            // The bone takes the reference over.
            body->AttachView(view, 0, 0, 0);
            return entity;
        }

        static void Raise(eGameEntity* entity, const char* effect) { eInfo(entity).Raise(eTag(effect)); }

        // Steps the entity's handler quant by quant until nothing is pending (at most `limit`
        // quants); the number of steps that ran something.
        static int32_t RunChain(eGameEntity* entity, int32_t limit)
        {
            int32_t steps = 0;
            eEntityHandler* handler = entity->InteractionHandler();
            const int32_t end = Core::CurrentQuant() + limit;
            for (int32_t quant = Core::CurrentQuant(); handler && handler->IsActive() && quant < end;)
            {
                ++quant;
                Core::QuantControl().SetCounter(quant);
                const size_t pending = handler->DelayedEntries().size();
                const uint32_t due = pending ? handler->DelayedEntries().front().due : 0;
                handler->Quant();
                if (pending && due <= uint32_t(quant))
                    ++steps;
            }
            return steps;
        }
    };

    TEST_F(InteractionSkeleton, ReadingRefusesWhatNoActionTakes)
    {
        const eReadCase kCases[] = {
            {R"({tear "part" bone "arm" id "slice" copy {log "x"}})", ""},
            {R"({tear "part" bone from_volume})", ""},
            {R"({tear "part" bone elsewhere})", "unexpected token"},
            {R"({tear "part" rip})", "unexpected token"},
            {R"({view start my enemy "lamp"})", ""},
            {R"({view my "lamp"})", "unexpected token"},
            {R"({view start friends "lamp"})", "unexpected token"},
            {R"({bone truncate "arm"})", ""},
            {R"({bone "arm"})", "unexpected token"},
            {R"({bone bend "arm"})", "unexpected token"},
            {R"({add_view "lamp" "glow" "body" "root" not_manual in_zoom})", ""},
            {R"({add_view "lamp" "glow" "body" on_top})", "invalid parameter"},
            {R"({ani_play "open" 2 loop callback})", ""},
            {R"({ani_play "open" backwards})", "unexpected token"},
            {R"({ani_play "open" nan})", "unexpected token"},
            {R"({scale from})", "Number expected!"},
            {R"({ani_wind "open" begin})", ""},
            {R"({ani_wind "open"})", "unexpected token"},
            {R"({set_skeleton "_broken" sync local})", ""},
            {R"({set_skeleton "_broken" quickly})", "invalid parameter"},
            {R"({tex_mod reset})", ""},
            {R"({tex_mod 3})", "Argument for texmod must be string or option 'reset'"},
            {R"({tex_mod clear})", "Argument for texmod must be string or option 'reset'"},
            {R"({tex_morph "rust" 1.5 "snow" 2})", ""},
            {R"({tex_morph})", "No texMods for morphing"},
            {R"({scale from 0.5 to 2 time 3})", ""},
            {R"({scale by 2})", "invalid parameter"},
            {R"({ik_enable "arm" 0} {depend_on_wind} {use_local_light 1} {mtl_enable_skin 0} {wind_detail_bending} {update_shadow} {ani_stop "open"})", ""},
        };
        ExpectReadErrors(kCases);
    }

    TEST_F(InteractionSkeleton, BonesShowHideAndTruncate)
    {
        ASSERT_TRUE(Load(R"({"model"
            {on "hide" {bone hide "body"}} {on "show" {bone show "body"}}
            {on "truncate" {bone truncate "body"}} {on "bare" {bone show}} {on "cut" {bone cut "arm"}}
        })"));
        eGameEntity* entity = Modelled("model");
        eBone* body = entity->skeleton->FindBone(eTag("body"));
        eBone* arm = entity->skeleton->FindBone(eTag("arm"));

        Raise(entity, "hide");
        EXPECT_FALSE(body->HasFlag(eBone::ENABLED));
        EXPECT_FALSE(arm->HasFlag(eBone::ENABLED));
        EXPECT_FALSE(body->HasFlag(eBone::VISIBLE));
        // A bone that cannot move is not truncated.
        const double before = body->localD.m[0][0];
        Raise(entity, "truncate");
        EXPECT_EQ(body->localD.m[0][0], before);

        Raise(entity, "show");
        EXPECT_TRUE(arm->HasFlag(eBone::ENABLED));
        EXPECT_TRUE(body->HasFlag(eBone::VISIBLE));
        Raise(entity, "truncate");
        EXPECT_EQ(body->localD.m[0][0], before * double(0.005f));
        EXPECT_FALSE(body->HasFlag(eBone::ENABLED));
        EXPECT_FALSE(body->HasFlag(eBone::VISIBLE));

        // No bone named, none in the info and no volume: nothing at all.
        Raise(entity, "bare");
        EXPECT_FALSE(body->HasFlag(eBone::VISIBLE));

        // A cut runs on the master and is sent; an ordinary client waits for the command.
        Entity::NetworkRole().serverProcessClient = true;
        Raise(entity, "cut");
        EXPECT_EQ(eModelTrace::Calls(), Strings{});
        Entity::NetworkRole() = {};
        Entity::NetworkRole().serverProcessMaster = true;
        Raise(entity, "cut");
        EXPECT_EQ(eModelTrace::Calls(), Strings{"cut arm"});
        ASSERT_EQ(KvEntityTest::SentCommands().size(), 1u);
        EXPECT_EQ(KvEntityTest::SentCommands()[0].id, Interaction::eIABoneCutCommand::kId);
    }

    TEST_F(InteractionSkeleton, ViewsFollowTheRelationOfTheActorsPlayer)
    {
        ASSERT_TRUE(Load(R"({"model"
            {on "start_enemy" {view start enemy "lamp"}}
            {on "hide_my" {view hide my "lamp"}}
            {on "pause" {view pause "lamp"}}
        })"));
        Scene::Diplomacy().SetRelation(0, 1, 1);
        Scene::Diplomacy().SetRelation(0, 2, 0);
        Scene::SelectPlayer(0);
        struct Case
        {
            const char* effect;
            bool actor;
            uint8_t player;
            Strings calls;
        };
        const Case kCases[] = {
            {"start_enemy", true, 1, {"view lamp 3", "view lamp 0"}},
            {"start_enemy", true, 2, {"view lamp 4", "view lamp 0"}},
            {"start_enemy", false, 1, {}},
            {"hide_my", true, 0, {"view lamp 3", "view lamp 4"}},
            {"pause", false, 255, {"view lamp 2", "shadow view lamp 2"}},
        };
        for (const Case& c : kCases)
        {
            eGameEntity* entity = Modelled("model");
            if (c.actor)
                entity->classBits |= eEntity::CLASS_ACTOR;
            entity->player = c.player;
            eSkeleton* shadow = nullptr;
            if (!c.actor)
            {
                shadow = eReferenced::New<eSkeleton>();
                shadow->owner = entity;
                entity->shadowSkeleton = shadow;
            }
            eModelTrace::Calls().clear();
            Raise(entity, c.effect);
            EXPECT_EQ(eModelTrace::Calls(), c.calls) << c.effect << " for player " << int(c.player);
            if (shadow)
            {
                entity->shadowSkeleton = nullptr;
                shadow->Release();
            }
        }
    }

    TEST_F(InteractionSkeleton, ScalingEndsAfterItsStepCount)
    {
        struct Case
        {
            const char* action;
            int32_t steps;   // -1: not counted
            float end;
        };
        const Case kCases[] = {
            {"{scale}", 100, 1.0f},
            {"{scale time 2}", 40, 1.0f},
            {"{scale from 2 to 0.5 time 1}", 40, 0.5f},
            // A target the entity cannot take ends at the clamp instead of stepping for ever.
            {"{scale from 0.5 to 0.01 time 1}", -1, 0.1f},
        };
        for (const Case& c : kCases)
        {
            ASSERT_TRUE(Load(std::string(R"({"model" {on "grow" )") + c.action + "}}"));
            Core::QuantControl().SetCounter(1000);
            eGameEntity* entity = Modelled("model");
            Raise(entity, "grow");
            const int32_t steps = RunChain(entity, 200000);
            if (c.steps >= 0)
            {
                EXPECT_EQ(steps, c.steps) << c.action;
            }
            EXPECT_FALSE(entity->InteractionHandler()->IsActive()) << c.action;
            EXPECT_NEAR(entity->Scale(), c.end, 1e-5f) << c.action;
        }
    }

    TEST_F(InteractionSkeleton, TextureMorphBlendsEachEntryInItsSteps)
    {
        struct Case
        {
            float seconds;
            int32_t increment;
        };
        // 16 steps of a tenth, 16 of a twentieth, 30 and 100 of a tenth; 300 steps still move.
        const Case kCases[] = {{1.6f, 16}, {0.8f, 16}, {3.0f, 8}, {10.0f, 2}, {30.0f, 1}};
        for (const Case& c : kCases)
        {
            ASSERT_TRUE(Load(R"({"model" {on "morph" {tex_morph "rust" )" + std::to_string(c.seconds) + R"( "gone" 1 "snow" 1.6}}})"));
            eGameEntity* entity = Modelled("model");
            Raise(entity, "morph");
            ASSERT_NE(entity->InteractionHandler(), nullptr);
            // The first entry is on the second layer, blended in from 1.
            EXPECT_EQ(eModelTrace::Calls(), Strings{"blend rust"});
            EXPECT_EQ(entity->skeleton->morphOpacity, 1);
            Core::QuantControl().SetCounter(Core::CurrentQuant() + 1);
            entity->InteractionHandler()->Quant();
            EXPECT_EQ(entity->skeleton->morphOpacity, 1 + c.increment) << c.seconds;

            RunChain(entity, 100000);
            // "gone" is offered by no view and has no alias: it was dropped.
            EXPECT_EQ(eModelTrace::Calls(), (Strings{"blend rust", "unblend", "blend snow", "unblend"}))
                << c.seconds;
            EXPECT_EQ(entity->skeleton->morphOpacity, 0);
            EXPECT_EQ(entity->skeleton->texMods.name, eTag("snow"));
            EXPECT_EQ(entity->InteractionHandler()->Size(), 0u);
            eModelTrace::Calls().clear();
        }
    }

    TEST_F(InteractionSkeleton, TextureMorphKeepsOutOfARunningBlendAndSavesItsEntries)
    {
        ASSERT_TRUE(Load(R"({"model" {on "morph" {tex_morph "rust" 1 "snow" 2.5}} {on "none" {tex_morph "gone" 1}}})"));
        eGameEntity* entity = Modelled("model");
        entity->skeleton->morphOpacity = 7;
        Raise(entity, "morph");
        EXPECT_TRUE(!entity->InteractionHandler() || entity->InteractionHandler()->Size() == 0);
        entity->skeleton->morphOpacity = 0;

        // Every entry dropped: the state goes at the first step.
        Raise(entity, "none");
        EXPECT_EQ(entity->InteractionHandler()->Size(), 0u);

        Raise(entity, "morph");
        const std::string saved = Written(*entity->InteractionHandler());
        EXPECT_NE(saved.find("\"tex_morph\""), std::string::npos);
        EXPECT_NE(saved.find("\"snow\" 2.5"), std::string::npos) << saved;
        eGameEntity* copy = Modelled("model");
        ReadText(copy->CreateInteractionHandler(), saved);
        EXPECT_EQ(Written(*copy->InteractionHandler()), saved);

        // A step whose state is gone warns and ends the chain.
        entity->InteractionHandler()->Clear();
        KvEntityTest::ConsoleLines().clear();
        Interaction::eAction* morph = nullptr;
        for (uint32_t i = 0; i < Interaction::ActionCount(); ++i)
            if (Interaction::ActionByIndex(i)->Keyword() == "tex_morph")
                morph = Interaction::ActionByIndex(i);
        ASSERT_NE(morph, nullptr);
        entity->skeleton->morphOpacity = 0;
        eInfo info(entity);
        morph->Resume(info);
        EXPECT_EQ(KvEntityTest::CountLines("Texmorph data lost"), 1);
    }

    TEST_F(InteractionSkeleton, ModelWaitingForTheFrameEndIsHeldUntilThenAndNoLonger)
    {
        ASSERT_TRUE(Load(R"({"model" {on "paint" {tex_mod "rust"}}})"));
        eGameEntity* entity = Modelled("model");
        eSkeleton* skeleton = entity->skeleton;
        // The test's own reference, to watch the count after the entity has gone.
        skeleton->AddRef();

        // Applied at the frame's end while the entity lives: the queue lets its reference go.
        Raise(entity, "paint");
        ASSERT_EQ(PendingTexModCount(), 1u);
        EXPECT_EQ(skeleton->RefCount(), 3);
        ApplyPendingTexMods();
        EXPECT_EQ(PendingTexModCount(), 0u);
        EXPECT_EQ(skeleton->RefCount(), 2);

        // The entity goes before the frame ends: the model waits without its owner, is modified,
        // and then only the test holds it.
        Raise(entity, "paint");
        ASSERT_EQ(PendingTexModCount(), 1u);
        std::erase(entities, entity);
        entity->Release();
        EXPECT_EQ(skeleton->owner, nullptr);
        EXPECT_EQ(skeleton->RefCount(), 2);
        ApplyPendingTexMods();
        EXPECT_EQ(PendingTexModCount(), 0u);
        EXPECT_EQ(skeleton->RefCount(), 1);
        skeleton->Release();
    }

    TEST_F(InteractionSkeleton, ModelCommandsFromPeersAreCheckedBeforeTheyAct)
    {
        Define("props/crate.def", R"({game_entity {Props "crate"}})");
        Define("props/crate_broken.def", R"({game_entity {Props "crate"}})");
        ASSERT_TRUE(Load(R"({"model" {on "tear" {tear "crate" bone "arm" {log "torn"}}}})"));
        eGameEntity* entity = Modelled("model");
        entity->resourceId = eResourceName("crate");
        Entity::RegisterEntity(entity, false);

        auto command = [](uint16_t id, std::vector<uint8_t> payload) {
            Entity::eCommand made;
            made.id = id;
            made.payload = std::move(payload);
            return Entity::ExecuteReceivedCommand(made, true);
        };
        auto bytes = [&](auto&&... parts) {
            IO::eMemoryStream out;
            out.WriteValue(uint32_t(entity->id));
            (parts(out), ...);
            const std::string content = out.Content();
            return std::vector<uint8_t>(content.begin(), content.end());
        };
        auto text = [](const std::string& value) { return [value](IO::eStream& out) { Interaction::WriteStreamText(out, value); }; };
        auto byte = [](uint8_t value) { return [value](IO::eStream& out) { out.WriteValue(value); }; };
        auto word = [](uint32_t value) { return [value](IO::eStream& out) { out.WriteValue(value); }; };

        EXPECT_TRUE(command(Interaction::eIASetSkeletonCommand::kId, bytes(text("_broken"), byte(1))));
        EXPECT_FALSE(command(Interaction::eIASetSkeletonCommand::kId, bytes(text("/../../secret"), byte(0))));
        EXPECT_FALSE(command(Interaction::eIASetSkeletonCommand::kId, bytes(text("_broken"))));
        EXPECT_FALSE(command(Interaction::eIASetSkeletonCommand::kId, bytes(text("_broken"), byte(1), byte(0))));
        EXPECT_TRUE(command(Interaction::eIABoneCutCommand::kId, bytes(text("arm"))));
        EXPECT_FALSE(command(Interaction::eIABoneCutCommand::kId, bytes(word(1000000))));
        EXPECT_EQ(eModelTrace::Calls(), (Strings{"skeleton crate_broken sync", "cut arm"}));

        const uint32_t tear = 0;
        auto tearPayload = [&](const std::string& definition, uint32_t partId, uint32_t action) {
            return bytes(word(partId), text("arm"), text(definition), text(""), byte(1), word(action));
        };
        EXPECT_FALSE(command(Interaction::eIATearCommand::kId, tearPayload("../crate", 900, tear)));
        EXPECT_FALSE(command(Interaction::eIATearCommand::kId, tearPayload("crate", entity->id, tear)));
        EXPECT_FALSE(command(Interaction::eIATearCommand::kId, tearPayload("crate", 900, 77)));
        std::vector<uint8_t> cut = tearPayload("crate", 900, tear);
        cut.pop_back();
        EXPECT_FALSE(command(Interaction::eIATearCommand::kId, cut));
        EXPECT_TRUE(command(Interaction::eIATearCommand::kId, tearPayload("crate", 900, tear)));
        EXPECT_EQ(eModelTrace::Calls().back(), "tear arm crate 900");
        Entity::UnregisterEntity(entity);
    }
}
