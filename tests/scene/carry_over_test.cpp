#include "core/debug_print.h"
#include "io/io_init.h"
#include "io/repository.h"
#include "io/stream.h"
#include "scene/carry_over.h"
#include "scene/mission_records.h"
#include "scene/registrator.h"
#include "scene/scene_files.h"
#include "scene/scene_manager.h"
#include "scene/scene_players.h"
#include "scene/scene_test_support.h"
#include "scene/terrain_type.h"
#include "support/temp_tree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace KvCarryOverTest
{
    // root / campaign / {first, second, third}
    struct eCampaign
    {
        Scene::eMissionLocation root, campaign, first, second, third;
        eCampaign()
        {
            root.name = eTag("root");
            campaign.name = eTag("campaign");
            campaign.parent = &root;
            root.children = {&campaign};
            for (auto [location, name] : {std::pair{&first, "first"}, {&second, "second"}, {&third, "third"}})
            {
                location->name = eTag(name);
                location->parent = &campaign;
                campaign.children.push_back(location);
            }
        }
    };

    class CarryOver : public KvSceneTest::eSceneFixture
    {
    protected:
        void SetUp() override
        {
            eSceneFixture::SetUp();
            tree.Write("base/localizations/default/localization.info", "");
            tree.Write("base/resource/set/interaction_terrain/terrains.set", "{terrains}");
            tree.Write("base/resource/set/interaction_terrain/textures.set", "{textures}");
            tree.Write("base/resource/map/c/map", "{map {Entity \"/e/house\" 0x10}}");
            tree.Write("base/resource/map/c/m.mi",
                       "{mission {Entity \"/e/tank\" 0x8001} {Entity \"/e/driver\" 0x8002} {Entity \"/e/medic\" 0x8003}"
                       " {Entity \"/e/ghost\" 0x8004} {Tags \"no_carryover\" 0x8004}}");
            IO::SetRoots(tree.Base().string() + "/", tree.User().string() + "/");
            IO::Repository::Clear();
            IO::Init();
            Scene::InstallSceneFileServices();
            Scene::eCarryOverHooks& hooks = Scene::CarryOverHooks();
            hooks.currentLocation = [this] { return location; };
            hooks.currentUser = [this] { return user; };
            hooks.linkedEntities = [this](Scene::eRegisteredEntity& entity) {
                std::vector<Scene::eRegisteredEntity*> linked;
                for (uint32_t id : links[entity.id])
                    if (Scene::eRegisteredEntity* found = Scene::FindRegisteredEntity(id))
                        linked.push_back(found);
                return linked;
            };
            hooks.setInactive = [this](Scene::eRegisteredEntity& entity, bool on) {
                if (on)
                    inactive.insert(entity.id);
            };
            hooks.setInactiveSynced = [this](Scene::eRegisteredEntity& entity, bool) { synced.push_back(entity.id); };
            Load();
        }
        void TearDown() override
        {
            Scene::CarryOverStorage().ClearSlots();
            Scene::CarryOverHooks() = {};
            Scene::SetSceneIsMultiplayer(false);
            if (Scene::SceneManager())
                Scene::SceneManager()->Unload();
            Scene::SetSceneManager(nullptr);
            Scene::ClearTerrainTypes();
            Scene::InitScenePlayers();
            IO::Repository::Clear();
            eSceneFixture::TearDown();
        }
        void Load()
        {
            Scene::eManager* manager = Scene::SceneManager() ? Scene::SceneManager() : Scene::CreateSceneManager("default", true);
            ScenePath path;
            path.Parse("c:m");
            manager->Load(path, false);
        }
        std::vector<Scene::eRegisteredEntity*> Units(std::initializer_list<uint32_t> ids)
        {
            std::vector<Scene::eRegisteredEntity*> units;
            for (uint32_t id : ids)
                units.push_back(Scene::FindRegisteredEntity(id));
            return units;
        }
        void GameOver(bool completed)
        {
            Events::Scene::cmGameOver over(completed, std::string());
            SendEvent(over);
        }
        std::string FileOf(const char* mission) { return tree.Read("user/profiles/ann/carryover/campaign/" + std::string(mission)); }

        KvTest::eTempTree tree;
        eCampaign campaign;
        const Scene::eMissionLocation* location = &campaign.first;
        std::string user = "ann";
        std::map<uint32_t, std::vector<uint32_t>> links;
        std::set<uint32_t> inactive;
        std::vector<uint32_t> synced;
    };

    TEST_F(CarryOver, SlotsAreWrittenOnSuccessInStoreOrderWithTheCrewAfterItsVehicle)
    {
        links[0x8001] = {0x8002, 0x8004};
        Scene::eCarryOverStorage& storage = Scene::CarryOverStorage();
        Debug::eOutputCapture capture;
        Scene::StoreUnits(eTag("a"), Units({0x8001}));
        Scene::StoreUnits(eTag("b"), Units({0x8003}));
        Scene::StoreUnits(eTag("A"), Units({0x8003}));
        Scene::StoreUnits(eTag("empty"), {});
        Scene::StoreUnits(eTag("ghosts"), Units({0x8004}));
        ASSERT_EQ(storage.Slots().size(), 3u);
        EXPECT_NE(capture.Text().find("Carry over : slot \"a\" already filled"), std::string::npos) << capture.Text();
        EXPECT_NE(capture.Text().find("Carry over : no entities in slot \"empty\""), std::string::npos);

        const std::string slotA = storage.Slots()[0].content->Content();
        EXPECT_LT(slotA.find("/e/tank"), slotA.find("/e/driver")) << slotA;
        EXPECT_EQ(slotA.find("/e/ghost"), std::string::npos) << "no_carryover keeps a unit out, also as crew";
        EXPECT_EQ(slotA.find("/e/house"), std::string::npos);
        EXPECT_EQ(storage.Slots()[2].content->Content().find("/e/ghost"), std::string::npos)
            << "a slot of only no_carryover units is stored empty";

        GameOver(false);
        EXPECT_TRUE(storage.Slots().empty());
        EXPECT_FALSE(std::filesystem::exists(tree.User() / "profiles/ann/carryover/campaign/first")) << "a failed mission writes nothing";

        Scene::StoreUnits(eTag("a"), Units({0x8001}));
        Scene::StoreUnits(eTag("b"), Units({0x8003}));
        GameOver(true);
        EXPECT_TRUE(storage.Slots().empty());
        const std::string file = FileOf("first");
        ASSERT_NE(file.find("\"a\""), std::string::npos) << file;
        EXPECT_LT(file.find("\"a\""), file.find("\"b\"")) << file;

        GameOver(true);
        EXPECT_EQ(FileOf("first"), file) << "completing without slots leaves the file as it was";
    }

    TEST_F(CarryOver, ALaterMissionLoadsItsSlotInactiveAndTagged)
    {
        Scene::StoreUnits(eTag("a"), Units({0x8001}));
        Scene::StoreUnits(eTag("b"), Units({0x8003}));
        GameOver(true);

        location = &campaign.second;
        Load();
        const size_t before = Scene::SceneFileEntities().size();
        Scene::LoadUnits(eTag("b"));
        const auto after = Scene::SceneFileEntities();
        ASSERT_EQ(after.size(), before + 1) << "only slot b";
        Scene::eRegisteredEntity* medic = after.back();
        EXPECT_EQ(dynamic_cast<Scene::eKeptEntity*>(medic)->definition, "/e/medic");
        EXPECT_TRUE(inactive.count(medic->id));
        EXPECT_EQ(synced, std::vector<uint32_t>{medic->id});
        EXPECT_TRUE(medic->SceneTags().Contains(eTag("slot_b")));

        Debug::eOutputCapture capture;
        location = &campaign.first;
        Scene::LoadUnits(eTag("a"));
        location = &campaign.third;
        Scene::LoadUnits(eTag("a"));
        location = &campaign.root;
        Scene::LoadUnits(eTag("a"));
        const std::string text = capture.Text();
        EXPECT_NE(text.find("Carry over : can't load slots for first mission in campaign"), std::string::npos);
        EXPECT_NE(text.find("Carry over : can't load slots for mission : \"second\""), std::string::npos);
        EXPECT_NE(text.find("Carry over : invalid mission location"), std::string::npos);
        EXPECT_EQ(Scene::SceneFileEntities().size(), before + 1);

        location = &campaign.second;
        Scene::SetSceneIsMultiplayer(true);
        Scene::LoadUnits(eTag("a"));
        Scene::StoreUnits(eTag("z"), Units({0x8003}));
        EXPECT_EQ(Scene::SceneFileEntities().size(), before + 1) << "multiplayer games never carry over";
        EXPECT_TRUE(Scene::CarryOverStorage().Slots().empty());
    }

    TEST_F(CarryOver, BrokenFilesAndNamesThatLeaveTheFolderAreRefused)
    {
        location = &campaign.second;
        tree.Write("user/profiles/ann/carryover/campaign/first", "{\"a\" {Entity \"/e/tank\" 0x8001} {Entity");
        IO::Repository::Clear();
        IO::Init();
        Load();
        const size_t before = Scene::SceneFileEntities().size();
        Debug::eOutputCapture capture;
        Scene::LoadUnits(eTag("a"));
        EXPECT_EQ(Scene::SceneFileEntities().size(), before) << "nothing of a broken file is spawned";
        EXPECT_NE(capture.Text().find("Carry over : broken file"), std::string::npos) << capture.Text();

        struct eCase
        {
            const char* user;
            const char* location;
        };
        for (const eCase& c : {eCase{"..", "second"}, {"ann", ".."}, {"a/b", "second"}, {"ann", "x/../../y"}, {"", "second"}, {"ann", "root"}})
        {
            Scene::eMissionLocation odd;
            odd.name = eTag(c.location);
            odd.parent = &campaign.campaign;
            user = c.user;
            EXPECT_TRUE(Scene::CarryOverFileName(odd).empty()) << c.user << " " << c.location;
        }
        user = "ann";
        EXPECT_EQ(Scene::CarryOverFileName(campaign.second).Path(), "@/profiles/ann/carryover/campaign/second");
    }

    TEST_F(CarryOver, AFailedWriteLeavesTheOldFile)
    {
        Scene::StoreUnits(eTag("a"), Units({0x8001}));
        GameOver(true);
        const std::string old = FileOf("first");
        ASSERT_FALSE(old.empty());
        // The temporary file cannot be made: a folder stands in its place.
        std::filesystem::create_directories(tree.User() / "profiles/ann/carryover/campaign/first.new/blocker");
        Scene::StoreUnits(eTag("b"), Units({0x8003}));
        Debug::eOutputCapture capture;
        EXPECT_FALSE(Scene::CarryOverStorage().WriteSlots());
        EXPECT_EQ(FileOf("first"), old);
        EXPECT_NE(capture.Text().find("the file keeps what it had"), std::string::npos) << capture.Text();
    }
}
