#include <gtest/gtest.h>

#include "io/fatal_trap.h"
#include "io/memory_mapped_file.h"
#include "support/temp_tree.h"

#include <cstring>
#include <filesystem>
#include <string>

namespace MemoryMappedFileTests
{
    TEST(MemoryMappedFile, ReadsWritesAndRefusesWhatItCannotMap)
    {
        KvTest::eTempTree tree;
        const std::string written = (tree.Root() / "out.bin").string();
        {
            IO::eMemoryMappedFile file(eResourceName(written), 5, IO::eMemoryMappedFile::MAP_WRITE);
            ASSERT_NE(file.Data(), nullptr);
            std::memcpy(file.Data(), "hello", 5);
            file.Close();
            file.Close();
            EXPECT_EQ(file.Data(), nullptr);
        }
        EXPECT_EQ(tree.Read("out.bin"), "hello");
        {
            IO::eMemoryMappedFile file(eResourceName(written), 0, IO::eMemoryMappedFile::MAP_READ);
            ASSERT_NE(file.Data(), nullptr);
            EXPECT_EQ(std::string(static_cast<const char*>(file.Data()), size_t(file.Size())), "hello");
        }
        {
            IO::eMemoryMappedFile part(eResourceName(written), 2, IO::eMemoryMappedFile::MAP_READ);
            EXPECT_EQ(part.Size(), 2u);
        }
        IO::eMemoryMappedFile missing(eResourceName((tree.Root() / "none.bin").string()), 0, IO::eMemoryMappedFile::MAP_READ);
        EXPECT_EQ(missing.Data(), nullptr);
        EXPECT_FALSE(missing.IsOpen());
        const std::string empty = (tree.Root() / "empty.bin").string();
        IO::eMemoryMappedFile zero(eResourceName(empty), 0, IO::eMemoryMappedFile::MAP_WRITE);
        EXPECT_EQ(zero.Data(), nullptr);
        EXPECT_TRUE(std::filesystem::exists(empty));
        EXPECT_EQ(std::filesystem::file_size(empty), 0u);
        EXPECT_EQ(KvTest::FatalMessage([&] { IO::eMemoryMappedFile bad(eResourceName(written), 0, 2); }), "Invalid open mode");
    }
}
