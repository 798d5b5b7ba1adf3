// The inventory of an entity: the manager's block and operations, holders and armour, locations
// with their walk and stream form, and transfers as master, client and receiver.

#include "inventory_test_support.h"

#include "actor/item/holder.h"
#include "actor/item/inventory_location.h"
#include "actor/item/inventory_manager.h"
#include "entity/command/command_encoding.h"
#include "entity/extender.h"
#include "entity/game_entity.h"

namespace KvItemTest
{
    struct eStepCounter : Inventory::eOperation
    {
        explicit eStepCounter(int32_t steps, bool exclusive = false) : left(steps), exclusive(exclusive) {}
        bool Step() override
        {
            ++stepped;
            return --left <= 0;
        }
        bool IsExclusive() const override { return exclusive; }
        void Cancel() override { ++cancelled; }
        int32_t left;
        bool exclusive;
        static inline int32_t stepped = 0;
        static inline int32_t cancelled = 0;
    };

    class InventoryManager : public eInventoryFixture
    {
    protected:
        void SetUp() override
        {
            eInventoryFixture::SetUp();
            eStepCounter::stepped = eStepCounter::cancelled = 0;
            Entity::SetCommandSink([](const Entity::eCommand& c) { Sent().push_back(c); });
            Sent().clear();
            Inventory::InstallInventoryCommandHandlers();
        }
        void TearDown() override
        {
            for (eGameEntity* e : entities)
            {
                Entity::UnregisterEntity(e);
                e->Release();
            }
            Entity::SetCommandSink(nullptr);
            eInventoryFixture::TearDown();
        }
        static std::vector<Entity::eCommand>& Sent()
        {
            static std::vector<Entity::eCommand> sent;
            return sent;
        }

        // A registered game entity with an inventory read from the block text (empty: none).
        eGameEntity* Carrier(const std::string& inventory, uint32_t id, std::string* error = nullptr)
        {
            auto* entity = eReferenced::New<eGameEntity>();
            entity->flags &= ~eEntity::RAW;
            entity->SetId(id);
            Entity::RegisterEntity(entity, false);
            entities.push_back(entity);
            if (inventory.empty())
                return entity;
            auto* manager = eReferenced::New<Inventory::eManager>();
            manager->owner = entity;
            try
            {
                eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
                reader.OpenText(inventory);
                manager->Read(reader);
                reader.Close();
            }
            catch (const eSDLError& e)
            {
                if (error)
                    *error = e.Message();
            }
            entity->AddExtender(manager);
            return entity;
        }

        std::vector<eGameEntity*> entities;
    };

    TEST_F(InventoryManager, ManagerReadsHoldersAndBoxAndRefinesRepeatedHolders)
    {
        eGameEntity* soldier = Carrier(R"({hand_right} {hand_left} {armor "head" {Bone "head"} {Volumes "head"} {PierceAbsorb 3}}
            {armor "head" {HeatDamping 0.5}} {armor "body" {Volumes "head" "body"} {PierceAbsorb 9}}
            {box {size 4 4} {weight 10} {item "helmet" {user "head"}} {item "grenade" 2}})",
                                       100);
        Inventory::eManager& manager = GetInventoryManager(soldier);
        ASSERT_TRUE(manager.IsDefined());
        ASSERT_EQ(manager.Holders().size(), 4u) << "the second \"head\" block refines the first";
        auto* head = dynamic_cast<Inventory::eHolderArmor*>(GetHolder(soldier, eTag("head")));
        ASSERT_NE(head, nullptr);
        EXPECT_EQ(std::string(head->TypeWord()), "armor");
        EXPECT_FLOAT_EQ(head->PierceAbsorb, 3.0f);
        EXPECT_FLOAT_EQ(head->HeatDamping, 0.5f);
        ASSERT_NE(GetRightHandHolder(soldier), nullptr);
        EXPECT_EQ(GetInventoryBox(soldier)->ItemCount(), 2);

        EXPECT_FLOAT_EQ(ArmorPierceAbsorb(soldier, eTag("head")), 0.0f) << "nothing worn yet";
        soldier->DispatchToExtenders(Entity::EE_PLACED);
        EXPECT_EQ(head->Item()->Stuff(), Find("helmet")) << "on spawn the item joins the holder its user names";
        EXPECT_FLOAT_EQ(ArmorPierceAbsorb(soldier, eTag("head")), 3.0f) << "the first covering holder wins";
        EXPECT_FLOAT_EQ(ArmorHeatDamping(soldier, eTag("head")), 0.5f);
        EXPECT_FLOAT_EQ(ArmorPierceAbsorb(soldier, eTag("body")), 0.0f) << "the body holder is empty";
        EXPECT_FLOAT_EQ(ArmorHeatDamping(soldier, eTag("legs")), 1.0f);

        std::string error;
        Carrier("{backpack}", 101, &error);
        EXPECT_EQ(error, "unknown holder type");
        Carrier("{box {size 2 2} {bogus 1}}", 102, &error);
        EXPECT_EQ(error, "unexpected token");

        eGameEntity* copy = eReferenced::New<eGameEntity>();
        entities.push_back(copy);
        copy->CopyFrom(*soldier, 0);
        EXPECT_EQ(GetInventoryManager(copy).Holders().size(), 4u) << "a copy has holders and box of its own";
        ASSERT_NE(GetInventoryBox(copy), nullptr);
        EXPECT_NE(GetInventoryBox(copy), GetInventoryBox(soldier));
        EXPECT_EQ(GetInventoryBox(copy)->ItemCount(), 2);
        EXPECT_EQ(GetInventoryBox(copy)->owner, copy);
    }

    TEST_F(InventoryManager, OperationsCountTheirIdsAndStopAtAnExclusiveOne)
    {
        eGameEntity* bare = Carrier("", 110);
        EXPECT_EQ(GetInventoryManager(bare).AddOperation(std::make_unique<eStepCounter>(5)), -1);
        EXPECT_EQ(eStepCounter::stepped, 1) << "the default manager steps once and drops it";
        EXPECT_EQ(GetHolder(bare, eTag("hand_right")), nullptr);
        EXPECT_EQ(GetInventoryBox(bare), nullptr);

        eGameEntity* soldier = Carrier("{hand_right}", 111);
        Inventory::eManager& manager = GetInventoryManager(soldier);
        eStepCounter::stepped = 0;
        EXPECT_EQ(manager.AddOperation(std::make_unique<eStepCounter>(1)), 0);
        EXPECT_EQ(manager.AddOperation(std::make_unique<eStepCounter>(3, true)), 1);
        EXPECT_EQ(manager.AddOperation(std::make_unique<eStepCounter>(3)), 2);
        EXPECT_TRUE(soldier->extenders->Listens(Entity::EE_UPDATE)) << "running operations want the update";
        manager.UpdateOperations();
        EXPECT_EQ(eStepCounter::stepped, 2) << "the exclusive operation holds back those after it";
        EXPECT_TRUE(manager.IsOperationDone(0));
        EXPECT_FALSE(manager.IsOperationDone(1));
        manager.CancelOperation(7);
        EXPECT_EQ(manager.OperationCount(), 2u);
        manager.CancelOperation(1);
        EXPECT_EQ(eStepCounter::cancelled, 1);
        EXPECT_TRUE(IsInventoryOperationDone(soldier, 1));
        EXPECT_EQ(manager.AddOperation(std::make_unique<eStepCounter>(1)), 3) << "ids count on across finished ones";
        manager.UpdateOperations();
        manager.UpdateOperations();
        manager.UpdateOperations();
        EXPECT_EQ(manager.OperationCount(), 0u);
        EXPECT_FALSE(soldier->extenders->Listens(Entity::EE_UPDATE));
    }

    TEST_F(InventoryManager, LocationsWalkPutTakeAndExpend)
    {
        eGameEntity* soldier = Carrier(R"({box {size 4 2} {weight 5} {item "round" 2 {cell 0 0}} {item "grenade" {cell 1 0}}
            {item "round" 4 {cell 2 0}}})",
                                       120);
        Inventory::eBox& box = *GetInventoryBox(soldier);
        Inventory::eLocation walk = Inventory::eLocation::OfBox(box);
        std::vector<int32_t> amounts;
        while (walk.NextMatching(eTags(), 0, nullptr))
            amounts.push_back(walk.amount);
        EXPECT_EQ(amounts, (std::vector<int32_t>{2, 1, 4})) << "an empty tag set matches every item";
        EXPECT_EQ(walk.cell, Inventory::eCell::None());
        EXPECT_TRUE(HasInventoryItem(soldier, eTags("throwable", ' ')));
        EXPECT_FALSE(HasInventoryItem(soldier, eTags("armor", ' ')));

        Inventory::eLocation from = Inventory::eLocation::OfBox(box);
        std::unique_ptr<Inventory::eItem> spent(from.Expend(Find("round"), 5));
        EXPECT_EQ(spent->Amount(), 5);
        EXPECT_EQ(Layout(box), "grenade item 1 @1,0 | round ammo 1 @2,0") << "2 from the first stack, 3 from the second";
        std::unique_ptr<Inventory::eItem> short_(Inventory::eLocation::OfBox(box).Expend(Find("round"), 5));
        EXPECT_EQ(short_->Amount(), 1) << "only what there was";

        // A free-standing item: take keeps the rest, the last take frees it.
        Inventory::eLocation loose = Inventory::eLocation::OfItem(*Item("grenade", 3));
        loose.amount = 2;
        std::unique_ptr<Inventory::eItem> two(loose.Take());
        EXPECT_EQ(two->Amount(), 2);
        ASSERT_NE(loose.Item(), nullptr);
        EXPECT_EQ(loose.Item()->Amount(), 1);
        loose.amount = -1;
        std::unique_ptr<Inventory::eItem> one(loose.Take());
        EXPECT_EQ(one->Amount(), 1);
        EXPECT_EQ(loose.Item(), nullptr);

        struct Case
        {
            Inventory::eLocation location;
            const char* text;
        };
        Inventory::eLocation cell = Inventory::eLocation::OfBoxCell(box, {1, 0}, -1);
        const Case kCases[] = {
            {cell, "Box[1, 0] x 1"},
            {Inventory::eLocation::OfEntity(soldier), "entity("},
            {Inventory::eLocation(), "ground"},
        };
        for (const Case& c : kCases)
            EXPECT_EQ(c.location.ToString().rfind(c.text, 0), 0u) << c.location.ToString();
    }

    TEST_F(InventoryManager, LocationStreamFormRoundTripsAndRefusesMalformedForms)
    {
        eGameEntity* soldier = Carrier(R"({hand_right} {box {size 4 2} {weight 5} {item "grenade" 2 {cell 1 1}}})", 130);
        Inventory::eLocation cell = Inventory::eLocation::OfBoxCell(*GetInventoryBox(soldier), {1, 1}, -1);
        Inventory::eLocation hand = Inventory::eLocation::OfHolder(*GetRightHandHolder(soldier));
        Inventory::eLocation loose = Inventory::eLocation::OfItem(*Item("mag", 3));
        for (const Inventory::eLocation* original : {&cell, &hand, &loose})
        {
            IO::eMemoryStream out;
            original->Write(out);
            const std::string bytes = out.Content();
            Inventory::eLocation back;
            IO::eBufferStream in(bytes.data(), bytes.size());
            ASSERT_TRUE(back.Read(in)) << original->ToString();
            EXPECT_EQ(in.Remaining(), 0);
            EXPECT_EQ(back.ToString(), original->ToString());
            EXPECT_EQ(back.Stuff().Id(), original->Stuff().Id());
            for (size_t cut = 0; cut < bytes.size(); ++cut)
            {
                IO::eBufferStream part(bytes.data(), cut);
                Inventory::eLocation refused;
                EXPECT_FALSE(refused.Read(part)) << original->ToString() << " cut at " << cut;
                EXPECT_TRUE(refused.IsNothing());
            }
        }
        IO::eMemoryStream none;
        Inventory::eLocation().Write(none);
        EXPECT_EQ(none.Length(), 2) << "kind and flags alone: no cell, no amount";

        struct Case
        {
            const char* what;
            std::vector<uint8_t> bytes;
        };
        const Case kRefused[] = {
            {"an owner that is not there", {2, 0x01, 0x39, 0x05, 0, 0}},
            {"a holder the owner lacks", {3, 0x09, 130, 0, 0, 0, 4, 'h', 'e', 'a', 'd'}},
            {"a box without an owner", {2, 0x40}},
            {"an unknown flag", {2, 0x80}},
        };
        for (const Case& c : kRefused)
        {
            IO::eBufferStream in(c.bytes.data(), c.bytes.size());
            Inventory::eLocation refused;
            EXPECT_FALSE(refused.Read(in)) << c.what;
        }
        const uint32_t big = 70000;
        cell.amount = int32_t(big);
        IO::eMemoryStream out;
        cell.Write(out);
        const std::string bytes = out.Content();
        IO::eBufferStream in(bytes.data(), bytes.size());
        Inventory::eLocation back;
        ASSERT_TRUE(back.Read(in));
        EXPECT_EQ(back.amount, int32_t(big & 0xFFFF)) << "amounts travel in 16 bits";
    }

    TEST_F(InventoryManager, TransfersRunOnTheMasterAndReplicateOnlyFromIt)
    {
        Inventory::eTransfer::RegisterOperation("probe", [](Inventory::eTransfer&) -> std::unique_ptr<Inventory::eOperation> {
            return std::make_unique<eStepCounter>(2);
        });
        eGameEntity* soldier = Carrier(R"({hand_right} {box {size 2 2} {weight 5} {item "grenade" {cell 0 0}}})", 140);
        {
            Inventory::eTransfer unknown("nothing-registered");
            unknown.entity = soldier;
            EXPECT_EQ(unknown.Execute(), -1) << "no factory makes it";
        }

        Entity::NetworkRole().serverProcessClient = true;
        {
            Inventory::eTransfer mine("probe");
            mine.entity = soldier;
            EXPECT_EQ(mine.Execute(), -1) << "a client starts nothing of its own";
        }
        EXPECT_EQ(GetInventoryManager(soldier).OperationCount(), 0u);

        Entity::NetworkRole() = {};
        Entity::NetworkRole().serverProcessMaster = true;
        {
            Inventory::eTransfer scoped("probe");
            scoped.entity = soldier;
            scoped.source = Inventory::eLocation::OfBoxCell(*GetInventoryBox(soldier), {0, 0}, 1);
            scoped.params = eReferenced::New<Inventory::eParams>();
            scoped.params->Parse("put_by_fsm=1", false);
        }
        EXPECT_EQ(GetInventoryManager(soldier).OperationCount(), 1u) << "a transfer that was not run runs as it goes";
        ASSERT_EQ(Sent().size(), 1u);
        const Entity::eCommand command = Sent().front();
        EXPECT_EQ(command.id, 16);

        Entity::NetworkRole() = {};
        Entity::NetworkRole().serverProcessClient = true;
        EXPECT_FALSE(Entity::ExecuteReceivedCommand(command, false)) << "only the master's transfers are taken";
        EXPECT_EQ(GetInventoryManager(soldier).OperationCount(), 1u);
        EXPECT_TRUE(Entity::ExecuteReceivedCommand(command, true));
        EXPECT_EQ(GetInventoryManager(soldier).OperationCount(), 2u) << "the master's transfer runs with force";

        struct Case
        {
            const char* what;
            std::vector<uint8_t> payload;
        };
        std::vector<uint8_t> truncated(command.payload.begin(), command.payload.end() - 1);
        std::vector<uint8_t> trailing = command.payload;
        trailing.push_back(0);
        std::vector<uint8_t> nobody = command.payload;
        nobody[0] = 0x77;
        const Case kRefused[] = {{"truncated", truncated}, {"trailing", trailing}, {"no such entity", nobody}};
        for (const Case& c : kRefused)
        {
            EXPECT_FALSE(Entity::ExecuteReceivedCommand({command.id, c.payload}, true)) << c.what;
            EXPECT_EQ(GetInventoryManager(soldier).OperationCount(), 2u) << c.what;
        }
        GetInventoryManager(soldier).StopAllOperations();
    }
}

namespace KvItemTest
{
    // What the probe operations were asked for.
    struct eAsked
    {
        std::string operation, params, source;
        bool entity = false;
    };
    inline std::vector<eAsked>& Asked()
    {
        static std::vector<eAsked> asked;
        return asked;
    }

    std::unique_ptr<Inventory::eOperation> AskProbe(Inventory::eTransfer& transfer)
    {
        Asked().push_back({transfer.operation, transfer.params ? transfer.params->ToString() : "", transfer.source.ToString(),
                           transfer.entity != nullptr});
        return std::make_unique<eStepCounter>(1);
    }

    TEST_F(InventoryManager, HandsArePutAwayAndTheLastItemTakenUpAgain)
    {
        Asked().clear();
        const auto freeHands = Inventory::eTransfer::RegisterOperation("FreeHands", &AskProbe);
        const auto takeToRight = Inventory::eTransfer::RegisterOperation("TakeToRight", &AskProbe);
        eGameEntity* soldier = Carrier(R"({hand_right} {hand_left} {box {size 6 2} {weight 5} {item "grenade" {cell 0 0}} {item "rifle" {cell 1 1}}})", 150);
        eGameEntity* animal = Carrier(R"({hand_right} {hand_left})", 151);
        eGameEntity* oneHanded = Carrier(R"({hand_right} {box {size 2 2}})", 152);
        soldier->classBits |= eEntity::CLASS_HUMAN;
        oneHanded->classBits |= eEntity::CLASS_HUMAN;

        EXPECT_EQ(Inventory::PutLastItem(soldier, false), -1) << "empty hands have nothing to put away";
        EXPECT_EQ(Inventory::PutLastItem(animal, false), -1) << "only soldiers";
        EXPECT_EQ(Inventory::PutLastItem(oneHanded, false), -1) << "only with both hands";
        EXPECT_EQ(Inventory::TakeLastItem(soldier), -1) << "nothing was put away";
        EXPECT_TRUE(Asked().empty());

        Inventory::eItem* rifle = GetInventoryBox(soldier)->ItemAt({1, 1});
        ASSERT_NE(rifle, nullptr);
        rifle->MoveToHolder(GetRightHandHolder(soldier));
        const int32_t put = Inventory::PutLastItem(soldier, true);
        EXPECT_GE(put, 0);
        EXPECT_EQ(GetInventoryManager(soldier).lastItem, Find("rifle"));
        ASSERT_EQ(Asked().size(), 1u);
        EXPECT_EQ(Asked()[0].operation, "FreeHands");
        EXPECT_EQ(Asked()[0].params, "put_by_fsm=1");
        EXPECT_TRUE(Asked()[0].entity);
        rifle->MoveToHolder(nullptr);

        const int32_t taken = Inventory::TakeLastItem(soldier);
        EXPECT_GE(taken, 0);
        ASSERT_EQ(Asked().size(), 2u);
        EXPECT_EQ(Asked()[1].operation, "TakeToRight");
        EXPECT_NE(Asked()[1].source.find("[1, 1]"), std::string::npos) << Asked()[1].source;
        EXPECT_FALSE(Asked()[1].entity);
        EXPECT_EQ(GetInventoryManager(soldier).lastItem, nullptr);

        GetInventoryManager(soldier).lastItem = Find("helmet");
        EXPECT_EQ(Inventory::TakeLastItem(soldier), -1);
        EXPECT_EQ(Warned("no suitable weapon found"), 1);
        EXPECT_EQ(GetInventoryManager(soldier).lastItem, nullptr) << "forgotten even when not found";
        EXPECT_EQ(Asked().size(), 2u);

        GetInventoryManager(soldier).StopAllOperations();
        Inventory::eTransfer::RegisterOperation("FreeHands", freeHands);
        Inventory::eTransfer::RegisterOperation("TakeToRight", takeToRight);
    }
}
