#include "dda_test_support.h"

namespace
{
    const char* const kRelations[] = {"neutral", "enemy", "ally", nullptr};

    void NumbersList(DDA::eBrowseItems& out, const void* argument, int selector)
    {
        const int count = *static_cast<const int*>(argument);
        for (int i = 0; i < count; ++i)
            out.push_back({std::to_string(i), uint8_t(i % 2 == 0), 1});
    }

    void PlayersProvider(DDA::eBrowseItems& out, const void*, int)
    {
        out.push_back({"-", 1, 1});
        for (int i = 0; i < 3; ++i)
            out.push_back({std::to_string(i), 1, 1});
    }
}

TEST(Attributes, DefaultRecordHasLevelThreeAndWrittenFlags)
{
    const DDA::eAttributes& a = DDA::DefaultAttributes();
    EXPECT_EQ(a.level, 3);
    EXPECT_EQ(a.flags, 0x0042);
    EXPECT_EQ(a.set, 0);
    EXPECT_EQ(a.listKind, 0);
    EXPECT_EQ(a.mode, 0);
}

TEST(Attributes, MergeCopiesOnlyWhatTheSourceSet)
{
    DDA::eAttributes target;
    target.ListTexts(kRelations);
    target.Level(2);
    target.Flag(DDA::ATTR_QUOTED, true);

    DDA::eAttributes source;
    source.flags = 0; // unset bits must not travel
    source.level = 9;
    source.Flag(DDA::ATTR_WRITTEN, false).Mode(DDA::MODE_ENUM);
    source.extra = &target;

    DDA::ApplyPropertyAttributes(target, source);
    EXPECT_FALSE(target.HasFlag(DDA::ATTR_WRITTEN));
    EXPECT_TRUE(target.HasFlag(DDA::ATTR_QUOTED));
    EXPECT_TRUE(target.HasFlag(DDA::ATTR_LIST_OFF));
    EXPECT_EQ(target.mode, DDA::MODE_ENUM);
    EXPECT_EQ(target.level, 2);
    EXPECT_EQ(target.listSource.texts, kRelations);
    EXPECT_EQ(target.extra, &target);
    EXPECT_EQ(target.set, int(DDA::ATTR_QUOTED) | int(DDA::SET_LIST) | int(DDA::SET_LEVEL)); // the target's own mask stays
}

TEST(Attributes, ComputedWrittenBitStaysUnlessTheCallerSetsIt)
{
    const DDA::eAttributes computed = DDA::MakePropertyAttributes(1, false);
    DDA::eAttributes caller;
    caller.Hex();
    DDA::eAttributes built = DDA::BuildAttributes(&computed, &caller);
    EXPECT_FALSE(built.HasFlag(DDA::ATTR_WRITTEN));
    EXPECT_TRUE(built.HasFlag(DDA::ATTR_HEX));

    caller.Written(true);
    built = DDA::BuildAttributes(&computed, &caller);
    EXPECT_TRUE(built.HasFlag(DDA::ATTR_WRITTEN));

    // Without computed bits the caller's record is taken whole.
    DDA::eAttributes whole;
    whole.flags = 0x0100;
    EXPECT_EQ(DDA::BuildAttributes(nullptr, &whole).flags, 0x0100);
}

TEST(Attributes, NameListsComeFromEveryKindOfSource)
{
    static DDA::eNameListProvider players{"test_players", PlayersProvider};
    DDA::RegisterNameListProvider(players);

    const int three = 3;
    struct Case
    {
        DDA::eAttributes attributes;
        std::vector<std::string> texts;
    };
    const Case kCases[] = {
        {DDA::Attr().ListTexts(kRelations), {"neutral", "enemy", "ally"}},
        {DDA::Attr().ListFunction(NumbersList, &three), {"0", "1", "2"}},
        {DDA::Attr().ListProvider("test_players"), {"-", "0", "1", "2"}},
        {DDA::Attr().ListProvider("no_such_provider"), {}},
        {DDA::Attr(), {}},
    };
    for (const Case& c : kCases)
    {
        const DDA::eBrowseItems& list = DDA::GetNameList(c.attributes);
        std::vector<std::string> texts;
        for (const DDA::eBrowseItem& item : list)
            texts.push_back(item.text);
        EXPECT_EQ(texts, c.texts);
    }
    DDA::eAttributes odd;
    odd.listKind = 3;
    odd.listSource.texts = kRelations;
    EXPECT_TRUE(DDA::GetNameList(odd).empty());

    const DDA::eBrowseItems& numbers = DDA::GetNameList(DDA::Attr().ListFunction(NumbersList, &three));
    EXPECT_EQ(DDA::FindName(numbers, "2"), 2);
    EXPECT_EQ(DDA::FindName(numbers, "22"), -1);
    EXPECT_TRUE(DDA::IsNameEnabled(numbers, "0"));
    EXPECT_FALSE(DDA::IsNameEnabled(numbers, "1"));
    EXPECT_FALSE(DDA::IsNameEnabled(numbers, "7"));

    DDA::eBrowseItems items{{"b", 1, 1}, {"a", 1, 1}, {"c", 1, 1}};
    DDA::SortNames(items);
    EXPECT_EQ(items[0].text + items[1].text + items[2].text, "abc");
}

TEST(Attributes, LaterProviderOfTheSameNameWins)
{
    static DDA::eNameListProvider first{"test_shadowed", [](DDA::eBrowseItems& out, const void*, int) {
                                            out.push_back({"first", 1, 1});
                                        }};
    static DDA::eNameListProvider second{"test_shadowed", [](DDA::eBrowseItems& out, const void*, int) {
                                             out.push_back({"second", 1, 1});
                                         }};
    DDA::RegisterNameListProvider(first);
    DDA::RegisterNameListProvider(second);
    EXPECT_EQ(DDA::GetNameList(DDA::Attr().ListProvider("test_shadowed")).at(0).text, "second");
    EXPECT_EQ(DDA::FindNameListProvider("test_shadowed"), &second);
}
