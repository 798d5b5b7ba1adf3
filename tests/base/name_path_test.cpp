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
