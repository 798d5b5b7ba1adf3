#pragma once
// The boarder: how actors get into and out of a host entity along a route inside it. A host's
// definition declares, in its "Boarder" block, named points (nodes and doors at bones of its
// skeleton, places and attach points of its placer), links between points with the animation set
// and the inventory steps of each direction, animation sets with their phases, and doors with
// their queue, chain and release rules. A saved scene adds the walkers that were in transit.
//
// Every game entity points at a boarder: the shared empty one (no host, nothing declared) until
// its definition's first "Boarder" block gives it its own; a spawned entity copies the
// declarations (and nothing else). Code that calls a boarder checks that it has a host.
//
// Definitions are our data or a mod's: an unexpected token is the reader's data error (fatal for
// shipped files, thrown in the exception mode). Saved walkers come from scene files: a faulty
// walker entry is warned about and skipped. Everything runs on the simulation thread.

#include <cstdint>
#include <string>
#include <vector>

#include "core/soft_link.h"
#include "data/resource.h"
#include "text/tag.h"

class eGameEntity;
class eBone;
namespace Order
{
    class eEmitTo;
}

namespace Entity
{
    enum eBoardPointKind : uint32_t
    {
        POINT_NODE = 0,
        POINT_DOOR = 1,
        POINT_PLACE = 2,
        POINT_ATTACH = 3,
    };

    // Inventory steps of a link direction.
    enum eBoardStep : uint8_t
    {
        STEP_PUT_OFF = 1,   // put the hand item away before walking the edge
        STEP_PUT_ON = 2,    // take it back after the edge
    };

    struct eBoardPoint
    {
        uint32_t kind = POINT_NODE;
        eTag name;
    };

    struct eBoardLink
    {
        eTag from;
        eTag to;
        eTag animationSet;   // an animation set, or "[fsm]"
        eTag chain;
        uint8_t forwardSteps = 0;
        uint8_t reverseSteps = 0;
    };

    struct eBoardPhase
    {
        enum eLinkMode : int32_t
        {
            LINK_DEFAULT = 0,
            LINK_BEGIN = 1,
            LINK_END = 2,
        };
        std::string animation;
        float rate = 1.0f;
        int32_t linkMode = LINK_DEFAULT;
    };

    struct eBoardPhases
    {
        static constexpr uint8_t FIX_ORIENTATION = 1;
        static constexpr uint8_t ROTATE = 2;
        eBoardPhase begin;
        eBoardPhase loop;
        eBoardPhase end;
        eBoardPhase base;
        float speed = -1.0f;   // world units per quant; -1 when not given
        uint8_t flags = 0;
    };

    struct eBoardAnim
    {
        eTag name;
        eBoardPhases forward;
        eBoardPhases reverse;
    };

    struct eBoardDoor
    {
        // "Queue" without a number: the door takes anyone.
        static constexpr int32_t kUnlimitedQueue = 2147483647;

        eTag name;
        const eBone* bone = nullptr;
        Core::SoftLink<eGameEntity> user;
        int32_t queue = 1;
        uint32_t busyUntil = 0;
        eTag chain;
        uint32_t autoReleaseTime = 0;   // quants; 0: the walker releases the door
        uint32_t takenAt = 0;
        std::vector<Core::SoftLink<eGameEntity>> waiting;
    };

    // A node of a saved walker: the owning entity's registered id, the point kind, then the place
    // index (places) or the bone's name (the other kinds).
    struct eBoardNodeRef
    {
        int32_t kind = POINT_NODE;
        int16_t place = -1;
        std::string bone;
        int32_t entityId = -1;
        bool set = false;
    };

    // A walker read from a saved scene, waiting for its host to finish spawning.
    struct eBoardWalkerSave
    {
        eBoardWalkerSave() = default;
        eBoardWalkerSave(const eBoardWalkerSave& other);
        eBoardWalkerSave& operator=(const eBoardWalkerSave& other);
        ~eBoardWalkerSave();

        uint32_t state = 0;
        uint16_t actorId = 0;
        bool hasActor = false;
        uint8_t selected = 0;
        uint8_t animating = 0;
        float progress = 0.0f;
        eBoardNodeRef from;
        eBoardNodeRef next;
        eBoardNodeRef goal;
        Order::eEmitTo* emitRule = nullptr;   // counted
        eTag chainDoor;
    };

    class eBoarder : public eResource
    {
    public:
        // The walker states run 0..12.
        static constexpr uint32_t kStates = 13;
        // More declarations of one kind than any host needs; beyond it a definition is refused
        // (defines can expand a short file into millions of entries).
        static constexpr size_t kMaxEntries = 1024;

        eBoarder() = default;
        ~eBoarder() override;

        void ReadBlock(int32_t phase, eSDLReader& reader) override;
        // The saved walkers (the declarations come from the definition).
        void Write(eSDLWriter& writer, const eResource* prototype) override;
        eResource* CreateSameClass() const override;
        // The declarations; the host, doors' users and walkers start afresh.
        void CopyFrom(const eResource& source, uint32_t requestFlags) override;

        const eBoardPoint* FindPoint(const eTag& name) const;
        const eBoardAnim* FindAnim(const eTag& name) const;
        eBoardDoor* FindDoor(const eTag& name);
        // The animation set of a link: the declared one, the "[fsm]" set, or the default set for a
        // name that is empty or not declared.
        const eBoardAnim& AnimOf(const eBoardLink& link) const;
        bool IsFsmSet(const eBoardAnim& anim) const { return &anim == &FsmAnim(); }
        static const eBoardAnim& DefaultAnim();
        static const eBoardAnim& FsmAnim();

        std::vector<eBoardPoint> points;
        std::vector<eBoardLink> links;
        std::vector<eBoardAnim> anims;
        eGameEntity* host = nullptr;   // not counted
        std::vector<eBoardWalkerSave> savedWalkers;
        std::vector<eBoardDoor> doors;
        bool directControlOnFinish = false;
        int32_t nextWalkerId = 0;

    private:
        void ReadPoint(uint32_t kind, eSDLReader& reader);
        void ReadDoor(eSDLReader& reader);
        void ReadLink(eSDLReader& reader);
        void ReadAnim(eSDLReader& reader);
        void ReadWalker(eSDLReader& reader);
    };

    // The boarder of every entity whose definition declares none.
    eBoarder& EmptyBoarder();
}
