// The grid box: stack limits, the row-major scan for room, putting and taking, reservations,
// re-packing, the box block of definitions and saves (with what a mod or save may get wrong), and
// the box's entries in the checksum.

#include "inventory_test_support.h"

#include "base/syncer.h"
#include "data/sdl_writer.h"
#include "text/randomizer.h"

namespace KvItemTest
{
    class InventoryBox : public eInventoryFixture
    {
    };

    TEST_F(InventoryBox, StacksUpToTheWeightLimitAndScansRowByRow)
    {
        eBoxHolder box;
        ASSERT_EQ(ReadBox(*box, "{size 4 3} {weight 10}"), "");
        EXPECT_EQ(box->StackLimit(Find("round")), 20) << "weight 10 over 0.5 a unit";
        EXPECT_EQ(box->StackLimit(Find("grenade")), 16) << "truncated toward zero";

        Inventory::eLocation whole = Inventory::eLocation::OfBox(*box);
        whole.PutItem(Item("round", 45));
        EXPECT_EQ(Layout(*box), "round ammo 20 @0,0 | round ammo 20 @1,0 | round ammo 5 @2,0");
        whole.PutItem(Item("crate", 1));
        EXPECT_EQ(box->ItemCount(), 3) << "3 x 3 finds no free rows below the full first row";
        whole.PutItem(Item("mag", 1));
        EXPECT_EQ(box->ItemAt({3, 1})->Stuff(), Find("mag")) << "first free column of the first row that has room";

        Inventory::eItem wide(Object("rifle", 1));
        Inventory::eCell cell;
        eBoxHolder narrow;
        ReadBox(*narrow, "{size 3 5} {weight 10}");
        EXPECT_EQ(narrow->FindFreeCell(wide, cell, false), 0) << "a footprint wider than the box";

        eBoxHolder empty;
        ReadBox(*empty, "{size 4 4}");
        EXPECT_EQ(empty->FindFreeCell(wide, cell, false), 0) << "a box without weight holds nothing";
    }

    TEST_F(InventoryBox, PutTopsUpStacksInListOrderThenFillsFreeCells)
    {
        eBoxHolder box;
        ReadBox(*box, R"({size 3 1} {weight 5} {item "round" 7 {cell 1 0}} {item "grenade" {cell 0 0}})");
        EXPECT_EQ(Layout(*box), "round ammo 7 @1,0 | grenade item 1 @0,0");
        Inventory::eLocation whole = Inventory::eLocation::OfBox(*box);
        whole.PutItem(Item("round", 7));
        EXPECT_EQ(Layout(*box), "round ammo 10 @1,0 | grenade item 1 @0,0 | round ammo 4 @2,0") << "3 onto the stack, 4 to a free cell";

        std::unique_ptr<Inventory::eItem> part(box->Take({1, 0}, 4));
        ASSERT_NE(part, nullptr);
        EXPECT_EQ(part->Amount(), 4);
        EXPECT_EQ(box->ItemAt({1, 0})->Amount(), 6);
        std::unique_ptr<Inventory::eItem> whole2(box->Take({2, 0}, 99));
        EXPECT_EQ(whole2->Amount(), 4);
        EXPECT_EQ(whole2->Box(), nullptr);
        EXPECT_EQ(box->ItemCount(), 2);
        EXPECT_EQ(box->Take({2, 0}, 1), nullptr);

        // Over the stack limit nothing more fits, and what does not fit comes back.
        Inventory::eLocation at = Inventory::eLocation::OfBoxCell(*box, {1, 0}, -1);
        std::unique_ptr<Inventory::eItem> rest(at.Put(Item("round", 30)));
        ASSERT_NE(rest, nullptr);
        EXPECT_EQ(box->ItemAt({1, 0})->Amount(), 10);
        EXPECT_EQ(rest->Amount(), 26);
    }

    TEST_F(InventoryBox, ReservedItemsAreNeitherStackedOntoNorRepacked)
    {
        eBoxHolder box;
        ReadBox(*box, R"({size 2 1} {weight 5} {item "round" 2 {cell 0 0}})");
        Inventory::eItem more(Object("round", 1));
        const eSharedObject::eOwner operation{this, &typeid(*this)};
        ASSERT_TRUE(box->ReserveCell(operation, {0, 0}));
        EXPECT_EQ(box->CanPlaceAt(more, {0, 0}), 0);
        EXPECT_FALSE(box->PlanArrangement(more));
        box->UnreserveCell(operation, {0, 0});
        EXPECT_EQ(box->CanPlaceAt(more, {0, 0}), 1);

        ASSERT_TRUE(box->ReserveCellFor(operation, more, {1, 0}));
        EXPECT_EQ(box->ItemCount(), 2) << "a placeholder holds the free cell";
        EXPECT_EQ(box->CanPlaceAt(more, {1, 0}), 0);
        box->UnreserveCell(operation, {1, 0});
        EXPECT_EQ(box->ItemCount(), 1) << "the unreserved placeholder goes";
    }

    TEST_F(InventoryBox, RepackingMakesRoomForAnItemThatDoesNotFit)
    {
        eBoxHolder box;
        // Two grenades scattered over a 4 x 2 box leave no row of four free for the rifle.
        ReadBox(*box, R"({size 4 2} {weight 8} {item "grenade" {cell 1 0}} {item "grenade" {cell 2 1}})");
        Inventory::eItem rifle(Object("rifle", 1));
        Inventory::eCell cell;
        EXPECT_EQ(box->FindFreeCell(rifle, cell, false), 0);
        ASSERT_EQ(box->FindFreeCell(rifle, cell, true), 1);
        EXPECT_EQ(cell, (Inventory::eCell{0, 0})) << "largest footprint first: the rifle takes the first row";
        box->ApplyArrangement();
        EXPECT_EQ(Layout(*box), "grenade item 2 @0,1") << "the grenades stack into one cell";
        Inventory::eLocation::OfBoxCell(*box, cell, -1).PutItem(new Inventory::eItem(Object("rifle", 1)));
        EXPECT_EQ(box->ItemAt({3, 0})->Stuff(), Find("rifle"));
        EXPECT_TRUE(Inventory::eBox::Plan().empty());

        Inventory::eItem crate(Object("crate", 1));
        EXPECT_FALSE(box->PlanArrangement(crate)) << "no arrangement fits three rows into two";
        EXPECT_TRUE(Inventory::eBox::Plan().empty());
    }

    TEST_F(InventoryBox, ReceivedArrangementMustAccountForEveryUnit)
    {
        eBoxHolder box;
        ReadBox(*box, R"({size 4 2} {weight 8} {item "grenade" 3 {cell 1 0}} {item "round" 4 {cell 2 1}})");
        using eMove = Inventory::eBox::eMove;
        const std::string before = Layout(*box);
        struct Case
        {
            const char* what;
            std::vector<eMove> moves;
        };
        const Case kRefused[] = {
            {"an item left out", {{{1, 0}, {0, 0}, 3}}},
            {"a cell outside", {{{1, 0}, {9, 0}, 3}, {{2, 1}, {0, 1}, 4}}},
            {"an empty cell", {{{3, 0}, {0, 0}, 3}, {{2, 1}, {0, 1}, 4}}},
            {"more than there is", {{{1, 0}, {0, 0}, 5}, {{2, 1}, {0, 1}, 4}}},
            {"no units", {{{1, 0}, {0, 0}, 3}, {{2, 1}, {0, 1}, 4}, {{2, 1}, {1, 1}, 0}}},
        };
        for (const Case& c : kRefused)
        {
            EXPECT_FALSE(box->ApplyReceivedArrangement(c.moves)) << c.what;
            EXPECT_EQ(Layout(*box), before) << c.what;
        }
        ASSERT_TRUE(box->ApplyReceivedArrangement({{{1, 0}, {0, 0}, 2}, {{1, 0}, {3, 1}, 1}, {{2, 1}, {0, 1}, 4}}));
        EXPECT_EQ(Layout(*box), "grenade item 2 @0,0 | grenade item 1 @3,1 | round ammo 4 @0,1");
    }

    TEST_F(InventoryBox, BlockTextRefusesWhatAModOrSaveGetsWrong)
    {
        struct Case
        {
            const char* text;
            const char* error;
        };
        const Case kCases[] = {
            {"{size 300 2}", "bad box size"},
            {"{size -1 2}", "bad box size"},
            {"{weight -3}", "bad box weight"},
            {"{size 2 2} {weight 2} {item \"grenade\" 0}", "bad item amount"},
            {"{size 2 2} {weight 2} {item \"grenade\" -4 {cell 0 0}}", "bad item amount"},
            {"{size 2 2} {weight 2} {item \"grenade\" {bone 1}}", "unexpected token"},
            {"{size 2 2} {weight 2} {item \"grenade\" {cell 0}", ""},
        };
        for (const Case& c : kCases)
        {
            eBoxHolder box;
            const std::string error = ReadBox(*box, c.text);
            if (*c.error)
                EXPECT_EQ(error, c.error) << c.text;
            else
                EXPECT_NE(error, "") << c.text;
        }

        eBoxHolder box;
        ASSERT_EQ(ReadBox(*box, R"({size 2 2} {weight 4} {item "grenade" {cell 5000 -7000}} {item "ghost" 2} {item 4242 {cell 0 0}})"),
                  "");
        EXPECT_EQ(Layout(*box), "grenade item 1 @0,0 | ghost 2 @1,0") << "a cell out of range is no cell; unknown tags get the substitute";
        EXPECT_EQ(Warned("box owner entity null not found"), 1);

        eBoxHolder huge;
        ASSERT_EQ(ReadBox(*huge, R"({size 2 1} {weight 10} {item "round" 2000000000})"), "");
        EXPECT_EQ(Layout(*huge), "round ammo 20 @0,0 | round ammo 20 @1,0") << "what finds no room is dropped, in bounded time";
    }

    TEST_F(InventoryBox, WrittenBoxReadsBackTheSame)
    {
        eBoxHolder box;
        ReadBox(*box, R"({size 4 4} {weight 8} {item "mag" 2 filling "round" 12 {cell 3 1}} {item "grenade" 3 {cell 0 0}} {item "rifle" {cell 0 3}})");
        const std::string layout = Layout(*box);
        IO::eMemoryStream out;
        {
            eSDLWriter writer(out);
            box->Write(writer, nullptr);
            writer.Close();
        }
        eBoxHolder back;
        ReadBox(*back, "{size 4 4} {weight 8} " + out.Content());
        EXPECT_EQ(Layout(*back), layout) << out.Content();
    }

    TEST_F(InventoryBox, EveryItemFoldsIntoTheChecksum)
    {
        eBoxHolder box;
        ReadBox(*box, R"({size 4 4} {weight 8} {item "grenade" 3 {cell 0 0}})");
        auto crc = [&box] {
            eSyncer syncer;
            box->Sync(syncer);
            return syncer.Value();
        };
        const uint32_t first = crc();
        EXPECT_EQ(crc(), first);
        box->ItemAt({0, 0})->SetAmount(2);
        const uint32_t fewer = crc();
        EXPECT_NE(fewer, first);
        box->ReserveCell({this, &typeid(*this)}, {0, 0});
        EXPECT_NE(crc(), fewer) << "a reservation is battle state";
        box->UnreserveCell({this, &typeid(*this)}, {0, 0});
    }

    // The scan for room answers what asking every cell in row-major order would answer, on boxes
    // filled at random: stacks full and not, reserved items, placeholders, footprints of every size.
    TEST_F(InventoryBox, FreeCellScanAgreesWithAskingEveryCell)
    {
        static const char* const kStuffs[] = {"round", "mag", "rifle", "grenade", "helmet", "crate"};
        XRnd::eRandomizer random(99);
        const eSharedObject::eOwner operation{this, &typeid(*this)};
        for (int32_t trial = 0; trial < 300; ++trial)
        {
            eBoxHolder box;
            const int32_t w = int32_t(random.Index(7)) + 1, h = int32_t(random.Index(7)) + 1;
            ReadBox(*box, "{size " + std::to_string(w) + " " + std::to_string(h) + "} {weight " + std::to_string(random.Index(12) + 1) + "}");
            const int32_t fills = int32_t(random.Index(uint32_t(w * h + 1)));
            for (int32_t k = 0; k < fills; ++k)
            {
                Inventory::eItem* item = Item(kStuffs[random.Index(6)], int32_t(random.Index(6)) + 1);
                const Inventory::eCell at{int8_t(random.Index(uint32_t(w))), int8_t(random.Index(uint32_t(h)))};
                const int32_t fits = box->CanPlaceAt(*item, at);
                Inventory::eItem* rest = fits > 0 ? box->PutAt(item, at, fits) : item;
                if (rest && !rest->Box())
                    delete rest;
            }
            if (box->ItemCount() > 0 && random.Index(3) == 0)
                box->ReserveCell(operation, box->ItemByIndex(int32_t(random.Index(uint32_t(box->ItemCount()))))->Cell());
            for (const char* probe : kStuffs)
            {
                Inventory::eItem item(Object(probe, int32_t(random.Index(4)) + 1));
                Inventory::eCell expectedCell = Inventory::eCell::None();
                int32_t expected = 0;
                for (int32_t y = 0; y < h && !expected; ++y)
                    for (int32_t x = 0; x < w && !expected; ++x)
                        if (const int32_t n = box->CanPlaceAt(item, {int8_t(x), int8_t(y)}); n > 0)
                        {
                            expected = n;
                            expectedCell = {int8_t(x), int8_t(y)};
                        }
                Inventory::eCell cell = Inventory::eCell::None();
                ASSERT_EQ(box->FindFreeCell(item, cell, false), expected) << "trial " << trial << ", " << probe << ": " << Layout(*box);
                if (expected)
                {
                    ASSERT_TRUE(cell.x == expectedCell.x && cell.y == expectedCell.y) << "trial " << trial << ", " << probe;
                }
            }
            const std::vector<Inventory::eItem*> items = box->Items();
            for (const Inventory::eItem* item : items)
            {
                if (item->Reserved())
                    box->UnreserveCell(operation, item->Cell());
            }
        }
    }
}
