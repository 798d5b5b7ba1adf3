#pragma once
// The ballistic trace: where a projectile fired from a point with a velocity under gravity would
// go, without firing it. Shooters and aimers ask it whether a shot reaches its target and where it
// lands; the hit preview draws its path. It walks the parabola with an adaptive step (halved where
// the arc bends away from its chord by more than 0.1 m, doubled where a double step still fits),
// traces each chord against the scene once, and stops at the ground, the water, a volume of the
// kind it looks for, the edge of the shooter's world box, or when the step falls to one quant.
//
//     eBallisticTrace trace(shooter, &hits, muzzle, velocity);
//     trace.gravity = ...;  trace.path = &points;   // optional
//     trace.Run();
//
// A trace reads the scene only; it runs on the thread that owns the step.

#include <cstdint>
#include <vector>

#include "geometry/vector.h"
#include "scene/scene_trace.h"

class eBallisticTrace
{
public:
    // Stop at volumes with volume flag 0x2.
    static constexpr uint32_t STOP_AT_FLAG2 = 0x4000;
    // Collect every hit and go on; sorted by distance at the end.
    static constexpr uint32_t COLLECT_ALL = 0x400000;
    // Stop at volumes with volume flag 0x4.
    static constexpr uint32_t STOP_AT_FLAG4 = 0x800000;
    static constexpr uint32_t kDefaultFlags = 0x6003;

    eBallisticTrace(Scene::eSceneEntity* entity, std::vector<Scene::eSceneRayHit>* hits, const GenericVec3& start,
                    const GenericVec3& velocity);

    // Bits with a query bit (0x1 or 0x2) replace the flags; others are added.
    void SetFlags(uint32_t bits);
    void Run();
    GenericVec3 PointAt(float t) const;

    float tolerance = 4.0f;
    int32_t stepTime = 20;
    int32_t time = 0;
    float gravity;
    float travelled = 0.0f;
    uint32_t flags = kDefaultFlags;
    Scene::eSceneEntity* entity = nullptr;
    GenericVec3 start;
    GenericVec3 velocity;
    GenericVec3 current;
    float offset[2] = {0.0f, 0.0f};
    std::vector<Scene::eSceneRayHit>* hits = nullptr;
    std::vector<GenericVec3>* path = nullptr;
    // Scene queries made by the last Run (the benchmark and the tests read it).
    int32_t queries = 0;

private:
    bool Step();
    bool Segment(const GenericVec3& p1, int32_t t0, int32_t t1);
    bool TraceScene(const GenericVec3& from, const GenericVec3& to, std::vector<Scene::eSceneRayHit>& out);
};
