#include "entity/interaction/tagged_flags.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interaction_test_support.h"

namespace KvInteractionTest
{
    class TaggedFlags : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            savedFlags = eInteractionFlags::Registry();
            savedAbles = eActorAbles::Registry();
            eInteractionFlags::Registry().clear();
            eActorAbles::Registry().clear();
        }
        void TearDown() override
        {
            eInteractionFlags::Registry() = savedFlags;
            eActorAbles::Registry() = savedAbles;
        }

        static bool Has(const eInteractionFlags& flags, const char* name)
        {
            return flags.Test(eInteractionFlags::BitIndex(eTag(name)));
        }

        static std::string Names(int first, int count)
        {
            std::string text;
            for (int i = first; i < first + count; ++i)
                text += " \"n" + std::to_string(i) + "\"";
            return text;
        }

        std::vector<eTag> savedFlags;
        std::vector<eTag> savedAbles;
    };

    TEST_F(TaggedFlags, ReadingSetsClearsAndRegisters)
    {
        eInteractionFlags flags;
        ReadText(flags, R"("burning" "open")");
        ReadText(flags, R"("-open" "-never" "wet")");
        EXPECT_TRUE(Has(flags, "burning") && Has(flags, "wet"));
        EXPECT_FALSE(Has(flags, "open") || Has(flags, "never"));
        // A name mentioned first to be cleared still gets its bit, in order of mention.
        EXPECT_EQ(eInteractionFlags::BitIndex(eTag("never")), 2);
        EXPECT_EQ(eInteractionFlags::BitIndex(eTag("NEVER")), 2);

        ReadText(flags, R"(CLEAR "open")");
        EXPECT_TRUE(Has(flags, "open"));
        EXPECT_FALSE(Has(flags, "burning") || Has(flags, "wet"));
        EXPECT_EQ(ReadError(flags, R"(empty "open")"), "unexpected token");
    }

    TEST_F(TaggedFlags, WritingAgainstABaseWritesTheDifferences)
    {
        eInteractionFlags base, flags;
        ReadText(base, R"("a" "b")");
        ReadText(flags, R"("b" "c")");
        IO::eMemoryStream out;
        {
            eSDLWriter writer(out);
            flags.Write(writer, &base);
            writer.Close();
        }
        eInteractionFlags back = base;
        ReadText(back, out.Content());
        EXPECT_EQ(back, flags);

        IO::eMemoryStream same;
        {
            eSDLWriter writer(same);
            flags.Write(writer, &flags);
            writer.Close();
        }
        EXPECT_EQ(same.Content(), "");
    }

    TEST_F(TaggedFlags, RegistriesOverflowAtTheirSize)
    {
        struct eCase
        {
            bool interaction;
            int size;
        };
        for (const eCase c : {eCase{true, 128}, eCase{false, 32}})
        {
            std::string error;
            if (c.interaction)
            {
                eInteractionFlags flags;
                EXPECT_EQ(ReadError(flags, Names(0, c.size)), "");
                EXPECT_TRUE(flags.Test(c.size - 1));
                error = ReadError(flags, Names(0, c.size + 1));
            }
            else
            {
                eActorAbles ables;
                EXPECT_EQ(ReadError(ables, Names(0, c.size)), "");
                EXPECT_EQ(ables.Word(), 0xFFFFFFFFu);
                error = ReadError(ables, Names(0, c.size + 1));
            }
            EXPECT_EQ(error, "Number of tagged flags overflow (" + std::to_string(c.size) + " is maximum)");
        }
    }

    TEST_F(TaggedFlags, ReloadingDefinitionsKeepsEveryFlagItsBit)
    {
        KvDataTest::eDataTree data;
        auto load = [&](const char* blocks) {
            data.Resource("set/interaction_entity/entity.set", std::string("{entities\n") + blocks + "\n}\n");
            Interaction::Unload();
            return Interaction::LoadEntityInfos();
        };
        eInteractionFlags held;
        ReadText(held, R"("first" "second")");
        ASSERT_TRUE(load(R"({"generic" {on "e"}})"));
        // A set held by an entity is never remapped, so its names must keep their bits.
        EXPECT_EQ(eInteractionFlags::BitIndex(eTag("first")), 0);
        EXPECT_EQ(eInteractionFlags::BitIndex(eTag("second")), 1);
        EXPECT_TRUE(Has(held, "second"));
        Interaction::Unload();
    }
}
