#include <gtest/gtest.h>

#include <string>

#include "core/debug_print.h"
#include "io/fatal_trap.h"
#include "io/repository.h"
#include "io/resource_name.h"

namespace
{
    // Roots with upper-case letters, as a real home folder may have them.
    struct eRoots
    {
        eRoots() { IO::SetRoots("/Games/Kolvarn/", "/home/Alice/.local/share/kolvarn/"); }
        ~eRoots() { IO::SetRoots("/Games/Kolvarn/", "/home/Alice/.local/share/kolvarn/"); }
    };
}

TEST(ResourceName, NormalizeLowersAndTurnsBackslashes)
{
    struct Case
    {
        const char* text;
        const char* normal;
    };
    const Case cases[] = {
        {"Entity\\Human\\Soldier.DEF", "entity/human/soldier.def"},
        {"a//B/../c", "a//b/../c"},
        {"/Set/\xC3\x84rger.SET", "/set/\xC3\xA4rger.set"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(eResourceName::Normalized(c.text).Path(), c.normal) << c.text;

    // Found by fuzzing: a long name with a non-ASCII letter (an include in a mod's text) ended the
    // program; it is lowered like a short one.
    std::string longName = "/\xC3\x84" + std::string(1100, 'A') + "\xC4\xB0";
    EXPECT_EQ(eResourceName::Normalized(longName).Path(), "/\xC3\xA4" + std::string(1100, 'a') + "i\xCC\x87");
}

TEST(ResourceName, Parts)
{
    struct Case
    {
        const char* path;
        int kind;
        const char* part;
    };
    const Case cases[] = {
        {"a/b.c.d", eResourceName::Folder, "a/"},       {"a/b.c.d", eResourceName::Title, "b"},
        {"a/b.c.d", eResourceName::Extension, ".d"},    {"a/b.c.d", eResourceName::WithoutExtension, "a/b.c"},
        {"a/b.c.d", eResourceName::FileName, "b.c.d"},  {"a.b/c", eResourceName::Extension, ""},
        {"a.b/c", eResourceName::WithoutExtension, "a.b/c"}, {"c", eResourceName::Folder, ""},
        {"c", eResourceName::FileName, "c"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(eResourceName(c.path).Part(c.kind).Path(), c.part) << c.path << " kind " << c.kind;
    eResourceName out("kept");
    eResourceName("a/b").GetPart(out, 9);
    EXPECT_EQ(out.Path(), "kept");
    EXPECT_EQ(eResourceName("").AsFolder().Path(), "/");
    EXPECT_EQ(eResourceName("a/").AsFolder().Path(), "a/");
}

TEST(ResourceName, TrimRootAndFileNameChecks)
{
    eResourceName name("/entity/a");
    {
        Debug::eOutputCapture capture;
        name.TrimRoot(eResourceName("/set/"));
        EXPECT_NE(capture.Text().find("Cannot trim root \"/set/\" from path \"/entity/a\""), std::string::npos);
    }
    EXPECT_EQ(name.Path(), "/entity/a");
    name.TrimRoot(eResourceName("/entity/"));
    EXPECT_EQ(name.Path(), "a");

    const std::string_view refused[] = {"", " a", "a ", ".", "..", "../../x", "a/b", "a\\b", "a:b", "c:", ".hidden",
                                        "a\tb", "line\n", "del\x7f", std::string_view("nul\0x", 5), "/abs", "\\\\server"};
    for (std::string_view bad : refused)
        EXPECT_FALSE(eResourceName::IsValidFileName(bad)) << bad;
    for (const char* good : {"(1)", "save 1", "a.b", "a..b", "Mission 3 - final!", "\xc3\xa9t\xc3\xa9"})
        EXPECT_TRUE(eResourceName::IsValidFileName(good)) << good;
}

TEST(ResourceName, Wildcards)
{
    struct Case
    {
        const char* name;
        const char* pattern;
        bool match;
    };
    const Case cases[] = {
        {"tank_lod1.ply", "*_lod*", true}, {"abc", "abc*c", false}, {"aba", "*ab*ba", false}, {"", "*", true},
        {"", "", true},                    {"a", "", false},         {"x.def", "*.def", true}, {"x.def", "x*", true},
        {"x.def", "*x*", true},            {"x.def", "*.set", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchWildcard(c.name, c.pattern), c.match) << c.name << " ~ " << c.pattern;
    EXPECT_TRUE(MatchFileFilter("grass_a.tex", "*.tex;*.ebm|*_n.tex"));
    EXPECT_FALSE(MatchFileFilter("grass_n.tex", "*.tex;*.ebm|*_n.tex"));
    EXPECT_FALSE(MatchFileFilter("grass.dds", "*.tex"));
}

TEST(ResourceName, ResolvePathKeepsTheCaseOfTheRoots)
{
    eRoots roots;
    struct Case
    {
        const char* name;
        const char* path;
    };
    const Case cases[] = {
        {"/x", "/Games/Kolvarn/resource/x"},
        {"/", "/Games/Kolvarn/resource/"},
        {"//x", "/Games/Kolvarn/x"},
        {"!x", "/Games/Kolvarn/x"},
        {"!/x", "/Games/Kolvarn/x"},
        {"@x", "/home/Alice/.local/share/kolvarn/x"},
        {"@/profiles/a.set", "/home/Alice/.local/share/kolvarn/profiles/a.set"},
        {"tank.def", "/Games/Kolvarn/tank.def"},
        {"", "/Games/Kolvarn/"},
        {"/set/./a/../b.set", "/Games/Kolvarn/resource/set/b.set"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IO::System::ResolvePath(c.name).Path(), c.path) << c.name;

    IO::System::PushFolder("/Games/Kolvarn/resource/entity/a/b/");
    EXPECT_EQ(IO::System::ResolvePath("../../c.inc").Path(), "/Games/Kolvarn/resource/entity/c.inc");
    IO::System::PushFolder("/home/Alice/.local/share/kolvarn/saves/");
    EXPECT_EQ(IO::System::ResolvePath("../x").Path(), "/home/Alice/.local/share/kolvarn/x");
    IO::System::PopFolder();
    IO::System::PopFolder();
    IO::System::PopFolder();   // the bottom entry stays
    EXPECT_EQ(IO::System::CurrentFolder(), "");
}

// Names from data files, archives and peers can never reach outside their root.
TEST(ResourceName, TraversalNamesAreRefused)
{
    eRoots roots;
    const char* names[] = {
        "/../secret", "//../../etc/passwd", "@../other_user/x", "@/a/../../x", "!../x", "../../x", "/a/\x01/b", "//a/b/../../..",
    };
    for (const char* name : names)
    {
        Debug::eOutputCapture capture;
        EXPECT_EQ(IO::System::ResolvePath(name).Path(), "") << name;
        EXPECT_EQ(IO::Repository::MakeKey(name), "") << name;
        EXPECT_NE(capture.Text().find("Name leaves its root - "), std::string::npos) << name;
    }
    // Climbing inside the root is fine.
    EXPECT_EQ(IO::Repository::MakeKey("/set/../entity/a.def"), "resource/entity/a.def");
}

TEST(ResourceName, RepositoryKeys)
{
    eRoots roots;
    struct Case
    {
        const char* name;
        const char* key;
    };
    const Case cases[] = {
        {"/set/x.set", "resource/set/x.set"},
        {"//resource/set/x.set", "resource/set/x.set"},
        {"@/profiles/a.set", "profiles/a.set"},
        {"@profiles/a.set", "profiles/a.set"},
        {"!maps/x/y", "maps/x/y"},
        {"//maps/x/y", "resource/map/multi/x/y"},
        {"//maps/x/resource/y.scn", "resource/map/multi/x/y.scn"},
        {"//mods/m/resource/set/a.set", "resource/set/a.set"},
        {"//mods/m/readme.txt", "mods/m/readme.txt"},
        {"//steam/workshop/content/1/resource/a.def", "resource/a.def"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IO::Repository::MakeKey(c.name), c.key) << c.name;
    EXPECT_EQ(IO::System::MakeRelativePath("resource/set/a.set").Path(), "/set/a.set");
    EXPECT_EQ(IO::System::MakeRelativePath("maps/a").Path(), "//maps/a");
    EXPECT_EQ(IO::System::MakeRelativePath("/Games/Kolvarn/resource/x").Path(), "/x");
    EXPECT_EQ(IO::System::MakeRelativePath("profiles/a.set").Path(), "//profiles/a.set");
}
