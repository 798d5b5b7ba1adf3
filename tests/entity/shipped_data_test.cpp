// The shipped definitions and the demo village's entity blocks.

#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "io/stream.h"
#include "scene/scene_variables.h"
#include "entity/entity.h"
#include "entity/entity_manager.h"
#include "entity/entity_material.h"
#include "entity/entity_raw.h"
#include "entity/entity_scene.h"
#include "entity/skeleton.h"
#include "entity_test_support.h"
#include "io/repository.h"

namespace
{
    class ShippedData : public KvEntityTest::eEntityFixture
    {
    protected:
        void SetUp() override
        {
            eEntityFixture::SetUp();
            IO::Repository::MountFolder(eResourceName(KvTest::GameData().string() + "/resource/"), "resource/");
            Entity::LoadMaterials();
            IndexDefinitions();
        }
        void TearDown() override
        {
            ReleaseLoadedSceneEntities();
            ::ClearMaterials();
            eEntityFixture::TearDown();
        }
    };

TEST_F(ShippedData, EveryShippedDefinitionReads)
{
    ASSERT_GE(DefinitionCount(), 8u);
    // The rifleman is an actor: the actor tests read him.
    for (const char* name : {"crate", "barrel", "fir", "lamp", "dust", "barn", "oak"})
    {
        eEntity* prototype = LoadRawEntity(name);
        ASSERT_NE(prototype, nullptr) << name;
        EXPECT_TRUE(prototype->IsRaw()) << name;
    }
    EXPECT_EQ(LoadRawEntity("dust")->ManagerClass(), 3u);
    EXPECT_NE(LoadRawEntity("barn")->skeleton->FindBone(eTag("door")), nullptr);
    EXPECT_EQ(KvEntityTest::CountLines("Entity redefinition"), 0);

    // The land is a resource of its own, not a definition.
    eSDLReader land;
    land.OpenSigned(eResourceName("/entity/service/land/land"), "land");
    land.Close();
    EXPECT_EQ(FindDefinitionPath("land"), nullptr);
}

TEST_F(ShippedData, EntityManagerFadesOutDemoProps)
{
    Entity::eManager& manager = Entity::Manager();
    ASSERT_TRUE(manager.LoadSettingsFrom(eResourceName("/set/entitymanager.set")));
    ASSERT_EQ(manager.groups.size(), 1u);
    const Entity::eManager::eGroup& props = manager.groups[0];
    EXPECT_EQ(props.removal, Entity::eManager::REMOVE_DISSOLVE);
    EXPECT_EQ(props.kind, 0u);
    EXPECT_EQ(props.limit, 10);
    ASSERT_EQ(props.entityNames.size(), 1u);
    EXPECT_NE(FindDefinitionPath(props.entityNames[0].Path()), nullptr);
    manager.ClearGroups();
}

TEST_F(ShippedData, DemoVillageEntityBlocksBecomeEntities)
{
    eSDLReader reader;
    reader.OpenSigned(eResourceName("/map/demo/village/map"), "map");
    std::vector<eEntity*> read;
    while (reader.Peek(TOKEN_BLOCK_START))
    {
        reader.ReadBlockStart();
        const std::string word = reader.ReadIdentifier(false);
        if (word == "Entity")
        {
            if (eEntity* entity = ReadSceneEntityBlock(kSceneEntityKeyword, reader))
                read.push_back(entity);
        }
        else
        {
            EXPECT_EQ(ReadSceneEntityBlock(word == "Land" ? 342 : 0, reader), nullptr);   // declined, nothing read
            reader.SkipBlock(false);
        }
    }
    reader.Close();

    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(LoadedSceneEntityCount(), 2u);
    EXPECT_EQ(DescribeEntity(read[0]), "barn{16 gameentity}");
    EXPECT_EQ(read[0]->placement.o, GenericVec3(40, 60, 0));
    EXPECT_TRUE(read[0]->HasFlag(eEntity::HEIGHT_GIVEN));
    EXPECT_EQ(DescribeEntity(read[1]), "oak(17 entity)");
    EXPECT_NEAR(read[1]->Scale(), 1.25f, 1e-6f);
    ReleaseLoadedSceneEntities();
    EXPECT_EQ(LoadedSceneEntityCount(), 0u);
}

TEST_F(ShippedData, SceneEntityBlocksWriteBackWhatTheyRead)
{
    const std::string block = "\"/entity/flora/oak\" 0x11 {position 80 20 0} {scale 1.25}}";
    eSDLReader reader;
    reader.OpenText(block);
    eEntity* oak = ReadSceneEntityBlock(kSceneEntityKeyword, reader);
    reader.Close();
    ASSERT_NE(oak, nullptr);

    auto write = [](eEntity& entity) {
        IO::eMemoryStream out;
        eSDLWriter writer(out);
        writer.PushKeywords(Scene::SceneFileKeywords());
        EXPECT_TRUE(WriteSceneEntityBlock(entity, writer));
        writer.Close();
        return out.Content();
    };
    const std::string written = write(*oak);
    EXPECT_EQ(written, "{Entity \"/entity/flora/oak\" 0x11 {Position 80 20}\r\n\t{xform scale 1.25}\r\n\t{Skeleton {MtlParams}}\r\n}\r\n");

    // Read back, the copy writes the same text again.
    eSDLReader again;
    again.OpenText(written.substr(written.find('"')));
    eEntity* copy = ReadSceneEntityBlock(kSceneEntityKeyword, again);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(write(*copy), written);
}
}
