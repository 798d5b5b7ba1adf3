#include "actor/locomotion/locomotion_path.h"

#include "base/sim_math.h"
#include "base/unit_constants.h"
#include "core/report.h"
#include "io/stream.h"
#include "text/format.h"

#include <cmath>

namespace Locomotion
{
    Core::eConsoleValue<float> mp_maxClientSmoothUpdateDistance("mp_maxClientSmoothUpdateDistance", 5.0f);
    Core::eConsoleValue<float> mp_maxClientLinearCorrectionSpeed("mp_maxClientLinearCorrectionSpeed", 5.0f);
    Core::eConsoleValue<float> mp_minClientLinearCorrectionSpeed("mp_minClientLinearCorrectionSpeed", 0.5f);

    Task::Task(Task&& other) noexcept : segment(std::move(other.segment)), stopDistance(other.stopDistance), flags(other.flags)
    {
        other.flags = 0;
        other.stopDistance = 0.0f;
    }

    Task& Task::operator=(Task&& other) noexcept
    {
        if (this != &other)
        {
            segment = std::move(other.segment);
            stopDistance = other.stopDistance;
            flags = other.flags;
            other.flags = 0;
            other.stopDistance = 0.0f;
        }
        return *this;
    }

    bool WithinBox2(const GenericVec2& a, const GenericVec2& b, float tolerance)
    {
        return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance;
    }

    void ePath::AddLine(int32_t routeIndex, const GenericVec2& from, const GenericVec2& to)
    {
        tasks.emplace_back(std::make_unique<Trajectory::Line>(from, to), routeIndex & Task::RouteIndexMask);
    }

    bool ePath::AddLineChecked(int32_t routeIndex, const GenericVec2& from, const GenericVec2& to)
    {
        if (WithinBox2(from, to, 1e-5f))
            return false;
        AddLine(routeIndex, from, to);
        return true;
    }

    bool ePath::AddArc(int32_t routeIndex, const GenericVec2& start, const GenericVec2& end, const GenericVec2& centre,
                       float radius, bool counterClockwise)
    {
        if (WithinBox2(start, end, 1e-5f))
            return false;
        tasks.emplace_back(std::make_unique<Trajectory::Arc>(start, end, centre, radius, counterClockwise),
                           routeIndex & Task::RouteIndexMask);
        return true;
    }

    void ePath::ToggleReverse()
    {
        for (Task& task : tasks)
            if (task.segment)
                task.segment->directionMode = task.segment->directionMode == 1 ? 0 : 1;
    }

    void ePath::MarkStops()
    {
        if (tasks.empty())
            return;
        const float straight = SimMath::Cos(0.005f);
        tasks.front().flags |= Task::StartsAfterStop;
        for (size_t i = 0; i + 1 < tasks.size(); ++i)
        {
            Task& current = tasks[i];
            Task& next = tasks[i + 1];
            if ((current.DirectionMode() == 1) != (next.DirectionMode() == 1))
                current.flags |= Task::StopAfter;
            if (current.segment && next.segment &&
                Dot(current.segment->Direction(1.0f), next.segment->Direction(0.0f)) < straight)
            {
                current.flags |= Task::StopAfter;
                next.flags |= Task::StartsAfterStop;
            }
        }
        tasks.back().flags |= Task::StopAfter;
        // Backwards: the distance to the end of each task's stretch up to its first stop.
        float before = 0.0f;
        for (const Task& task : tasks)
            before += task.Length();
        float stop = before;
        for (size_t i = tasks.size(); i-- > 0;)
        {
            const float end = before;
            before -= tasks[i].Length();
            if ((tasks[i].flags & Task::StopAfter) != 0)
                stop = end;
            tasks[i].stopDistance = stop;
        }
    }

    bool ePath::Write(IO::eStream& stream) const
    {
        if (tasks.size() > kMaxRecordTasks)
        {
            KV_WARNING(eFormat("locomotion path of %1% tasks not written: more than %2%")
                           .Arg(int32_t(tasks.size() > 0x7FFFFFFF ? 0x7FFFFFFF : tasks.size()))
                           .Arg(int32_t(kMaxRecordTasks))
                           .Text());
            return false;
        }
        stream.WriteValue(uint16_t(tasks.size()));
        for (const Task& task : tasks)
        {
            stream.WriteValue(task.stopDistance);
            stream.WriteValue(task.flags);
            stream.WriteValue(uint8_t(task.segment ? task.segment->TypeId() : 0));
            if (task.segment)
                task.segment->Write(stream);
        }
        return true;
    }

    bool ePath::Read(IO::eStream& stream)
    {
        if (stream.Remaining() < 2)
            return false;
        const uint16_t count = stream.ReadValue<uint16_t>();
        // A refused record leaves the path as it was: a mover must not follow half a peer's route.
        std::vector<Task> read;
        for (uint16_t i = 0; i < count; ++i)
        {
            if (stream.Remaining() < 9)
                return false;
            Task task;
            task.stopDistance = stream.ReadValue<float>();
            task.flags = stream.ReadValue<int32_t>();
            if (!IsValid(task.stopDistance))
                return false;
            task.segment = Trajectory::Create(stream.ReadValue<uint8_t>());
            if (task.segment && !task.segment->Read(stream))
                return false;
            read.push_back(std::move(task));
        }
        for (Task& task : read)
            tasks.push_back(std::move(task));
        return true;
    }

    ePathStats::ePathStats(const ePath& p, const GenericVec2& initialHeading) : path(&p)
    {
        if (p.Empty())
            return;
        bool reverse = p[0].DirectionMode() == 1;
        GenericVec2 previous = initialHeading;
        for (const Task& task : p.tasks)
        {
            const bool sense = task.DirectionMode() == 1;
            (sense ? reverseLength : forwardLength) += task.Length();
            if (sense != reverse)
            {
                ++switches;
                reverse = sense;
            }
            if (!task.segment)
                continue;
            const GenericVec2 d = task.segment->Direction(0.0f);
            if (std::fabs(d.x - previous.x) > 0.01f || std::fabs(d.y - previous.y) > 0.01f)
                headingKinks += SimMath::Acos(Clamp(Dot(d, previous), -1.0f, 1.0f));
            previous = task.segment->Direction(1.0f);
        }
    }

    std::vector<GenericVec2> StartFirst(const std::vector<GenericVec3>& goalFirst)
    {
        std::vector<GenericVec2> route;
        route.reserve(goalFirst.size());
        for (auto it = goalFirst.rbegin(); it != goalFirst.rend(); ++it)
            route.push_back({it->x, it->y});
        return route;
    }

    void ePathCursor::Reset(ePath* p)
    {
        path = p;
        index = 0;
        t = 0.0f;
        travelled = 0.0f;
        target = 0.0f;
        total = 0.0f;
        if (p)
            for (const Task& task : p->tasks)
                total += task.Length();
    }

    bool ePathCursor::MoveOnce(float& x, bool stopAtBoundary)
    {
        const float b = (*path)[size_t(index)].Length();
        const float f = b * t;
        if (x >= 0.0f)
        {
            if (f + x < b)
            {
                travelled += x;
                t = (f + x) / b;
                x = 0.0f;
                return true;
            }
            if (size_t(index) + 1 >= path->Size())
            {
                t = 1.0f;
                travelled = total;
                x = 0.0f;
                return true;
            }
            ++index;
            t = 0.0f;
            travelled += b - f;
            x -= b - f;
            return stopAtBoundary;
        }
        if (f + x >= 0.0f)
        {
            travelled += x;
            t = (f + x) / b;
            x = 0.0f;
            return true;
        }
        if (index == 0)
        {
            t = 0.0f;
            travelled = 0.0f;
            x = 0.0f;
            return true;
        }
        --index;
        t = 1.0f;
        travelled -= f;
        x = f + x;
        return stopAtBoundary;
    }

    void ePathCursor::Advance(float x)
    {
        if (x == 0.0f || !Valid())
            return;
        // Every pass crosses one boundary, so the loop ends after at most one pass per task.
        for (size_t guard = 0; guard <= path->Size() + 1; ++guard)
            if (MoveOnce(x, false) || x == 0.0f)
                return;
    }

    void ePathCursor::Step(float& x)
    {
        if (!Valid())
            return;
        MoveOnce(x, true);
    }

    bool ePathCursor::AtStop() const
    {
        if (!Valid())
            return false;
        if (t == 1.0f)
            return ((*path)[size_t(index)].flags & Task::StopAfter) != 0;
        if (t == 0.0f && index > 0)
            return ((*path)[size_t(index - 1)].flags & Task::StopAfter) != 0;
        return false;
    }

    void ePathCursor::ApproachTarget(float quantMs)
    {
        if (!Valid() || !(quantMs > 0.0f))
            return;
        const float d = target - travelled;
        const float sense = d > 0.0f ? 1.0f : -1.0f;
        const float range = float(mp_maxClientSmoothUpdateDistance) * Units::kUnitsPerMetre;
        float r = range > 0.0f ? std::fabs(d) / range : 1.0f;
        if (r > 1.0f)
            r = 1.0f;
        const float toUnits = Units::kUnitsPerMetre / 1000.0f;
        const float maxSpeed = float(mp_maxClientLinearCorrectionSpeed) * toUnits;
        const float minSpeed = float(mp_minClientLinearCorrectionSpeed) * toUnits;
        const float speed = minSpeed + (maxSpeed - minSpeed) * r;
        const float wanted = std::fabs(d) / quantMs;
        float x = sense * (wanted < speed ? wanted : speed) * quantMs;
        Step(x);
    }

    GenericVec2 ePathCursor::Position() const
    {
        if (!Valid() || !(*path)[size_t(index)].segment)
            return {};
        return (*path)[size_t(index)].segment->Position(t);
    }

    GenericVec2 ePathCursor::Direction() const
    {
        if (!Valid() || !(*path)[size_t(index)].segment)
            return {1.0f, 0.0f};
        return (*path)[size_t(index)].segment->Direction(t);
    }
}
