#pragma once
// The scene's paint of one frame: the entities the camera sees are collected into the scene's paint
// list (each once, with the union of the reasons it was collected), slices of the list are painted
// by the "scene_paint_job" workers into render contexts of their own, and the shared layers, the
// debug overlays and the fader follow on the frame's main context. While a save writes its state
// the save's screenshot replaces the picture.
//
// The renderer's own passes, its view lists and its contexts are reached through ePaintHooks; the
// renderer installs them, and a hook left empty is skipped with the order of the rest unchanged.
//
// Threads: PaintSceneView and the collection run on the frame-building thread ("render_context");
// the workers paint disjoint slices while that thread waits. Nothing here touches synchronised state.

#include "base/event.h"
#include "base/task_thread.h"
#include "scene/scene_paint_context.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Events::Scene
{
    using cmSC_SaveStateBegin = eGenericEvent<4113>;
    using cmSC_SaveStateEnd = eGenericEvent<4114>;
}

namespace Scene
{
    class eScene;

    enum ePaintFlag : uint32_t
    {
        PAINT_EXTRA = 1,
        PAINT_IN_VIEW = 4,
        PAINT_SECOND_LIST = 8,
        PAINT_LAND = 12,
    };

    // What decides an entity's outline: the pointed entity, direct control and diplomacy.
    struct eOutlineFacts
    {
        bool loot = false;          // the owner is loot to highlight
        bool unit = false;          // the owning actor's unit outline is on
        bool pointed = false;       // the owner is the game control's pointed entity
        bool nearDirectUnit = false; // direct control is on and the owner lies within 50 units of the unit
        bool interactionTarget = false; // ... and is its active interaction target
        bool allied = false;        // the local player and the owning actor's player are allies
    };
    // Outline mode 21 and its colour, or none.
    std::optional<uint32_t> OutlineColor(const eOutlineFacts& facts);

    struct ePaintHooks
    {
        // The renderer's per-frame preparation and release, the passes after the entities, the
        // global layers and the line mesh flush, in the order PaintSceneView calls them.
        std::function<void()> prepareFrame;
        std::function<void()> passesAfterEntities;
        std::function<void(ePaintContext& main)> drawDecals;
        std::function<void(ePaintContext& main)> mergeWorkerContexts;
        std::function<void(ePaintContext& main, int32_t mode)> terrainView;
        std::function<void(ePaintContext& main)> globalLayers;
        std::function<void(ePaintContext& main)> flushLineMesh;
        std::function<void()> releaseFrame;
        // The worker's own context (key 3, pass 4, index i), initialised from the frame's.
        std::function<ePaintContext*(int32_t worker, ePaintContext& from)> workerContext;
        // The view pyramid's entities in the camera's view (hidden ones left out), the renderer's
        // second view list and its extra list (emptied when taken).
        std::function<std::vector<eSceneEntity*>()> inView;
        std::function<std::vector<eSceneEntity*>()> secondList;
        std::function<std::vector<eSceneEntity*>()> extraList;
        std::function<std::optional<eOutlineFacts>(eSceneEntity&)> outline;
        // Whether the fog of war hides the entity's paint (bit 0x400 of the view mask stays off).
        std::function<bool(eSceneEntity&)> fogHides;
        std::function<void()> fitCameraToTerrain;
        // The scene folder of the save whose screenshot is shown.
        std::function<std::string()> sceneFolder;
    };
    ePaintHooks& PaintHooks();

    class eScenePaintTask : public Core::eTaskThread::eTask
    {
    public:
        // The argument is the address of the worker's context.
        void Run(uint64_t argument) override { Execute(*reinterpret_cast<ePaintContext*>(argument)); }
        virtual void Execute(ePaintContext& context);
    };

    class eScreenShotView : public eEventable
    {
    public:
        eScreenShotView();
        void OnEvent(eEvent& event) override;
        std::optional<ePaintSprite> sprite;
    };
    eScreenShotView& ScreenShotView();

    void PaintSceneView(ePaintContext& context);
    void CollectPaintList();
    void PaintEntityRange(ePaintContext& context, int32_t first, int32_t end);
    // The slice [first, end) of a worker (products and quotients in float, truncated).
    std::pair<int32_t, int32_t> PaintSlice(int32_t length, int32_t worker, int32_t workers);

    // Frame values: the number of paint workers of this frame, the painted-frame counter, the
    // scene loader's suppression and the paint-in-progress flag.
    void SetPaintWorkerCount(int32_t count);
    int32_t PaintWorkerCount();
    uint32_t PaintedFrames();
    void ResetPaintedFrames();
    void SetScenePaintSuppressed(bool on);
    bool PaintInProgress();

    // ---- debug overlays

    void PaintDebugOverlays(ePaintContext& context);
    void PaintEntityDebug(ePaintContext& context, eSceneEntity& entity);
    // The views that only the entity layers can draw: a game entity's, then an actor's. Each layer
    // installs its painter at start-up; the painter skips entities that are not of its kind.
    struct eDebugPainters
    {
        // Every visible entity of the entity model (its views and definition); then game entities,
        // then actors.
        std::function<void(ePaintContext&, eSceneEntity&)> entity;
        std::function<void(ePaintContext&, eSceneEntity&)> gameEntity;
        std::function<void(ePaintContext&, eSceneEntity&)> actor;
    };
    eDebugPainters& DebugPainters();
    // Puts into the slot a painter that runs for entities of class T only.
    template <class T, void (*Paint)(ePaintContext&, const T&)>
    bool InstallDebugPainter(std::function<void(ePaintContext&, eSceneEntity&)>& slot)
    {
        slot = [](ePaintContext& c, eSceneEntity& entity) {
            if (const T* typed = dynamic_cast<const T*>(&entity))
                Paint(c, *typed);
        };
        return true;
    }
    void PaintClipper(ePaintContext& context, const class eClipper& clipper);
    // The twelve edges of an axis-aligned box into a line mesh of the scene.
    void PaintBoxEdges(ePaintContext& context, const GenericVec3& centre, const GenericVec3& halfSize, uint32_t color, int32_t mesh);
    // The twelve edges of a box given by its eight corners in the order of Box3::Corners into a
    // line mesh of the scene.
    void PaintCornerEdges(ePaintContext& context, const GenericVec3 (&corners)[8], uint32_t color, int32_t mesh);
    // Lines that follow the terrain in steps of 40 units, grey, into the second line mesh.
    void PaintTerrainLine(ePaintContext& context, const GenericVec3& from, const GenericVec3& to, uint32_t color);
    void PaintTerrainRectangle(ePaintContext& context, float x0, float y0, float x1, float y1);
    // "<e(shadow)s(9)c(%s)>%d", or with the hexadecimal switch "<e(shadow)s(9)c(%s)>0x%x".
    std::string IdLabel(const char* color, uint32_t id, bool hexadecimal);
    // The colour with each of its four channels multiplied by the factor and truncated.
    uint32_t ScaleColor(uint32_t color, float factor);
}
