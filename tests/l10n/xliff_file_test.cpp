#include "l10n/xliff_file.h"

#include "core/debug_print.h"

#include <gtest/gtest.h>

namespace XliffFileTest
{
    // The engine's start and stop of the parser leave catalogue reading working before, between
    // and after them, and tell the parser's version.
    TEST(XliffFile, ParsesWhateverTheEnginesParserStartsAndStops)
    {
        const std::string document = "<xliff version=\"1.2\"><file original=\"a\" source-language=\"en\"><body/></file></xliff>";
        EXPECT_EQ(Text::eXliffFile::FirstFileElement(document), "file");
        Debug::eOutputCapture capture;
        Text::StartXmlParser();
        EXPECT_EQ(Text::eXliffFile::FirstFileElement(document), "file");
        Text::StopXmlParser();
        EXPECT_EQ(Text::eXliffFile::FirstFileElement(document), "file");
        EXPECT_EQ(Text::eXliffFile::FirstFileElement("<xliff><file"), "");
        const std::string lines = capture.Text();
        const size_t started = lines.find("Xerces 3.");
        ASSERT_NE(started, std::string::npos) << lines;
        EXPECT_NE(lines.find(" initialized", started), std::string::npos) << lines;
        EXPECT_NE(lines.find(" terminated", started), std::string::npos) << lines;
    }
}
