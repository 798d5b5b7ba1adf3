#pragma once
// The terrain of the current scene: its heightmap (the upper envelope of every land extender
// stamped into it), the water level and the extenders in the order they were applied. The scene
// creates one territory and publishes it as the scene terrain; every terrain query of the program
// reads the codes here: low byte the PP type, high byte the FX type, with water cells above the
// water level answering 0 and points in the air or under water answering their own FX codes.
//
// No lock: changed on the thread that runs the scene. The path planner keeps its own mirror of the
// heightmap; it receives patches and resets through the planner hooks, never by direct access.

#include "core/referenced.h"
#include "geometry/vector.h"
#include "scene/heightmap.h"
#include "scene/terrain_type.h"

#include <functional>
#include <vector>

namespace Scene
{
    // What the territory needs of a land extender (the entity model implements it).
    class eLandExtender
    {
    public:
        virtual ~eLandExtender() = default;
        // Stamps or patches itself into the heightmap (clipped to the world rectangle when given);
        // true when the ground changed.
        virtual bool ApplyTo(eHeightmap& heightmap, const int* clip) = 0;
        // Integer world rectangle x0, y0, x1, y1.
        virtual void Bounds(int (&rect)[4]) const = 0;
    };

    // The path planner's side: patches of changed regions and resets of its mirror. Both empty
    // while no planner runs.
    struct ePlannerHooks
    {
        std::function<void(eHeightmap::ePatchRef)> queuePatch;
        std::function<void()> queueReset;
    };
    ePlannerHooks& PlannerHooks();

    class eTerritory : public eReferenced
    {
    public:
        eTerritory();
        ~eTerritory() override;

        void AddLandExtender(eLandExtender* extender);
        void RemoveLandExtender(eLandExtender* extender);
        void RefreshRegion(int x0, int y0, int x1, int y1);
        void Reset();
        void UpdateBounds();
        // The land's answer to the water: re-types the water cells of a region by their depth.
        void RetypeWater(const int (&cells)[4]);

        bool WaterSurfaceAt(GenericVec3& position) const;
        // The heightmap's debug drawing from the world origin.
        void Paint(eHeightmapPainter& painter, int mode) const { heightmap->Paint(painter, {0, 0, 0}, mode); }

        eHeightmap& Heightmap() { return *heightmap; }
        const eHeightmap& Heightmap() const { return *heightmap; }
        const std::vector<eLandExtender*>& Extenders() const { return extenders; }

        int instance;
        float waterLevel = 0;
        // min x, min y, max x, max y; empty (min above max) until an extender is applied.
        float worldRect[4] = {1e38f, 1e38f, -1e38f, -1e38f};

    private:
        void QueuePatch(const int (&cells)[4]);

        eHeightmap* heightmap;
        std::vector<eLandExtender*> extenders;
    };

    // The scene terrain: created with the scene, released at its tear-down.
    eTerritory* SceneTerrain();
    void CreateSceneTerrain();
    void ReleaseSceneTerrain();

    TerritoryCode TerritoryAt(float x, float y);
    TerritoryCode TerritoryAt3D(const GenericVec3& position, float airMargin);
    TerritoryCode WaterCodeForDepth(float height);
}
