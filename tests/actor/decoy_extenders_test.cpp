// Decoys: items used one per launch, the cooldown, the flares' schedule and the master's flare
// command, the smoke screen's conditions and tags, and the blocks of both read from a definition.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actor/decoy_extenders.h"
#include "actor/item/inventory_box.h"
#include "actor/item/inventory_item.h"
#include "actor/item/inventory_manager.h"
#include "actor/weapon/weapon_test_support.h"
#include "base/quant_control.h"
#include "base/syncer.h"
#include "data/sdl_reader.h"
#include "entity/command/command_encoding.h"
#include "entity/entity_network.h"
#include "entity/entity_raw.h"
#include "io/stream.h"

namespace KvDecoyTest
{
    using namespace KvActorTest;
    using Entity::eActorDecoyExtender;
    using Entity::eFlareExtender;

    class Decoys : public KvWeaponTest::eWeaponFixture
    {
    protected:
        void SetUp() override
        {
            eWeaponFixture::SetUp();
            data.Resource("set/stuff/flare.decoy.grenade.item", R"({item {Tag "stackable"} {Inventory {Size 1 1}}})");
            data.Resource("set/stuff/smokescreen.decoy.grenade.item", R"({item {Tag "stackable"} {Inventory {Size 1 1}}})");
            data.Resource("set/stuff/smoke.pot.item", R"({item {Tag "stackable"} {Inventory {Size 1 1}}})");
            LoadStuff();
            Define("fx/flare_shell.def", R"({game_entity {Skeleton {Bone {Name "body"}}}})");
            Core::QuantControl().SetCounter(1000);
        }
        void TearDown() override
        {
            Core::QuantControl().SetCounter(0);
            eWeaponFixture::TearDown();
        }
        eActor* Launcher(const std::string& extender, const std::string& box)
        {
            Define("units/launcher.def", R"({actor {Skeleton {Bone {Name "body"} {Bone {Name "left"}} {Bone {Name "right"}}}}
                {Extender inventory {box {size 8 4} {weight 100} )" + box + R"(}} )" + extender + "}");
            return Copy("launcher");
        }
        static std::vector<int32_t> Amounts(eActor& actor)
        {
            std::vector<int32_t> amounts;
            for (const Inventory::eItem* item : GetInventoryBox(&actor)->Items())
                amounts.push_back(item->Amount());
            return amounts;
        }
        static size_t FlareCommands()
        {
            size_t count = 0;
            for (const Entity::eCommand& command : KvEntityTest::SentCommands())
                count += command.id == Entity::kFlareSpawnCommand ? 1 : 0;
            return count;
        }
        static void Update(eFlareExtender& flare, int32_t quant)
        {
            Core::QuantControl().SetCounter(quant);
            flare.OnEvent({Entity::EE_UPDATE, 0});
        }
    };

    TEST_F(Decoys, FlaresFollowTheirScheduleFromOneItemAndTheCooldownHoldsTheNextLaunch)
    {
        eHeld<eActor> plane(Launcher(R"({Extender flare {Cooldown 5} {Bones {"left" "flare_shell" 3 0.5} {"right" "flare_shell"}}})",
                                     R"({item "flare decoy grenade" 2})"));
        ASSERT_NE(plane.get(), nullptr);
        auto* flare = dynamic_cast<eFlareExtender*>(Entity::FindDecoy(*plane));
        ASSERT_NE(flare, nullptr);
        ASSERT_EQ(flare->records.size(), 2u);
        EXPECT_EQ(flare->records[0].interval, 500);
        EXPECT_EQ(flare->records[1].count, 1);
        EXPECT_EQ(flare->records[1].interval, 200) << "the default interval";
        EXPECT_EQ(flare->Cooldown(), 5000);
        EXPECT_EQ(flare->RemainingCooldown(), 0) << "a copy of the definition never launched";
        EXPECT_FALSE(flare->Listens(Entity::EE_UPDATE));

        Entity::NetworkRole().serverProcessMaster = true;
        ASSERT_TRUE(flare->IsReady());
        ASSERT_TRUE(flare->Launch());
        EXPECT_EQ(Amounts(*plane), std::vector<int32_t>{1}) << "one item for the whole launch";
        EXPECT_TRUE(flare->Listens(Entity::EE_UPDATE));
        {
            eSyncer before;
            flare->Sync(before);
            flare->schedule.front().record = 1;
            eSyncer after;
            flare->Sync(after);
            EXPECT_NE(after.Value(), before.Value()) << "the bone a pending flare leaves from is in the checksum";
            flare->schedule.front().record = 0;
        }
        EXPECT_EQ(flare->RemainingCooldown(), 5000);
        EXPECT_FALSE(flare->IsReady());
        EXPECT_FALSE(flare->Launch()) << "refused while the cooldown runs";
        EXPECT_EQ(Amounts(*plane), std::vector<int32_t>{1});

        // The first flare of each record at the next update, the others 0.5 s apart.
        struct Step
        {
            int32_t quant;
            size_t spawned;
        };
        for (const Step& step : {Step{1000, 2}, Step{1499, 2}, Step{1500, 3}, Step{2000, 4}, Step{2500, 4}})
        {
            Update(*flare, step.quant);
            EXPECT_EQ(FlareCommands(), step.spawned) << "at quant " << step.quant;
        }
        EXPECT_FALSE(flare->Listens(Entity::EE_UPDATE)) << "nothing pending, no updates";

        Core::QuantControl().SetCounter(6000);
        EXPECT_TRUE(flare->Launch()) << "the cooldown ran out";
        EXPECT_TRUE(Amounts(*plane).empty());
        Core::QuantControl().SetCounter(12000);
        EXPECT_FALSE(flare->IsReady()) << "no item left";

        // On a client the schedule runs out without spawning: the master's command brings them.
        Entity::NetworkRole() = {};
        Entity::NetworkRole().serverProcessClient = true;
        const size_t sent = KvEntityTest::SentCommands().size();
        Update(*flare, 12000);
        EXPECT_EQ(KvEntityTest::SentCommands().size(), sent);
        EXPECT_TRUE(flare->schedule.empty());
    }

    TEST_F(Decoys, TheFlareCommandSpawnsOnlyLoadedEntitiesUnderNewIdsAndOnlyFromTheMaster)
    {
        eHeld<eActor> plane(Launcher(R"({Extender flare {Bones {"left" "flare_shell"}}})", R"({item "flare decoy grenade" 1})"));
        Entity::RegisterEntity(plane.get(), false);
        auto* flare = dynamic_cast<eFlareExtender*>(Entity::FindDecoy(*plane));
        Entity::NetworkRole().serverProcessMaster = true;
        ASSERT_TRUE(flare->Launch());
        Update(*flare, 1000);
        ASSERT_EQ(FlareCommands(), 1u);
        const Entity::eCommand command = KvEntityTest::SentCommands().back();

        Entity::NetworkRole() = {};
        Entity::NetworkRole().serverProcessClient = true;
        EXPECT_FALSE(Entity::ExecuteReceivedCommand(command, false)) << "from another peer";
        EXPECT_TRUE(Entity::ExecuteReceivedCommand(command, true));

        // A definition outside the entity tree, a cut payload or an id in use is refused.
        auto text = [](const std::string& value) {
            IO::eMemoryStream out;
            Entity::WriteText(out, value);
            return out.Content();
        };
        const size_t reference = command.payload.size() - text("flare_shell").size() - 4 - text("left").size();
        auto with = [&](const std::string& entity, uint32_t id) {
            Entity::eCommand made{Entity::kFlareSpawnCommand, {}};
            made.payload.assign(command.payload.begin(), command.payload.begin() + std::ptrdiff_t(reference));
            const std::string fields = text(entity);
            made.payload.insert(made.payload.end(), fields.begin(), fields.end());
            Entity::PutU32(made.payload, id);
            const std::string bone = text("left");
            made.payload.insert(made.payload.end(), bone.begin(), bone.end());
            return made;
        };
        EXPECT_TRUE(Entity::ExecuteReceivedCommand(with("flare_shell", 777777), true)) << "the shape of the payload";
        EXPECT_FALSE(Entity::ExecuteReceivedCommand(with("../set/stuff/smoke.pot.item", 777778), true));
        EXPECT_FALSE(Entity::ExecuteReceivedCommand(with("flare_shell", plane->id), true));
        Entity::eCommand cut = command;
        cut.payload.resize(cut.payload.size() - 2);
        EXPECT_FALSE(Entity::ExecuteReceivedCommand(cut, true));
        Entity::UnregisterEntity(plane.get());
    }

    TEST_F(Decoys, TheSmokeScreenWantsAMainWeaponACrewAndItsOwnTagsWhenItHasThem)
    {
        eHeld<eActor> tank(Launcher(R"({Extender smokescreen {Cooldown 2}})", R"({item "smoke pot" 1} {item "smokescreen decoy grenade" 1})"));
        eActorDecoyExtender* smoke = Entity::FindDecoy(*tank);
        ASSERT_NE(smoke, nullptr);
        EXPECT_EQ(smoke->kindTag, eTag("smokescreen"));
        EXPECT_TRUE(smoke->ItemTags().ContainsAll(eTags("smokescreen decoy grenade", ' ')));
        EXPECT_FALSE(smoke->IsReady()) << "no main weapon, no crew";
        EXPECT_FALSE(smoke->Launch());
        EXPECT_EQ(Amounts(*tank), (std::vector<int32_t>{1, 1}));

        eHeld<eActor> own(Launcher(R"({Extender smokescreen {ItemTags "smoke pot"}})", R"({item "smokescreen decoy grenade" 1})"));
        EXPECT_EQ(Entity::FindDecoy(*own)->ItemTags().ToString(' '), eTags("smoke pot", ' ').ToString(' ')) << "its own tags replace the kind's";
    }

    TEST_F(Decoys, MalformedDecoyBlocksAreErrorsOfTheReader)
    {
        struct Case
        {
            const char* text;
            const char* message;
        };
        const Case cases[] = {
            {R"({Extender flare {Bones {"left" "flare_shell" 3 1}}})", "Block terminator expected"},
            {R"({Extender flare {Cooldown nan}})", ""},
            {R"({Extender flare {Cooldown -1}})", "time out of range"},
            {R"({Extender flare {Cooldown 1e30}})", "time out of range"},
            {R"({Extender flare {Bones {"left" "flare_shell" 100000 0.5}}})", "flare count out of range"},
            {R"({Extender flare {Bones {"left" "flare_shell" 2 1e9}}})", "time out of range"},
            {R"({Extender flare {Bones {"left"}}})", ""},
            {R"({Extender smokescreen {ItemTags}})", ""},
        };
        for (const Case& c : cases)
        {
            eSDLReader reader;
            reader.SetErrorMode(eSDLReader::ERROR_EXCEPTION);
            reader.OpenText(std::string("{actor ") + c.text + "}");
            try
            {
                eEntity* entity = ReadDefinition(reader, "hostile");
                entity->Release();
                ADD_FAILURE() << c.text << ": read without error";
            }
            catch (const eSDLError& error)
            {
                EXPECT_NE(error.Message().find(c.message), std::string::npos) << c.text << ": " << error.Message();
            }
        }
    }
}
