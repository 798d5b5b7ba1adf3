#include "base/name_path.h"

#include <gtest/gtest.h>

TEST(NamePath, ParsingPushPopAndStartsWith)
{
    eNamePath parsed("a//b/c/");
    EXPECT_EQ(parsed.Size(), 3u);
    EXPECT_TRUE(parsed.IsFolder());
    EXPECT_EQ(parsed.Text(), "a/b/c/");
    EXPECT_FALSE(eNamePath("a/b").IsFolder());
    EXPECT_TRUE(eNamePath("").IsFolder());

    eNamePath empty;
    EXPECT_FALSE(empty.Pop());
    EXPECT_TRUE(empty.Empty());

    eNamePath many;
    for (int i = 0; i < 12; ++i)
        many.Push("n" + std::to_string(i));
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(many[i], "n" + std::to_string(i)) << "names keep their order past the inline room";

    // Copies and moves of short and long paths stay independent of their source.
    for (const char* text : {"a/b/c", "1/2/3/4/5/6/7/8/9/10"})
    {
        eNamePath source(text);
        eNamePath copy(source);
        eNamePath assigned;
        assigned = source;
        source.Push("changed");
        EXPECT_EQ(copy.Text(), std::string(text)) << text;
        EXPECT_EQ(assigned.Text(), std::string(text)) << text;
        eNamePath moved(std::move(copy));
        copy = eNamePath("x");
        EXPECT_EQ(moved.Text(), std::string(text)) << text;
        EXPECT_EQ(copy.Text(), "x");
        std::vector<eNamePath> paths(3, moved);
        paths.push_back(eNamePath("y/z"));
        EXPECT_EQ(paths[2].Text(), std::string(text));
        EXPECT_EQ(paths[3].Text(), "y/z");
    }

    EXPECT_TRUE(eNamePath("a/b/c").StartsWith(eNamePath("a/b")));
    EXPECT_FALSE(eNamePath("a/b").StartsWith(eNamePath("a/b/c")));
    EXPECT_FALSE(eNamePath("ab/c").StartsWith(eNamePath("a")));
}

TEST(NamePath, WalkerPrefixTableAndWalk)
{
    struct Case
    {
        const char* current;
        const char* target;
        bool prefix;
    };
    const Case cases[] = {
        {"a/b", "a/b/c", true}, {"a/x", "a/b", false}, {"a/b/c", "a/b", false},
        {"", "a/b", true},      {"", "", true},        {"a/b", "a/b", true},
    };
    for (const Case& c : cases)
    {
        eNamePathWalker walker;
        walker.current = eNamePath(c.current);
        walker.target = eNamePath(c.target);
        EXPECT_EQ(walker.IsPrefixOfTarget(), c.prefix) << c.current << " -> " << c.target;
    }

    // From a/x/y to a/b/c: close y and x, open b and c.
    eNamePathWalker walker;
    walker.current = eNamePath("a/x/y");
    walker.target = eNamePath("a/b/c");
    std::string steps;
    while (!walker.IsPrefixOfTarget() && walker.Pop())
        steps += "}";
    while (walker.current.Size() < walker.target.Size())
        steps += "{" + walker.PushNextFromTarget();
    EXPECT_EQ(steps, "}}{b{c");
    EXPECT_EQ(walker.current.Text(), "a/b/c/");
}
