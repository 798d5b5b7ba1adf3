#include "../item/item_test_support.h"

#include <cmath>
#include <string>
#include <vector>

#include "actor/weapon/bullet.h"
#include "actor/weapon/bullet_stuff.h"
#include "base/unit_constants.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "entity/entity_material.h"
#include "entity/entity_network.h"
#include "io/stream.h"
#include "scene/clippers.h"
#include "scene/scene_trace.h"
#include "support/flat_ground.h"
#include "text/randomizer.h"

namespace KvItemTest
{
    using eParams = eStuffWeaponBullet::eStuffWeaponBulletParams;

    const eGameEntityMaterial* groundMaterial = nullptr;

    // One counted reference, dropped at the end of the scope.
    template <class T>
    struct eHeld
    {
        explicit eHeld(T* object) : object(object) {}
        ~eHeld() { object->Release(); }
        eHeld(const eHeld&) = delete;
        eHeld& operator=(const eHeld&) = delete;
        T* operator->() const { return object; }
        T* get() const { return object; }
        T* object;
    };

    // Flat ground at height 0 in a world box of 100,000 units; bullets of the scene emptied.
    class Bullets : public eDefinitionFixture
    {
    protected:
        void SetUp() override
        {
            ResetBullets();
            saved = Scene::Clippers().common.world;
            KvTest::InstallFlatGround(50000.0f);
            GroundMaterial = [](const GenericVec3&) { return groundMaterial; };
            Entity::NetworkRole() = {};
            previous = &XRnd::SetCurrentRandomizer(rnd);
        }
        void TearDown() override
        {
            XRnd::SetCurrentRandomizer(*previous);
            ClearBullets();
            GroundMaterial = nullptr;
            groundMaterial = nullptr;
            Scene::Clippers().common.world.min = saved.min;
            Scene::Clippers().common.world.max = saved.max;
            Scene::ResetTraceWorld();
            Entity::NetworkRole() = {};
            eDefinitionFixture::TearDown();
        }

        static eBullet* Fired(const GenericVec3& from, const GenericVec3& velocity)
        {
            eBullet* bullet = eBullet::Create(nullptr, nullptr);
            bullet->Init(from, velocity, 1.0f);
            return bullet;
        }

        XRnd::eRandomizer rnd{12345};
        XRnd::eRandomizer* previous = nullptr;
        Box2 saved;
    };

    TEST_F(Bullets, HeapHandsOutBulletsAndSearchesTheLiveList)
    {
        std::vector<eBullet*> made;
        for (int i = 0; i < 600; ++i)
            made.push_back(eBullet::Create(nullptr, nullptr));
        ASSERT_EQ(BulletCount(), 600u);
        EXPECT_EQ(made[599]->serial, 600);
        EXPECT_EQ(FindBulletBySerial(300), made[299]);
        made[10]->SetNetworkId(77);
        EXPECT_EQ(FindBulletByNetworkId(77), made[10]);
        EXPECT_EQ(FindBulletByNetworkId(0), nullptr);
        EXPECT_EQ(made[10]->flags & (eBullet::REPLICATED | eBullet::REPLICA), 0) << "single player replicates nothing";
        ClearBullets();
        EXPECT_EQ(BulletCount(), 0u);
        eBullet* next = eBullet::Create(nullptr, nullptr);
        EXPECT_EQ(next->serial, 601) << "clearing the bullets keeps the serial series";
        EXPECT_EQ(FindBulletBySerial(601), next);
        EXPECT_EQ(FindBulletBySerial(300), nullptr) << "nothing of the cleared heap is found";
        ResetBullets();
        EXPECT_EQ(eBullet::Create(nullptr, nullptr)->serial, 1);
    }

    TEST_F(Bullets, InitDrawsInTheirOrderOnlyWhatTheAmmunitionAsks)
    {
        eHeld<eStuffWeaponBullet> reactive(eReferenced::New<eStuffWeaponBullet>());
        reactive->flags |= eStuffWeapon::kReactive;
        eHeld<eStuffBullet> tagged(eReferenced::New<eStuffBullet>());
        tagged->IdentityTags().Add(eTag("bullet"));
        eHeld<eParams> params(eReferenced::New<eParams>());
        params->aimRange = 100.0f;
        const eStuffBullet::eTrace trail{"", 40.0f};
        struct Case
        {
            const char* name;
            eStuffWeaponBullet* weapon;
            eStuff* ammunition;
            const eStuffBullet::eTrace* trail;
            uint32_t draws;
        };
        const Case kCases[] = {
            {"plain", nullptr, nullptr, nullptr, 0},
            {"bullet ammunition", nullptr, tagged.get(), nullptr, 1},
            {"with a trail", nullptr, tagged.get(), &trail, 2},
            {"reactive", reactive.get(), tagged.get(), &trail, 4},
        };
        for (const Case& c : kCases)
        {
            eBullet* bullet = eBullet::Create(nullptr, c.ammunition);
            bullet->weaponStuff = c.weapon;
            bullet->SetParams(params.get());
            bullet->trail = c.trail;
            const uint32_t before = rnd.Count();
            bullet->Init({0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, 2.0f);
            EXPECT_EQ(rnd.Count() - before, c.draws) << c.name;
            if (c.ammunition)
            {
                EXPECT_GE(bullet->maxDistance, 220.0f) << c.name;
                EXPECT_LE(bullet->maxDistance, 320.0f) << c.name;
                bullet->SetMissDistance(30.0f);
                EXPECT_EQ(bullet->maxDistance, 250.0f * 20.0f + 30.0f) << c.name;
            }
            else
            {
                EXPECT_EQ(bullet->maxDistance, 1e38f);
            }
            if (c.weapon)
            {
                EXPECT_GE(bullet->straightDistance, 105.0f);
                EXPECT_LE(bullet->straightDistance, 140.0f);
                EXPECT_EQ(bullet->gravity, Units::kGravityUnitsPerQuant2) << "no gravity factor for a reactive weapon";
            }
            else
            {
                EXPECT_EQ(bullet->gravity, 2.0f * Units::kGravityUnitsPerQuant2);
            }
        }
    }

    TEST_F(Bullets, FlightFollowsTheArcLandsAndDiesAfterItsTrail)
    {
        const eStuffBullet::eTrace trail{"", 50.0f};
        eBullet* bullet = eBullet::Create(nullptr, nullptr);
        bullet->trail = &trail;
        bullet->Init({0.0f, 0.0f, 10.0f}, {1.0f, 0.0f, 0.0f}, 1.0f);
        QuantBullets(100);
        EXPECT_EQ(bullet->flightTime, 100);
        EXPECT_NEAR(bullet->position.x, 100.0f, 1e-3f);
        EXPECT_NEAR(bullet->position.z, 10.0f - 0.5f * bullet->gravity * 100.0f * 100.0f, 1e-3f);
        EXPECT_NEAR(bullet->distance, Length(bullet->position - GenericVec3(0.0f, 0.0f, 10.0f)), 1e-2f);
        // Without a ground material the ground takes the bullet: it ends where it struck, lifted off
        // the ground (flat without a heightmap) by 0.3 along the normal.
        for (int i = 0; i < 5 && !(bullet->flags & eBullet::FINISHED); ++i)
            QuantBullets(100);
        ASSERT_TRUE(bullet->flags & eBullet::FINISHED);
        // It stops where the step's chord meets the ground, between 300 and 400 quants.
        const float before = 10.0f - 0.5f * bullet->gravity * 300.0f * 300.0f;
        const float after = 10.0f - 0.5f * bullet->gravity * 400.0f * 400.0f;
        EXPECT_NEAR(bullet->position.x, 300.0f + 100.0f * before / (before - after), 1e-2f);
        EXPECT_NEAR(bullet->position.z, 0.3f, 1e-3f);
        ASSERT_EQ(BulletCount(), 1u) << "the trail still shrinks";
        QuantBullets(100);
        EXPECT_EQ(BulletCount(), 0u);
    }

    TEST_F(Bullets, RicochetChildrenWaitAStepAndChainsStopAtTheLimit)
    {
        eGameEntityMaterial ground;
        ground.ricochetChance = {{0.0f, 1.0f}};
        groundMaterial = &ground;
        eBullet* bullet = Fired({0.0f, 0.0f, 10.0f}, {1.0f, 0.0f, -0.05f});
        const float parentGravity = bullet->gravity;
        const float parentSpeed = Length(bullet->anchorVelocity);
        int32_t steps = 0;
        while (BulletCount() == 1 && BulletAt(0) == bullet && steps < 100)
        {
            QuantBullets(50);
            ++steps;
        }
        // The parent, without a trail, is released in the step it ended.
        ASSERT_EQ(BulletCount(), 1u);
        eBullet* child = BulletAt(0);
        EXPECT_EQ(child->generation, 1);
        EXPECT_EQ(child->flightTime, 0) << "made in this step, first moved in the next";
        EXPECT_TRUE(child->flags & eBullet::SECOND_PHASE);
        EXPECT_FLOAT_EQ(child->gravity, ground.gravityScale * parentGravity);
        EXPECT_GT(child->anchorVelocity.z, 0.0f) << "it leaves the ground upward";
        EXPECT_GT(child->anchorVelocity.x, 0.0f) << "and goes on forward";
        // Retention (0.9 - 0.2 c) x VelocityDumping: a grazing hit on the default material keeps more
        // than it had.
        EXPECT_NEAR(Length(child->anchorVelocity), parentSpeed * 0.9f * 1.2f, 0.03f);
        int32_t deepest = 0;
        for (int i = 0; i < 2000 && BulletCount() > 0; ++i)
        {
            for (size_t b = 0; b < BulletCount(); ++b)
                deepest = std::max(deepest, BulletAt(b)->generation);
            QuantBullets(50);
        }
        EXPECT_EQ(deepest, 2) << "generations 0 and 1 ricochet, 2 does not";
    }

    TEST_F(Bullets, CommandsAreReadWholeOrRefused)
    {
        eBullet* bullet = Fired({0.0f, 0.0f, 10.0f}, {1.0f, 0.0f, 0.0f});
        bullet->networkId = 5;
        auto payload = [](uint8_t type, int32_t id) {
            std::vector<uint8_t> bytes;
            Entity::PutU8(bytes, type);
            Entity::PutU32(bytes, uint32_t(id));
            return bytes;
        };
        struct Case
        {
            const char* name;
            std::vector<uint8_t> bytes;
            bool accepted;
        };
        std::vector<uint8_t> nanExplosion = payload(eBulletCommand::EXPLODE, 5);
        Entity::PutFloat(nanExplosion, 0.0f);
        Entity::PutFloat(nanExplosion, std::nanf(""));
        Entity::PutFloat(nanExplosion, 0.0f);
        std::vector<uint8_t> trailing = payload(eBulletCommand::VANISH, 5);
        trailing.push_back(0);
        std::vector<uint8_t> badMiss = payload(eBulletCommand::MISS, 5);
        badMiss.push_back(4);
        std::vector<uint8_t> orphan = payload(eBulletCommand::RICOCHET, 99);
        for (int i = 0; i < 2; ++i)
            Entity::PutU32(orphan, 1);
        for (int i = 0; i < 10; ++i)
            Entity::PutFloat(orphan, 1.0f);
        Entity::PutU32(orphan, 0xFFFFFFFFu);
        std::vector<uint8_t> range = payload(eBulletCommand::FORCED_RANGE, 5);
        Entity::PutFloat(range, 40.0f);
        const Case kCases[] = {
            {"empty", {}, false},
            {"short id", {eBulletCommand::VANISH, 5, 0}, false},
            {"unknown type", payload(9, 5), false},
            {"non-finite point", nanExplosion, false},
            {"trailing byte", trailing, false},
            {"unknown miss flag", badMiss, false},
            {"ricochet without parent", orphan, false},
            {"unknown bullet", payload(eBulletCommand::VANISH, 6), true},
            {"forced range", range, true},
        };
        for (const Case& c : kCases)
        {
            EXPECT_EQ(eBulletCommand::Execute(c.bytes), c.accepted) << c.name;
        }
        EXPECT_TRUE(bullet->flags & eBullet::FORCED_RANGE);
        EXPECT_EQ(bullet->maxDistance, 40.0f);
        EXPECT_FALSE(bullet->flags & eBullet::FINISHED);
        EXPECT_TRUE(eBulletCommand::Execute(payload(eBulletCommand::VANISH, 5)));
        EXPECT_TRUE(bullet->flags & eBullet::FINISHED);
    }

    TEST_F(Bullets, TheBulletsBlockRoundTripsAndRefusesBadBlocks)
    {
        Put("set/stuff/rifle.weapon", R"({weapon_bullet {Filling "cartridge"} {Range 5 10} {ProjectileDamage 80}})");
        Put("set/stuff/cartridge.ammo", R"({bullet {DetonationThickness 30}})");
        LoadAll();
        eStuffs::InstallSceneLookup();
        ASSERT_EQ(Errors(), "");
        eStuff* cartridge = Find("cartridge");
        ASSERT_NE(cartridge, nullptr);
        eBullet* bullet = eBullet::Create(nullptr, cartridge);
        bullet->weaponStuff = GetStuffWeaponBullet(Find("rifle"));
        bullet->Init({1.0f, 2.0f, 3.0f}, {4.0f, 0.0f, 0.5f}, 1.0f);
        bullet->distance = 12.5f;
        auto written = [] {
            IO::eMemoryStream out;
            {
                eSDLWriter writer(out);
                WriteBullets(writer);
                writer.Close();
            }
            return out.Content();
        };
        const std::string text = written();
        ClearBullets();
        {
            eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
            reader.OpenText(text);
            ReadBullets(reader);
            reader.Close();
        }
        ASSERT_EQ(BulletCount(), 1u);
        EXPECT_EQ(BulletAt(0)->flags, eBullet::REINIT);
        EXPECT_EQ(BulletAt(0)->bulletStuff, cartridge);
        EXPECT_EQ(written(), text);

        const char* const kMalformed[] = {
            R"({"no such thing" {Position 0 0 0}})",
            R"({"cartridge" {Position 0 nan 0}})",
            R"({"cartridge" {Speed 1 2}})",
            R"({"cartridge" {Flavour 1}})",
        };
        for (const char* block : kMalformed)
        {
            ClearBullets();
            eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
            reader.OpenText(block);
            EXPECT_THROW(ReadBullets(reader), eSDLError) << block;
        }
    }
}
