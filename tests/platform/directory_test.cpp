#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/directory.h"
#include "support/temp_tree.h"

TEST(PlatformDirectory, ListingsAreSortedByName)
{
    KvTest::eTempTree tree;
    for (const char* name : {"b.pat", "A.PAT", "c.txt", "a2.pat", "sub/x"})
        tree.Write(std::string("list/") + name, "x");
    Platform::eDirectoryList list;
    ASSERT_TRUE(list.List(tree.Root().string() + "/list"));
    std::vector<std::string> names;
    for (const auto& e : list.Entries())
        names.push_back(e.name + (e.isFolder ? "/" : ""));
    EXPECT_EQ(names, (std::vector<std::string>{"A.PAT", "a2.pat", "b.pat", "c.txt", "sub/"}));

    ASSERT_TRUE(list.List(tree.Root().string() + "/list/", "*.pat"));
    names.clear();
    for (const auto& e : list.Entries())
        names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"A.PAT", "a2.pat", "b.pat"}));
    EXPECT_FALSE(list.List(tree.Root().string() + "/none"));
}

TEST(PlatformDirectory, CreateFolders)
{
    KvTest::eTempTree tree;
    std::string root = tree.Root().string();
    EXPECT_EQ(Platform::CreateFolders(root + "/a/b/c/"), 0);
    EXPECT_EQ(Platform::CreateFolders(root + "/a/b/c"), 0);
    tree.Write("file", "x");
    EXPECT_NE(Platform::CreateFolders(root + "/file/sub"), 0);
    EXPECT_EQ(Platform::CreateFolders(root + "/file"), ENOTDIR);
    EXPECT_NE(Platform::RemoveFolder(root + "/a"), 0);   // not empty
    EXPECT_EQ(Platform::RemoveFolder(root + "/a/b/c"), 0);
}
