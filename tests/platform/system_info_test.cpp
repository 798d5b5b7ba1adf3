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
        {"Linux", "6.1.0", "NAME=\"Debian\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
         "Linux 6.1.0 (Debian GNU/Linux 12 (bookworm))"},
        {"Linux", "6.1.0", "PRETTY_NAME='Alpine'\n", "Linux 6.1.0 (Alpine)"},
        {"Linux", "5.15.0", "PRETTY_NAME=Plain\n", "Linux 5.15.0 (Plain)"},
        {"Linux", "5.15.0", "", "Linux 5.15.0"},
        {"Linux", "5.15.0", "PRETTY_NAME=\"\"\n", "Linux 5.15.0"},
        {"", "", "", "Unknown"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Platform::FormatOsVersionText(c.sysname, c.release, c.osRelease), c.expected) << c.osRelease;
    EXPECT_EQ(Platform::ReadOsVersionText().rfind("Linux ", 0), 0u);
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
