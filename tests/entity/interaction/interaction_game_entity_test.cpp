#include "interaction_test_support.h"

#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "base/quant_control.h"
#include "entity/entity_network.h"
#include "entity/interaction/interaction_conditions.h"
#include "entity/interaction/interaction_game_entity.h"
#include "entity/volume.h"
#include "entity/volume_generic.h"
#include "io/stream.h"

namespace KvInteractionTest
{
    using Interaction::eEntityHandler;
    using Interaction::eInfo;
    using Strings = std::vector<std::string>;

    // What the damage and inventory services were asked, one line per call.
    struct eEffectTrace
    {
        static Strings& Calls()
        {
            static Strings calls;
            return calls;
        }
        static float& Charge()
        {
            static float charge = 0.0f;
            return charge;
        }
        static void Blast(const Interaction::eBlastParameters& blast, const GenericVec3&, eGameEntity*)
        {
            char line[96];
            std::snprintf(line, sizeof line, "blast %.3f r0 %.3f r1 %.3f", blast.charge, blast.r0, blast.r1);
            Calls().push_back(line);
        }
        static void Spawn(const std::string& definition, const GenericVec3&) { Calls().push_back("spawn " + definition); }
        static float ExplosiveCharge(eGameEntity&) { return Charge(); }
    };

    class InteractionGameEntity : public eInteractionFixture
    {
    protected:
        void SetUp() override
        {
            eInteractionFixture::SetUp();
            Core::QuantControl().SetCounter(1000);
            eEffectTrace::Calls().clear();
            Interaction::eGameEntityActionServices& services = Interaction::GameEntityActionServices();
            services.blastwave = &eEffectTrace::Blast;
            services.spawnLocal = &eEffectTrace::Spawn;
            services.explosiveCharge = &eEffectTrace::ExplosiveCharge;
        }
        void TearDown() override
        {
            Interaction::GameEntityActionServices() = {};
            Core::QuantControl().SetCounter(0);
            XRnd::SyncedGlobalRandomizer().SetSeed(0);
            eInteractionFixture::TearDown();
        }

        static void Raise(eGameEntity* entity, const char* effect, const char* volume = nullptr)
        {
            eInfo info(entity);
            if (volume)
                info.SetVolume(entity->FindVolume(eTag(volume)));
            info.Raise(eTag(effect));
        }

        // An entity with volumes named as given, one world unit apart along x; a name of several
        // words has each word as a tag after the name.
        eGameEntity* WithVolumes(const char* tags, std::initializer_list<const char*> names)
        {
            eGameEntity* entity = Make(tags);
            float x = 0.0f;
            for (const char* name : names)
            {
                Entity::eVolume& volume = entity->volumes.Add(new Entity::eVolume(eTag(name)));
                volume.Definition()->tags.AddAll(eTags(name, ' '));
                volume.owner = entity;
                volume.SetBox({1.0f, 1.0f, 1.0f});
                volume.Definition()->local.o = {x, 0.0f, 0.0f};
                x += 1.0f;
            }
            return entity;
        }

        // Steps the handler quant by quant; the quants (after the start) at which an entry ran.
        static std::vector<int32_t> Steps(eGameEntity* entity, int32_t limit)
        {
            std::vector<int32_t> ran;
            const int32_t start = Core::CurrentQuant();
            for (int32_t quant = start + 1; quant <= start + limit; ++quant)
            {
                eEntityHandler* handler = entity->InteractionHandler();
                if (!handler || !handler->IsActive())
                    break;
                Core::QuantControl().SetCounter(quant);
                const uint32_t due = handler->DelayedEntries().empty() ? 0 : handler->DelayedEntries().front().due;
                handler->Quant();
                if (due != 0 && due <= uint32_t(quant))
                    ran.push_back(quant - start);
            }
            return ran;
        }
    };

    TEST_F(InteractionGameEntity, ReadingRefusesWhatNoActionTakes)
    {
        const eReadCase kCases[] = {
            {"{volume enable bullet contact}", ""},
            {"{volume switch bullet}", "invalid parameter"},
            {"{volume enable bulletproof}", "invalid volume able"},
            {R"({volumes "door" disable all})", ""},
            {"{impulse up 2 0.5 dir 1 rnd_dir 3 1 com no_position forward 2}", ""},
            {"{impulse sideways 2}", "invalid parameter"},
            {R"({blastwave c4 2 r0 3 r1 1 bone "b" offset 1 2 3 position})", ""},
            {"{blastwave c5 2}", "invalid parameter"},
            {R"({fire radius 2 time 3 heating 2 effector volume "v" follow})", ""},
            {"{fire hot}", "invalid parameter"},
            {R"({burn volume fx "flames" time 2 1 fake even_law first_volume})", ""},
            {"{burn brightly}", "Unknown burn parameter"},
            {R"({tags add "a b"})", ""},
            {R"({tags swap "a"})", "Invalid tag operation"},
            {R"({area enable "t"} {area rebuild})", ""},
            {"{area toggle}", "Invalid area action"},
            {"{stat_notify die burned}", ""},
            {"{stat_notify vanish}", "invalid parameter"},
            {"{stat_notify die drowned}", "invalid parameter"},
            {"{land on}", ""},
            {"{land maybe}", "invalid parameter"},
            {"{link_grenade_to_nearest_human teleport}", ""},
            {"{link_grenade_to_nearest_human throw}", "unexpected token"},
            {R"({explode_inventory {1 "crater" 20} {4 "big_crater" 60}})", ""},
            {R"({explode_inventory {4 "big_crater" 60} {4 "crater" 20}})", "Items must be sorted by amount"},
            {"{signal explosion 30}", ""},
            {"{signal whisper 30}", "Unknown signal"},
            {"{gravity}", "Number expected!"},
            {R"({for_each_volume "wheel" 0.5 0.1 {log "x"}} {with_linked_entity "driver" {log "y"}} {for_each_link {log "z"}})", ""},
            {"{inactive} {explosive 0} {physics_work} {hide 3} {pillar_fall} {pillar_up} {fall_down} {set_heater}", ""},
            {"{constrain_velocity 40} {change_obstacle} {kick_entity_manager} {bullet_detonate} {break_window_in_hole}", ""},
            {"{restore_volume_states} {mark_for_persistence} {update_visibility_patch} {linear_damping 3}", ""},
        };
        ExpectReadErrors(kCases);
    }

    TEST_F(InteractionGameEntity, VolumeAblesSwitchAndRestore)
    {
        ASSERT_TRUE(Load(R"({"body"
            {on "all_off" {volumes "hatch" disable all}}
            {on "own_on" {volume enable window hole}}
            {on "restore" {restore_volume_states}}
        })"));
        eGameEntity* entity = WithVolumes("body", {"hull", "hatch", "hatch left"});
        for (Entity::eVolume& volume : entity->volumes)
        {
            volume.flags = 0xFFFFFFFFu;
            volume.overrides = {{eTag("bullet"), false}};
        }
        Raise(entity, "all_off");
        // "all" is the seventeen named bits only; volumes without every tag keep theirs.
        EXPECT_EQ(entity->volumes[0].flags, 0xFFFFFFFFu);
        EXPECT_EQ(entity->volumes[1].flags, 0xFFFE0000u);
        EXPECT_EQ(entity->volumes[2].flags, 0xFFFE0000u);
        Raise(entity, "own_on", "hatch");
        EXPECT_EQ(entity->volumes[1].flags, 0xFFFE0000u | Entity::VOLUME_WINDOW | Entity::VOLUME_HOLE);
        Raise(entity, "restore");
        EXPECT_EQ(entity->volumes[0].flags, 0xFFFFFFFDu);
    }

    TEST_F(InteractionGameEntity, HidingFadesInItsStepsAndDeletes)
    {
        struct Case
        {
            const char* action;
            int32_t stepQuants;
            uint8_t afterFirst;
        };
        // One second: 16 steps of a sixteenth; two: 20 steps of a tenth, 12 each; a minute: 600
        // steps that still move by one.
        const Case kCases[] = {{"{hide 1}", 62, 239}, {"{hide}", 100, 243}, {"{hide 60}", 100, 254}};
        for (const Case& c : kCases)
        {
            ASSERT_TRUE(Load(std::string(R"({"body" {on "go" )") + c.action + "}}"));
            Core::QuantControl().SetCounter(1000);
            eGameEntity* entity = Make("body");
            Raise(entity, "go");
            EXPECT_EQ(entity->PaintMode(), 2u);
            const std::vector<int32_t> ran = Steps(entity, 400000);
            ASSERT_GE(ran.size(), 3u) << c.action;
            EXPECT_EQ(ran[2] - ran[1], c.stepQuants) << c.action;
            EXPECT_EQ(entity->opacity, 0) << c.action;
            EXPECT_TRUE(entity->HasFlag(eEntity::DELETED)) << c.action;
        }
        // The first step after the start already took its share.
        ASSERT_TRUE(Load(R"({"body" {on "go" {hide 1}}})"));
        eGameEntity* entity = Make("body");
        Raise(entity, "go");
        Steps(entity, 1);
        EXPECT_EQ(entity->opacity, 239);
    }

    TEST_F(InteractionGameEntity, ForEachVolumeVisitsTheNearestFirstOnePerDelayAndResumesFromASave)
    {
        ASSERT_TRUE(Load(R"({"body" {on "walk" {for_each_volume "wheel" 0.5 {tally_volume}}} {on "none" {for_each_volume "wing" {tally_volume}}}})"));
        eGameEntity* entity = WithVolumes("body", {"wheel a", "hull", "wheel b", "wheel c"});
        Raise(entity, "none");
        EXPECT_TRUE(!entity->InteractionHandler() || entity->InteractionHandler()->DelayedEntries().empty());

        Raise(entity, "walk", "wheel c");
        EXPECT_EQ(Take(), Strings{"wheel c"});
        const std::string saved = Written(*entity->InteractionHandler());
        EXPECT_NE(saved.find("\"volumes_queue\" 0 \"wheel c\" \"wheel b\" \"wheel a\""), std::string::npos) << saved;

        // A volume gone meanwhile is skipped and the walk goes on.
        entity->volumes.Replace(&entity->volumes[2], nullptr);
        entity->volumes.Compact();
        EXPECT_EQ(Steps(entity, 2000), (std::vector<int32_t>{500, 1000, 1500}));
        EXPECT_EQ(Take(), Strings{"wheel a"});
        EXPECT_EQ(entity->InteractionHandler()->Size(), 0u);

        // The saved queue goes on from where it was.
        eGameEntity* copy = WithVolumes("body", {"wheel a", "hull", "wheel b", "wheel c"});
        ReadText(copy->CreateInteractionHandler(), saved);
        EXPECT_EQ(Written(*copy->InteractionHandler()), saved);
        for (const auto& [client, data] : copy->InteractionHandler()->Entries())
        {
            eInfo info(copy);
            const_cast<Interaction::eAction*>(static_cast<const Interaction::eAction*>(client))->Resume(info);
        }
        EXPECT_EQ(Take(), Strings{"wheel b"});
    }

    TEST_F(InteractionGameEntity, ExplodedInventoryGrowsItsRadiusWithTheCharge)
    {
        // Between entries the radius runs from the previous entry's radius at its amount to the
        // entry's radius at the entry's amount.
        struct RadiusCase
        {
            float charge, previousAmount, previousRadius, amount, radius, expected;
        };
        const RadiusCase kRadii[] = {
            {1.0f, 0.0f, 0.0f, 2.0f, 40.0f, 20.0f},
            {2.0f, 0.0f, 0.0f, 2.0f, 40.0f, 40.0f},
            {3.0f, 2.0f, 40.0f, 6.0f, 80.0f, 50.0f},
            {6.0f, 2.0f, 40.0f, 6.0f, 80.0f, 80.0f},
        };
        for (const RadiusCase& c : kRadii)
        {
            EXPECT_FLOAT_EQ(Interaction::InterpolatedBlastRadius(c.charge, c.previousAmount, c.previousRadius, c.amount, c.radius),
                            c.expected)
                << c.charge;
        }

        ASSERT_TRUE(Load(R"({"body" {on "boom" {explode_inventory {2 "crater" 40} {12 "big_crater" 80}}}})"));
        Define("props/big_crater.def", R"({game_entity {Props "big_crater"}})");
        eGameEntity* entity = Make("body");
        Entity::NetworkRole().serverProcessMaster = true;
        // A charge above every amount does nothing; one at 0.1 or below neither.
        for (float carried : {100.0f, 0.11f})
        {
            eEffectTrace::Charge() = carried;
            Raise(entity, "boom");
        }
        EXPECT_EQ(eEffectTrace::Calls(), Strings{});
        EXPECT_TRUE(KvEntityTest::SentCommands().empty());

        eEffectTrace::Charge() = 10.0f;
        Raise(entity, "boom");
        ASSERT_EQ(eEffectTrace::Calls().size(), 3u);
        float charge = 0.0f, r0 = 0.0f, r1 = 0.0f;
        ASSERT_EQ(std::sscanf(eEffectTrace::Calls()[0].c_str(), "blast %f r0 %f r1 %f", &charge, &r0, &r1), 3);
        // A charge of 4 to 9 lies in the second entry.
        EXPECT_GE(charge, 4.0f);
        EXPECT_LE(charge, 9.0f);
        EXPECT_NEAR(r1, Interaction::InterpolatedBlastRadius(charge, 2.0f, 40.0f, 12.0f, 80.0f), 0.01f);
        EXPECT_NEAR(r0, r1 / 2.0f, 0.01f);
        EXPECT_EQ(eEffectTrace::Calls()[1], "spawn big_crater");
        EXPECT_EQ(eEffectTrace::Calls()[2], "spawn shockwave");
        const std::string master = eEffectTrace::Calls()[0];

        // The command the master sent makes the same blast on a client; a doctored one is refused.
        ASSERT_EQ(KvEntityTest::SentCommands().size(), 1u);
        const Entity::eCommand sent = KvEntityTest::SentCommands()[0];
        Entity::NetworkRole() = {};
        eEffectTrace::Calls().clear();
        EXPECT_TRUE(Entity::ExecuteReceivedCommand(sent, true));
        ASSERT_EQ(eEffectTrace::Calls().size(), 3u);
        EXPECT_EQ(eEffectTrace::Calls()[0], master);

        auto payload = [](float first, float second, const std::string& name) {
            IO::eMemoryStream stream;
            for (float value : {first, second, 5.0f, 1.0f, 2.0f, 3.0f})
                stream.WriteValue(value);
            Interaction::WriteStreamText(stream, name);
            stream.WriteValue(uint32_t(7));
            Entity::eCommand command;
            command.id = Interaction::eExplodeInventoryCommand::kId;
            const std::string bytes = stream.Content();
            command.payload.assign(bytes.begin(), bytes.end());
            return command;
        };
        EXPECT_TRUE(Entity::ExecuteReceivedCommand(payload(60.0f, 30.0f, "big_crater"), true));
        Entity::eCommand shortened = sent;
        shortened.payload.pop_back();
        Entity::eCommand longer = sent;
        longer.payload.push_back(0);
        const Entity::eCommand kRefused[] = {
            shortened,
            longer,
            payload(std::numeric_limits<float>::infinity(), 1.0f, "big_crater"),
            payload(60.0f, -1.0f, "big_crater"),
            payload(60.0f, 70.0f, "big_crater"),
            payload(60.0f, 30.0f, "../big_crater"),
            payload(60.0f, 30.0f, "nothing_of_the_kind"),
        };
        for (const Entity::eCommand& command : kRefused)
        {
            EXPECT_FALSE(Entity::ExecuteReceivedCommand(command, true));
        }
    }

    TEST_F(InteractionGameEntity, TagsAreAddedAndRemoved)
    {
        ASSERT_TRUE(Load(R"({"body" {on "add" {tags add "burning loud"}} {on "remove" {tags remove "loud quiet"}}})"));
        eGameEntity* entity = Make("body");
        entity->tags = eTags("quiet", ' ');
        Raise(entity, "add");
        EXPECT_TRUE(entity->tags.ContainsAll(eTags("quiet burning loud", ' ')));
        Raise(entity, "remove");
        EXPECT_TRUE(entity->tags.Contains(eTag("burning")));
        EXPECT_FALSE(entity->tags.Contains(eTag("loud")));
        EXPECT_FALSE(entity->tags.Contains(eTag("quiet")));
    }

    // Notes the name of the info's volume.
    class eTallyVolume : public Interaction::eAction
    {
    public:
        void Do(eInfo& info) override { Log().push_back(info.volume ? info.volume->Name().ToString() : "no volume"); }
    };
    const Interaction::eActionRegistration kTallyVolume("tally_volume", &Interaction::MakeAction<eTallyVolume>);
}
