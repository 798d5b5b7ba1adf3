#pragma once
// Path requests and segments. Every question put to the path planner carries an ePathRequest: who
// moves (profile, width, own obstacles, player, identity), where it may go (its player's clip
// rectangles), through which data (a shared pather context) and under which options (flag bits
// below). A request is a value: copied into every segment, goal and path that works for it.
//
// ePathSegment is the straight move between two points under a request; its cost (obstacle areas
// under the mover's capsule plus terrain integrated along the line, 100000 = blocked) is the
// planner's basic measure. Terrain integration jitters its inner samples with draws from the
// calling thread's current randomizer, one draw per inner sample, so that the synchronised
// generator advances alike on every machine.
//
//     ePathRequest request = ePathRequest::FromActor(actor);
//     float cost = ePathSegment(request, from, to).Cost();

#include "actor/pather/pather_context.h"
#include "actor/pather/pather_profiles.h"
#include "geometry/bounding_object.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class eActor;
class eEntity;
class eArea;

namespace Pather
{
    class ePath;

    // The four rectangles of one player's clipper.
    struct eClipBoxes
    {
        eBoundingBox2 world;
        eBoundingBox2 pather;
        eBoundingBox2 patherGrown;
        eBoundingBox2 camera;
    };
    // Where requests find the clippers: player 0..17, or 255 for the common clipper; false answers
    // "no clipper" (no clamp). Empty (the normal case): the scene's clippers; tests and tools
    // install their own.
    using eClipperSource = std::function<bool(uint8_t player, eClipBoxes& out)>;
    eClipperSource& ClipperSource();
    // The clipper of a player (255: the common one) from the installed source or the scene.
    bool ClipBoxesOf(uint8_t player, eClipBoxes& out);
    // Whether a player index is a bot of the running multiplayer game (empty: no bots).
    std::function<bool(uint8_t player)>& BotPlayerQuery();
}

// Why a cost evaluation was blocked.
struct ePathBlocker
{
    enum : int32_t { None = 0, Obstacle = 1, Terrain = 2 };
    int32_t reason = None;
    eEntity* entity = nullptr;
};

class ePathRequest
{
public:
    enum eFlag : uint32_t
    {
        AiControlled = 0x1,
        IgnoreDamageKinds = 0x2,
        HumanKindsBlock = 0x4,
        UseNetwork = 0x8,
        Crush = 0x10,
        SkipImpregnable = 0x20,
    };

    struct eOwnObstacle
    {
        std::shared_ptr<const eBoundingObject> shape;
        int32_t slot = -1;
    };

    ePathRequest();
    explicit ePathRequest(uint8_t profileIndex);
    ePathRequest(const ePathRequest&) = default;
    ePathRequest& operator=(const ePathRequest&) = default;
    ePathRequest(ePathRequest&&) noexcept = default;
    ePathRequest& operator=(ePathRequest&&) noexcept = default;

    static ePathRequest FromActor(const eActor& actor);
    void SetProfile(uint8_t index);
    void BindActor(const eActor& actor);

    bool ClampToArea(GenericVec2& point) const;
    bool BoundsInForce() const;

    float CellCostFactor(const GenericVec2& point) const;
    // What CellCostFactor gives for a terrain cell of the type and slope class.
    float TerrainFactor(int type, int slope) const;
    // Visits the areas last to first; a sum reaching 100000 is blocked.
    float ObstacleCost(const std::vector<eArea*>& areas, ePathBlocker* blocker = nullptr) const;
    bool IsBlocked(const GenericVec2& point) const;
    bool AllBlockedAround(const GenericVec2& centre, const GenericVec2& direction, float distance, int n) const;
    bool FindFreePointNear(GenericVec2& out, int attempt, int n) const;
    void StraightPath(const GenericVec2& point, Pather::ePath& path) const;
    void SetOwnObstaclesDisabled(bool disabled) const;

    const ePatherProfile& Profile() const { return *profile; }
    Pather::ePatherContext* Context() const { return context.get(); }

    bool bound = false;
    bool ignoresBounds = false;
    bool userControlled = false;
    eBoundingBox2 worldBox;
    eBoundingBox2 patherBox;
    eBoundingBox2 patherBoxGrown;
    eBoundingBox2 cameraBox;
    uint8_t player = 255;
    GenericVec3 position;
    int32_t actorId = -1;
    uint16_t mid = 0;
    std::string name;
    // The category sets of the actor's collider profile.
    uint32_t canPush = 0;
    uint32_t canPushBroken = 0;
    std::vector<eOwnObstacle> ownObstacles;
    uint8_t profileIndex = 0;
    const ePatherProfile* profile = nullptr;
    Pather::ePatherContextRef context;
    uint32_t flags = 0;
};

// x below min.x becomes min.x, above max.x - 1 becomes max.x - 1, likewise y; true when moved.
bool ClampPointToBox(GenericVec2& point, const eBoundingBox2& box);
// The heightmap cell of a coordinate: int(offset + v) / size, held to the grid. Inline: the
// searches ask it several times for every cell they expand.
inline int32_t HeightmapCellOf(float offset, float v, int32_t size, int32_t count)
{
    // Truncating conversions; a point far outside the grid clamps to its edge.
    const float g = offset + v;
    int32_t c = 0;
    if (g >= 2147483520.0f)
        c = count - 1;
    else if (g > -2147483520.0f)
        c = int32_t(g) / size;
    return c < 0 ? 0 : (c >= count ? count - 1 : c);
}
bool IsSegmentBlocked(const ePathRequest& request, const GenericVec2& from, const GenericVec2& to);

class ePathSegment
{
public:
    ePathSegment(const ePathRequest& request, const GenericVec2& from, const GenericVec2& to);

    float Cost(ePathBlocker* blocker = nullptr) const;
    float ObstacleCost(ePathBlocker* blocker = nullptr) const;
    float TerrainCost(ePathBlocker* blocker = nullptr) const;
    float Length() const { return Distance(start, end); }
    void ToPath(float cost, Pather::ePath& path) const;
    void CutAtEntity(const eEntity* entity);

    bool clamped = false;
    ePathRequest request;
    GenericVec2 start;
    GenericVec2 end;
};
