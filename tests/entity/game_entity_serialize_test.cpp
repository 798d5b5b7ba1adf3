#include <gtest/gtest.h>

#include "base/syncer.h"
#include "data/sdl_writer.h"
#include "entity/boarder.h"
#include "entity/body_simulator.h"
#include "entity/colliders.h"
#include "entity/entity_material.h"
#include "entity/entity_raw.h"
#include "entity/game_entity.h"
#include "entity/placer.h"
#include "entity_test_support.h"
#include "io/stream.h"
#include "scene/scene_files.h"
#include "support/fatal_trap.h"

namespace
{
    using KvEntityTest::CountLines;
    using KvEntityTest::eHeld;

    class GameEntitySerialize : public KvEntityTest::eEntityFixture
    {
    protected:
        void SetUp() override
        {
            eEntityFixture::SetUp();
            data.Resource("set/colliders.set", "{colliders {\"default\" {ColliderId \"thing\"}} {\"heavy\" {ColliderId \"heavy\"}}}");
            eColliders::Load();
            data.Resource("set/material.set", "{materials {wood} {brick}}");
            Entity::LoadMaterials();
        }
        void TearDown() override
        {
            ::ClearMaterials();
            eColliders::Clear();
            eEntityFixture::TearDown();
        }

        static eGameEntity* Read(const std::string& body)
        {
            eEntity* entity = FromText("{game_entity " + body + "}");
            return entity && entity->isGameEntity ? static_cast<eGameEntity*>(entity) : nullptr;
        }
    };

    TEST_F(GameEntitySerialize, DefinitionBlocksReachTheirFields)
    {
        eHeld<eGameEntity> crate(Read(R"(
            {Volume "box" {Box 70 40 45} {Position 0 0 22.5} {Density 0.0002} {Material "wood"} {able clear {obstacle} {contact} {contact_ground}}}
            {Volume "ram" {Box 10 10 10} {Position 40 0 5}}
            {Mass 25}
            {Collider "heavy"}
            {SimulatorId "pillar"}
            {Simulation {Able} {DisableLinked 0} {State} {Velocity 0 0 0.1 0 0 0}}
            {Impregnability FULL}
            {HearingBias -3}
            {Props "tall" "vehicle"}
            {Explosive}
            {Discovered 0}
        )"));
        ASSERT_NE(crate.get(), nullptr);
        ASSERT_EQ(crate->volumes.size(), 2u);
        const Entity::eVolume& box = crate->volumes[0];
        EXPECT_TRUE(box.HasBox());
        EXPECT_FLOAT_EQ(box.BoxVolume(), 70.0f * 40.0f * 45.0f);
        EXPECT_EQ(box.Local().o.z, 22.5f);
        EXPECT_EQ(box.MaterialName(), eTag("wood"));
        EXPECT_EQ(box.flags, Entity::VOLUME_CONTACT | Entity::VOLUME_CONTACT_GROUND | Entity::VOLUME_OBSTACLE);
        EXPECT_EQ(crate->ramVolume, &crate->volumes[1]);
        EXPECT_EQ(crate->ownMass, 25.0f);
        EXPECT_EQ(crate->collider, eColliders::Find(eTag("heavy")));
        EXPECT_EQ(crate->generic->simulator, "pillar");
        EXPECT_TRUE(crate->HasState(eGameEntity::SIMULATION_ABLE));
        EXPECT_FALSE(crate->HasState(eGameEntity::DISABLE_WHEN_LINKED));
        EXPECT_TRUE(crate->HasState(eGameEntity::START_ON_LOAD));
        EXPECT_TRUE(crate->pendingVelocity.set);
        EXPECT_EQ(crate->pendingVelocity.linear.z, 0.1f);
        EXPECT_EQ((crate->state >> 15) & 3, 2u);
        EXPECT_EQ(crate->generic->hearingBias, 60.0f);
        EXPECT_TRUE(crate->generic->genericTags.Contains(eTag("tall")));
        EXPECT_TRUE(crate->classBits & eEntity::CLASS_VEHICLE);
        EXPECT_TRUE(crate->HasState(eGameEntity::EXPLOSIVE));
        EXPECT_FALSE(crate->HasState(eGameEntity::DISCOVERED));

        // A copy has its own volumes bound to itself.
        eHeld<eGameEntity> copy(static_cast<eGameEntity*>(crate->Instantiate(2)));
        ASSERT_EQ(copy->volumes.size(), 2u);
        EXPECT_EQ(copy->volumes[0].owner, copy.get());
        EXPECT_EQ(copy->ramVolume, &copy->volumes[1]);
        EXPECT_EQ(copy->collider, crate->collider);
    }

    TEST_F(GameEntitySerialize, BadValuesWarnOrStop)
    {
        {
            eHeld<eGameEntity> e(Read(R"({Collider "nowhere"} {Impregnability sturdy})"));
            ASSERT_NE(e.get(), nullptr);
            EXPECT_EQ(e->collider, eColliders::Default());
            EXPECT_EQ(CountLines("collider profile 'nowhere' not found"), 1);
            EXPECT_EQ((e->state >> 15) & 3, 0u);
            EXPECT_EQ(CountLines("unknown impregnability 'sturdy'"), 1);
        }
        struct eCase
        {
            const char* body;
            const char* message;
        };
        const eCase cases[] = {
            {R"({Simulation {Mass 3}})", "unexpected token"},
            {R"({Volume "v" {Box 1 1 1} {Orientation 1 0 0 2 0 0 0 0 1}})", "Not invertable volume matrix"},
            {R"({Volume "v" {Box 1 1 1} {Position 0 0 1e9}})", "Invalid volume value"},
            {R"({Volume "" {Box 1 1 1}})", "Volume without a name"},
        };
        for (const eCase& c : cases)
        {
            const std::string message = KvTest::FatalMessage([&] { eHeld<eGameEntity> e(Read(c.body)); });
            EXPECT_NE(message.find(c.message), std::string::npos) << c.body << ": " << message;
        }
    }

    TEST_F(GameEntitySerialize, WritesOnlyWhatDiffersFromThePrototype)
    {
        eHeld<eGameEntity> prototype(Read(R"({Volume "box" {Box 2 2 2}} {Simulation {Able}})"));
        eHeld<eGameEntity> entity(static_cast<eGameEntity*>(prototype->Instantiate(2)));
        auto text = [&] {
            IO::eMemoryStream out;
            {
                eSDLWriter writer(out);
                entity->Write(writer, prototype.get());
                writer.Close();
            }
            return out.Content();
        };
        const std::string same = text();
        EXPECT_NE(same.find("{Volume \"box\" {able}}"), std::string::npos) << same;
        EXPECT_EQ(same.find("Simulation"), std::string::npos) << same;
        EXPECT_EQ(same.find("Impregnability"), std::string::npos) << same;

        entity->state &= ~eGameEntity::SIMULATION_ABLE;
        entity->state |= 2u << 15;
        entity->state |= eGameEntity::PILLAR_FALLEN;
        const std::string changed = text();
        EXPECT_NE(changed.find("{Simulation {Able 0}}"), std::string::npos) << changed;
        EXPECT_NE(changed.find("{Impregnability full}"), std::string::npos) << changed;
        EXPECT_NE(changed.find("{PillarFallen}"), std::string::npos) << changed;

        // And reads back to the same.
        eHeld<eGameEntity> back(Read(R"({Volume "box" {Box 2 2 2}} )" + changed));
        EXPECT_FALSE(back->HasState(eGameEntity::SIMULATION_ABLE));
        EXPECT_EQ((back->state >> 15) & 3, 2u);
        EXPECT_TRUE(back->HasState(eGameEntity::PILLAR_FALLEN));
    }

    TEST_F(GameEntitySerialize, BlocksOfLaterSubsystemsAreKeptAndWrittenWhereTheyBelong)
    {
        eHeld<eGameEntity> prototype(Read(R"({Armor {Front 30 {Plate "steel"}}} {Placer {Place "driver" {LinkBone "seat"}}}
            {Boarder {Door "hatch" {Queue 2}}} {Body {Box 1 2 3}} {Obstacle "gate" {Circle 4}} {Obstacle "fence" {Circle 5}})"));
        ASSERT_EQ(prototype->keptBlocks.size(), 4u);
        eHeld<eGameEntity> entity(static_cast<eGameEntity*>(prototype->Instantiate(2)));
        ASSERT_EQ(entity->keptBlocks.size(), 4u);
        auto text = [&](uint32_t save) {
            IO::eMemoryStream out;
            {
                SceneSaveFlags() = save;
                eSDLWriter writer(out);
                entity->Write(writer, prototype.get());
                writer.Close();
                SceneSaveFlags() = 0;
            }
            return out.Content();
        };
        const std::string plain = text(0);
        EXPECT_NE(plain.find("{Armor {Front 30 {Plate \"steel\"}}}"), std::string::npos) << plain;
        EXPECT_NE(plain.find("{Placer {State \"driver\"}"), std::string::npos) << "declared places write their state: " << plain;
        for (const char* absent : {"Boarder", "Body", "Obstacle"})
            EXPECT_EQ(plain.find(absent), std::string::npos) << absent << " in " << plain;

        // The copy has its own boarder with the declarations; only a saved game keeps its walkers.
        ASSERT_TRUE(entity->OwnsBoarder());
        EXPECT_NE(entity->boarder, prototype->boarder);
        EXPECT_EQ(entity->boarder->host, entity.get());
        ASSERT_EQ(entity->boarder->doors.size(), 1u);
        EXPECT_EQ(entity->boarder->doors[0].queue, 2);
        EXPECT_EQ(text(0x20).find("Boarder"), std::string::npos);
        {
            eSDLReader reader;
            reader.OpenText(R"({Boarder {Walker {Actor 3} {State 2}}})");
            entity->ReadBlocks(reader);
            reader.Close();
        }
        const std::string saved = text(0x20);
        EXPECT_NE(saved.find("{Boarder {Walker {Actor 3}{State 2}}"), std::string::npos) << saved;
        EXPECT_EQ(text(0).find("Boarder"), std::string::npos);

        // A scene's placer block changes the copy's places and is written against the definition.
        eSDLReader reader;
        reader.OpenText(R"({Placer {State "driver" {Disable}}})");
        entity->ReadBlocks(reader);
        reader.Close();
        ASSERT_TRUE(entity->OwnsPlacer());
        EXPECT_NE(entity->placer, prototype->placer);
        const std::string changed = text(0);
        EXPECT_NE(changed.find("{Placer {State \"driver\" {Disable}}"), std::string::npos) << changed;

        // What is written reads back to the same blocks.
        eHeld<eGameEntity> back(Read(text(0x20)));
        ASSERT_NE(back->FindKeptBlock(168), nullptr);
        EXPECT_TRUE(*back->FindKeptBlock(168)->tokens == *entity->FindKeptBlock(168)->tokens);
        eHeld<eGameEntity> again(static_cast<eGameEntity*>(prototype->Instantiate(2)));
        {
            eSDLReader over;
            over.OpenText(changed);
            again->ReadBlocks(over);
            over.Close();
        }
        ASSERT_EQ(again->placer->places.size(), 1u);
        EXPECT_TRUE(again->placer->places[0].Has(Entity::ePlace::DISABLED)) << "a scene's state reads over the definition's places";
        ASSERT_TRUE(back->OwnsBoarder());
        EXPECT_EQ(back->boarder->savedWalkers.size(), 1u);
    }

    TEST_F(GameEntitySerialize, ObstacleClassesAreNamedAndChosenByName)
    {
        eGameEntity::obstacleClassIndex = [](const std::string& name) -> uint8_t { return name == "wall" ? 2 : name == "fence" ? 5 : 255; };
        eHeld<eGameEntity> gate(Read(R"({ObstacleId "wall" "gate"} {ObstacleId "fence" "gate"} {ObstacleId "ditch"})"));
        eGameEntity::obstacleClassIndex = nullptr;
        ASSERT_EQ(gate->generic->obstacles.size(), 2u);
        EXPECT_EQ(gate->generic->obstacles[0].name, eTag("gate"));
        EXPECT_EQ(gate->generic->obstacles[0].index, 5);
        EXPECT_EQ(gate->generic->obstacles[1].index, 255);

        Entity::eArea area;
        gate->areas.push_back(area);
        gate->obstacleId = 1;
        gate->SetObstacleByName(eTag("gate"));
        EXPECT_EQ(gate->obstacleId, 5);
        EXPECT_EQ(gate->areas[0].obstacleId, 5);
        gate->SetObstacleByName(eTag("moat"));
        EXPECT_EQ(gate->obstacleId, 5);
        EXPECT_EQ(KvEntityTest::CountLines("Obstacle \"moat\" not defined in"), 1);
    }

    TEST_F(GameEntitySerialize, ADefaultMaterialGoesToVolumesWithoutTheirOwn)
    {
        eHeld<eGameEntity> shed(Read(R"({Volume "wall" {Box 2 2 2} {Material "brick"}} {Volume "roof" {Box 2 2 1}}
            {Volume DefaultMaterial "wood"})"));
        ASSERT_EQ(shed->volumes.size(), 2u);
        EXPECT_EQ(shed->volumes[0].MaterialName(), eTag("brick"));
        EXPECT_EQ(shed->volumes[1].MaterialName(), eTag("wood"));
    }
}
