#include "text/content_version.h"

#include <filesystem>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace
{
    std::string ContentVersionMakeFolder(const std::string& root, const std::string& name,
                                         std::initializer_list<std::pair<const char*, size_t>> files)
    {
        std::string folder = root + "/" + name + "/";
        std::filesystem::create_directories(folder);
        for (const auto& [file, size] : files)
        {
            std::filesystem::create_directories(std::filesystem::path(folder + file).parent_path());
            std::ofstream(folder + file) << std::string(size, 'x');
        }
        return folder;
    }

    TEST(ContentVersion, PatchLevelCountsConsecutivePatches)
    {
        std::string root = std::filesystem::temp_directory_path().string() + "/content_version_test";
        std::filesystem::remove_all(root);
        std::string gap = ContentVersionMakeFolder(root, "alpha", {{"1.pat", 1}, {"2.pat", 1}, {"4.pat", 1}});
        std::string late = ContentVersionMakeFolder(root, "beta", {{"2.pat", 1}});
        EXPECT_EQ(eContentVersion(gap, true).number, 2);
        EXPECT_EQ(eContentVersion(gap, true).name, "alpha");
        EXPECT_EQ(eContentVersion(late, true).number, 0);
        EXPECT_EQ(NameNumberText(eContentVersion(gap, false)), "alpha:-1");
        std::filesystem::remove_all(root);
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
        std::string root = std::filesystem::temp_directory_path().string() + "/content_list_test";
        std::filesystem::remove_all(root);
        std::string folder = ContentVersionMakeFolder(root, "mod", {{"b.txt", 3}, {"a/x.bin", 5}, {"a/y/z", 7}});
        std::vector<eFileListEntry> list;
        ListFilesRecursive(folder, list);
        ASSERT_EQ(list.size(), 3u);
        EXPECT_EQ(list[0].path, folder + "a/x.bin");
        EXPECT_EQ(list[1].path, folder + "a/y/z");
        EXPECT_EQ(list[2].path, folder + "b.txt");
        EXPECT_EQ(TotalSize(list), 15u);
        std::filesystem::remove_all(root);
    }
}
