#include "dda_test_support.h"

namespace
{
    using DDA::eParameterPath;

    class eBrowsed : public DDA::eServer
    {
    public:
        void Properties() override
        {
            if (DDA::BeginGroup("g"))
            {
                DDA::Property("x", x);
                DDA::Property("", plain);
                DDA::Property("", marked, DDA::Attr().Flag(DDA::ATTR_NAMELESS_ITEM, true));
                DDA::EndGroup();
            }
            DDA::Property("y", y);
            DDA::EnumProperty("kind", kind, KvDdaTest::kStances);
            DDA::Property("tag", tag);
            DDA::Property("crew", crew);
            DDA::Property("armour", armour);
        }
        int32_t x = 1;
        int32_t plain = 2;
        int32_t marked = 3;
        float y = 0.5f;
        int32_t kind = 2;
        eTag tag = "a";
        DDA::eStringList crew{"x"};
        eRGBAColor armour{0xFF000000u};
    };

    std::vector<std::string> Paths(const DDA::eEntries& entries)
    {
        std::vector<std::string> out;
        for (const DDA::eEntry& e : entries)
            out.push_back(e.path.ToString() + (e.path.Size() && e.path.Back().name.empty() ? "[]" : ""));
        return out;
    }
}

TEST(Browsing, CollectGivesOneEntryPerPropertyInDeclarationOrder)
{
    eBrowsed b;
    DDA::eEntries entries;
    DDA::CollectValues(b, entries, true);
    EXPECT_EQ(Paths(entries), (std::vector<std::string>{"g/x", "g", "g[]", "y", "kind", "tag", "crew", "armour"}));
    ASSERT_EQ(entries.size(), 8u);
    EXPECT_EQ(entries[0].text, "1");
    EXPECT_EQ(entries[3].text, "0.5000");
    EXPECT_EQ(entries[4].text, "prone");
    EXPECT_EQ(entries[4].value.attributes.mode, DDA::MODE_ENUM);
    EXPECT_STREQ(DDA::ToString(entries[4].value), "prone");
    EXPECT_EQ(entries[6].text, "x");
    EXPECT_FALSE(entries[0].path.Trailing());

    DDA::eEntries plainEntries;
    DDA::CollectValues(b, plainEntries, false);
    EXPECT_EQ(plainEntries[0].text, "");
}

TEST(Browsing, ApplyChangesOnlyTheMatchingPaths)
{
    eBrowsed b;
    DDA::eEntries entries(1);
    entries[0].path = eParameterPath("g/x");
    DDA::Pack(int32_t(42), entries[0].value);
    DDA::ApplyValues(b, entries);
    EXPECT_EQ(b.x, 42);
    EXPECT_EQ(b.plain, 2);
    EXPECT_EQ(b.marked, 3);
    EXPECT_EQ(b.y, 0.5f);

    // Entries collected from one object apply to another of the same class.
    eBrowsed other;
    other.y = 9.0f;
    other.kind = 0;
    DDA::eEntries collected;
    DDA::CollectValues(other, collected);
    DDA::ApplyValues(b, collected);
    EXPECT_EQ(b.y, 9.0f);
    EXPECT_EQ(b.kind, 0);
    EXPECT_EQ(b.x, 1);
}

TEST(Browsing, EditedEntryHoldsTheKeptValueAndItsText)
{
    eBrowsed b;
    DDA::eEntries entries;
    DDA::CollectValues(b, entries, true);
    DDA::eEntry& kind = entries[4];
    DDA::Pack(int32_t(0), kind.value);
    EXPECT_TRUE(DDA::ApplyEditedEntry(b, kind));
    EXPECT_EQ(b.kind, 0);
    EXPECT_EQ(kind.text, "stand");
}

TEST(Browsing, CompareEntryPathOrdersByNameThenIndexThenLength)
{
    auto path = [](std::initializer_list<std::pair<const char*, int>> items) {
        eParameterPath p;
        for (const auto& [name, index] : items)
            p.Push(name, index);
        return p;
    };
    struct Case
    {
        eParameterPath a, b;
        int order;
    };
    const Case kCases[] = {
        {path({{"a", -1}, {"b", -1}}), path({{"a", -1}, {"c", -1}}), -1},
        {path({{"a", -1}}), path({{"a", -1}, {"b", -1}}), -1},
        {path({{"a", 1}}), path({{"a", 2}}), -1},
        {path({{"a", 1}}), path({{"a", -1}}), 0},
        {path({{"b", -1}}), path({{"a", -1}, {"z", -1}}), 1},
        {path({{"\xC3\xA4", -1}}), path({{"z", -1}}), 1}, // unsigned bytes
    };
    for (const Case& c : kCases)
    {
        DDA::eEntry e;
        e.path = c.a;
        EXPECT_EQ(DDA::CompareEntryPath(e, c.b), c.order) << c.a.ToString() << " vs " << c.b.ToString();
    }
}

TEST(Browsing, AnyRegisteredTypeIsSetFromText)
{
    eBrowsed b;
    struct Case
    {
        const char* path;
        const char* text;
    };
    const Case kCases[] = {
        {"y", "2.5"}, {"g/x", "0x20"}, {"tag", "Fresh"}, {"crew", "loader driver"}, {"armour", "0x11223344"},
    };
    for (const Case& c : kCases)
        EXPECT_TRUE(DDA::SetPropertyFromText(b, eParameterPath(c.path), c.text)) << c.path;
    EXPECT_EQ(b.y, 2.5f);
    EXPECT_EQ(b.x, 32);
    EXPECT_EQ(b.tag.ToString(), "fresh");
    EXPECT_EQ(b.crew, (DDA::eStringList{"loader", "driver"}));
    eRGBAColor expected;
    ParseColor(expected, "0x11223344");
    EXPECT_EQ(b.armour, expected);

    EXPECT_TRUE(DDA::SetPropertyFromText(b, eParameterPath("y"), "letters"));
    EXPECT_EQ(b.y, 0.0f);
    EXPECT_FALSE(DDA::SetPropertyFromText(b, eParameterPath("missing"), "1"));
}
