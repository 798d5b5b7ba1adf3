// The entity manager: groups read from the settings, the periodic trim that queues the oldest
// members beyond a limit, the removal kinds, the return of entities picked up while queued, and the
// two commands the master sends its clients, hostile ones among them.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/quant_control.h"
#include "scene/scene_events.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "entity/entity_manager.h"
#include "entity/entity_network.h"
#include "entity/entity_scene.h"
#include "entity/entity_spawn.h"
#include "entity/game_entity.h"
#include "entity_test_support.h"
#include "io/repository.h"
#include "io/stream.h"
#include "scene/scene_files.h"
#include "text/randomizer.h"

namespace
{
    using KvEntityTest::SentCommands;
    using Entity::eManager;

    constexpr const char* kSettings = R"({entitymanager
        {Group "props" GameEntity {Remove Instant} {Entity "barrel"} {Limit 2}}
        {Group "sunk" GameEntity {Remove Bury} {Entity "buoy"} {Limit 0}}
        {Group "fading" GameEntity {Remove Dissolve} {Entity "Cask"} {Limit 1}}
        {Group "kept" GameEntity {Entity "post"} {Limit 0}}
        {Group "endless" GameEntity {Remove Instant} {Entity "post2"} {Limit -1}}
        {Group "wrecks" {DeadVehicles} {Remove Dissolve} {Limit 3}}
        {Group "items" Stuff {Remove Instant} {Tag "rifle ammo"} {Tag "grenade"} {Limit 4}}
        {Group "corpses" Dead {Remove Bury} {Entity "soldier"} {Limit 5}}
    })";

    class EntityManager : public KvEntityTest::eEntityFixture
    {
    protected:
        void SetUp() override
        {
            eEntityFixture::SetUp();
            for (const char* name : {"barrel", "buoy", "cask", "post", "post2", "crate"})
                Define("props/" + std::string(name) + ".def", "{game_entity {Skeleton {Bone {Name \"body\"}}}}");
            data.Resource("set/entitymanager.set", kSettings);
            Manager().LoadSettings();
            Manager().enabled = true;
            Core::QuantControl().SetCounter(1000);
            XRnd::SyncedGlobalRandomizer().SetSeed(99);
            XRnd::EntityLocalRandomizer().SetSeed(7);
        }
        void TearDown() override
        {
            Manager().ResetBattle();
            Manager().ClearGroups();
            Entity::ManagerQueries() = {};
            for (eEntity* entity : spawned)
                entity->Release();
            Core::QuantControl().SetCounter(0);
            eEntityFixture::TearDown();
        }

        static eManager& Manager() { return Entity::Manager(); }

        eGameEntity* Spawn(const char* definition, bool local = false)
        {
            eEntitySpawnInfo request;
            request.SetDefinition(definition).SetPosition2D(float(spawned.size()) * 50.0f, 0.0f);
            if (local)
                request.SetLocal();
            auto* entity = dynamic_cast<eGameEntity*>(request.Spawn());
            EXPECT_NE(entity, nullptr) << definition;
            if (entity)
                spawned.push_back(entity);
            return entity;
        }

        static void Later(float seconds)
        {
            Core::QuantControl().SetCounter(Core::QuantControl().Counter() + Core::SecondsToQuants(seconds));
        }

        static bool Deleted(const eEntity* entity) { return entity->HasFlag(eEntity::DELETED); }

        std::vector<eEntity*> spawned;
    };

    std::vector<uint8_t> AddPayload(uint32_t id, uint32_t group, uint8_t end = 0xAA)
    {
        std::vector<uint8_t> out;
        Entity::PutU32(out, id);
        Entity::PutU32(out, group);
        Entity::PutU8(out, end);
        return out;
    }

    void PutRemoveRecord(std::vector<uint8_t>& out, uint32_t id, uint32_t group, float fade, float seconds, uint8_t end = 0xAA)
    {
        Entity::PutU32(out, id);
        Entity::PutU32(out, group);
        Entity::PutU32(out, std::bit_cast<uint32_t>(fade));
        Entity::PutU32(out, std::bit_cast<uint32_t>(seconds));
        Entity::PutU8(out, end);
    }

TEST_F(EntityManager, SettingsGiveGroupsScalesAndWriteBack)
{
    const auto& groups = Manager().groups;
    ASSERT_EQ(groups.size(), 8u);
    EXPECT_EQ(groups[0].name, "props");
    EXPECT_EQ(groups[0].removal, eManager::REMOVE_INSTANT);
    EXPECT_EQ(groups[0].limit, 2);
    EXPECT_EQ(groups[2].entityNames.at(0).Path(), "cask");
    EXPECT_EQ(groups[3].removal, eManager::REMOVE_NONE);
    EXPECT_TRUE(groups[5].deadVehicles);
    EXPECT_EQ(groups[6].kind, uint32_t(eManager::KIND_STUFF));
    ASSERT_EQ(groups[6].tagSets.size(), 2u);
    EXPECT_EQ(groups[6].tagSets[0].size(), 2u);
    EXPECT_EQ(groups[7].kind, uint32_t(eManager::KIND_ACTOR));
    EXPECT_TRUE(groups[7].dead);

    struct eCase
    {
        const char* text;
        int32_t code;
        int32_t limitOf3;
    };
    const eCase cases[] = {{"x1", 0, 3}, {"x0.5", 1, 1}, {"X2", 2, 6}, {"x3", 3, 9}, {"x5", 4, 15}, {"x4", -1, 3}, {"", -1, 3}};
    for (const eCase& c : cases)
    {
        EXPECT_EQ(eManager::ScaleCode(c.text), c.code) << c.text;
        Manager().countScale = c.code;
        EXPECT_EQ(Manager().ScaledLimit(3), c.limitOf3) << c.text;
    }
    Manager().countScale = 4;
    EXPECT_EQ(Manager().ScaledLimit(std::numeric_limits<int32_t>::max()), std::numeric_limits<int32_t>::max());

    // A mission switches the manager on and changes the scale; its block reads back the same.
    Manager().countScale = 1;
    IO::eMemoryStream stream;
    {
        eSDLWriter writer(stream);
        Manager().Write(writer, nullptr);
        writer.Close();
    }
    const std::string text = stream.Content();
    EXPECT_NE(text.find("{Enabled}"), std::string::npos) << text;
    EXPECT_NE(text.find("{CountScale \"x0.5\"}"), std::string::npos) << text;
    Manager().ResetBattle();
    EXPECT_FALSE(Manager().enabled);
    eSDLReader reader;
    reader.OpenText(text);
    Manager().Read(reader);
    reader.Close();
    EXPECT_TRUE(Manager().enabled);
    EXPECT_EQ(Manager().countScale, 1);
    EXPECT_EQ(Manager().groups.size(), 8u);
}

// The scene's mission file carries the manager's block: read through the scene reader into the
// manager, written back by the manager in the mission's order (not kept as raw tokens).
TEST_F(EntityManager, MissionBlockGoesThroughTheManager)
{
    Entity::InstallSceneServices();
    Manager().ResetBattle();
    eSDLReader reader;
    reader.OpenText("{Enabled} {CountScale \"x3\"}}");
    Scene::ReadSceneBlocks(Scene::kwEntityManager, reader);
    reader.Close();
    EXPECT_TRUE(Manager().enabled);
    EXPECT_EQ(Manager().countScale, 3);

    Manager().countScale = 2;
    IO::eMemoryStream stream;
    {
        eSDLWriter writer(stream);
        Scene::WriteMissionBlocks(writer);
        writer.Close();
    }
    const std::string text = stream.Content();
    EXPECT_NE(text.find("{EntityManager {Enabled}"), std::string::npos) << text;
    EXPECT_NE(text.find("{CountScale \"x2\"}"), std::string::npos) << text;
    EXPECT_EQ(text.find("x3"), std::string::npos) << "nothing kept raw beside the manager's own block\n" << text;

    // A manager with nothing to say leaves no empty block behind.
    Manager().ResetBattle();
    Manager().countScale = 0;
    IO::eMemoryStream quiet;
    {
        eSDLWriter writer(quiet);
        Scene::WriteMissionBlocks(writer);
        writer.Close();
    }
    EXPECT_EQ(quiet.Content().find("EntityManager"), std::string::npos) << quiet.Content();
}

TEST_F(EntityManager, SettingsFromAModWithErrorsAreLeftOut)
{
    const char* const bad[] = {
        "{entitymanager {Group \"a\" GameEntity Bury}}",
        "{entitymanager {Group \"a\" {Enabled}}}",
        "{entitymanager {Limit 3}}",
        "{entitymanager {Group \"a\" {Limit}}}",
        "{entitymanager {Group \"a\" {Entity}}",
    };
    for (const char* text : bad)
    {
        KvEntityTest::ConsoleLines().clear();
        data.Tree().Write("mod/set/entitymanager.set", text);
        IO::Repository::MountFolder(eResourceName(data.Tree().Root().string() + "/mod/set/"), "resource/set/");
        EXPECT_FALSE(Manager().LoadSettingsFrom(eResourceName("/set/entitymanager.set"))) << text;
        EXPECT_TRUE(Manager().groups.empty()) << text;
        EXPECT_EQ(KvEntityTest::CountLines("Entity manager settings /set/entitymanager.set left out"), 1) << text;
    }
}

// Defines that each expand the one before twice make a short mod file name millions of groups,
// entity names or tag sets; every entity that registers would then walk them all.
TEST_F(EntityManager, SettingsThatMultiplyThroughDefinesAreRefused)
{
    auto doubling = [](const std::string& item) {
        std::string text = "{entitymanager (define \"d0\" " + item + ")";
        for (int k = 1; k <= 16; ++k)
            text += " (define \"d" + std::to_string(k) + "\" (\"d" + std::to_string(k - 1) + "\")(\"d" +
                    std::to_string(k - 1) + "\"))";
        return text;
    };
    const std::string bad[] = {
        doubling("{Group \"g\" GameEntity {Entity \"post\"}}") + " (\"d16\")}",
        doubling("{Entity \"post\"}") + " {Group \"g\" GameEntity (\"d16\")}}",
        doubling("{Tag \"grenade\"}") + " {Group \"g\" Stuff (\"d16\")}}",
    };
    for (const std::string& text : bad)
    {
        data.Tree().Write("mod/set/entitymanager.set", text);
        IO::Repository::MountFolder(eResourceName(data.Tree().Root().string() + "/mod/set/"), "resource/set/");
        EXPECT_FALSE(Manager().LoadSettingsFrom(eResourceName("/set/entitymanager.set"))) << text.substr(0, 80);
        EXPECT_TRUE(Manager().groups.empty());
    }
}

TEST_F(EntityManager, EntitiesJoinTheFirstMatchingGroup)
{
    Entity::ManagerQueries().stuffTags = [](const eGameEntity& entity) -> const eTags* {
        static const eTags ammo("ammo rifle box", ' ');
        return entity.resourceId.Path() == "crate" ? &ammo : nullptr;
    };
    eGameEntity* barrel = Spawn("barrel");
    eGameEntity* cask = Spawn("cask");
    eGameEntity* crate = Spawn("crate");
    eGameEntity* post = Spawn("post");
    ASSERT_TRUE(barrel && cask && crate && post);
    EXPECT_EQ(Manager().groups[0].members.size(), 1u);
    EXPECT_EQ(Manager().groups[3].members.size(), 1u);
    EXPECT_EQ(Manager().FindGroup(*barrel), 0);
    // "Cask" is normalised as a resource name.
    EXPECT_EQ(Manager().FindGroup(*cask), 2);
    EXPECT_EQ(Manager().FindGroup(*crate), 6);

    barrel->SetTags(eTags("em_notouch", ' '));
    EXPECT_EQ(Manager().FindGroup(*barrel), -1);

    // An actor of the dead group; a vehicle goes to the wrecks whatever its kind.
    post->classBits |= eEntity::CLASS_ACTOR;
    post->resourceId = eResourceName("soldier");
    EXPECT_EQ(Manager().FindGroup(*post), 7);
    Entity::ManagerQueries().actorNoTouch = [](const eGameEntity&) { return true; };
    EXPECT_EQ(Manager().FindGroup(*post), -1);
    Entity::ManagerQueries().actorNoTouch = nullptr;
    post->classBits |= eEntity::CLASS_VEHICLE;
    EXPECT_EQ(Manager().FindGroup(*post), 5);
    EXPECT_EQ(Manager().DescribeManager(), "props:1, sunk:0, fading:1, kept:1, endless:0, wrecks:0, items:1, corpses:0, removing:0(0)");
}

TEST_F(EntityManager, OldestMembersBeyondTheLimitGoAfterTheirDelay)
{
    std::vector<eGameEntity*> barrels;
    for (int i = 0; i < 4; ++i)
        barrels.push_back(Spawn("barrel"));
    auto& props = Manager().groups[0];

    // The first update only counts the newcomers; nothing is queued.
    Manager().Update();
    EXPECT_TRUE(Manager().removalQueue.empty());
    ASSERT_EQ(props.members.size(), 4u);
    // Met from the last, appended in that order.
    EXPECT_EQ(props.members.front().link.entity, barrels[3]);
    EXPECT_TRUE(props.members.front().counted);

    const uint32_t draws = XRnd::SyncedGlobalRandomizer().Count();
    Manager().Update();
    ASSERT_EQ(Manager().removalQueue.size(), 2u);
    EXPECT_EQ(XRnd::SyncedGlobalRandomizer().Count(), draws + 2);
    EXPECT_EQ(props.members.size(), 2u);
    // The members nearest the end stay; newcomers of one update were appended in reverse, so of
    // these four, registered together, the later two go.
    for (const auto& record : Manager().removalQueue)
    {
        EXPECT_TRUE(record.link.entity == barrels[2] || record.link.entity == barrels[3]);
        EXPECT_GE(record.due, 1000 + 5000);
        EXPECT_LE(record.due, 1000 + 20000);
    }
    // Not a server-process game: nothing is sent.
    EXPECT_TRUE(SentCommands().empty());

    Later(4.9f);
    Manager().Update();
    EXPECT_FALSE(Deleted(barrels[2]));
    Later(15.2f);
    Manager().Update();
    EXPECT_TRUE(Deleted(barrels[2]));
    EXPECT_TRUE(Deleted(barrels[3]));
    EXPECT_FALSE(Deleted(barrels[0]));
    EXPECT_FALSE(Deleted(barrels[1]));

    // A later newcomer is younger than the survivors: the survivors, now nearest the front, go.
    eGameEntity* late = Spawn("barrel");
    Manager().Update();
    Manager().Update();
    ASSERT_EQ(Manager().removalQueue.size(), 1u);
    EXPECT_EQ(Manager().removalQueue[0].link.entity, barrels[1]);
    EXPECT_EQ(props.members.back().link.entity, late);
    Later(20.0f);
    Manager().Update();
    EXPECT_TRUE(Manager().removalQueue.empty());
    EXPECT_EQ(Manager().removedCount, 3);

    // A negative limit or no removal never trims; nor does a switched-off manager.
    for (int i = 0; i < 3; ++i)
    {
        Spawn("post");
        Spawn("post2");
    }
    eGameEntity* idle = Spawn("barrel");
    Manager().enabled = false;
    Later(0.2f);
    Events::Scene::cmQuant quant;
    SendEvent(quant);
    EXPECT_EQ(props.members.back().link.entity, idle);
    EXPECT_FALSE(props.members.back().counted);
    Manager().Update();
    Manager().Update();
    for (const auto& record : Manager().removalQueue)
        EXPECT_EQ(record.group, 0);
    EXPECT_EQ(Manager().groups[3].members.size(), 3u);
    EXPECT_EQ(Manager().groups[4].members.size(), 3u);
}

TEST_F(EntityManager, RemovalKindsAndLocalEntities)
{
    // "Bury" removes at its time like "Instant" instead of keeping the record for ever.
    eGameEntity* buoy = Spawn("buoy");
    // A local entity is queued at its second update whatever the limit.
    eGameEntity* localBarrel = Spawn("barrel", true);
    Spawn("cask");
    eGameEntity* cask = Spawn("cask");
    ASSERT_TRUE(buoy && localBarrel && cask);
    const uint32_t localDraws = XRnd::EntityLocalRandomizer().Count();
    Manager().Update();
    Manager().Update();
    EXPECT_EQ(Manager().removalQueue.size(), 3u);
    EXPECT_EQ(XRnd::EntityLocalRandomizer().Count(), localDraws + 1);
    EXPECT_EQ(cask->PaintMode(), 2u);

    for (const auto& record : Manager().removalQueue)
        EXPECT_GE(record.due, 1000 + 5000);
    // All three due together, at the shortest delay.
    for (auto& record : Manager().removalQueue)
        record.due = 1000 + 5000;
    Later(5.0f);
    Manager().Update();
    EXPECT_TRUE(Deleted(buoy));
    EXPECT_TRUE(Deleted(localBarrel));
    ASSERT_EQ(Manager().removalQueue.size(), 1u);

    // The dissolve fades from the due time over five seconds.
    auto& record = Manager().removalQueue.front();
    Core::QuantControl().SetCounter(record.due + 2500);
    Manager().Update();
    EXPECT_NEAR(record.fade, 127.5f, 0.01f);
    EXPECT_EQ(cask->opacity, 127);
    Core::QuantControl().SetCounter(record.due + 5000);
    Manager().Update();
    EXPECT_TRUE(Deleted(cask));
    EXPECT_TRUE(Manager().removalQueue.empty());
    EXPECT_EQ(Manager().removedCount, 3);
}

TEST_F(EntityManager, MasterTellsClientsAndTakesBackWhatIsPickedUp)
{
    eGameEntity* first = Spawn("cask");
    eGameEntity* second = Spawn("cask");
    ASSERT_TRUE(first && second);
    Entity::NetworkRole().serverProcessMaster = true;
    Manager().Update();
    Manager().Update();
    ASSERT_EQ(SentCommands().size(), 1u);
    const Entity::eCommand removal = SentCommands()[0];
    EXPECT_EQ(removal.id, Entity::kEMRemoveCommand);
    ASSERT_EQ(removal.payload.size(), 4u + 17u);
    EXPECT_EQ(removal.payload.back(), 0xAA);
    ASSERT_EQ(Manager().removalQueue.size(), 1u);
    EXPECT_EQ(Manager().removalQueue[0].link.entity, second);
    EXPECT_EQ(second->PaintMode(), 2u);

    // Picked up while queued: back in its group, visible, and the clients hear of it.
    second->state |= eGameEntity::LINKED;
    Manager().Update();
    EXPECT_TRUE(Manager().removalQueue.empty());
    EXPECT_EQ(second->opacity, 255);
    EXPECT_EQ(second->PaintMode(), second->DefaultPaintMode());
    ASSERT_EQ(SentCommands().size(), 2u);
    EXPECT_EQ(SentCommands()[1].id, Entity::kEMAddCommand);
    EXPECT_EQ(SentCommands()[1].payload, AddPayload(second->id, 2));
    const Entity::eCommand added = SentCommands()[1];
    second->state &= ~eGameEntity::LINKED;

    // A client applies both.
    Manager().ResetBattle();
    Manager().enabled = true;
    Entity::NetworkRole() = {};
    Entity::NetworkRole().serverProcessClient = true;
    Manager().AddToGroup(*second, 2);
    ASSERT_TRUE(Entity::ExecuteReceivedCommand(removal, true));
    ASSERT_EQ(Manager().removalQueue.size(), 1u);
    EXPECT_TRUE(Manager().groups[2].members.empty());
    EXPECT_GT(Manager().removalQueue[0].due, Core::CurrentQuant());
    // Synchronised members are the master's to trim.
    Manager().AddToGroup(*first, 2);
    Manager().Update();
    Manager().Update();
    EXPECT_EQ(Manager().removalQueue.size(), 1u);
    ASSERT_TRUE(Entity::ExecuteReceivedCommand(added, true));
    EXPECT_TRUE(Manager().removalQueue.empty());
    EXPECT_EQ(Manager().groups[2].members.size(), 2u);
}

TEST_F(EntityManager, BadAndForeignCommandsAreRefusedWhole)
{
    eGameEntity* cask = Spawn("cask");
    ASSERT_NE(cask, nullptr);
    Entity::NetworkRole().serverProcessClient = true;
    const float nan = std::numeric_limits<float>::quiet_NaN();

    std::vector<uint8_t> good;
    Entity::PutU32(good, 1);
    PutRemoveRecord(good, cask->id, 2, 255.0f, 3.0f);

    struct eCase
    {
        const char* what;
        uint16_t id;
        std::vector<uint8_t> payload;
        bool fromMaster = true;
    };
    std::vector<eCase> cases;
    cases.push_back({"add from another peer", Entity::kEMAddCommand, AddPayload(cask->id, 2), false});
    cases.push_back({"remove from another peer", Entity::kEMRemoveCommand, good, false});
    cases.push_back({"add without its end byte", Entity::kEMAddCommand, AddPayload(cask->id, 2, 0x55)});
    cases.push_back({"add to no group", Entity::kEMAddCommand, AddPayload(cask->id, 8)});
    cases.push_back({"add with a negative group", Entity::kEMAddCommand, AddPayload(cask->id, 0xFFFFFFFF)});
    cases.push_back({"add of no entity", Entity::kEMAddCommand, AddPayload(4000, 2)});
    cases.push_back({"add with a trailing byte", Entity::kEMAddCommand, AddPayload(cask->id, 2)});
    cases.back().payload.push_back(0);
    cases.push_back({"remove short", Entity::kEMRemoveCommand, std::vector<uint8_t>(good.begin(), good.end() - 1)});
    cases.push_back({"remove with a trailing byte", Entity::kEMRemoveCommand, good});
    cases.back().payload.push_back(0xAA);
    cases.push_back({"remove counting more than it holds", Entity::kEMRemoveCommand, good});
    cases.back().payload[0] = 2;
    cases.push_back({"remove counting billions", Entity::kEMRemoveCommand, good});
    cases.back().payload[3] = 0x7F;
    const auto withRecord = [&](uint32_t group, float fade, float seconds, uint8_t end) {
        std::vector<uint8_t> out;
        Entity::PutU32(out, 2);
        PutRemoveRecord(out, cask->id, 2, 255.0f, 1.0f);
        PutRemoveRecord(out, cask->id, group, fade, seconds, end);
        return out;
    };
    cases.push_back({"remove to no group", Entity::kEMRemoveCommand, withRecord(8, 255.0f, 1.0f, 0xAA)});
    cases.push_back({"remove without its end byte", Entity::kEMRemoveCommand, withRecord(2, 255.0f, 1.0f, 0)});
    cases.push_back({"remove due not a number", Entity::kEMRemoveCommand, withRecord(2, 255.0f, nan, 0xAA)});
    cases.push_back({"remove due infinite", Entity::kEMRemoveCommand,
                     withRecord(2, 255.0f, std::numeric_limits<float>::infinity(), 0xAA)});
    cases.push_back({"remove due beyond the clock", Entity::kEMRemoveCommand, withRecord(2, 255.0f, 3.0e9f, 0xAA)});
    cases.push_back({"remove fade not a number", Entity::kEMRemoveCommand, withRecord(2, nan, 1.0f, 0xAA)});
    cases.push_back({"remove fade above opaque", Entity::kEMRemoveCommand, withRecord(2, 300.0f, 1.0f, 0xAA)});
    for (const eCase& c : cases)
    {
        KvEntityTest::ConsoleLines().clear();
        Entity::eCommand command{c.id, c.payload};
        EXPECT_FALSE(Entity::ExecuteReceivedCommand(command, c.fromMaster)) << c.what;
        EXPECT_EQ(KvEntityTest::CountLines("refused"), 1) << c.what;
        EXPECT_TRUE(Manager().removalQueue.empty()) << c.what;
        EXPECT_EQ(Manager().groups[2].members.size(), 1u) << c.what;
    }

    // Records of entities this machine does not have are skipped; a due of -1 means none.
    std::vector<uint8_t> partly;
    Entity::PutU32(partly, 2);
    PutRemoveRecord(partly, 4000, 2, 255.0f, 1.0f);
    PutRemoveRecord(partly, cask->id, 2, 200.0f, -1.0f);
    ASSERT_TRUE(Entity::ExecuteReceivedCommand({Entity::kEMRemoveCommand, partly}, true));
    ASSERT_EQ(Manager().removalQueue.size(), 1u);
    EXPECT_EQ(Manager().removalQueue[0].due, 0);
    EXPECT_EQ(Manager().removalQueue[0].fade, 200.0f);
}
}
