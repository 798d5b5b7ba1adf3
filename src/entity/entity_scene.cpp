#include "entity/entity_scene.h"

#include <cstdlib>
#include <vector>

#include "base/engine_init.h"
#include "base/event.h"
#include "base/fatal_error.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "base/quant_control.h"
#include "entity/animation.h"
#include "entity/colliders.h"
#include "entity/entity_material.h"
#include "entity/contacts.h"
#include "entity/entity.h"
#include "entity/command/entity_command.h"
#include "entity/entity_network.h"
#include "entity/entity_api.h"
#include "entity/entity_preload.h"
#include "entity/interaction/interaction_skeleton.h"
#include "entity/entity_signals.h"
#include "entity/entity_manager.h"
#include "entity/entity_raw.h"
#include "entity/game_entity.h"
#include "entity/interaction/spatial_storage.h"
#include "scene/scene.h"
#include "entity/lod_control.h"
#include "entity/skeleton.h"
#include "entity/uv_animation.h"
#include "entity/view_pyramid.h"
#include "scene/carry_over.h"
#include "scene/heightmap.h"
#include "scene/scene_files.h"
#include "scene/scene_services.h"
#include "scene/territory.h"
#include "text/format.h"

namespace EntitySceneDetail
{
    std::vector<eEntity*>& Loaded()
    {
        static std::vector<eEntity*> loaded;
        return loaded;
    }

    // The loaded entities are let go with the scene.
    class eLoadedRelease : public eEventable
    {
    public:
        eLoadedRelease() { Subscribe(4019); }
        ~eLoadedRelease() override { Subscribe(4019, false); }
        void OnEvent(eEvent& event) override
        {
            if (event.id == 4019)
                ReleaseLoadedSceneEntities();
        }
    };
    eLoadedRelease loadedRelease;

    // The terrain of the running scene when it has land.
    const Scene::eTerritory* Land()
    {
        const Scene::eTerritory* terrain = Scene::SceneTerrain();
        return terrain && terrain->worldRect[0] <= terrain->worldRect[2] ? terrain : nullptr;
    }

    float Height(float x, float y)
    {
        const Scene::eTerritory* land = Land();
        return land ? land->Heightmap().HeightAt(x, y) : 0.0f;
    }

    GenericVec3 Normal(float x, float y)
    {
        const Scene::eTerritory* land = Land();
        return land ? land->Heightmap().NormalAt(x, y) : GenericVec3(0.0f, 0.0f, 1.0f);
    }
}

namespace Entity
{
    void InstallSceneServices()
    {
        InstallPreloadHooks();
        InstallSignalHooks();
        Interaction::SkeletonActionServices().processView = [](eSkeleton& skeleton, const eTag& view, int32_t operation) {
            ProcessViews(skeleton, operation, view);
        };
        // Carried-over units wait inactive until the mission wakes them. Until mission commands
        // replicate the switch, the synchronised form is the local one: every peer loads the same
        // carry-over file and makes the same call.
        Scene::CarryOverHooks().setInactive = [](Scene::eRegisteredEntity& entity, bool inactive) {
            if (eEntity* own = dynamic_cast<eEntity*>(&entity))
                eEntity::SetInactive(own, inactive);
        };
        Scene::CarryOverHooks().setInactiveSynced = Scene::CarryOverHooks().setInactive;
        Scene::SetEntityBlockReader([](int32_t keyword, eSDLReader& reader, bool& taken) -> Scene::eRegisteredEntity* {
            // Every Entity block is ours, also one whose definition is missing (read, warned, dropped).
            taken = keyword == kSceneEntityKeyword;
            return ReadSceneEntityBlock(keyword, reader);
        });
        // Every registered entity that is not a kept block is one of the entity model's.
        Scene::SetEntityBlockWriter(
            [](Scene::eRegisteredEntity* entity, eSDLWriter& writer) { return WriteSceneEntityBlock(*static_cast<eEntity*>(entity), writer); });
        Scene::SetServiceHook(Scene::eService::BuildSpatialPyramid, [](const char* levels) {
            GenericVec2 minimum(0.0f, 0.0f), maximum(1.0f, 1.0f);
            if (const Scene::eTerritory* land = EntitySceneDetail::Land())
            {
                minimum = GenericVec2(land->worldRect[0], land->worldRect[1]);
                maximum = GenericVec2(land->worldRect[2], land->worldRect[3]);
                TerrainServices().waterLevel = land->waterLevel;
            }
            SpatialPyramid::ViewPyramid().Init(levels ? std::atoi(levels) : 7, minimum, maximum);
        });
        Scene::SetServiceHook(Scene::eService::DestroySpatialPyramid, [](const char*) { SpatialPyramid::ViewPyramid().Clear(); });
        Scene::SetServiceHook(Scene::eService::ResetSkeletonCounter, [](const char*) { ResetSkeletonSerialCounter(); });
        Scene::SetServiceHook(Scene::eService::ResolveContacts,
                              [](const char*) { Physics::ResolveAllContacts(static_cast<float>(Core::QuantControl().Step())); });
        Scene::SetServiceHook(Scene::eService::LaySpatialStorages, [](const char* parameter) {
            Box3 world{GenericVec3(0.0f, 0.0f, 0.0f), GenericVec3(1.0f, 1.0f, 0.0f)};
            if (const Scene::eTerritory* land = EntitySceneDetail::Land())
                world = Box3{GenericVec3(land->worldRect[0], land->worldRect[1], 0.0f),
                             GenericVec3(land->worldRect[2], land->worldRect[3], 0.0f)};
            const int32_t value = parameter ? std::atoi(parameter) : 2000;
            ContactStorage().Init(world, value);
            ObstacleStorage().Init(world, value);
        });
        Scene::SetServiceHook(Scene::eService::ClearSpatialStorages, [](const char*) {
            ContactStorage().Clear();
            ObstacleStorage().Clear();
        });
        Scene::Queries().checkContacts = [](eSyncer& syncer) { ContactStorage().Sync(syncer, "SS.Contacts"); };
        Scene::SetServiceHook(Scene::eService::CollisionPass, [](const char*) { CollisionPass(); });
        Scene::SetServiceHook(Scene::eService::ClearBodyContacts, [](const char*) { Physics::ClearContacts(); });
        Scene::Queries().bodyHasContacts = [] { return Physics::HasContacts(); };
        Scene::SetServiceHook(Scene::eService::AnimationStep, [](const char*) { RunAnimationQuantList(); });
        Scene::SetServiceHook(Scene::eService::ClearAnimationLists, [](const char*) { ClearAnimationQuantList(); });
        Scene::SetServiceHook(Scene::eService::ReleaseBoneUpdates, [](const char*) { ReleaseAllDeferred(); });
        // A mission switches the manager on and sets its scale through its own block.
        Scene::SetSceneBlockOwner(Scene::kwEntityManager,
                                  {[](eSDLReader& reader, int) { Manager().Read(reader); },
                                   [](eSDLWriter& writer, int) { Manager().Write(writer, nullptr); }});
        InstallStatisticsHooks();
        Scene::SetServiceHook(Scene::eService::ExecuteEntityCommands, [](const char*) {
            eEntityCommandRouter& router = EntityCommandRouterInstance();
            router.ExecuteInbound();
            // Nothing leaves the root scope off the master; what was sent there is dropped.
            if (!IsServerProcessMaster())
                router.DropOutbound();
        });
        Scene::SetServiceHook(Scene::eService::FlushEntityCommands, [](const char*) { EntityCommandRouterInstance().FlushOutbound(); });
        Scene::SetServiceHook(Scene::eService::DiscardEntityCommands, [](const char*) { EntityCommandRouterInstance().DiscardAll(); });
        TerrainServices().height = &EntitySceneDetail::Height;
        TerrainServices().normal = &EntitySceneDetail::Normal;
    }

    void InstallEngineSteps()
    {
        Core::SetEngineStep("lod:load", [] { LoadLODSets(); });
        Core::SetEngineStep("settings:colliders", [] { eColliders::Load(); });
        Core::SetEngineStep("unload:colliders", [] { eColliders::Clear(); });
        Core::SetEngineStep("settings:materials", [] { Entity::LoadMaterials(); });
        Core::SetEngineStep("unload:materials", [] { ::ClearMaterials(); });
        Core::SetEngineStep("lod:release", [] { ClearLODClasses(); });
        Core::SetEngineStep("data:entities", [] { IndexDefinitions(); });
        Core::SetEngineStep("unload:entities", [] { ClearRawEntities(); });
        Core::SetEngineStep("unload:cached entities", [] { ReleaseRawEntities(false); });
        Core::SetEngineStep("data:entity manager", [] { Manager().LoadSettings(); });
        Core::SetEngineStep("unload:entity manager", [] { Manager().ClearGroups(); });
    }
}

eEntity* ReadSceneEntityBlock(int32_t keyword, eSDLReader& reader)
{
    if (keyword != kSceneEntityKeyword)
        return nullptr;
    const eResourceName path = ReadResourceName(reader);
    const std::string name = path.Part(eResourceName::Title).Path();
    eEntity* prototype = LoadRawEntity(name);
    if (!prototype)
    {
        WarningString(eReportPlace{"eEntitySerialize", 0}, eFormat("can't spawn entity %1%").Arg(path.Path()).Text());
        reader.SkipBlock(false);
        return nullptr;
    }
    auto* entity = static_cast<eEntity*>(prototype->Instantiate(2));
    ReadEntityBlocks(entity, reader);
    EntitySceneDetail::Loaded().push_back(entity);
    return entity;
}

bool WriteSceneEntityBlock(eEntity& entity, eSDLWriter& writer)
{
    const eResourceName* path = FindDefinitionPath(entity.resourceId.Path());
    if (!path)
        return false;
    eEntity* prototype = LoadRawEntity(entity.resourceId.Path());
    writer.WriteKeywordBlock(kSceneEntityKeyword);
    writer.WriteString(path->Part(eResourceName::WithoutExtension).Path());
    writer.Hex().WriteInt64(int64_t(entity.id));
    // Scene files always carry the placement.
    const uint32_t saved = SceneSaveFlags();
    SceneSaveFlags() = saved | 0x1;
    entity.Write(writer, prototype);
    SceneSaveFlags() = saved;
    writer.EndBlock().NewLine();
    return true;
}

size_t LoadedSceneEntityCount()
{
    return EntitySceneDetail::Loaded().size();
}

void ReleaseLoadedSceneEntities()
{
    std::vector<eEntity*> loaded;
    loaded.swap(EntitySceneDetail::Loaded());
    for (eEntity* entity : loaded)
        entity->Release();
}
