#include "scene/map_border.h"

#include "core/report.h"
#include "scene/clippers.h"
#include "scene/registered_entity.h"
#include "scene/scene.h"
#include "scene/scene_players.h"
#include "scene/territory.h"
#include "text/format.h"

#include <cstring>
#include <mutex>

namespace Scene
{
    namespace
    {
        struct eBorderState
        {
            std::unique_ptr<eMapBorder> current;
            std::unique_ptr<eMapBorder> pending;
            bool pendingRelease = false;
            std::mutex lock;
        };

        eBorderState& Border()
        {
            static eBorderState state;
            return state;
        }

        std::unique_ptr<eMapBorder> MakeBorder()
        {
            auto border = std::make_unique<eMapBorder>();
            border->sprite.resource = kBorderSprite;
            border->sprite.flags[0] = 17;
            border->sprite.flags[1] = 0;
            border->sprite.materialFlag0 = true;
            const eClippers& clippers = Clippers();
            const uint8_t player = CurrentPlayer();
            const eClipper& k = player < eClippers::kPlayers ? clippers.players[player] : clippers.common;
            const float x0 = k.pather.min.x, y0 = k.pather.min.y, x1 = k.pather.max.x, y1 = k.pather.max.y;
            auto mesh = std::make_unique<ePaintMesh>();
            mesh->texture = kBorderSprite;
            // The polyline keeps growing: each addition takes every point appended so far.
            std::vector<GenericVec3> polyline;
            const GenericVec3 edges[4][2] = {{{x0, y0, 0}, {x1, y0, 0}},
                                             {{x1, y0, 0}, {x1, y1, 0}},
                                             {{x1, y1, 0}, {x0, y1, 0}},
                                             {{x0, y1, 0}, {x0, y0, 0}}};
            for (const auto& edge : edges)
            {
                polyline.push_back(edge[0]);
                polyline.push_back(edge[1]);
                mesh->vertices.insert(mesh->vertices.end(), polyline.begin(), polyline.end());
                mesh->strips.push_back(polyline.size());
            }
            if (!mesh->vertices.empty())
            {
                std::span<uint8_t> bytes(reinterpret_cast<uint8_t*>(mesh->vertices.data()), mesh->vertices.size() * sizeof(GenericVec3));
                DrapeMeshOnGround(bytes, sizeof(GenericVec3), 0, Matrix4x3::Identity(), 0.1f);
                border->mesh = std::move(mesh);
            }
            return border;
        }
    }

    void BuildMapBorder()
    {
        auto border = MakeBorder();
        std::lock_guard<std::mutex> guard(Border().lock);
        Border().current = std::move(border);
    }

    void ReleaseMapBorder()
    {
        std::lock_guard<std::mutex> guard(Border().lock);
        Border().current.reset();
        Border().pending.reset();
    }

    void RebuildMapBorder()
    {
        if (SceneStage() != Running)
            return;
        auto border = MakeBorder();
        std::lock_guard<std::mutex> guard(Border().lock);
        Border().pending = std::move(border);
    }

    void SwapPendingMapBorder()
    {
        std::lock_guard<std::mutex> guard(Border().lock);
        if (Border().pending)
            Border().current = std::move(Border().pending);
    }

    bool MapBorderPending()
    {
        std::lock_guard<std::mutex> guard(Border().lock);
        return Border().pending != nullptr;
    }

    const eMapBorder* CurrentMapBorder()
    {
        return Border().current.get();
    }

    void PaintMapBorder(ePaintContext& context)
    {
        const eMapBorder* border = CurrentMapBorder();
        if (!border || !border->mesh)
            return;
        const uint32_t mask = context.viewMask;
        const uint32_t material = context.materialState;
        context.viewMask = 4;
        context.materialState = 128;
        context.Mesh(*border->mesh, 0, 10, 0);
        context.viewMask = mask;
        context.materialState = material;
    }

    float GroundHeightAt(float x, float y)
    {
        const eTerritory* territory = SceneTerrain();
        if (!territory)
            return 0.0f;
        GenericVec3 point{x, y, territory->Heightmap().HasLevels() ? territory->Heightmap().HeightAt(x, y, 0) : 0.0f};
        territory->WaterSurfaceAt(point);
        return point.z;
    }

    void DrapeMeshOnGround(std::span<uint8_t> vertices, uint32_t stride, int32_t positionOffset, const Matrix4x3& placement,
                           float offset)
    {
        if (positionOffset < 0 || stride == 0 || uint32_t(positionOffset) + 3 * sizeof(float) > stride)
            FatalError(eReportPlace{"vertex_access", __LINE__}, "Invalid vertex element", 0x0BAD0001u);
        for (size_t at = 0; at + stride <= vertices.size(); at += stride)
        {
            float p[3];
            std::memcpy(p, vertices.data() + at + size_t(positionOffset), sizeof(p));
            const GenericVec3 world = TransformPoint(GenericVec3{p[0], p[1], p[2]}, placement);
            p[2] = GroundHeightAt(world.x, world.y) + offset * 20.0f;
            std::memcpy(vertices.data() + at + size_t(positionOffset), p, sizeof(p));
        }
    }

    bool LinkIntoPlace(eRegisteredEntity* entity, eRegisteredEntity* host, int32_t place)
    {
        if (!entity || !host)
            return false;
        if (place >= 0)
        {
            if (host->HasFlag(ENTITY_SPAWNED))
                host->LinkIntoScenePlace(entity, place);
            else
                host->RememberPendingLink(place, entity->id);
            return true;
        }
        for (int i = 0; i < host->PlaceCount(); ++i)
            if (host->ScenePlaceFree(i))
            {
                host->LinkIntoScenePlace(entity, i);
                return true;
            }
        KV_WARNING(eFormat("Link failed: %s to %s").Arg(entity->Describe()).Arg(host->Describe()).Text());
        return false;
    }

    bool IsManualActor(const eSceneEntity* entity)
    {
        return entity && entity->IsActor() && entity->ChassisIsManual();
    }

    bool IsManualActorOfLocalPlayer(const eSceneEntity* entity)
    {
        return IsManualActor(entity) && entity->Player() == CurrentPlayer();
    }

    float SceneSoundObstruction(const GenericVec3&, float, float)
    {
        return 1.0f;
    }
}
