#include "base/version.h"

#include "core/debug_print.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ctime>
#include <regex>

namespace VersionTest
{
    std::string LocalisedName() { return "Kolvarn: Frontline"; }
    std::string MissingName() { return ""; }
}

TEST(Version, NumbersOfVersionTexts)
{
    struct Case
    {
        const char* text;
        int number;
    };
    const Case cases[] = {{"1.060", 1060}, {"1.06", 106}, {"1", 1}, {"", 0}, {"1.060.12", 1060}, {"v2.5", 25}};
    for (const Case& c : cases)
        EXPECT_EQ(Core::VersionNumber(c.text), c.number) << c.text;
}

TEST(Version, BuildTagOfProductVersion)
{
    struct Case
    {
        const char* text;
        bool parsed;
        const char* tag;
    };
    const Case cases[] = {
        {"1.60.0.0-alpha build", true, "alpha"},
        {"1.60.0.0-release", true, "release"},
        {"1.60.0.0-abcdefghijklmn x", true, "abcdefghij"},
        {"1.60.0-alpha x", false, ""},
        {"1.60.0.0 alpha", false, ""},
        {"1.60.0.0-", false, ""},
        {"", false, ""},
    };
    for (const Case& c : cases)
    {
        std::string tag;
        EXPECT_EQ(Core::ParseBuildTag(c.text, tag), c.parsed) << c.text;
        if (c.parsed)
        {
            EXPECT_EQ(tag, c.tag) << c.text;
        }
    }
}

TEST(Version, TextsAndVersionBlock)
{
    Core::SetBuildNumber(12);
    EXPECT_EQ(Core::VersionString(), "1.060.12");
    EXPECT_EQ(Core::BuildId(), 10600000u);
    EXPECT_EQ(Core::ProductName(), "Kolvarn");
    Core::SetProductNameSource(&VersionTest::MissingName);
    EXPECT_EQ(Core::ProductName(), "Kolvarn") << "a missing key keeps the built-in title";
    Core::SetProductNameSource(&VersionTest::LocalisedName);
    EXPECT_EQ(Core::ProductName(), "Kolvarn: Frontline");
    Core::SetProductNameSource(nullptr);

    EXPECT_EQ(Core::BuildInformation().empty(), false);
    Core::ReadBuildInformation();
    std::string information = Core::BuildInformation();
    EXPECT_TRUE(std::regex_match(information, std::regex(R"(\d{4}\.\d\d\.\d\d \d\d:\d\d - x64 - \w+ - 0x[0-9A-F]{8})")))
        << information;
    EXPECT_FALSE(Core::ExecutableBuildId().empty()) << "the linker writes a build-id";

    Debug::eOutputCapture capture;
    Core::PrintVersion();
    Core::WriteBuildLines();
    std::string text = capture.Text();
    for (const char* line : {"[CON] Product: Kolvarn\n", "[CON] Version: 1.060.12\n", "[CON] Edition: standard\n",
                             "[CON] Platform: x64\n", "[CON] Build ID  : 10600000\n",
                             "[CON] Product: Kolvarn - v1.060.12 - standard x64\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << text;
    EXPECT_NE(text.find("[CON] Built  : " + information + "\n"), std::string::npos);
    EXPECT_NE(text.find("[CON] Build: " + information + "\n"), std::string::npos);
    Core::SetBuildNumber(0);
}

// The build line names the minute the program was linked (stamped just before the link writes the
// file), not the minute the build folder was configured, which may lie hours or days back.
TEST(Version, BuildLineNamesTheMinuteOfTheLink)
{
    struct stat program{};
    ASSERT_EQ(stat("/proc/self/exe", &program), 0);
    auto minute = [](time_t at) {
        char text[32];
        std::tm parts{};
        gmtime_r(&at, &parts);
        std::strftime(text, sizeof text, "%Y.%m.%d %H:%M", &parts);
        return std::string(text);
    };
    Core::ReadBuildInformation();
    const std::string stamped = Core::BuildInformation().substr(0, 16);
    // A link that crosses into the next minute writes the file in that minute.
    EXPECT_TRUE(stamped == minute(program.st_mtime) || stamped == minute(program.st_mtime - 60))
        << stamped << " against the program file's " << minute(program.st_mtime);
}
