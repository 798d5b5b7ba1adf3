#include "text/content_version.h"

#include <gtest/gtest.h>

#include <string>

#include "support/temp_tree.h"

namespace
{
    std::string ContentVersionMakeFolder(const KvTest::eTempTree& tree, const std::string& name,
                                         std::initializer_list<std::pair<const char*, size_t>> files)
    {
        for (const auto& [file, size] : files)
            tree.Write(name + "/" + file, std::string(size, 'x'));
        return tree.Root().string() + "/" + name + "/";
    }

    TEST(ContentVersion, PatchLevelCountsConsecutivePatches)
    {
        const KvTest::eTempTree tree;
        std::string gap = ContentVersionMakeFolder(tree, "alpha", {{"1.pat", 1}, {"2.pat", 1}, {"4.pat", 1}});
        std::string late = ContentVersionMakeFolder(tree, "beta", {{"2.pat", 1}});
        EXPECT_EQ(eContentVersion(gap, true).number, 2);
        EXPECT_EQ(eContentVersion(gap, true).name, "alpha");
        EXPECT_EQ(eContentVersion(late, true).number, 0);
        EXPECT_EQ(NameNumberText(eContentVersion(gap, false)), "alpha:-1");
    }

    TEST(ContentVersion, NameNumberText)
    {
        eContentVersion v("mods/alpha/", 7);
        EXPECT_EQ(v.name, "alpha");
        ParseNameNumber(v, "beta:3");
        EXPECT_EQ(NameNumberText(v), "beta:3");
        ParseNameNumber(v, "gamma");
        EXPECT_EQ(NameNumberText(v), "gamma:3");
        ParseNameNumber(v, "delta:x");
        EXPECT_EQ(NameNumberText(v), "delta:0");
        ParseNameNumber(v, "eps:");
        EXPECT_EQ(NameNumberText(v), "eps:0");
        EXPECT_EQ(eContentVersion("plain", 1).name, "plain");
    }

    TEST(ContentVersion, ListsFilesRecursivelyWithSizes)
    {
        const KvTest::eTempTree tree;
        std::string folder = ContentVersionMakeFolder(tree, "mod", {{"b.txt", 3}, {"a/x.bin", 5}, {"a/y/z", 7}});
        std::vector<eFileListEntry> list;
        ListFilesRecursive(folder, list);
        ASSERT_EQ(list.size(), 3u);
        EXPECT_EQ(list[0].path, folder + "a/x.bin");
        EXPECT_EQ(list[1].path, folder + "a/y/z");
        EXPECT_EQ(list[2].path, folder + "b.txt");
        EXPECT_EQ(TotalSize(list), 15u);
    }
}
