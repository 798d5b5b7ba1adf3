#include "scene_test_support.h"

#include "base/sim_math.h"
#include "io/io_init.h"
#include "io/repository.h"
#include "scene/difficulty.h"
#include "scene/mission_records.h"
#include "scene/registered_entity.h"
#include "scene/scene_manager.h"
#include "scene/scene_players.h"
#include "scene/scene_signals.h"
#include "support/temp_tree.h"
#include "geometry/matrix.h"
#include "text/conversions.h"
#include "text/hash.h"
#include "data/user_options.h"
#include "scene/camera_shaker.h"
#include "scene/scene_paint.h"
#include "scene/scene_view_access.h"

#include <deque>
#include <regex>

namespace KvSceneSyncTest
{
    using namespace KvSceneTest;
    using Scene::eScene;

    class SceneSync : public eRunningSceneFixture
    {
    };

    uint32_t Crc()
    {
        eSyncer syncer;
        Scene::CheckSyncedSceneState(syncer);
        return syncer.Value();
    }

    // Splits the sink text into lines without their "\r\n"; a line without it is kept as it is, so
    // that the comparison shows it.
    std::vector<std::string> SinkLines(const std::string& text)
    {
        std::vector<std::string> lines;
        size_t at = 0;
        while (at < text.size())
        {
            size_t end = text.find("\r\n", at);
            if (end == std::string::npos)
            {
                lines.push_back(text.substr(at));
                break;
            }
            lines.push_back(text.substr(at, end - at));
            at = end + 2;
        }
        return lines;
    }

    TEST_F(SceneSync, SinkListsTheCheckedValuesInTheirFixedOrder)
    {
        Add(5).value = 11;
        Add(6, Scene::ENTITY_LOCAL).value = 99;
        Add(7).value = -3;
        Scene::Queries().difficulty = [] { return std::string("hard"); };
        Scene::Queries().fogType = [] { return -2; };
        Scene::Queries().syncedQuantableCount = [] { return 1; };
        Scene::Queries().checkQuantables = [](eSyncer& s) {
            int32_t v = 8;
            s.SyncInt("quantable", &v, "quantable_file", 1);
        };
        Scene::Queries().checkBullets = [](eSyncer& s) {
            int32_t v = 0;
            s.SyncInt("bullets", &v, "bullets_file", 2);
        };
        Scene::Queries().checkCoverCache = [](eSyncer& s) {
            int32_t v = 0;
            s.SyncInt("covers", &v, "covers_file", 3);
        };
        Step();
        XRnd::SyncedGlobalRandomizer().SetSeed(0x89ABCDEF);
        XRnd::SyncedGlobalRandomizer().SetCount(17);

        eSyncStringOutput sink;
        eSyncer syncer(&sink);
        Scene::CheckSyncedSceneState(syncer);

        std::vector<std::string> lines = SinkLines(sink.Text());
        const std::regex shape(R"(<([0-9A-F]{8})> (.+)\((\d+)\) (.+) = (.*))");
        std::vector<std::string> checks;
        std::string lastCrc;
        for (const std::string& line : lines)
        {
            std::smatch parts;
            ASSERT_TRUE(std::regex_match(line, parts, shape)) << line;
            checks.push_back(parts[4].str() + " = " + parts[5].str());
            lastCrc = parts[1].str();
        }
        ASSERT_GE(checks.size(), 17u);
        checks.resize(17);
        const std::vector<std::string> expected = {
            "eQuant::Current().GetPureValue() = 40",
            "Scene::Manager()->Difficulty() = hard",
            "Scene::Fog().Type() = -2",
            "Precision::Details::clipEnabled = 0",
            "XRnd::Synced().Count() = 17",
            "XRnd::Synced().Seed() = -1985229329",
            "entity.value = 11",
            "entity.value = -3",
            "synced_count = 2",
            "quantable = 8",
            "MissionTimer().End() = 0",
            "ObjectiveProgress().Value() = 0",
            "GameProgress().outcome = 0",
            "GameProgress().status = 0",
            "FogOfWarState().Bottom() = 1",
            "bullets = 0",
            "covers = 0",
        };
        EXPECT_EQ(checks, expected) << "the local entity is left out; the mission records follow the kernel's quantables; the task manager's check follows";
        EXPECT_EQ(lines.back().rfind("<", 0), 0u);
        EXPECT_EQ(sink.Text().substr(sink.Text().size() - 2), "\r\n");

        // The first line's CRC is the quant's four bytes folded into 0xFFFFFFFF; the last one is
        // the running value the checker ends with.
        int32_t quant = 40;
        uint32_t first = Crc32(&quant, 4, 0xFFFFFFFFu);
        EXPECT_EQ(lines[0].substr(0, 10), HexText(&first, 4, false));
        uint32_t final = syncer.Value();
        EXPECT_EQ("<" + lastCrc + ">", HexText(&final, 4, false));
        EXPECT_EQ(Crc(), final) << "writing the lines does not change the CRC";
    }

    TEST_F(SceneSync, RecordEntriesCarryTheirTypesAndOnlyTheCrcChangesWithoutSinkOrRecord)
    {
        Add(3).value = 5;
        Scene::Queries().fogType = [] { return 2; };
        Step();
        eSyncPool pool;
        eSyncSnapshot snapshot(pool);
        eSyncer recorded(nullptr, &snapshot);
        Scene::CheckSyncedSceneState(recorded);
        ASSERT_GE(snapshot.entries.size(), 8u);
        struct eExpect
        {
            const char* name;
            int32_t type;
            int32_t length;
        };
        const eExpect expected[] = {
            {"eQuant::Current().GetPureValue()", SYNC_INT32, 4},
            {"Scene::Manager()->Difficulty()", SYNC_TEXT, 0},
            {"Scene::Fog().Type()", SYNC_RAW, 4},
            {"Precision::Details::clipEnabled", SYNC_BOOL, 1},
            {"XRnd::Synced().Count()", SYNC_UINT32, 4},
            {"XRnd::Synced().Seed()", SYNC_INT32, 4},
            {"entity.value", SYNC_INT32, 4},
            {"synced_count", SYNC_INT32, 4},
        };
        for (size_t i = 0; i < std::size(expected); ++i)
        {
            EXPECT_STREQ(snapshot.entries[i]->name, expected[i].name) << i;
            EXPECT_EQ(snapshot.entries[i]->type, expected[i].type) << expected[i].name;
            EXPECT_EQ(snapshot.entries[i]->length, expected[i].length) << expected[i].name;
        }
        int32_t fog = 0;
        std::memcpy(&fog, snapshot.entries[2]->data, 4);
        EXPECT_EQ(fog, 2);

        eSyncer bare;
        Scene::CheckSyncedSceneState(bare);
        EXPECT_EQ(bare.Value(), recorded.Value());
        EXPECT_NE(bare.Value(), 0xFFFFFFFFu);
    }

    TEST_F(SceneSync, OnlySynchronisedStateMovesTheCrc)
    {
        eTestEntity& shared = Add(1);
        eTestEntity& local = Add(2, Scene::ENTITY_LOCAL);
        int32_t quantablesChecked = 0;
        Scene::Queries().checkQuantables = [&](eSyncer&) { ++quantablesChecked; };
        Step();
        uint32_t before = Crc();
        EXPECT_EQ(Crc(), before) << "the check reads and changes nothing";
        EXPECT_EQ(quantablesChecked, 0) << "no synchronised quantables, no quantable check";

        local.value = 1234;
        EXPECT_EQ(Crc(), before);
        shared.value = 1;
        uint32_t changed = Crc();
        EXPECT_NE(changed, before);
        shared.value = 0;
        XRnd::SyncedGlobalRandomizer().Next();
        EXPECT_NE(Crc(), before) << "a draw from the synchronised randomizer";
        EXPECT_NE(Crc(), changed);
    }

    // The determinism test: a small battle whose entities draw from the synchronised randomizer in
    // their serial updates and whose quant items change only their owner's state (local owners'
    // items also draw from the local generator); each entity also turns and walks through the
    // geometry's rotations and the simulation's own trigonometry; the mission timer runs out half
    // way, the entities' signals reach listeners and the items read difficulty factors. Every run of the
    // same inputs must give the same CRC after every step, whether the items run on "quant" or
    // over the pool, shuffled or not.
    class eBattleEntity : public eTestEntity
    {
    public:
        eBattleEntity(uint32_t id, uint32_t flags) : eTestEntity(id, flags) {}
        void Sync(eSyncer& syncer) const override
        {
            syncer.SyncInt("battle.health", &health, "battle_entity", 1);
            syncer.SyncUInt("battle.state", &state, "battle_entity", 2);
            syncer.SyncInt("battle.followUps", &followUps, "battle_entity", 3);
            syncer.SyncFloat("battle.heading", &heading, "battle_entity", 4);
            syncer.SyncVector("battle.place", &place.x, "battle_entity", 5);
            syncer.SyncFloat("battle.bearing", &bearing, "battle_entity", 6);
        }
        // The walk: turn by the state, step along the turned axis, and look back at the origin.
        void Walk()
        {
            heading += float(int32_t(state % 7u) - 3) * 0.37f;
            Matrix3 turn = Matrix3::Identity();
            RotateMatrixAroundZ(turn, heading);
            place = place + turn.x * (0.5f + float(state % 5u) * 0.25f);
            place.z = SimMath::Sin(place.x * 0.1f) * SimMath::Cos(place.y * 0.1f);
            bearing = SimMath::Atan2(-place.y, -place.x) + SimMath::Acos(SimMath::Cos(heading)) * 0.01f;
        }
        int32_t health = 100;
        float heading = 0.0f;
        GenericVec3 place{};
        float bearing = 0.0f;
        uint32_t state = 0;
        int32_t followUps = 0;
    };

    // A view for the camera shaker: everything ahead of the origin along +y is in sight.
    class eShakeView : public Scene::eSceneViewAccess
    {
    public:
        int32_t Width() const override { return 800; }
        int32_t Height() const override { return 600; }
        GenericVec3 WorldToView(const GenericVec3& p) const override { return {0, 0, 0.5f}; }
        GenericVec3 Eye() const override { return {0, 0, 0}; }
        GenericVec3 Target() const override { return {}; }
        void SetTarget(const GenericVec3&) override {}
        void LookAt(const GenericVec3&, const GenericVec3&, float, int32_t) override {}
        void ChangeCameraEnd() override {}
    };

    // shakes: 0 none, 1 explosions shake the camera, 2 explosions with the option off.
    std::vector<uint32_t> RunBattle(int32_t workers, bool shuffle, int32_t steps, int shakes = 0, bool paint = false)
    {
        eShakeView view;
        User::eUserProfile profile;
        profile.options.game.cameraShakes = shakes == 1;
        if (shakes != 0)
        {
            Scene::SetSceneView(&view);
            User::SetCurrentProfile(&profile);
        }
        Scene::dev_maxClientQuantThreads = workers;
        Scene::dev_shuffleQuantTasks = shuffle ? 1 : 0;
        XRnd::SyncedGlobalRandomizer().SetSeed(777);
        XRnd::SyncedGlobalRandomizer().SetCount(0);
        XRnd::EntityLocalRandomizer().SetSeed(1);
        Core::QuantControl().ResetAll();
        Core::QuantControl().ResetClock();

        eScene* scene = eReferenced::New<eScene>();
        Scene::SetCurrentScene(scene);
        scene->SceneCreate();
        // Game mode ends with every scene's destruction; signals need it.
        if (Scene::SceneManager())
            Scene::SceneManager()->inGameMode = true;
        // The mission's timer runs out in the middle of the battle.
        Scene::MissionTimer().SetTimer(400, "hold");
        // Units whose difficulty factors the items read: an enemy and an ally of the local player.
        Scene::InitScenePlayers();
        Scene::SelectPlayer(0);
        Scene::Diplomacy().SetRelation(0, 2, 2);
        static Scene::eRegisteredEntity units[2];
        units[0].player = 1;
        units[1].player = 2;
        std::deque<eBattleEntity> entities;
        // Signals: a listener per battle entity, heard in the storage's order.
        static Scene::eRegisteredEntity listeners[24];
        Scene::SignalHooks().query = [](const GenericVec3&, float, int32_t, std::vector<Scene::eRegisteredEntity*>& owners) {
            for (Scene::eRegisteredEntity& listener : listeners)
                owners.push_back(&listener);
        };
        Scene::SignalHooks().listens = [](const Scene::eRegisteredEntity&) { return true; };
        Scene::SignalHooks().threshold = [](const Scene::eRegisteredEntity& listener) { return float(&listener - listeners) * 10.0f; };
        Scene::SignalHooks().deliver = [&entities](Scene::eRegisteredEntity& listener, const Scene::SignalNotice& notice) {
            eBattleEntity& heard = entities[size_t(&listener - listeners)];
            heard.state = heard.state * 31u + uint32_t(notice.kind) + uint32_t(notice.radius);
        };
        // Ids out of order, some local: the item order must not follow the insertion order.
        for (uint32_t k = 0; k < 24; ++k)
        {
            uint32_t id = (k * 7919u) % 97u + 1u;
            uint32_t flags = Scene::ENTITY_WANTS_UPDATES | (k % 5 == 4 ? Scene::ENTITY_LOCAL : 0u);
            eBattleEntity& entity = entities.emplace_back(id, flags);
            entity.state = id;
            entity.onEarly = [shakes](eTestEntity& self) {
                auto& me = static_cast<eBattleEntity&>(self);
                me.health -= int32_t(XRnd::CurrentRandomizer().Index(3));
                // An explosion near the camera: a local effect whatever the user's option.
                if (shakes != 0 && me.health % 4 == 0)
                    Scene::CameraShaker().Shake({me.place.x, 100.0f, 0.0f}, 8.0f);
            };
            entity.onMain = [scene](eTestEntity& self) {
                auto& me = static_cast<eBattleEntity&>(self);
                int32_t pushes = 1 + int32_t(XRnd::CurrentRandomizer().Index(4));
                // Local entities send no signals: their state is their machine's own.
                if (!me.IsLocal() && me.state % 4u == 0)
                    Scene::EmitSignal({Scene::SIGNAL_SHOT, float(me.state % 200u)}, nullptr, me.place);
                for (int32_t i = 0; i < pushes; ++i)
                    scene->PostQuantItem([&me, scene, i] {
                        // A local owner may draw: its generator is not the synchronised one.
                        if (me.IsLocal())
                            me.state ^= XRnd::CurrentRandomizer().Next();
                        me.state = me.state * 1664525u + 1013904223u + uint32_t(i);
                        // The difficulty is read by the items on whichever worker runs them.
                        float scaled = float(me.state % 8u);
                        Scene::ApplyDifficulty(Scene::DF_HEALTH, units[i % 2], scaled);
                        me.state += uint32_t(scaled * 4.0f);
                        if ((me.state >> 28) == 3)
                            scene->PostFollowUpItem(&me, [&me] { ++me.followUps; });
                    });
            };
            entity.onQuant = [](eTestEntity& self) {
                auto& me = static_cast<eBattleEntity&>(self);
                me.health += int32_t(me.state % 3) - 1;
                me.Walk();
            };
            scene->AddEntity(&entity);
        }
        scene->SceneInit();

        std::vector<uint32_t> crcs;
        for (int32_t s = 0; s < steps; ++s)
        {
            KvTest::StepScene();
            // The picture is painted between steps, on paint workers of its own: it only reads.
            if (paint)
            {
                Scene::SetPaintWorkerCount(3);
                Scene::ePaintContext frame;
                Scene::PaintSceneView(frame);
            }
            crcs.push_back(KvTest::SyncedSceneCrc());
        }
        scene->SceneDestroy();
        Scene::SetCurrentScene(nullptr);
        scene->Release();
        Scene::SetSceneView(nullptr);
        User::SetCurrentProfile(nullptr);
        Scene::SignalHooks() = {};
        Scene::dev_maxClientQuantThreads = 0;
        Scene::dev_shuffleQuantTasks = 0;
        return crcs;
    }

    TEST(SceneDeterminism, SameInputsGiveTheSameCrcAfterEveryStepWithAnyWorkerCount)
    {
        Scene::ClearServiceHooks();
        // A battle in game mode with a difficulty of its own.
        KvTest::eTempTree tree;
        tree.Write("base/localizations/default/localization.info", "");
        tree.Write("base/resource/set/difficulty/battle.dl", "{difficulty {any {health 0.75}} {ally {health 1.5}} {neutral {health 1.25}}}");
        IO::SetRoots(tree.Base().string() + "/", tree.User().string() + "/");
        IO::Repository::Clear();
        IO::Init();
        Scene::eManager* manager = Scene::CreateSceneManager("default", true);
        manager->difficulty = eTag("battle");
        manager->inGameMode = true;
        Scene::LoadDifficulties();
        struct eCleanUp
        {
            ~eCleanUp()
            {
                Scene::ClearDifficulties();
                Scene::SetSceneManager(nullptr);
                IO::Repository::Clear();
            }
        } cleanUp;
        const int32_t steps = 30;
        std::vector<uint32_t> serial = RunBattle(0, false, steps);
        ASSERT_EQ(serial.size(), size_t(steps));
        EXPECT_NE(serial.front(), serial.back());
        EXPECT_EQ(RunBattle(0, false, steps), serial) << "a second serial run";
        EXPECT_EQ(RunBattle(4, false, steps), serial) << "four workers";
        EXPECT_EQ(RunBattle(4, true, steps), serial) << "four workers, shuffled owners";
        EXPECT_EQ(RunBattle(-1, true, steps), serial) << "workers from the processor count";
        EXPECT_EQ(RunBattle(4, false, steps, 0, true), serial) << "four workers, painted every step";
        for (int shakes : {1, 2})
        {
            EXPECT_EQ(RunBattle(0, false, steps, shakes), serial) << "camera shakes " << shakes;
            EXPECT_EQ(RunBattle(4, false, steps, shakes), serial) << "camera shakes " << shakes << ", four workers";
            EXPECT_EQ(RunBattle(4, true, steps, shakes), serial) << "camera shakes " << shakes << ", shuffled";
        }

        // Pinned, so that a compiler, a flag or a library that shifts every run alike shows too.
        // Update these on purpose, with the change that moves the simulation, never to make a
        // failing run pass.
        EXPECT_EQ(serial[14], 0x86017EC2u) << std::hex << "CRC after step 15: 0x" << serial[14];
        EXPECT_EQ(serial.back(), 0x8406F76Au) << std::hex << "CRC after step 30: 0x" << serial.back();
    }
}
