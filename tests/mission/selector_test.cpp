#include "mission_test_support.h"

#include "mission/selector.h"

namespace KvMissionTest
{
    std::string Written(Helper::eSelector& selector)
    {
        IO::eMemoryStream stream(64);
        {
            eSDLWriter writer(stream);
            selector.Write(writer);
            writer.Close();
        }
        return stream.Content();
    }

    void Read(Helper::eSelector& selector, const char* text)
    {
        eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
        reader.OpenText(text);
        selector.Read(reader);
        reader.Close();
    }

    std::string Described(const Helper::eSelector& selector, bool afterPiece)
    {
        Helper::SelectionText text;
        if (afterPiece)
            text.Piece("x");
        selector.Describe(text);
        return text.text;
    }

    TEST(Selector, SourcesDefaultsAndDescriptions)
    {
        Helper::eSelector fresh;
        EXPECT_TRUE(fresh.IsDefault());
        EXPECT_EQ(Described(fresh, false), "");

        struct Case
        {
            int32_t source;
            bool isDefault;
            const char* alone;
            const char* after;
        };
        const Case kCases[] = {
            {Helper::SOURCE_STANDART, true, "[]", "x []"},
            {Helper::SOURCE_ADVANCED, false, "[]", "x []"},
            {Helper::SOURCE_WAYPOINT, true, "[W]", "x [W]"},
            {Helper::SOURCE_CURRENT, true, "[C]", "x [C]"},
        };
        for (const Case& c : kCases)
        {
            Helper::eSelector selector;
            selector.SetSource(2, c.source);
            EXPECT_EQ(selector.IsDefault(), c.isDefault) << c.source;
            EXPECT_EQ(Described(selector, false), c.alone) << c.source;
            EXPECT_EQ(Described(selector, true), c.after) << c.source;
            EXPECT_EQ(selector.Engine() != nullptr, c.source <= 2) << c.source;
        }
    }

    TEST(Selector, TheSourceKeyIsReadByNameAndWrittenOnlyOffItsDefault)
    {
        struct Case
        {
            const char* text;
            int32_t source;
            const char* written;
        };
        const Case kCases[] = {
            {"{source local}", Helper::SOURCE_STANDART, ""},
            {"{source STANDART}", Helper::SOURCE_STANDART, ""},
            {"{source advanced}", Helper::SOURCE_ADVANCED, "{source advanced}"},
            {"{source current}", Helper::SOURCE_CURRENT, "{source current}"},
            {"{source nowhere}", Helper::SOURCE_UNKNOWN, ""},
            {"{ignore_captured_by_user 0}", Helper::SOURCE_STANDART, "{ignore_captured_by_user 0}"},
        };
        for (const Case& c : kCases)
        {
            Helper::eSelector selector;
            selector.SetSource(1, Helper::SOURCE_STANDART);
            Read(selector, c.text);
            EXPECT_EQ(selector.Source(), c.source) << c.text;
            std::string written = Written(selector);
            std::erase_if(written, [](char ch) { return ch == '\r' || ch == '\n' || ch == '\t'; });
            EXPECT_EQ(written, c.written) << c.text;
            std::vector<eEntity*> selected;
            selector.SelectEntities(nullptr, selected);
            EXPECT_TRUE(selected.empty());

            // A clone keeps what the text form carries, and the target class and default.
            std::unique_ptr<Helper::eSelector> clone = selector.Clone();
            // An unknown source has no name to write: its clone selects through an empty engine.
            EXPECT_EQ(clone->Source(), c.source == Helper::SOURCE_UNKNOWN ? Helper::SOURCE_STANDART : c.source) << c.text;
            EXPECT_EQ(clone->DefaultSource(), Helper::SOURCE_STANDART);
            EXPECT_EQ(clone->targetClass, 1);
            EXPECT_EQ(clone->ignoreCapturedByUser, selector.ignoreCapturedByUser);
        }
    }

    TEST(Selector, CurrentFollowsOneLinkOnly)
    {
        Helper::eSelector current;
        current.SetSource(1, Helper::SOURCE_CURRENT);
        Helper::eSelector loop;
        loop.SetSource(1, Helper::SOURCE_CURRENT);
        Helper::eContext context;
        context.selector = &loop;
        std::vector<eEntity*> selected;
        current.Select(&context, selected);
        EXPECT_TRUE(selected.empty()) << "current through current selects nothing";
        loop.Select(&context, selected);
        EXPECT_TRUE(selected.empty()) << "nor through itself";
        current.Select(nullptr, selected);
        EXPECT_TRUE(selected.empty());
    }
}
