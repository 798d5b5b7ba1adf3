// Targets of orders and commands: points and entities (narrowed to a volume or not), their positions,
// text and binary forms, what a destroyed entity leaves behind, refused input and equality.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "entity/volume_generic.h"
#include "entity/entity_network.h"
#include "entity/game_entity.h"
#include "entity/volume_target.h"
#include "entity_test_support.h"
#include "io/stream.h"

namespace VolumeTargetTest
{
    using KvEntityTest::eHeld;

    // Leaves the registry before the entity goes.
    struct eRegistered
    {
        explicit eRegistered(eGameEntity* entity) : held(entity) {}
        ~eRegistered() { Entity::UnregisterEntity(held.get()); }
        eGameEntity* get() const { return held.get(); }
        eGameEntity* operator->() const { return held.get(); }
        eHeld<eGameEntity> held;
    };

    class VolumeTargets : public KvEntityTest::eEntityFixture
    {
    protected:
        // A registered game entity at (10, 20, 0) with a "turret" volume 5 units up.
        static eGameEntity* Tank(uint32_t id)
        {
            eGameEntity* tank = eReferenced::New<eGameEntity>();
            tank->flags &= ~eEntity::RAW;
            tank->SetId(id);
            tank->placement.o = {10, 20, 0};
            Entity::eVolume& turret = tank->volumes.Add(new Entity::eVolume(eTag("turret")));
            turret.SetBox({2, 2, 2});
            turret.Definition()->local.o = {0, 0, 5};
            turret.owner = tank;
            Entity::RegisterEntity(tank, false);
            return tank;
        }

        static std::string Text(const eVolumeTarget& target)
        {
            IO::eMemoryStream out;
            {
                eSDLWriter writer(out);
                target.Write(writer);
                writer.Close();
            }
            return out.Content();
        }

        static eVolumeTarget FromText(const std::string& text, eSDLReader::eErrorMode mode = eSDLReader::ERROR_FATAL)
        {
            eSDLReader reader;
            reader.SetErrorMode(mode);
            reader.OpenText(text);
            eVolumeTarget target;
            target.Read(reader);
            return target;
        }

        static eVolumeTarget Binary(const eVolumeTarget& target, bool* ok = nullptr)
        {
            IO::eMemoryStream bytes;
            target.WriteBinary(bytes);
            bytes.Seek(0);
            eVolumeTarget back;
            const bool read = back.ReadBinary(bytes);
            if (ok)
                *ok = read;
            return back;
        }
    };
}

using namespace VolumeTargetTest;

TEST_F(VolumeTargets, PositionsFollowTheNamedVolumeThenTheEntityThenTheStoredPoint)
{
    eRegistered tank(Tank(0x2a));
    eVolumeTarget point;
    point.SetPoint({1, 2, 3}, 7.0f);
    EXPECT_EQ(point.Position(), GenericVec3(1, 2, 3));
    EXPECT_EQ(point.second, GenericVec3(1, 2, 3));
    EXPECT_EQ(point.Volume(), nullptr);

    eVolumeTarget turret, missing, whole;
    turret.SetEntity(tank.get(), eTag("turret"));
    missing.SetEntity(tank.get(), eTag("hatch"));
    whole.SetEntity(tank.get(), eTag());
    EXPECT_EQ(turret.Position(), GenericVec3(10, 20, 5));
    EXPECT_EQ(missing.Position(), GenericVec3(10, 20, 0));
    EXPECT_EQ(whole.Position(), GenericVec3(10, 20, 0));
    EXPECT_NE(turret.Volume(), nullptr);
    EXPECT_EQ(turret.Actor(), nullptr);

    tank->placement.o = {30, 20, 0};
    EXPECT_EQ(turret.Position(), GenericVec3(30, 20, 5)) << "the volume follows its entity";
}

TEST_F(VolumeTargets, TextAndBinaryFormsRoundTrip)
{
    eRegistered tank(Tank(0x2a));
    eVolumeTarget none, point, entity;
    point.SetPoint({1.5f, -2, 3}, 4);
    point.second = {5, 6, 7};
    entity.SetEntity(tank.get(), eTag("turret"));
    EXPECT_EQ(Text(entity), "2 0x2a \"turret\" 10 20 0 0 10 20 0");
    for (const eVolumeTarget* target : {&none, &point, &entity})
    {
        const std::string text = Text(*target);
        EXPECT_TRUE(FromText(text) == *target) << text;
        bool ok = false;
        EXPECT_TRUE(Binary(*target, &ok) == *target) << text;
        EXPECT_TRUE(ok);
    }
    EXPECT_EQ(FromText(Text(entity)).Target(), tank.get());
    EXPECT_EQ(Binary(entity).Target(), tank.get());
}

TEST_F(VolumeTargets, ADestroyedEntityLeavesTheStoredPositionAndNoId)
{
    eVolumeTarget target;
    {
        eHeld<eGameEntity> tank(Tank(0x30));
        target.SetEntity(tank.get(), eTag("turret"));
        Entity::UnregisterEntity(tank.get());
    }
    EXPECT_EQ(target.Target(), nullptr);
    EXPECT_EQ(target.Position(), GenericVec3(10, 20, 0));
    EXPECT_EQ(Text(target), "2 0xffffffff \"turret\" 10 20 0 0 10 20 0");
    const eVolumeTarget back = FromText(Text(target));
    EXPECT_EQ(back.kind, eVolumeTarget::ENTITY);
    EXPECT_EQ(back.Target(), nullptr);
    EXPECT_EQ(back.Position(), GenericVec3(10, 20, 0));
    IO::eMemoryStream bytes;
    target.WriteBinary(bytes);
    EXPECT_EQ(bytes.Content().substr(1, 4), std::string("\xff\xff\xff\xff", 4));
}

TEST_F(VolumeTargets, BadInputIsRefused)
{
    for (const char* text : {"3 0 0 0 0 0 0 0", "-1 0 0 0 0 0 0 0", "1 nan 0 0 0 0 0 0", "1 0 0 0 inf 0 0 0", "2 0x2a"})
        EXPECT_THROW(FromText(text, eSDLReader::ERROR_EXCEPTION), eSDLError) << text;

    struct eCase
    {
        const char* what;
        std::string bytes;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::string withNan(1, '\x01');
    withNan.append(reinterpret_cast<const char*>(&nan), 4);
    withNan.append(24, '\0');
    const eCase cases[] = {
        {"kind past 2", std::string(1, '\x03') + std::string(28, '\0')},
        {"not a number", withNan},
        {"short", std::string(1, '\x01') + std::string(10, '\0')},
        {"empty", std::string()},
    };
    for (const eCase& c : cases)
    {
        // As a peer's command arrives: a window on the received bytes.
        IO::eBufferStream bytes(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
        eVolumeTarget target;
        target.SetPoint({1, 1, 1});
        EXPECT_FALSE(target.ReadBinary(bytes)) << c.what;
        EXPECT_EQ(target.kind, eVolumeTarget::NONE) << c.what;
    }
}

TEST_F(VolumeTargets, EqualityComparesWhatEachKindMeans)
{
    eRegistered tank(Tank(0x2a));
    eRegistered other(Tank(0x2b));
    auto point = [](float scalar) {
        eVolumeTarget t;
        t.SetPoint({1, 2, 3}, scalar);
        return t;
    };
    auto on = [](eGameEntity* e, const char* volume, float scalar) {
        eVolumeTarget t;
        t.SetEntity(e, eTag(volume));
        t.scalar = scalar;
        return t;
    };
    struct eCase
    {
        const char* what;
        eVolumeTarget a, b;
        bool equal;
    };
    const eCase cases[] = {
        {"empty targets", eVolumeTarget(), eVolumeTarget(), true},
        {"points with other scalars", point(1), point(2), false},
        {"same points", point(1), point(1), true},
        {"point against nothing", point(0), eVolumeTarget(), false},
        {"same entity and volume, other scalars", on(tank.get(), "turret", 1), on(tank.get(), "turret", 2), true},
        {"other volume", on(tank.get(), "turret", 0), on(tank.get(), "hull", 0), false},
        {"other entity", on(tank.get(), "turret", 0), on(other.get(), "turret", 0), false},
    };
    for (const eCase& c : cases)
        EXPECT_EQ(c.a == c.b, c.equal) << c.what;
    eVolumeTarget notANumber = point(std::numeric_limits<float>::quiet_NaN());
    EXPECT_FALSE(notANumber == notANumber);
}
