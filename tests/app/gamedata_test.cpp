// The engine lower-cases every resource name and Linux file names are case-sensitive, so a
// shipped file with an upper-case letter in its name could never be found.
#include <gtest/gtest.h>

#include "support/temp_tree.h"

#include <algorithm>
#include <cctype>

TEST(GameData, EveryNameIsLowerCase)
{
    std::vector<std::string> offenders;
    for (auto& entry : std::filesystem::recursive_directory_iterator(KvTest::GameData()))
    {
        std::string name = entry.path().filename().string();
        if (std::any_of(name.begin(), name.end(), [](unsigned char c) { return std::isupper(c); }))
            offenders.push_back(std::filesystem::relative(entry.path(), KvTest::GameData()).string());
    }
    EXPECT_TRUE(offenders.empty()) << "upper-case names under gamedata/: " << testing::PrintToString(offenders);
}
