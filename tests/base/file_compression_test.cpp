#include "base/file_compression.h"

#include "support/temp_tree.h"

#include <gtest/gtest.h>

TEST(FileCompression, GzipRoundTripAndMissingFiles)
{
    KvTest::eTempTree tree;
    std::string content;
    for (int i = 0; i < 5000; ++i)
        content += "line " + std::to_string(i % 97) + "\n";
    std::string source = tree.Write("a.txt", content).string();
    std::string packed = (tree.Root() / "a.txt.gz").string();
    std::string unpacked = (tree.Root() / "b.txt").string();
    ASSERT_TRUE(Core::GzipFile(source, packed, 1000));
    ASSERT_TRUE(Core::GunzipFile(packed, unpacked, 333));
    EXPECT_EQ(tree.Read("b.txt"), content);
    EXPECT_FALSE(Core::GzipFile((tree.Root() / "missing").string(), packed, 1000));
    EXPECT_FALSE(Core::GunzipFile((tree.Root() / "missing").string(), unpacked, 1000));
}

TEST(FileCompression, DeflateRoundTripAndBrokenInput)
{
    std::string data(100000, 'k');
    for (size_t i = 0; i < data.size(); i += 7)
        data[i] = static_cast<char>(i);
    std::string packed, unpacked;
    ASSERT_TRUE(Core::DeflateBytes(data.data(), data.size(), 6, packed));
    EXPECT_LT(packed.size(), data.size());
    ASSERT_TRUE(Core::InflateBytes(packed.data(), packed.size(), data.size(), unpacked));
    EXPECT_EQ(unpacked, data);

    std::string truncated = "kept";
    EXPECT_FALSE(Core::InflateBytes(packed.data(), packed.size() / 2, data.size(), truncated));
    EXPECT_EQ(truncated, "kept");
    std::string garbage = "not zlib at all", out;
    EXPECT_FALSE(Core::InflateBytes(garbage.data(), garbage.size(), 1000, out));
    std::string empty;
    EXPECT_TRUE(Core::DeflateBytes("", 0, 6, empty));
    EXPECT_TRUE(empty.empty());
}

TEST(FileCompression, InflateStopsAtItsLimit)
{
    // 64 MB of zeros pack into about 64 KB: a peer's small message must not become the whole.
    std::string zeros(64u << 20, '\0');
    std::string packed;
    ASSERT_TRUE(Core::DeflateBytes(zeros.data(), zeros.size(), 9, packed));
    ASSERT_LT(packed.size(), 100000u);
    zeros = std::string();

    std::string out = "prefix";
    EXPECT_FALSE(Core::InflateBytes(packed.data(), packed.size(), 1u << 20, out));
    EXPECT_EQ(out, "prefix") << "nothing of a refused stream stays";

    // The limit is inclusive, and counts only what this call appends.
    std::string small = "exactly this long";
    std::string packedSmall;
    ASSERT_TRUE(Core::DeflateBytes(small.data(), small.size(), 6, packedSmall));
    for (size_t limit : {small.size() - 1, small.size(), small.size() + 1})
    {
        std::string result = "x";
        EXPECT_EQ(Core::InflateBytes(packedSmall.data(), packedSmall.size(), limit, result), limit >= small.size()) << limit;
        EXPECT_EQ(result, limit >= small.size() ? "x" + small : "x") << limit;
    }
}
