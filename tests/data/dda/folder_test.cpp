#include "dda_test_support.h"

namespace
{
    // A campaign-like record with a hand-written list and a group holding only a container.
    class eSave : public DDA::eServer
    {
    public:
        void Properties() override
        {
            DDA::Property("turn", turn);
            switch (DDA::Folder("history", !history.empty()))
            {
            case DDA::CONTEXT_READ:
            {
                history.clear();
                eSDLReader& r = *DDA::CurrentScope()->reader;
                while (r.Peek(TOKEN_BLOCK_START))
                {
                    r.ReadBlockStart();
                    history.push_back(r.ReadString());
                    r.ReadBlockEnd();
                }
                break;
            }
            case DDA::CONTEXT_WRITE:
            {
                eSDLWriter& w = *DDA::CurrentScope()->writer;
                for (const std::string& item : history)
                    w.NewLine().BeginBlock().WriteString(item).EndBlock().NewLine();
                break;
            }
            default:
                break;
            }
            if (DDA::BeginGroup("perks"))
            {
                DDA::GroupValue(true);
                DDA::Group("list", perks);
                DDA::EndGroup();
            }
        }
        int32_t turn = 3;
        std::vector<std::string> history;
        KvDdaTest::eWeapons perks;
    };
}

TEST(HandWrittenProperties, FolderTakesPartOnlyInBlockText)
{
    eSave save;
    save.history = {"start", "won"};
    DDA::eEntries entries;
    DDA::CollectValues(save, entries);
    for (const DDA::eEntry& e : entries)
        EXPECT_NE(e.path.ToString(), "history");
    DDA::eValue v;
    EXPECT_FALSE(DDA::GetProperty(save, DDA::eParameterPath("history"), v));

    const std::string text = KvDdaTest::WriteText(save);
    EXPECT_EQ(text, KvDdaTest::Lines({"{turn 3}", "{history", "\t{\"start\"}", "\t{\"won\"}", "}"}));
    eSave back;
    back.history = {"old"};
    KvDdaTest::ReadText(back, text);
    EXPECT_EQ(back.history, save.history);
}

TEST(HandWrittenProperties, EmptyFolderIsNotWrittenAndAbsentBlockKeepsTheList)
{
    eSave save;
    EXPECT_EQ(KvDdaTest::WriteText(save), KvDdaTest::Lines({"{turn 3}"}));
    save.history = {"kept"};
    KvDdaTest::ReadText(save, "{turn 4}");
    EXPECT_EQ(save.history, std::vector<std::string>{"kept"});
}

TEST(HandWrittenProperties, GroupValueShowsTheGroupAsAnItem)
{
    eSave save;
    save.perks.Add("sprint", 1);
    DDA::eValue v;
    std::string text = "x";
    ASSERT_TRUE(DDA::GetProperty(save, DDA::eParameterPath("perks/"), v, &typeid(std::string), DDA::OP_WITH_TEXT, &text));
    EXPECT_EQ(DDA::StoredText(v), "");
    EXPECT_EQ(text, "");

    DDA::eEntries entries;
    DDA::CollectValues(save, entries);
    ASSERT_GE(entries.size(), 2u);
    EXPECT_EQ(entries[1].path.Size(), 2u); // perks and the empty item
    EXPECT_EQ(entries[1].value.attributes.level, 1);
    // Never written: the group's block holds only the container.
    EXPECT_EQ(KvDdaTest::WriteText(save),
              KvDdaTest::Lines({"{turn 3}", "{perks", "\t{list", "\t\t{\"sprint\"", "\t\t\t{ammo 1}", "\t\t\t{range 0}",
                                "\t\t}", "\t}", "}"}));
}
