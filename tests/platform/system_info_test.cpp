#include "platform/system_info.h"

#include <gtest/gtest.h>

TEST(SystemInfo, OsVersionTextTable)
{
    struct Case
    {
        const char* sysname;
        const char* release;
        const char* osRelease;
        const char* expected;
    };
    const Case cases[] = {
        {"Linux", "6.1.0-18-amd64", "NAME=\"Debian\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
         "Debian GNU/Linux 12 (bookworm)  build 6.1.0-18-amd64"},
        {"Linux", "6.1.0", "PRETTY_NAME='Alpine'\n", "Alpine  build 6.1.0"},
        {"Linux", "5.15.0", "PRETTY_NAME=Plain\n", "Plain  build 5.15.0"},
        {"Linux", "5.15.0", "", "Linux  build 5.15.0"},
        {"Linux", "5.15.0", "PRETTY_NAME=\"\"\n", "Linux  build 5.15.0"},
        {"", "", "", "Unknown"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Platform::FormatOsVersionText(c.sysname, c.release, c.osRelease), c.expected) << c.osRelease;
    EXPECT_NE(Platform::ReadOsVersionText().find("  build "), std::string::npos);
}

TEST(SystemInfo, MachineQueries)
{
    std::string brand = Platform::ReadCpuBrand();
    if (!brand.empty())
    {
        EXPECT_NE(brand.front(), ' ');
        EXPECT_NE(brand.back(), ' ');
    }
    EXPECT_GT(Platform::PhysicalMemoryBytes(), 16ull << 20);
    EXPECT_FALSE(Platform::QueryUserName().empty());
}
