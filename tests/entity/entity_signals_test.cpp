// Scene signals through the entity model: the contact storage finds who is within the radius, and
// only game entities that listen hear the notice, once each, through their extenders.

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <vector>

#include "base/quant_control.h"
#include "entity/entity_scene.h"
#include "entity/entity_spawn.h"
#include "entity/game_entity.h"
#include "entity/interaction/spatial_area.h"
#include "entity/interaction/spatial_storage.h"
#include "entity_test_support.h"
#include "geometry/bounding_object.h"
#include "scene/scene.h"
#include "scene/scene_manager.h"
#include "scene/scene_services.h"
#include "scene/scene_signals.h"
#include "support/scene_step.h"

namespace
{
    struct eHeard
    {
        const eGameEntity* entity;
        int32_t kind;
        GenericVec3 point;
        const Scene::eRegisteredEntity* source;
    };
    std::vector<eHeard>& Heard()
    {
        static std::vector<eHeard> heard;
        return heard;
    }

    struct eEar : Entity::eExtender
    {
        eEar() { flags = 1u << Entity::EE_NOTICE; }
        void OnEvent(const Entity::eExtenderEventRecord& record) override
        {
            const auto* notice = reinterpret_cast<const Scene::SignalNotice*>(uintptr_t(record.payload));
            Heard().push_back({owner, notice->kind, notice->point, notice->source});
        }
    };

    class EntitySignals : public KvEntityTest::eEntityFixture
    {
    protected:
        void SetUp() override
        {
            eEntityFixture::SetUp();
            Heard().clear();
            Scene::ClearServiceHooks();
            Entity::InstallSceneServices();
            Define("props/barrel.def", "{game_entity {Skeleton {Bone {Name \"body\"}}} {Constrain none}}");
            manager = Scene::CreateSceneManager("default", true);
            manager->inGameMode = true;
            scene = KvTest::CreateCurrentScene();
            // As a loaded mission lays them over its territory.
            ContactStorage().Init(Box3{GenericVec3(0, 0, 0), GenericVec3(1000, 1000, 0)}, 2000);
        }
        void TearDown() override
        {
            for (eArea& area : areas)
                area.Free();
            areas.clear();
            shapes.clear();
            ContactStorage().Clear();
            scene->SceneDestroy();
            Scene::SetCurrentScene(nullptr);
            scene->Release();
            Scene::SetSceneManager(nullptr);
            Scene::SignalHooks() = {};
            Scene::ClearServiceHooks();
            eEntityFixture::TearDown();
        }

        eGameEntity* Spawn(float x, float y, bool ear)
        {
            Core::QuantControl().PushInQuant(true);
            eEntity* entity = eEntitySpawnInfo().SetDefinition("barrel").SetPosition2D(x, y).Spawn();
            Core::QuantControl().PopInQuant();
            auto* game = dynamic_cast<eGameEntity*>(entity);
            if (game && ear)
                game->AddExtender(eReferenced::New<eEar>());
            return game;
        }
        // An area of the owner in the contact storage, as its volumes would put there.
        void AddArea(eGameEntity& owner, float x, float y)
        {
            shapes.push_back(std::make_unique<eBoundingSphere3>(GenericVec3(x, y, 1.0f), 1.0f));
            eArea& area = areas.emplace_back(&ContactStorage(), shapes.back().get(), kSpatialUnitArea, 0);
            area.SetOwner(&owner);
            area.Insert();
        }

        Scene::eManager* manager = nullptr;
        Scene::eScene* scene = nullptr;
        std::vector<std::unique_ptr<eBoundingSphere3>> shapes;
        std::deque<eArea> areas;
    };

TEST_F(EntitySignals, ListeningEntitiesWithinTheRadiusHearItOnceEachAndNobodyElseDoes)
{
    ASSERT_TRUE(ContactStorage().IsEnabled());
    // Far enough apart that the bodies' own areas (the volumes grown by a margin) stay apart.
    eGameEntity* source = Spawn(100, 100, true);
    eGameEntity* near = Spawn(300, 100, true);
    eGameEntity* deaf = Spawn(200, 300, false);
    eGameEntity* far = Spawn(800, 800, true);
    eGameEntity* told = Spawn(330, 100, false);
    ASSERT_TRUE(source && near && deaf && far && told);
    for (eGameEntity* entity : {source, near, deaf, far, told})
        ASSERT_GE(entity->AreaId(), 0) << "every body is stored";
    told->SetHearsSignals(true);
    far->signalThreshold = 5.0f;   // strictly above: a radius of 5 is not enough
    told->AddExtender(eReferenced::New<eEar>());
    AddArea(*near, 310, 110);   // a second area of one entity does not make it hear twice

    EXPECT_FALSE(deaf->ListensToSignals());
    EXPECT_TRUE(near->ListensToSignals());

    Scene::EmitSignal({Scene::SIGNAL_SHOT, 250.0f}, source, GenericVec3(100, 100, 1));
    ASSERT_EQ(Heard().size(), 2u);
    EXPECT_EQ(Heard()[0].entity, near);
    EXPECT_EQ(Heard()[1].entity, told);
    for (const eHeard& heard : Heard())
    {
        EXPECT_EQ(heard.kind, Scene::SIGNAL_SHOT);
        EXPECT_EQ(heard.point.x, 100.0f);
        EXPECT_EQ(heard.source, source);
    }

    // A radius that reaches nobody but the source, and a signal without a source, which everyone in
    // range hears.
    Heard().clear();
    Scene::EmitSignal({Scene::SIGNAL_SOUND, 1.5f}, source, GenericVec3(100, 100, 1));
    EXPECT_TRUE(Heard().empty());
    Scene::EmitSignal({Scene::SIGNAL_EXPLOSION, 5.0f}, nullptr, GenericVec3(800, 800, 1));
    EXPECT_TRUE(Heard().empty());
    Scene::EmitSignal({Scene::SIGNAL_EXPLOSION, 5.5f}, nullptr, GenericVec3(800, 800, 1));
    ASSERT_EQ(Heard().size(), 1u);
    EXPECT_EQ(Heard()[0].entity, far);
    EXPECT_EQ(Heard()[0].source, nullptr);
}
}
