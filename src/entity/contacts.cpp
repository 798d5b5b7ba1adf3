#include "entity/contacts.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "entity/game_entity.h"
#include "entity/rigid_body.h"

namespace ContactsDetail
{
    GenericVec3 Mul(const Matrix3& m, const GenericVec3& v)
    {
        return {Dot(m.x, v), Dot(m.y, v), Dot(m.z, v)};
    }

    bool SharesBody(const Physics::CContact& a, const Physics::CContact& b)
    {
        return (a.bodyA && (a.bodyA == b.bodyA || a.bodyA == b.bodyB)) || (a.bodyB && (a.bodyB == b.bodyA || a.bodyB == b.bodyB));
    }

    void Prepare(Physics::CContact& c, float h, float T)
    {
        c.vn = c.vt1 = c.vt2 = 0.0f;
        const bool friction = c.friction != 0.0f;
        if (friction)
            Physics::TangentBasis(c.normal, c.t1, c.t2);
        auto side = [&](eRigidBody* body, Matrix3& inverse, GenericVec3& r, GenericVec3& rxn, float sign) {
            if (!body)
                return;
            inverse = body->GetWorldInverseInertia();
            r = c.point - body->GetPosition();
            rxn = Cross(r, c.normal);
            const GenericVec3 u = body->GetLinearVelocity() + Cross(body->GetAngularVelocity(), r);
            c.vn += sign * Dot(u, c.normal);
            if (friction)
            {
                const GenericVec3 drift = u + body->GetGravity() * (0.5f * h);
                c.vt1 += sign * Dot(drift, c.t1);
                c.vt2 += sign * Dot(drift, c.t2);
            }
        };
        side(c.bodyA, c.inverseInertiaA, c.rA, c.rAxn, 1.0f);
        side(c.bodyB, c.inverseInertiaB, c.rB, c.rBxn, -1.0f);
        c.vn -= c.depth / T;
        c.matrixReady = false;
    }

    void ComputeMatrix(Physics::CContact& c)
    {
        c.matrixReady = true;
        auto entry = [&](const GenericVec3& a, const GenericVec3& b) {
            float k = 0.0f;
            if (c.bodyA)
                k += Dot(a, b) / c.bodyA->GetMass() + Dot(Cross(c.rA, a), Mul(c.inverseInertiaA, Cross(c.rA, b)));
            if (c.bodyB)
                k += Dot(a, b) / c.bodyB->GetMass() + Dot(Cross(c.rB, a), Mul(c.inverseInertiaB, Cross(c.rB, b)));
            return k;
        };
        if (c.friction == 0.0f)
        {
            float k = 0.0f;
            if (c.bodyA)
                k += 1.0f / c.bodyA->GetMass() + Dot(c.rAxn, Mul(c.inverseInertiaA, c.rAxn));
            if (c.bodyB)
                k += 1.0f / c.bodyB->GetMass() + Dot(c.rBxn, Mul(c.inverseInertiaB, c.rBxn));
            c.Knn = k;
            return;
        }
        c.Knn = entry(c.normal, c.normal);
        c.Knt1 = entry(c.normal, c.t1);
        c.Knt2 = entry(c.normal, c.t2);
        c.Kt1t1 = entry(c.t1, c.t1);
        c.Kt1t2 = entry(c.t1, c.t2);
        c.Kt2t2 = entry(c.t2, c.t2);
        c.l10 = c.Knt1 / c.Knn;
        c.l20 = c.Knt2 / c.Knn;
        c.D1 = c.Kt1t1 - c.Knt1 * c.l10;
        c.l21 = (c.Kt1t2 - c.Knt1 * c.l20) / c.D1;
        c.D2 = c.Kt2t2 - c.Knt2 * c.l20 - (c.Kt1t2 - c.Knt1 * c.l20) * c.l21;
    }

    Physics::eImpulseChange ApplyImpulse(Physics::CContact& c, float target)
    {
        if (!c.matrixReady)
            ComputeMatrix(c);
        GenericVec3 J;
        if (c.friction == 0.0f)
            J = c.normal * (target / c.Knn);
        else
        {
            const float mu = c.friction;
            const float eps = -c.vt1 - c.l10 * target;
            float g2 = (-c.vt2 - (c.l20 * target + c.l21 * eps)) / c.D2;
            float g1 = eps / c.D1 - c.l21 * g2;
            float lambda = target / c.Knn - (c.l20 * g2 + c.l10 * g1);
            const float sigma = std::sqrt(g1 * g1 + g2 * g2);
            if (sigma > mu * lambda)
            {
                lambda = target / (c.Knn + mu * c.Knt1 * g1 / sigma + mu * c.Knt2 * g2 / sigma);
                if (lambda < 0.0f)
                {
                    lambda = (1.0f + c.restitution) * (-c.vn) / c.Knn;
                    g1 = g2 = 0.0f;
                }
                else
                {
                    g1 = mu * lambda * g1 / sigma;
                    g2 = mu * lambda * g2 / sigma;
                }
            }
            J = c.normal * lambda + c.t1 * g1 + c.t2 * g2;
        }
        Physics::eImpulseChange change;
        if (c.bodyA)
        {
            change.dvA = J / c.bodyA->GetMass();
            change.dwA = Mul(c.inverseInertiaA, Cross(c.rA, J));
            c.bodyA->SetLinearVelocity(c.bodyA->GetLinearVelocity() + change.dvA);
            c.bodyA->SetAngularVelocity(c.bodyA->GetAngularVelocity() + change.dwA);
        }
        if (c.bodyB)
        {
            change.dvB = -J / c.bodyB->GetMass();
            change.dwB = Mul(c.inverseInertiaB, Cross(c.rB, -J));
            c.bodyB->SetLinearVelocity(c.bodyB->GetLinearVelocity() + change.dvB);
            c.bodyB->SetAngularVelocity(c.bodyB->GetAngularVelocity() + change.dwB);
        }
        return change;
    }

    void Propagate(Physics::CContact& k, const Physics::CContact& chosen, const Physics::eImpulseChange& change)
    {
        auto delta = [&](const eRigidBody* body, const GenericVec3& r, float sign) {
            GenericVec3 du;
            if (!body)
                return;
            if (body == chosen.bodyA)
                du = change.dvA + Cross(change.dwA, r);
            else if (body == chosen.bodyB)
                du = change.dvB + Cross(change.dwB, r);
            else
                return;
            k.vn += sign * Dot(du, k.normal);
            if (k.friction != 0.0f)
            {
                k.vt1 += sign * Dot(du, k.t1);
                k.vt2 += sign * Dot(du, k.t2);
            }
        };
        delta(k.bodyA, k.rA, 1.0f);
        delta(k.bodyB, k.rB, -1.0f);
    }

    void SolveIsland(std::vector<Physics::CContact>& island, float h, float T, float c)
    {
        for (Physics::CContact& contact : island)
            Prepare(contact, h, T);
        const size_t passes = 4 * island.size();
        for (size_t pass = 0; pass < passes; ++pass)
        {
            size_t chosen = island.size();
            float smallest = -c;
            for (size_t i = 0; i < island.size(); ++i)
            {
                const float s = (1.0f + island[i].restitution) * island[i].vn;
                if (s < smallest)
                {
                    smallest = s;
                    chosen = i;
                }
            }
            if (chosen == island.size())
                return;
            const Physics::eImpulseChange change = ApplyImpulse(island[chosen], c - smallest);
            const Physics::CContact picked = island[chosen];
            for (Physics::CContact& k : island)
                Propagate(k, picked, change);
        }
    }
}

namespace Physics
{
    eContactLists& Contacts()
    {
        static eContactLists lists;
        return lists;
    }

    void TangentBasis(const GenericVec3& n, GenericVec3& t1, GenericVec3& t2)
    {
        if (std::fabs(n.x) > std::fabs(n.y))
            t1 = GenericVec3{n.z, 0.0f, -n.x} / std::sqrt(n.x * n.x + n.z * n.z);
        else
            t1 = GenericVec3{0.0f, -n.z, n.y} / std::sqrt(n.y * n.y + n.z * n.z);
        t2 = Cross(n, t1);
    }

    CContact CreateContact(eRigidBody* bodyA, eRigidBody* bodyB, const GenericVec3& point, const GenericVec3& normal,
                           float depth, float friction, float restitution)
    {
        CContact contact;
        contact.bodyA = bodyA;
        contact.bodyB = bodyB;
        contact.local = (!bodyA || bodyA->IsLocal()) && (!bodyB || bodyB->IsLocal());
        contact.idA = bodyA && bodyA->owner ? bodyA->owner->id : 0xFFFFFFFF;
        contact.idB = bodyB && bodyB->owner ? bodyB->owner->id : 0xFFFFFFFF;
        if (bodyA)
            bodyA->touched = true;
        if (bodyB)
            bodyB->touched = true;
        contact.point = point;
        contact.normal = normal;
        contact.depth = depth;
        contact.friction = friction;
        contact.restitution = restitution;
        return contact;
    }

    void RegisterContact(const CContact& contact)
    {
        eContactLists& lists = Contacts();
        std::vector<CContact>& list = contact.local ? lists.local : lists.global;
        list.push_back(contact);
        list.back().serial = lists.nextSerial++;
    }

    void RemoveContactsOf(const eRigidBody* body)
    {
        auto involves = [body](const CContact& c) { return c.bodyA == body || c.bodyB == body; };
        std::erase_if(Contacts().global, involves);
        std::erase_if(Contacts().local, involves);
    }

    bool HasContacts()
    {
        return !Contacts().global.empty() || !Contacts().local.empty();
    }

    const std::vector<CContact>& GlobalContacts()
    {
        return Contacts().global;
    }

    void ClearContacts()
    {
        eContactLists& lists = Contacts();
        lists.global.clear();
        lists.local.clear();
        lists.island.clear();
        lists.nextSerial = 0;
    }

    void ContactBudget::Begin(size_t newLimit)
    {
        limit = newLimit;
        globalStart = Contacts().global.size();
        localStart = Contacts().local.size();
    }

    void ContactBudget::Apply()
    {
        PruneContacts(Contacts().global, globalStart, limit);
        PruneContacts(Contacts().local, localStart, limit);
    }

    void PruneContacts(std::vector<CContact>& list, size_t start, size_t limit)
    {
        if (list.size() <= start + limit)
            return;
        size_t deepest = start;
        for (size_t j = start + 1; j < list.size(); ++j)
            if (list[j].depth > list[deepest].depth)
                deepest = j;
        std::swap(list[start], list[deepest]);
        for (size_t i = start + 1; i < start + limit; ++i)
        {
            size_t best = i;
            float bestScore = 0.0f;
            for (size_t j = i; j < list.size(); ++j)
            {
                float score = 0.0f;
                for (size_t k = start; k < i; ++k)
                {
                    const float s = Distance(list[j].point, list[k].point) + list[j].depth;
                    score = k == start ? s : std::min(score, s);
                }
                if (score > bestScore)
                {
                    bestScore = score;
                    best = j;
                }
            }
            std::swap(list[i], list[best]);
        }
        list.resize(start + limit);
    }

    void ResolveContactList(std::vector<CContact>& list, float h)
    {
        if (list.empty())
            return;
        // 1000 x r(h), r rising from 0.04 at h <= 0.01 to 0.12 at h >= 0.1: every step of at least
        // one quant lands at the top.
        const float T = kPenetrationTime;
        const float c = kSeparationSpeed;
        (void)h;
        // The creation order breaks every tie, so no two machines can order equal keys differently.
        std::sort(list.begin(), list.end(), [](const CContact& a, const CContact& b) {
            if (a.idA != b.idA)
                return a.idA < b.idA;
            if (a.idB != b.idB)
                return a.idB < b.idB;
            if (a.depth != b.depth)
                return a.depth < b.depth;
            return a.serial < b.serial;
        });
        // Islands grow contact by contact: each member takes the remaining contacts that share one
        // of its bodies, from the back of the remaining list to its front, and a taken contact's
        // place goes to the last one. The lists of contacts by body find those without a scan of
        // the whole list; the order they are taken in is the one the scan would give.
        const uint32_t n = uint32_t(list.size());
        thread_local std::vector<uint32_t> remaining, positionOf, members, found;
        thread_local std::vector<uint8_t> taken;
        thread_local std::vector<std::pair<uintptr_t, uint32_t>> byBody;
        remaining.resize(n);
        positionOf.resize(n);
        taken.assign(n, 0);
        byBody.clear();
        for (uint32_t i = 0; i < n; ++i)
        {
            remaining[i] = positionOf[i] = i;
            if (list[i].bodyA)
                byBody.push_back({reinterpret_cast<uintptr_t>(list[i].bodyA), i});
            if (list[i].bodyB && list[i].bodyB != list[i].bodyA)
                byBody.push_back({reinterpret_cast<uintptr_t>(list[i].bodyB), i});
        }
        // Ordered by address only to be looked up: nothing is visited in this order.
        std::sort(byBody.begin(), byBody.end());
        uint32_t count = n;
        auto take = [&](uint32_t position) {
            const uint32_t index = remaining[position];
            const uint32_t last = remaining[count - 1];
            remaining[position] = last;
            positionOf[last] = position;
            --count;
            taken[index] = 1;
            return index;
        };
        auto collect = [&](const eRigidBody* body) {
            if (!body)
                return;
            const uintptr_t key = reinterpret_cast<uintptr_t>(body);
            auto at = std::lower_bound(byBody.begin(), byBody.end(), std::pair<uintptr_t, uint32_t>{key, 0});
            for (; at != byBody.end() && at->first == key; ++at)
                if (!taken[at->second])
                    found.push_back(at->second);
        };
        std::vector<CContact>& island = Contacts().island;
        while (count > 0)
        {
            members.clear();
            members.push_back(take(0));
            for (size_t member = 0; member < members.size(); ++member)
            {
                const CContact& grown = list[members[member]];
                found.clear();
                collect(grown.bodyA);
                if (grown.bodyB != grown.bodyA)
                    collect(grown.bodyB);
                std::sort(found.begin(), found.end(), [](uint32_t a, uint32_t b) { return positionOf[a] > positionOf[b]; });
                found.erase(std::unique(found.begin(), found.end()), found.end());
                for (uint32_t index : found)
                    members.push_back(take(positionOf[index]));
            }
            island.clear();
            for (uint32_t index : members)
                island.push_back(list[index]);
            ContactsDetail::SolveIsland(island, h, T, c);
        }
        list.clear();
        island.clear();
    }

    void ResolveAllContacts(float h)
    {
        ResolveContactList(Contacts().global, h);
        ResolveContactList(Contacts().local, h);
        Contacts().nextSerial = 0;
    }
}
