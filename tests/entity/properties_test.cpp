// The entity's reflected properties as the property editor and scripts see them.

#include <cmath>

#include "data/dda/browse.h"
#include "entity/entity_network.h"
#include "entity/entity_raw.h"
#include "scene/scene_manager.h"
#include "entity/entity.h"
#include "entity/lod_control.h"
#include "entity/skeleton.h"
#include "entity/view.h"
#include "entity_test_support.h"

namespace
{
    using KvEntityTest::eHeld;

    class EntityProperties : public KvEntityTest::eEntityFixture
    {
    protected:
        void TearDown() override
        {
            ClearLODClasses();
            eEntityFixture::TearDown();
        }

        static std::map<std::string, std::string> Texts(eEntity& entity)
        {
            DDA::eEntries entries;
            DDA::CollectValues(entity, entries, true);
            std::map<std::string, std::string> texts;
            for (const DDA::eEntry& entry : entries)
                texts[entry.path.ToString()] = entry.text;
            return texts;
        }

        static bool Set(eEntity& entity, const char* path, const char* text)
        {
            return DDA::SetPropertyFromText(entity, DDA::eParameterPath(path), text);
        }
    };

// The property texts (editor, scripts, mods) read "inf" and "nan" as numbers: such a placement is
// refused with one warning for the entity, and the placement stays as it was; so is such a scale.
TEST_F(EntityProperties, NonFinitePlacementTextsAreRefused)
{
    eHeld<eEntity> entity(FromText("{entity {Skeleton {Bone {Name \"body\"}}} {Constrain none}}", "crate"));
    entity->flags &= ~eEntity::RAW;
    ASSERT_TRUE(Set(*entity, "position/x", "12.5"));
    const Matrix4x3 kept = entity->placement;
    const char* cases[][2] = {
        {"position/x", "inf"}, {"position/y", "nan"}, {"position/z", "-inf"},
        {"xform/zL", "inf"},   {"xform/y", "nan"},    {"xform/zW", "-infinity"},
    };
    for (const auto& c : cases)
    {
        Set(*entity, c[0], c[1]);
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ(entity->placement[i / 3][i % 3], kept[i / 3][i % 3]) << c[0] << " = " << c[1] << ", value " << i;
    }
    EXPECT_EQ(KvEntityTest::CountLines("Invalid placement matrix for entity crate"), 1);

    ASSERT_TRUE(Set(*entity, "xform/scale", "2"));
    for (const char* text : {"nan", "inf", "-inf"})
    {
        Set(*entity, "xform/scale", text);
        EXPECT_NEAR(entity->Scale(), 2.0f, 1e-5f) << text;
    }
    EXPECT_EQ(KvEntityTest::CountLines("Invalid scale"), 3);
}

TEST_F(EntityProperties, PlacementScaleAndFlagsThroughTheirPaths)
{
    // The decal view keeps the stamp's order (a skeleton without one answers 0).
    eHeld<eEntity> entity(FromText("{entity {Skeleton {Bone {Name \"body\"} {DecalView \"print\"}}} {Constrain none}}", "crate"));
    entity->flags &= ~eEntity::RAW;
    entity->SetId(5);
    std::map<std::string, std::string> texts = Texts(*entity);
    EXPECT_EQ(texts["name"], "crate");
    EXPECT_EQ(texts["slot_id"], "5");
    EXPECT_EQ(texts["constrain"], "none");

    EXPECT_TRUE(Set(*entity, "position/x", "12.5"));
    EXPECT_EQ(entity->placement.o.x, 12.5f);
    EXPECT_TRUE(Set(*entity, "xform/zL", "90"));
    EXPECT_NEAR(entity->placement.x.y, 1.0f, 1e-5f);
    EXPECT_TRUE(Set(*entity, "xform/scale", "2"));
    EXPECT_NEAR(entity->Scale(), 2.0f, 1e-5f);
    EXPECT_TRUE(Set(*entity, "view/opacity", "3"));
    EXPECT_EQ(entity->opacity, 255);
    EXPECT_TRUE(Set(*entity, "view/shadow", "0"));
    EXPECT_FALSE(entity->skeleton->HasFlag32(eSkeleton::SHADOWS));
    EXPECT_TRUE(Set(*entity, "view/stamp/order", "4"));
    EXPECT_EQ(entity->skeleton->decalOrder, 4);
    // A new tint reaches the bones that have no colour of their own.
    const std::string tint = texts["view/color"];
    EXPECT_FALSE(tint.empty());
    EXPECT_TRUE(Set(*entity, "view/color", "16 32 48 128"));
    EXPECT_EQ(entity->color, 0x80102030u);
    EXPECT_EQ(uint32_t(entity->skeleton->FindBone(eTag("body"))->color), 0x80102030u);
    EXPECT_NE(Texts(*entity)["view/color"], tint);
    EXPECT_TRUE(Set(*entity, "fogable", "1"));
    EXPECT_EQ(entity->Fogable(), uint32_t(eEntity::FOGABLE_ALWAYS));
    entity->placement.o.z = 30.0f;
    EXPECT_TRUE(Set(*entity, "constrain", "2"));
    EXPECT_EQ(entity->Constrain(), uint32_t(eEntity::CONSTRAIN_ZERO));
    EXPECT_EQ(entity->placement.o.z, 0.0f);
    EXPECT_EQ(Texts(*entity)["constrain"], "zero");
    EXPECT_FALSE(Set(*entity, "nothing", "1"));
}

TEST_F(EntityProperties, QualityChoiceForcesALevelDistance)
{
    data.Resource("set/lod.set", "{levelofdetail {\"props\" {distance 100} {distance 300}}}");
    ReadLODSet("/set/lod.set", "levelofdetail", 0);
    eHeld<eEntity> entity(FromText("{entity {Skeleton {Bone {Name \"body\"}}} {LODClass \"props\"}}"));
    std::map<std::string, std::string> texts = Texts(*entity);
    EXPECT_EQ(texts["view/lod/type"], "props");
    EXPECT_TRUE(Set(*entity, "view/lod/quality", "1"));
    EXPECT_EQ(entity->skeleton->lodDistanceOverride, 1.0f);
    EXPECT_TRUE(Set(*entity, "view/lod/quality", "2"));
    EXPECT_EQ(entity->skeleton->lodDistanceOverride, 101.0f);
    EXPECT_TRUE(Set(*entity, "view/lod/quality", "3"));
    EXPECT_EQ(entity->skeleton->lodDistanceOverride, 301.0f);
    EXPECT_TRUE(Set(*entity, "view/lod/quality", "0"));
    EXPECT_EQ(entity->skeleton->lodDistanceOverride, 0.0f);
}

TEST_F(EntityProperties, InTheEditorEveryEntityOfTheDefinitionFollowsTheGroupMeshSwitch)
{
    Define("props/crate.def", "{entity}");
    Define("props/fence.def", "{entity}");
    eEntity* crate = LoadRawEntity("crate");
    std::vector<eEntity*> made;
    for (const char* name : {"crate", "crate", "fence"})
    {
        eEntity* e = static_cast<eEntity*>(LoadRawEntity(name)->Instantiate(2));
        Entity::RegisterEntity(e, false);
        made.push_back(e);
    }
    (void)crate;
    Scene::eManager* editor = Scene::CreateSceneManager("default", true);
    editor->originKind = "editor";
    EXPECT_TRUE(Set(*made[0], "view/no_group_mesh", "1"));
    EXPECT_TRUE(made[0]->HasFlag(eEntity::NO_GROUP_MESH));
    EXPECT_TRUE(made[1]->HasFlag(eEntity::NO_GROUP_MESH));
    EXPECT_FALSE(made[2]->HasFlag(eEntity::NO_GROUP_MESH));
    Scene::SetSceneManager(nullptr);
    EXPECT_TRUE(Set(*made[0], "view/no_group_mesh", "0"));
    EXPECT_TRUE(made[1]->HasFlag(eEntity::NO_GROUP_MESH));   // outside the editor only the entity itself
    for (eEntity* e : made)
        e->Release();
}
}
