#pragma once
// Links between game entities: an entity put onto a bone of another, its host (a soldier on a
// seat bone, a weapon in a hand, an item on its holder, a trailer behind its tractor). Every game
// entity has a linker holding both sides: its own link (host, host bone, own bone, kind) and the
// entities linked to it, in the order they were linked. Until an entity takes part in a link it
// shares one empty linker.
//
// A linked entity that follows its bone is moved whenever the bone's change counter moved since
// the last move; entities under a still bone are skipped with everything linked to them. A host
// that goes away, changes its skeleton or starts falling lets go of or drops what it holds. Links
// are made, moved and broken in the simulation step only; walks that may change a linked list walk
// a copy of it.

#include <cstdint>
#include <vector>

#include "geometry/matrix.h"
#include "text/tag.h"

class eBone;
class eGameEntity;

namespace Entity
{
    enum eLinkKind : int32_t
    {
        LINK_NONE = 0,
        LINK_GENERIC = 1,    // holders, structures, scripts: survives a host deleted without cascade
        LINK_SEATED = 2,     // at a place's bone
        LINK_INSIDE = 3,     // inside the host, never moved, left out of the host's propagation
        LINK_WALKER = 4,     // walking through doors and between places
        LINK_ATTACHED = 5,   // on the outside of the host
        LINK_TRAILER = 6,    // coupled to a tractor, moved by its own chassis
    };

    // Entity notifications of links.
    constexpr int32_t NOTIFY_LINK_CHANGED = 14;   // a: the kind, b: the host (old link, then new)
    constexpr int32_t NOTIFY_UNLINK_REQUEST = 15;

    // The owner's transform that puts its own bone (world transform own, under the skeleton root's
    // world transform root) onto the host bone: root · own⁻¹ · host. Without an own bone the host
    // bone with its second axis turned. A host bone with an axis shorter than 0.001 counts as
    // scaled by 0.001, so that a collapsed bone never gives a singular transform.
    Matrix4x3 LinkTransform(const Matrix4x3& hostBone, const Matrix4x3* ownBone, const Matrix4x3& root);

    class eLinker
    {
    public:
        explicit eLinker(eGameEntity* owner = nullptr) : owner(owner) {}
        eLinker(const eLinker&) = delete;
        eLinker& operator=(const eLinker&) = delete;

        bool IsLinked() const { return host != nullptr; }
        void Unlink();
        // Unlink, then the placement again from the position and direction (not while the scene
        // is being destroyed).
        void Drop();
        // Notification 15 first, so that a place holding the owner lets it go.
        void ForceUnlink();
        // Moves the linked entities whose bones moved, depth first.
        void UpdateLinked();
        void UpdateTransform();
        void SetLinkedInactive(bool inactive);

        void OnHostDestroyed();
        void OnHostDeleted();
        void OnSkeletonChanged();
        void OnSimulation(bool on);

        eGameEntity* owner = nullptr;
        eGameEntity* host = nullptr;
        eBone* hostBone = nullptr;
        eTag hostBoneName;
        int16_t lastBoneCount = -1;
        int32_t kind = LINK_NONE;
        const void* keeper = nullptr;
        bool follow = true;
        eBone* ownBone = nullptr;
        eTag ownBoneName;
        std::vector<eGameEntity*> linked;
    };

    struct eLinkRequest
    {
        eGameEntity* entity = nullptr;
        eBone* hostBone = nullptr;
        int32_t kind = LINK_GENERIC;
        eBone* ownBone = nullptr;
        bool isStatic = false;
        const void* keeper = nullptr;

        void Apply() const;
    };

    // Couples the trailer's bone "link1" to the tractor's "link2" (kind 6, static); with the check,
    // only when the bones are strictly closer than 240 units. The selection passes to the tractor.
    bool LinkTrailer(eGameEntity& tractor, eGameEntity& trailer, bool checkDistance);
    // The first entity linked to the tractor as its trailer.
    eGameEntity* GetTrailer(const eGameEntity& tractor);
}
