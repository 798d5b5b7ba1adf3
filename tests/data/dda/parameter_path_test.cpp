#include <gtest/gtest.h>

#include "data/dda/parameter_path.h"

using DDA::eParameterPath;

TEST(ParameterPath, ParseSplitsAtSlashesAndKeepsTheTrailingFlag)
{
    struct Case
    {
        const char* text;
        std::vector<std::string> names;
        bool trailing;
    };
    const Case kCases[] = {
        {"", {}, true},
        {"a/b", {"a", "b"}, false},
        {"a/b/", {"a", "b"}, true},
        {"/a//b/", {"a", "b"}, true},
        {"video/shadow", {"video", "shadow"}, false},
        {"///", {}, true},
    };
    for (const Case& c : kCases)
    {
        eParameterPath path(c.text);
        ASSERT_EQ(path.Size(), c.names.size()) << c.text;
        for (uint32_t i = 0; i < path.Size(); ++i)
        {
            EXPECT_EQ(path[i].name, c.names[i]) << c.text;
            EXPECT_EQ(path[i].index, -1) << c.text;
        }
        EXPECT_EQ(path.Trailing(), c.trailing) << c.text;
    }
}

TEST(ParameterPath, ToStringJoinsNamesAndShowsTheTrailingFlag)
{
    eParameterPath path;
    EXPECT_EQ(path.ToString(), "");
    path.Push("a", 3);
    path.Push("b");
    path.SetTrailing(false);
    EXPECT_EQ(path.ToString(), "a/b");
    path.SetTrailing(true);
    EXPECT_EQ(path.ToString(), "a/b/");
    // An empty item adds nothing (a nameless value of a group).
    path.Push("");
    path.SetTrailing(false);
    EXPECT_EQ(path.ToString(), "a/b");
}

TEST(ParameterPath, DeepPathsMoveToTheHeapAndSurviveCopiesAndPops)
{
    eParameterPath path;
    for (int i = 0; i < 9; ++i)
        path.Push("n" + std::to_string(i), i);
    EXPECT_TRUE(path.OnHeap());
    eParameterPath copy = path;
    ASSERT_EQ(copy.Size(), 9u);
    for (uint32_t i = 0; i < 9; ++i)
    {
        EXPECT_EQ(copy[i].name, "n" + std::to_string(i));
        EXPECT_EQ(copy[i].index, int32_t(i));
    }
    copy.Pop();
    ASSERT_EQ(copy.Size(), 8u);
    EXPECT_EQ(copy.Back().name, "n7");
    EXPECT_TRUE(copy.Trailing());
    copy.Push("again");
    EXPECT_EQ(copy.ToString(), "n0/n1/n2/n3/n4/n5/n6/n7/again/");
    eParameterPath moved = std::move(copy);
    EXPECT_EQ(moved.Size(), 9u);
    EXPECT_EQ(moved[8].name, "again");
}

TEST(ParameterPath, StartsWithComparesIndexesOnlyWhereBothAreSet)
{
    eParameterPath path;
    path.Push("a", 1);
    path.Push("b", -1);
    eParameterPath anyA;
    anyA.Push("a", -1);
    eParameterPath a2;
    a2.Push("a", 2);
    eParameterPath longer = path;
    longer.Push("c");
    EXPECT_TRUE(path.StartsWith(anyA));
    EXPECT_FALSE(path.StartsWith(a2));
    EXPECT_FALSE(path.StartsWith(longer));
    EXPECT_TRUE(DDA::PathEquals(path, eParameterPath("a/b")));
    EXPECT_FALSE(DDA::PathEquals(path, eParameterPath("a")));
}
