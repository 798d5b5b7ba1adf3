// Inventory items and their description: the text and stream forms of a content, what an item's
// charge starts at, its weight, stacking, splitting and fillings.

#include "inventory_test_support.h"

#include "data/sdl_writer.h"

namespace KvItemTest
{
    class InventoryItem : public eInventoryFixture
    {
    protected:
        static std::string WriteText(const eStuffObject& object)
        {
            IO::eMemoryStream out;
            {
                eSDLWriter writer(out);
                object.Write(writer);
                writer.Close();
            }
            return out.Content();
        }
        static eStuffObject ReadText(const std::string& text, std::string* error = nullptr)
        {
            eStuffObject object;
            try
            {
                eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
                reader.OpenText(text);
                object.Read(reader);
                reader.Close();
            }
            catch (const eSDLError& e)
            {
                if (error)
                    *error = e.Message();
            }
            return object;
        }
    };

    TEST_F(InventoryItem, TextFormWritesAmountsAndFillingsAsTheyReadBack)
    {
        struct Case
        {
            const char* text;
            const char* id;
            int32_t amount;
            int32_t fillingAmount;
        };
        const Case kCases[] = {
            {R"("grenade" 3)", "grenade item", 3, 0},
            {R"("grenade")", "grenade item", 1, 0},
            {R"("mag" filled)", "mag clip [round ammo 30]", 1, 30},
            {R"("mag" 2 filling "round" 12)", "mag clip [round ammo 12]", 2, 12},
            {R"("mag")", "mag clip [round ammo 0]", 1, 0},
        };
        for (const Case& c : kCases)
        {
            const eStuffObject read = ReadText(c.text);
            ASSERT_NE(read.stuff, nullptr) << c.text;
            EXPECT_EQ(read.Id(), c.id) << c.text;
            EXPECT_EQ(read.amount, c.amount) << c.text;
            EXPECT_EQ(read.fillingAmount, c.fillingAmount) << c.text;
            const eStuffObject again = ReadText(WriteText(read));
            EXPECT_TRUE(again == read) << c.text << " wrote " << WriteText(read);
        }
        EXPECT_EQ(WriteText(ReadText(R"("mag" filled)")).find("filling"), std::string::npos) << "the full default filling is \"filled\"";
        EXPECT_NE(WriteText(ReadText(R"("mag" filling "round" 12)")).find("filling"), std::string::npos);

        std::string error;
        ReadText(R"("grenade" 2 loaded)", &error);
        EXPECT_EQ(error, "unexpected token");
    }

    TEST_F(InventoryItem, StreamFormRoundTripsAndRefusesWhatAPeerCannotMean)
    {
        eStuffObject mag = Object("mag", 2);
        mag.filling = Find("round");
        mag.fillingAmount = 17;
        IO::eMemoryStream out;
        mag.WriteStream(out);
        const std::string bytes = out.Content();
        eStuffObject back;
        {
            IO::eBufferStream in(bytes.data(), bytes.size());
            ASSERT_TRUE(back.ReadStream(in));
            EXPECT_EQ(in.Remaining(), 0);
        }
        EXPECT_TRUE(back == mag);

        IO::eMemoryStream emptyOut;
        Object("grenade", 0).WriteStream(emptyOut);
        EXPECT_EQ(emptyOut.Length(), 2) << "an empty record is its empty text alone, twice";
        const std::string emptyBytes = emptyOut.Content();
        IO::eBufferStream emptyBack(emptyBytes.data(), emptyBytes.size());
        eStuffObject none = Object("grenade", 5);
        ASSERT_TRUE(none.ReadStream(emptyBack));
        EXPECT_EQ(none.stuff, nullptr);

        for (size_t cut = 0; cut < bytes.size(); ++cut)
        {
            IO::eBufferStream in(bytes.data(), cut);
            eStuffObject part = Object("grenade", 1);
            EXPECT_FALSE(part.ReadStream(in)) << "cut at " << cut;
            EXPECT_EQ(part.stuff, Find("grenade")) << "a refused form changes nothing";
        }
        IO::eMemoryStream ghost;
        Entity::WriteText(ghost, "ghost tags");
        ghost.WriteValue<uint16_t>(1);
        Entity::WriteText(ghost, "");
        const std::string ghostBytes = ghost.Content();
        IO::eBufferStream ghostIn(ghostBytes.data(), ghostBytes.size());
        const size_t before = eStuffs::Count();
        EXPECT_FALSE(eStuffObject().ReadStream(ghostIn)) << "tags no definition carries";
        EXPECT_EQ(eStuffs::Count(), before) << "a peer's unknown tags register no substitute";
    }

    TEST_F(InventoryItem, ChargeWeightStackingAndFillings)
    {
        Put("set/stuff/belt.clip", R"({item {Filling "round" 50} {Preloaded}})");
        LoadAll();
        EXPECT_EQ(Inventory::eItem(Object("grenade", 1), nullptr, -5).Charge(), 0);
        EXPECT_EQ(Inventory::eItem(Object("belt", 1)).Charge(), 50) << "a preloaded definition starts full";
        EXPECT_EQ(Inventory::eItem(Object("belt", 1), nullptr, 7).Charge(), 7);

        eStuffObject mag = Object("mag", 2);
        mag.filling = Find("round");
        mag.fillingAmount = 10;
        EXPECT_NEAR(mag.Weight(), 2 * (0.2f + 10 * 0.01f), 1e-5f);
        mag.fillingAmount = 0;
        EXPECT_NEAR(mag.Weight(), 0.4f, 1e-5f) << "an empty filling weighs nothing";

        Inventory::eItem a(Object("grenade", 2)), b(Object("grenade", 3)), c(Object("round", 3));
        EXPECT_TRUE(a.CanStackWith(b));
        EXPECT_FALSE(a.CanStackWith(c));
        Inventory::eHolderGeneric hand;
        b.SetHolderLink(&hand);
        EXPECT_FALSE(a.CanStackWith(b)) << "an item in a holder stacks with nothing";
        b.SetHolderLink(nullptr);

        Inventory::eItem magazine(Object("mag", 1));
        magazine.SetFilling(Find("round"), 99);
        EXPECT_EQ(magazine.StuffObject().fillingAmount, 30) << "lowered to the limit";
        magazine.SetFilling(Find("grenade"), 1);
        EXPECT_EQ(Warned("Inventory Item filling: wrong filling stuff"), 1);
        EXPECT_EQ(magazine.StuffObject().filling, Find("round"));
    }

    TEST_F(InventoryItem, SplitRefusesNothingAndClampsToTheAmount)
    {
        auto* item = Item("grenade", 5);
        EXPECT_EQ(item->Split(0), nullptr);
        EXPECT_EQ(item->Split(-3), nullptr);
        EXPECT_EQ(item->Amount(), 5);
        std::unique_ptr<Inventory::eItem> part(item->Split(2));
        ASSERT_NE(part, nullptr);
        EXPECT_EQ(part->Amount(), 2);
        EXPECT_EQ(item->Amount(), 3);
        EXPECT_EQ(item->Split(9), item) << "more than there is gives the whole item";
        EXPECT_EQ(item->Cell(), Inventory::eCell::None());
        part->MoveAmountTo(*item, 10);
        EXPECT_EQ(item->Amount(), 5) << "a move takes what there is";
        EXPECT_EQ(part->Amount(), 0);
        delete item;
    }
}
