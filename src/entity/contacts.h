#pragma once
// Contacts of one simulation step and their resolution by sequential impulses.
//
// Body simulators (ground contacts) and the pair resolution of game entities create contacts during
// the entity pass; the scene's "contacts" phase resolves them all, island by island, which changes
// the bodies' velocities; the lists are empty afterwards. Contacts of local bodies only go to a list
// of their own, so that what one machine alone simulates never shares an island with the
// synchronised bodies.
//
// The order of the work is fixed: the lists are sorted by owner ids, depth and creation order before
// islands are built, so every machine resolves the same contacts in the same order.

#include <cstdint>
#include <vector>

#include "geometry/matrix.h"

class eRigidBody;

namespace Physics
{
    struct CContact
    {
        float vn = 0.0f;
        float vt1 = 0.0f;
        float vt2 = 0.0f;
        // Effective mass in the basis (n, t1, t2).
        float Knn = 0.0f, Knt1 = 0.0f, Knt2 = 0.0f, Kt1t1 = 0.0f, Kt1t2 = 0.0f, Kt2t2 = 0.0f;
        float l10 = 0.0f, D1 = 0.0f, l20 = 0.0f, l21 = 0.0f, D2 = 0.0f;
        Matrix3 inverseInertiaA;
        Matrix3 inverseInertiaB;
        GenericVec3 rA;
        GenericVec3 rB;
        eRigidBody* bodyA = nullptr;
        eRigidBody* bodyB = nullptr;
        float friction = 0.0f;
        float restitution = 0.0f;
        GenericVec3 point;
        float depth = 0.0f;
        // From B towards A: A is pushed along it.
        GenericVec3 normal;
        uint32_t idA = 0xFFFFFFFF;
        uint32_t idB = 0xFFFFFFFF;
        bool local = false;
        GenericVec3 t1;
        GenericVec3 t2;
        GenericVec3 rAxn;
        GenericVec3 rBxn;
        bool matrixReady = false;
        // Creation order within the step: the last key of the sort.
        uint32_t serial = 0;
    };

    // The velocity changes one impulse made.
    struct eImpulseChange
    {
        GenericVec3 dvA, dwA, dvB, dwB;
    };

    // The contacts of the running step. One per battle; the scene empties it at teardown.
    class eContactLists
    {
    public:
        std::vector<CContact> global;
        std::vector<CContact> local;
        uint32_t nextSerial = 0;
        // Reused between islands; kept here so that resolving allocates only while lists grow.
        std::vector<CContact> island;
    };
    eContactLists& Contacts();

    // Marks the present bodies touched; either body may be null, not both.
    CContact CreateContact(eRigidBody* bodyA, eRigidBody* bodyB, const GenericVec3& point, const GenericVec3& normal,
                           float depth, float friction, float restitution);
    void RegisterContact(const CContact& contact);
    void RemoveContactsOf(const eRigidBody* body);
    bool HasContacts();
    const std::vector<CContact>& GlobalContacts();
    void ClearContacts();
    void ResolveAllContacts(float h);

    // Of the contacts appended since a Begin, Apply keeps at most the limit in each list.
    class ContactBudget
    {
    public:
        void Begin(size_t newLimit);
        void Apply();

    private:
        size_t limit = 0;
        size_t globalStart = 0;
        size_t localStart = 0;
    };

    // Keeps at most limit of the contacts from start on: the deepest, then the farthest spread.
    void PruneContacts(std::vector<CContact>& list, size_t start, size_t limit);
    // Sorts, splits into islands of contacts that share a body, and solves each.
    void ResolveContactList(std::vector<CContact>& list, float h);
    void TangentBasis(const GenericVec3& n, GenericVec3& t1, GenericVec3& t2);

    // The time over which a penetration is driven out, and the separation speed.
    constexpr float kPenetrationTime = 120.0f;
    constexpr float kSeparationSpeed = 0.00005f;
}
