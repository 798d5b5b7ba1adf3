// The flag word of a volume: "able" blocks with "clear", flag names in any case and optional
// values, the overrides they leave and restore, unknown names, and the written difference.

#include <gtest/gtest.h>

#include <string>

#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "entity/volume_flags.h"
#include "io/stream.h"

namespace VolumeFlagsTest
{
    using Entity::eVolumeFlags;

    // The body of an "able" block read over the flags; the data error's message, or "".
    std::string ReadAble(eVolumeFlags& flags, const std::string& body)
    {
        eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
        try
        {
            reader.OpenText(body);
            flags.ReadAble(reader);
            reader.Close();
        }
        catch (const eSDLError& error)
        {
            return error.Message();
        }
        return "";
    }

    std::string WrittenAble(const eVolumeFlags& flags, uint32_t reference)
    {
        IO::eMemoryStream out;
        {
            eSDLWriter writer(out);
            flags.WriteAble(writer, reference);
            writer.Close();
        }
        return out.Content();
    }

    TEST(VolumeFlags, AbleBlocksSetClearAndKeepTheirOverrides)
    {
        struct Case
        {
            const char* body;
            uint32_t word;
            size_t overrides;
        };
        const Case cases[] = {
            {"clear {bullet}", Entity::VOLUME_BULLET, 1},
            {"{bullet 0} {bullet 1}", Entity::kDefaultVolumeFlags, 2},
            {"{Bullet 0}", Entity::kDefaultVolumeFlags & ~Entity::VOLUME_BULLET, 1},
            {"{HOLE 2} {blockcamera 0}", (Entity::kDefaultVolumeFlags | Entity::VOLUME_HOLE) & ~Entity::VOLUME_BLOCKCAMERA, 2},
            {"other {window}", Entity::kDefaultVolumeFlags | Entity::VOLUME_WINDOW, 1},
            {"", Entity::kDefaultVolumeFlags, 0},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.body);
            eVolumeFlags flags;
            ASSERT_EQ(ReadAble(flags, c.body), "");
            EXPECT_EQ(flags.word, c.word);
            EXPECT_EQ(flags.overrides.size(), c.overrides);
            // Restoring after a change brings back what the block set.
            flags.word ^= 0x1FFFF;
            flags.Restore();
            if (c.overrides)
            {
                const uint32_t last = Entity::VolumeFlagBit(flags.overrides.back().name);
                EXPECT_EQ(flags.word & last, c.word & last);
            }
        }

        eVolumeFlags twice;
        ASSERT_EQ(ReadAble(twice, "{bullet 0} {bullet 1}"), "");
        twice.word = 0;
        twice.Restore();
        EXPECT_EQ(twice.word, Entity::VOLUME_BULLET);
    }

    TEST(VolumeFlags, UnknownNamesAndMalformedBlocksAreRefused)
    {
        for (const auto& [body, message] : {std::pair{"{bolt}", "unknown flag"}, {"{bullet 1 2}", "Block terminator expected!"},
                                            {"{\"bullet\"}", "Identifier expected!"}})
        {
            eVolumeFlags flags;
            EXPECT_EQ(ReadAble(flags, body), message) << body;
        }
        std::string flood;
        for (int i = 0; i < 1100; ++i)
            flood += "{select}";
        eVolumeFlags flags;
        EXPECT_EQ(ReadAble(flags, flood), "Too many flag overrides");
    }

    TEST(VolumeFlags, WrittenAsTheDifferenceAndReadBack)
    {
        eVolumeFlags flags;
        EXPECT_EQ(WrittenAble(flags, Entity::kDefaultVolumeFlags), "{able}");
        flags.word = (flags.word | Entity::VOLUME_TOUCH) & ~Entity::VOLUME_VISIBLE;
        const std::string written = WrittenAble(flags, Entity::kDefaultVolumeFlags);
        EXPECT_EQ(written, "{able {visible 0}{touch 1}}");

        eVolumeFlags back;
        ASSERT_EQ(ReadAble(back, written.substr(6, written.size() - 7)), "");
        EXPECT_EQ(back.word, flags.word);
        for (uint32_t i = 0; i < Entity::kVolumeFlagCount; ++i)
            EXPECT_EQ(Entity::VolumeFlagBit(eTag(Entity::VolumeFlagName(i))), 1u << i);
        EXPECT_EQ(Entity::VolumeFlagName(Entity::kVolumeFlagCount), nullptr);
    }
}
