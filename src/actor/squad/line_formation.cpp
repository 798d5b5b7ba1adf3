#include "actor/squad/line_formation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <unordered_map>
#include <vector>

#include "actor/squad/squad_placer.h"
#include "base/syncer.h"
#include "core/console_variable.h"
#include "core/report.h"

namespace LineFormationDetail
{
    Core::eConsoleFloat g_lineFormationMaxSeparation("g_lineFormationMaxSeparation", 8.0f);
    Core::eConsoleInt g_lineFormationMaxDragDistance("g_lineFormationMaxDragDistance", 700);
    Core::eConsoleFloat g_lineFormationDragSensitivity("g_lineFormationDragSensitivity", 0.5f);

    // One metre.
    constexpr float kL = 20.0f;
    constexpr size_t kMaxIndex = 254;
    // A distance that does not fit a key sorts last.
    constexpr uint64_t kFarKey = uint64_t(1) << 62;

    uint64_t KeyOf(float x, float y, const GenericVec2& place)
    {
        const float dx = x - place.x;
        const float dy = y - place.y;
        const float squared = dx * dx + dy * dy;
        if (!(squared >= 0.0f) || squared >= float(kFarKey))
            return kFarKey;
        return uint64_t(squared);
    }

    // The pairings of one assignment: members by places, ordered by their unique keys, with the open
    // counts and the pairings of a member or place that has one option left.
    class ePairings
    {
    public:
        ePairings(size_t members, size_t places)
            : members(members), places(places), keys(members * places), alive(members * places, true),
              memberOpen(members, int32_t(places)), placeOpen(places, int32_t(members))
        {
        }

        void Add(size_t member, size_t place, uint64_t key)
        {
            key = Claim(key);
            const size_t index = member * places + place;
            keys[index] = key;
            ordered.emplace(key, index);
        }

        bool Empty() const { return ordered.empty(); }
        size_t Count() const { return ordered.size(); }
        size_t LargestIndex() const { return ordered.rbegin()->second; }
        size_t SmallestIndex() const { return ordered.begin()->second; }
        size_t MemberOf(size_t index) const { return index / places; }
        size_t PlaceOf(size_t index) const { return index % places; }
        uint64_t Key(size_t index) const { return keys[index]; }
        int32_t MemberOpen(size_t member) const { return memberOpen[member]; }
        int32_t PlaceOpen(size_t place) const { return placeOpen[place]; }

        void Remove(size_t index)
        {
            alive[index] = false;
            ordered.erase(keys[index]);
            candidates.erase(keys[index]);
            const size_t member = MemberOf(index);
            const size_t place = PlaceOf(index);
            if (--memberOpen[member] == 1)
                for (size_t j = 0; j < places; ++j)
                    if (alive[member * places + j])
                        candidates.insert(keys[member * places + j]);
            if (--placeOpen[place] == 1)
                for (size_t i = 0; i < members; ++i)
                    if (alive[i * places + place])
                        candidates.insert(keys[i * places + place]);
        }

        void RemoveMemberAndPlace(size_t member, size_t place)
        {
            for (size_t j = 0; j < places; ++j)
                if (alive[member * places + j])
                    Remove(member * places + j);
            for (size_t i = 0; i < members; ++i)
                if (alive[i * places + place])
                    Remove(i * places + place);
        }

        // The smallest pairing whose member has one option while surplus >= 0, or whose place has
        // one while surplus <= 0; every such pairing is a candidate.
        bool FindForced(int64_t surplus, size_t& found) const
        {
            for (uint64_t key : candidates)
            {
                const size_t index = ordered.at(key);
                if ((memberOpen[MemberOf(index)] == 1 && surplus >= 0) || (placeOpen[PlaceOf(index)] == 1 && surplus <= 0))
                {
                    found = index;
                    return true;
                }
            }
            return false;
        }

    private:
        // The key raised by 1 until it is unique. Equal distances are common (a line of places, a
        // squad in step), so the taken runs are skipped at once: each taken key points past its run.
        uint64_t Claim(uint64_t key)
        {
            std::vector<uint64_t> path;
            for (auto found = nextFree.find(key); found != nextFree.end(); found = nextFree.find(key))
            {
                path.push_back(key);
                key = found->second;
            }
            for (uint64_t visited : path)
                nextFree[visited] = key + 1;
            nextFree[key] = key + 1;
            return key;
        }

        size_t members;
        size_t places;
        std::unordered_map<uint64_t, uint64_t> nextFree;
        std::vector<uint64_t> keys;
        std::vector<bool> alive;
        std::vector<int32_t> memberOpen;
        std::vector<int32_t> placeOpen;
        std::map<uint64_t, size_t> ordered;
        std::set<uint64_t> candidates;
    };
}

namespace Actor
{
    namespace Squad
    {
        using namespace LineFormationDetail;

        eAssignment AssignToPlaces(std::vector<eFormationMember>& members, const std::vector<GenericVec2>& places)
        {
            if (members.size() > kMaxIndex || places.size() > kMaxIndex)
                FatalErrorString(eReportPlace{"eActorSquadFormation", 59}, "Too many soldiers", APP_ERROR);
            eAssignment result;
            if (members.empty() || places.empty())
                return result;
            ePairings pairings(members.size(), places.size());
            for (size_t i = 0; i < members.size(); ++i)
                for (size_t j = 0; j < places.size(); ++j)
                    pairings.Add(i, j, KeyOf(members[i].x, members[i].y, places[j]));

            if (pairings.Count() == 1)
            {
                const size_t only = pairings.SmallestIndex();
                members[0].x = places[0].x;
                members[0].y = places[0].y;
                const float d = std::sqrt(float(pairings.Key(only)));
                return {d, d, d};
            }

            int64_t surplus = int64_t(places.size()) - int64_t(members.size());
            uint64_t smallest = std::numeric_limits<uint64_t>::max();
            uint64_t largest = 0;
            while (!pairings.Empty())
            {
                const size_t rejected = pairings.LargestIndex();
                const int32_t placeBefore = pairings.PlaceOpen(pairings.PlaceOf(rejected));
                const int32_t memberBefore = pairings.MemberOpen(pairings.MemberOf(rejected));
                pairings.Remove(rejected);
                if (surplus > 0 && placeBefore == 1)
                    --surplus;
                else if (surplus < 0 && memberBefore == 1)
                    ++surplus;

                size_t forced = 0;
                while (pairings.FindForced(surplus, forced))
                {
                    const size_t member = pairings.MemberOf(forced);
                    const size_t place = pairings.PlaceOf(forced);
                    const uint64_t key = pairings.Key(forced);
                    members[member].x = places[place].x;
                    members[member].y = places[place].y;
                    smallest = std::min(smallest, key);
                    largest = std::max(largest, key);
                    result.sum += std::sqrt(float(key));
                    pairings.RemoveMemberAndPlace(member, place);
                }
            }
            result.min = smallest == std::numeric_limits<uint64_t>::max() ? 0.0f : std::sqrt(float(smallest));
            result.max = std::sqrt(float(largest));
            if (result.min > result.max)
                result.min = result.max;
            return result;
        }

        float LineSeparationForDrag(float dragLength)
        {
            const float most = float(g_lineFormationMaxSeparation) * kL;
            const float maxDrag = float(std::max<int32_t>(g_lineFormationMaxDragDistance, 1));
            const float sensitivity = g_lineFormationDragSensitivity;
            const float drag = std::max(dragLength, 0.0f);
            return std::min(most, most / std::pow(maxDrag, sensitivity) * std::pow(drag, sensitivity));
        }

        std::vector<GenericVec2> eLineFormation::ComputePlaces(const GenericVec2& centre, const GenericVec2& direction,
                                                                size_t count) const
        {
            const float squared = direction.x * direction.x + direction.y * direction.y;
            GenericVec2 step{1.0f, 0.0f};
            if (squared > 0.00001f)
            {
                const float scale = separation / std::sqrt(squared);
                step = {direction.y * scale, -direction.x * scale};
            }
            const size_t m = std::max(count, minPlaces);
            std::vector<GenericVec2> places;
            places.reserve(m);
            for (size_t k = 1; k <= m; ++k)
            {
                const float along = (k % 2) ? -float((k + 1) / 2) : float(k / 2);
                places.push_back({centre.x + along * step.x, centre.y + along * step.y});
            }
            return places;
        }

        float eLineFormation::HalfWidth(size_t count) const
        {
            return separation * 0.5f * float(std::max(count, minPlaces) + 1);
        }

        void eLineFormation::SetTarget(const GenericVec2& position, const GenericVec2& direction)
        {
            targetPosition = position;
            targetDirection = direction;
        }

        bool eLineFormation::GetTargetPlaces(std::vector<GenericVec2>& out, size_t count) const
        {
            const size_t m = std::max(count, minPlaces);
            if ((targetDirection.x == 0.0f && targetDirection.y == 0.0f) || m == 0)
                return false;
            out = ComputePlaces(targetPosition, targetDirection, m);
            return true;
        }

        bool eLineFormation::IsSettled() const
        {
            return settled || (atTarget && !distances.ResetPending() && std::fabs(distances.Change()) < 1.0f);
        }

        void eLineFormation::Update(const GenericVec2& anchor, const GenericVec2& direction, std::vector<eFormationMember>& members)
        {
            const size_t n = members.size();
            const size_t m = std::max(n, minPlaces);
            if ((targetDirection.x != 0.0f || targetDirection.y != 0.0f) && m > 0)
            {
                const std::vector<GenericVec2> places = ComputePlaces(targetPosition, targetDirection, m);
                std::vector<eFormationMember> trial = members;
                const float reach = std::max(HalfWidth(n), 10.0f * kL);
                const eAssignment result = AssignToPlaces(trial, places);
                const float toTarget = std::hypot(anchor.x - targetPosition.x, anchor.y - targetPosition.y);
                if (reach > result.min || reach > toTarget)
                {
                    if (!atTarget)
                    {
                        atTarget = true;
                        // A large change right after arrival: the change rule cannot settle at once.
                        distances.Push(result.sum + 100.0f);
                    }
                    distances.Push(result.sum);
                    settled = settled || (atTarget && !distances.ResetPending() && std::fabs(distances.Change()) < 1.0f) ||
                              result.max < 0.5f * kL;
                    members = std::move(trial);
                    return;
                }
            }
            AssignToPlaces(members, ComputePlaces(anchor, direction, n));
            atTarget = false;
        }

        void eLineFormation::Sync(eSyncer& syncer) const
        {
            const char* source = "eLineFormation";
            syncer.SyncFloat("formation.separation", &separation, source, 1);
            const uint32_t bits = (settled ? 1u : 0u) | (atTarget ? 2u : 0u) | (distances.ResetPending() ? 4u : 0u);
            syncer.Sync("formation.bits", bits, source, 2);
            const float points[] = {targetPosition.x, targetPosition.y, targetDirection.x, targetDirection.y};
            for (const float& value : points)
                syncer.SyncFloat("formation.target", &value, source, 3);
            const uint32_t places = uint32_t(minPlaces);
            syncer.Sync("formation.minPlaces", places, source, 4);
            const float average = distances.Average(), change = distances.Change();
            syncer.SyncFloat("formation.average", &average, source, 5);
            syncer.SyncFloat("formation.change", &change, source, 5);
            const uint32_t next = uint32_t(distances.Next());
            syncer.Sync("formation.next", next, source, 6);
            for (const float& value : distances.Values())
                syncer.SyncFloat("formation.distance", &value, source, 7);
        }

        void eLineFormation::Place(const ePlacerPoint& commander, const GenericVec2& direction, const GenericVec2&,
                                   std::vector<ePlacerPoint>& others)
        {
            std::vector<eFormationMember> members;
            members.reserve(others.size());
            for (const ePlacerPoint& point : others)
                members.push_back({point.x, point.y, 0});
            Update({commander.x, commander.y}, direction, members);
            for (size_t i = 0; i < others.size(); ++i)
            {
                others[i].x = members[i].x;
                others[i].y = members[i].y;
            }
        }
    }
}
