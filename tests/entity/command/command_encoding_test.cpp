// The payload value forms: byte-exact writing, reading back, and what a reader refuses.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/quant_control.h"
#include "entity/command/command_encoding.h"
#include "entity/command/entity_command.h"
#include "entity/entity.h"
#include "entity/entity_network.h"
#include "entity/entity_test_support.h"
#include "io/resource_name.h"
#include "io/stream.h"
#include "support/payload_bytes.h"
#include "text/tag.h"

namespace KvCommandEncodingTest
{
    using KvEntityTest::eHeld;

    using eIn = KvTest::ePayloadIn;
    inline std::vector<uint8_t> Bytes(const IO::eMemoryStream& stream) { return KvTest::StreamBytes(stream); }

    class CommandEncoding : public KvEntityTest::eEntityFixture
    {
    };
}

using namespace KvCommandEncodingTest;


TEST_F(CommandEncoding, TextsCarryAOneByteLengthBelow255AndFourBytesFrom255On)
{
    struct Case
    {
        size_t length;
        std::vector<uint8_t> head;
    };
    const Case cases[] = {{0, {0}}, {254, {254}}, {255, {255, 255, 0, 0}}, {70000, {255, 0x70, 0x11, 0x01}}};
    for (const Case& c : cases)
    {
        const std::string text(c.length, 'k');
        IO::eMemoryStream out;
        Entity::WriteText(out, text);
        const std::vector<uint8_t> bytes = Bytes(out);
        ASSERT_EQ(bytes.size(), c.head.size() + c.length) << c.length;
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + c.head.size()), c.head) << c.length;
        eIn in(bytes);
        std::string back;
        EXPECT_EQ(Entity::ReadText(in.stream, back, 100000), true) << c.length;
        EXPECT_EQ(back, text);
        eIn capped(bytes);
        EXPECT_EQ(Entity::ReadText(capped.stream, back, 254), c.length <= 254) << "the reader's cap, " << c.length;
    }
    eIn shortText({5, 'a', 'b'});
    std::string back;
    EXPECT_FALSE(Entity::ReadText(shortText.stream, back));
    eIn hugeLength({255, 0xFF, 0xFF, 0xFF, 'a'});
    EXPECT_FALSE(Entity::ReadText(hugeLength.stream, back, 0xFFFFFF));
}

TEST_F(CommandEncoding, RelativeTimesAreSecondsFromNowAndClampWhatAPeerSends)
{
    const int32_t now = Core::CurrentQuant();
    IO::eMemoryStream out;
    Entity::WriteRelativeTime(out, 0);
    Entity::WriteRelativeTime(out, now + 2500);
    EXPECT_EQ(Bytes(out), (std::vector<uint8_t>{0x00, 0x00, 0x80, 0xBF, 0x00, 0x00, 0x20, 0x40}));

    struct Case
    {
        float seconds;
        int32_t moment;
    };
    const Case cases[] = {
        {-1.0f, 0},
        {2.5f, now + 2500},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {-std::numeric_limits<float>::infinity(), 0},
        {std::numeric_limits<float>::infinity(), now + Entity::kMaxRelativeQuants},
        {3.0e38f, now + Entity::kMaxRelativeQuants},
    };
    for (const Case& c : cases)
    {
        IO::eMemoryStream one;
        one.WriteValue(c.seconds);
        eIn in(Bytes(one));
        int32_t moment = -7;
        ASSERT_TRUE(Entity::ReadRelativeTime(in.stream, moment)) << c.seconds;
        EXPECT_EQ(moment, c.moment) << c.seconds;
    }
}

TEST_F(CommandEncoding, ResourceNamesStayBelowTheEntityFolder)
{
    struct Case
    {
        const char* name;
        bool taken;
    };
    const Case cases[] = {
        {"/entity/humans/rifleman", true},  {"/ENTITY/Humans/Rifleman", true}, {"/entity/../set/squads.set", false},
        {"/entity/a/../../b", false},        {"/entity//a", false},              {"/entity/@mod", false},
        {"/entity/a!b", false},              {"/set/squads.set", false},          {"entity/a", false},
        {"/entity/", false},                 {"/entity/a\nb", false},            {"\\entity\\x", true},
    };
    for (const Case& c : cases)
    {
        IO::eMemoryStream out;
        Entity::WriteText(out, c.name);
        eIn in(Bytes(out));
        eResourceName name;
        EXPECT_EQ(Entity::ReadResourceName(in.stream, name), c.taken) << c.name;
    }
}

TEST_F(CommandEncoding, SmallFormsWriteTheirBytesAndReadBack)
{
    IO::eMemoryStream out;
    Entity::WriteTagSet(out, eTags());
    Entity::WriteTagSet(out, eTags("smoke heavy", ' '));
    Entity::WriteBool(out, true);
    Entity::WriteVec2(out, {1.0f, -2.0f});
    const std::vector<uint8_t> bytes = Bytes(out);
    EXPECT_EQ(bytes[0], 0) << "an empty set is one zero byte";
    eIn in(bytes);
    eTags empty("x", ' '), two;
    ASSERT_TRUE(Entity::ReadTagSet(in.stream, empty));
    EXPECT_TRUE(empty.empty());
    ASSERT_TRUE(Entity::ReadTagSet(in.stream, two));
    EXPECT_TRUE(two.Contains(eTag("heavy")) && two.Contains(eTag("smoke")) && two.size() == 2);
    bool flag = false;
    GenericVec2 v;
    ASSERT_TRUE(Entity::ReadBool(in.stream, flag) && Entity::ReadVec2(in.stream, v));
    EXPECT_TRUE(flag);
    EXPECT_EQ(v.y, -2.0f);
    EXPECT_EQ(in.stream.Remaining(), 0);

    eIn anyNonZero({7});
    ASSERT_TRUE(Entity::ReadBool(anyNonZero.stream, flag));
    EXPECT_TRUE(flag);

    // A count is checked against what remains before anything is made of it.
    eIn counted({3, 0, 1, 2, 3, 4, 5, 6});
    uint16_t count = 0;
    EXPECT_FALSE(Entity::ReadCount16(counted.stream, count, 4, 100)) << "three items of four bytes in six";
    eIn capped({3, 0, 1, 2, 3});
    EXPECT_FALSE(Entity::ReadCount16(capped.stream, count, 1, 2)) << "beyond the cap";
    eIn fits({3, 0, 1, 2, 3});
    EXPECT_TRUE(Entity::ReadCount16(fits.stream, count, 1, 3));
    eIn billions({0xFF, 0xFF, 0xFF, 0xFF});
    uint32_t many = 0;
    EXPECT_FALSE(Entity::ReadCount32(billions.stream, many, 1, 0xFFFFFFFF));
}

TEST_F(CommandEncoding, EntityReferencesNameGameEntitiesByTheirRegisteredId)
{
    eHeld<eEntity> plain(eReferenced::New<eEntity>());
    IO::eMemoryStream out;
    Entity::WriteEntityReference(out, plain.get());
    Entity::WriteEntityReference(out, nullptr);
    Entity::WriteEntityReference(out, nullptr);
    const std::vector<uint8_t> bytes = Bytes(out);
    EXPECT_EQ(bytes, (std::vector<uint8_t>(12, 0xFF))) << "a plain entity and none are both -1";

    std::vector<uint8_t> missing = {0x39, 0x30, 0, 0};
    eIn in(missing);
    eEntity* found = plain.get();
    ASSERT_TRUE(Entity::ReadEntityReference(in.stream, found));
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(KvEntityTest::CountLines("Entity::Load(): Can't find entity with ID=12345"), 1);
    eIn none(std::vector<uint8_t>(4, 0xFF));
    ASSERT_TRUE(Entity::ReadEntityReference(none.stream, found));
    EXPECT_EQ(KvEntityTest::CountLines("Can't find entity"), 1) << "-1 is no entity, without a line";
    eIn shortRef({1, 2});
    EXPECT_FALSE(Entity::ReadEntityReference(shortRef.stream, found));
}
