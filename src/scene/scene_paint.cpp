#include "scene/scene_paint.h"

#include "geometry/box.h"
#include "scene/clippers.h"
#include "scene/map_border.h"
#include "scene/registered_entity.h"
#include "scene/scene.h"
#include "scene/scene_console.h"
#include "scene/scene_fader.h"
#include "scene/scene_players.h"
#include "scene/scene_view_access.h"
#include "text/format.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>

namespace Scene
{
    namespace
    {
        struct ePaintState
        {
            std::atomic<int32_t> workers{1};
            std::atomic<uint32_t> frames{0};
            std::atomic<bool> suppressed{false};
            std::atomic<bool> inProgress{false};
        };

        ePaintState& PaintState()
        {
            static ePaintState state;
            return state;
        }

        eScenePaintTask& PaintTask()
        {
            static eScenePaintTask task;
            return task;
        }

        const eConsoleRef dbg_stopFrustumSelection("dbg_stopFrustumSelection", 0);
        const eConsoleRef v_hmapMode("v_hmapMode", 0);
        const eConsoleRef v_EIDs("v_EIDs", 0);
        const eConsoleRef v_MIDs("v_MIDs", 0);
        const eConsoleRef v_boxWorld("v_boxWorld", 0);
        const eConsoleRef v_userBoxWorld("v_userBoxWorld", 0);
        const eConsoleRef r_showSceneMapBound("r_showSceneMapBound", 1);
        const eConsoleRef v_polygonToolHelper("v_polygonToolHelper", 0);

        constexpr uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kDarkGreen = 0xFF007F00u, kCyan = 0xFF00FFFFu,
                           kMagenta = 0xFFFF00FFu, kYellow = 0xFFFFFF00u, kOrange = 0xFFFFA500u;
    }

    ePaintHooks& PaintHooks()
    {
        static ePaintHooks hooks;
        return hooks;
    }

    void SetPaintWorkerCount(int32_t count)
    {
        PaintState().workers = std::max(1, count);
    }

    int32_t PaintWorkerCount()
    {
        return PaintState().workers;
    }

    uint32_t PaintedFrames()
    {
        return PaintState().frames;
    }

    void ResetPaintedFrames()
    {
        PaintState().frames = 0;
    }

    void SetScenePaintSuppressed(bool on)
    {
        PaintState().suppressed = on;
    }

    bool PaintInProgress()
    {
        return PaintState().inProgress;
    }

    std::pair<int32_t, int32_t> PaintSlice(int32_t length, int32_t worker, int32_t workers)
    {
        return QuantShare(length, worker, workers);
    }

    std::optional<uint32_t> OutlineColor(const eOutlineFacts& f)
    {
        if (!f.loot && !f.unit)
            return std::nullopt;
        if (f.pointed)
            return kCyan;
        if (f.nearDirectUnit)
            return f.interactionTarget ? kGreen : kDarkGreen;
        return f.unit && f.allied ? kYellow : kRed;
    }

    // ---- the screenshot

    eScreenShotView::eScreenShotView()
    {
        Subscribe(Events::Scene::cmSC_SaveStateBegin::kId);
        Subscribe(Events::Scene::cmSC_SaveStateEnd::kId);
    }

    void eScreenShotView::OnEvent(eEvent& event)
    {
        if (event.id == Events::Scene::cmSC_SaveStateBegin::kId)
        {
            ePaintSprite shot;
            const std::string folder = PaintHooks().sceneFolder ? PaintHooks().sceneFolder() : std::string();
            shot.resource = folder + "screenshot";
            shot.flags[0] = 17;
            shot.flags[1] = 128;
            shot.materialFlag0 = true;
            sprite = shot;
        }
        else if (event.id == Events::Scene::cmSC_SaveStateEnd::kId)
            sprite.reset();
    }

    eScreenShotView& ScreenShotView()
    {
        static eScreenShotView view;
        return view;
    }

    namespace PaintDetail
    {
        eScreenShotView& screenShotAtStart = ScreenShotView();
    }

    // ---- collection

    void CollectPaintList()
    {
        eScene* scene = CurrentScene();
        if (!scene || ScreenShotView().sprite || PaintState().suppressed)
            return;
        ePaintHooks& hooks = PaintHooks();
        if (PaintState().frames == 0 && hooks.fitCameraToTerrain)
            hooks.fitCameraToTerrain();
        if (dbg_stopFrustumSelection.Get() != 0)
            return;
        std::vector<eScene::ePaintEntry> list;
        if (hooks.inView)
            for (eSceneEntity* entity : hooks.inView())
                list.push_back({entity, PAINT_IN_VIEW});
        if (eSceneEntity* land = LandEntity())
            list.push_back({land, PAINT_LAND});
        if (hooks.secondList)
            for (eSceneEntity* entity : hooks.secondList())
                list.push_back({entity, PAINT_SECOND_LIST});
        if (hooks.extraList)
            for (eSceneEntity* entity : hooks.extraList())
                list.push_back({entity, PAINT_EXTRA});
        std::sort(list.begin(), list.end(), [](const eScene::ePaintEntry& a, const eScene::ePaintEntry& b) {
            return std::less<const eSceneEntity*>()(a.entity, b.entity);
        });
        std::vector<eScene::ePaintEntry>& merged = scene->PaintList();
        merged.clear();
        for (const eScene::ePaintEntry& entry : list)
        {
            if (!merged.empty() && merged.back().entity == entry.entity)
                merged.back().flags |= entry.flags;
            else
                merged.push_back(entry);
        }
    }

    // ---- entities

    void eScenePaintTask::Execute(ePaintContext& context)
    {
        eScene* scene = CurrentScene();
        if (!scene)
            return;
        auto [first, end] = PaintSlice(int32_t(scene->PaintList().size()), context.workerIndex, PaintWorkerCount());
        PaintEntityRange(context, first, end);
    }

    void PaintEntityRange(ePaintContext& context, int32_t first, int32_t end)
    {
        eScene* scene = CurrentScene();
        if (!scene)
            return;
        const std::vector<eScene::ePaintEntry>& list = scene->PaintList();
        const ePaintHooks& hooks = PaintHooks();
        const uint32_t mask = context.viewMask;
        for (int32_t i = std::max(first, 0); i < end && i < int32_t(list.size()); ++i)
        {
            eSceneEntity& entity = *list[size_t(i)].entity;
            context.viewMask = list[size_t(i)].flags;
            if ((entity.flags & 0x40u) == 0 || (entity.flags & 0x80u) == 0 || (entity.flags & 0x20u) != 0)
                continue;
            if (!(hooks.fogHides && hooks.fogHides(entity)))
                context.viewMask |= 0x400u;
            context.outlineMode = -1;
            context.outlineColor = -1;
            if (hooks.outline)
                if (std::optional<eOutlineFacts> facts = hooks.outline(entity))
                    if (std::optional<uint32_t> color = OutlineColor(*facts))
                    {
                        context.outlineMode = 21;
                        context.outlineColor = int32_t(*color);
                    }
            context.PaintEntity(entity);
        }
        context.viewMask = mask;
    }

    // ---- the frame

    void PaintSceneView(ePaintContext& c)
    {
        CollectPaintList();
        if (const std::optional<ePaintSprite>& shot = ScreenShotView().sprite)
        {
            ePaintSprite stretched = *shot;
            stretched.scaleX = shot->width > 0 ? float(c.viewWidth) / float(shot->width) : 1.0f;
            stretched.scaleY = shot->height > 0 ? float(c.viewHeight) / float(shot->height) : 1.0f;
            c.Sprite(stretched, 35);
            return;
        }
        eScene* scene = CurrentScene();
        if (PaintState().suppressed || !scene)
            return;
        ePaintHooks& hooks = PaintHooks();
        if (hooks.prepareFrame)
            hooks.prepareFrame();
        const int32_t workers = PaintWorkerCount();
        eTaskExecutor& pool = scene->PaintPool();
        pool.SetThreadCount(workers);
        PaintState().inProgress = true;
        std::vector<ePaintContext> fallback(hooks.workerContext ? 0 : size_t(workers));
        for (int32_t i = 0; i < workers; ++i)
        {
            ePaintContext* worker = hooks.workerContext ? hooks.workerContext(i, c) : &fallback[size_t(i)];
            if (!worker)
                continue;
            worker->workerIndex = i;
            pool.Post(&PaintTask(), reinterpret_cast<uint64_t>(worker));
        }
        pool.WaitAll();
        PaintState().inProgress = false;
        if (hooks.passesAfterEntities)
            hooks.passesAfterEntities();
        if (hooks.drawDecals)
            hooks.drawDecals(c);
        if (hooks.mergeWorkerContexts)
            hooks.mergeWorkerContexts(c);
        if (const int32_t mode = v_hmapMode.Get(); mode != 0 && hooks.terrainView)
            hooks.terrainView(c, mode);
        PaintDebugOverlays(c);
        if (hooks.globalLayers)
            hooks.globalLayers(c);
        if (hooks.flushLineMesh)
            hooks.flushLineMesh(c);
        if (SceneFader::IsActive())
            SceneFader::Paint(c);
        ++PaintState().frames;
        if (hooks.releaseFrame)
            hooks.releaseFrame();
    }

    // ---- debug overlays

    std::string IdLabel(const char* color, uint32_t id, bool hexadecimal)
    {
        char text[96];
        std::snprintf(text, sizeof(text), hexadecimal ? "<e(shadow)s(9)c(%s)>0x%x" : "<e(shadow)s(9)c(%s)>%u", color, id);
        return text;
    }

    uint32_t ScaleColor(uint32_t color, float factor)
    {
        uint32_t out = 0;
        for (int shift = 0; shift < 32; shift += 8)
            out |= uint32_t(float((color >> shift) & 0xFFu) * factor) << shift;
        return out;
    }

    void PaintEntityDebug(ePaintContext& c, eSceneEntity& entity)
    {
        auto* registered = dynamic_cast<eRegisteredEntity*>(&entity);
        const GenericVec3 position = registered ? registered->position : GenericVec3{};
        if (const int32_t mode = v_EIDs.Get(); mode != 0)
        {
            const char* color = (entity.flags & 0x10000u) ? "00ff00" : ((entity.flags & 3u) == 1 ? "ffffff" : "ff00ff");
            c.Text(position, IdLabel(color, entity.id, mode == 2), 7);
        }
        if (const int32_t mode = v_MIDs.Get(); mode != 0 && registered && registered->isActor)
        {
            const char* color = (entity.flags & 0x800000u) ? "ffffff" : ((entity.flags & (1u << 28)) ? "ff00ff" : "ff0000");
            c.Text(position, IdLabel(color, registered->actorId, mode == 2), 7);
        }
    }

    eDebugPainters& DebugPainters()
    {
        static eDebugPainters painters;
        return painters;
    }

    void PaintClipper(ePaintContext& c, const eClipper& k)
    {
        struct eLayer
        {
            const eBoundingBox2* box;
            uint32_t color;
            float height;
        } layers[] = {{&k.pather, kYellow, 100}, {&k.camera, kCyan, 200}, {&k.haze, kGreen, 300}, {&k.world, kMagenta, 400}};
        for (const eLayer& layer : layers)
        {
            const GenericVec3 centre{(layer.box->min.x + layer.box->max.x) * 0.5f, (layer.box->min.y + layer.box->max.y) * 0.5f, 0};
            const GenericVec3 half{(layer.box->max.x - layer.box->min.x) * 0.5f, (layer.box->max.y - layer.box->min.y) * 0.5f,
                                   layer.height * 0.5f};
            c.Box(centre, half, ScaleColor(layer.color, 0.7f));
        }
        for (const eLayer& layer : {layers[0], layers[1], layers[3]})
        {
            const eBoundingBox2& b = *layer.box;
            const GenericVec3 corners[4] = {{b.min.x, b.min.y, 0}, {b.max.x, b.min.y, 0}, {b.max.x, b.max.y, 0}, {b.min.x, b.max.y, 0}};
            for (int i = 0; i < 4; ++i)
                c.Line(corners[i], corners[(i + 1) % 4], layer.color, 33);
        }
    }

    void PaintCornerEdges(ePaintContext& c, const GenericVec3 (&corners)[8], uint32_t color, int32_t mesh)
    {
        // Box3::Corners walks the bottom face, then the top face from above corner 3.
        static constexpr int kEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                              {6, 7}, {7, 4}, {0, 5}, {1, 6}, {2, 7}, {3, 4}};
        for (const auto& edge : kEdges)
            c.MeshLine(corners[edge[0]], corners[edge[1]], color, mesh);
    }

    void PaintBoxEdges(ePaintContext& c, const GenericVec3& centre, const GenericVec3& half, uint32_t color, int32_t mesh)
    {
        GenericVec3 corners[8];
        Box3{centre - half, centre + half}.Corners(Matrix4x3{}, corners);
        PaintCornerEdges(c, corners, color, mesh);
    }

    void PaintTerrainLine(ePaintContext& c, const GenericVec3& a, const GenericVec3& b, uint32_t color)
    {
        const float dx = b.x - a.x, dy = b.y - a.y;
        const float length = std::sqrt(dx * dx + dy * dy);
        GenericVec3 from{a.x, a.y, GroundHeightAt(a.x, a.y)};
        if (std::isfinite(length) && length > 0.0f)
        {
            // Bounded: a far edge is still drawn in at most this many steps.
            const int32_t steps = int32_t(std::min(length / 40.0f, 100000.0f));
            for (int32_t i = 1; i <= steps; ++i)
            {
                const float t = float(i) * 40.0f / length;
                if (t >= 1.0f)
                    break;
                const GenericVec3 to{a.x + dx * t, a.y + dy * t, GroundHeightAt(a.x + dx * t, a.y + dy * t)};
                c.MeshLine(from, to, color, 2);
                from = to;
            }
        }
        c.MeshLine(from, {b.x, b.y, GroundHeightAt(b.x, b.y)}, color, 2);
    }

    void PaintTerrainRectangle(ePaintContext& c, float x0, float y0, float x1, float y1)
    {
        const GenericVec3 corners[4] = {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}};
        for (int i = 0; i < 4; ++i)
            PaintTerrainLine(c, corners[i], corners[(i + 1) % 4], 0xFF7F7F7Fu);
    }

    void PaintDebugOverlays(ePaintContext& c)
    {
        if (eScene* scene = CurrentScene())
            for (const eScene::ePaintEntry& entry : scene->PaintList())
                if ((entry.flags & PAINT_IN_VIEW) && entry.entity)
                {
                    PaintEntityDebug(c, *entry.entity);
                    const eDebugPainters& painters = DebugPainters();
                    if (painters.entity)
                        painters.entity(c, *entry.entity);
                    if (painters.gameEntity)
                        painters.gameEntity(c, *entry.entity);
                    if (painters.actor)
                        painters.actor(c, *entry.entity);
                }
        eClippers& clippers = Clippers();
        if (v_boxWorld.Get() != 0)
            PaintClipper(c, clippers.FindOrCommon(clippers.debugClip));
        if (v_userBoxWorld.Get() != 0)
            PaintClipper(c, clippers.Local());
        if (r_showSceneMapBound.Get() != 0)
            PaintMapBorder(c);
        if (const int32_t n = v_polygonToolHelper.Get(); n != 0)
        {
            const eBoundingBox2& world = clippers.FindOrCommon(clippers.debugClip).world;
            const float cx = (world.min.x + world.max.x) * 0.5f, cy = (world.min.y + world.max.y) * 0.5f;
            const float h = float(n) * 20.0f * 0.5f;
            const GenericVec3 corners[4] = {{cx - h, cy - h, 0}, {cx + h, cy - h, 0}, {cx + h, cy + h, 0}, {cx - h, cy + h, 0}};
            for (int i = 0; i < 4; ++i)
                c.Line(corners[i], corners[(i + 1) % 4], kOrange, 33);
        }
    }
}
