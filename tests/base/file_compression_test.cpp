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
    ASSERT_TRUE(Core::InflateBytes(packed.data(), packed.size(), unpacked));
    EXPECT_EQ(unpacked, data);

    std::string truncated;
    EXPECT_FALSE(Core::InflateBytes(packed.data(), packed.size() / 2, truncated));
    std::string garbage = "not zlib at all", out;
    EXPECT_FALSE(Core::InflateBytes(garbage.data(), garbage.size(), out));
    std::string empty;
    EXPECT_TRUE(Core::DeflateBytes("", 0, 6, empty));
    EXPECT_TRUE(empty.empty());
}
