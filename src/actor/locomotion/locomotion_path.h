#pragma once
// Locomotion paths: the chain of tasks a chassis drives along, each owning one trajectory segment,
// with the stop marks that tell where the mover halts (a change between forward and reverse, or a
// kink), and the cursor that walks it. A path travels to the other machines inside the replicated
// move command as a path record: the task count (16 bits), then per task its stop distance, its
// flags, the segment's type byte (0: no segment) and the segment record.
//
// A path of more than 65,535 tasks is not written (its count would not fit the record). Records come
// from peers and are read under the checks of the segment records.

#include "actor/locomotion/trajectory.h"
#include "core/console_variable.h"

#include <deque>
#include <vector>

namespace Locomotion
{
    class Task
    {
    public:
        enum : int32_t
        {
            RouteIndexMask = 0xFF,
            StopAfter = 0x100,
            StartsAfterStop = 0x200,
        };

        Task() = default;
        explicit Task(std::unique_ptr<Trajectory::Basic> s, int32_t taskFlags = 0) : segment(std::move(s)), flags(taskFlags) {}
        virtual ~Task() = default;
        Task(Task&& other) noexcept;
        Task& operator=(Task&& other) noexcept;
        Task(const Task&) = delete;
        Task& operator=(const Task&) = delete;

        float Length() const { return segment ? segment->length : 0.0f; }
        int32_t DirectionMode() const { return segment ? segment->directionMode : 0; }

        std::unique_ptr<Trajectory::Basic> segment;
        float stopDistance = 0.0f;
        int32_t flags = 0;
    };

    // True when the points lie within the tolerance on both axes.
    bool WithinBox2(const GenericVec2& a, const GenericVec2& b, float tolerance);

    class ePath
    {
    public:
        static constexpr size_t kMaxRecordTasks = 65535;

        ePath() = default;
        // Paths live in candidate lists: they move without throwing.
        ePath(ePath&&) noexcept = default;
        ePath& operator=(ePath&&) noexcept = default;

        void PushTask(Task task) { tasks.push_back(std::move(task)); }
        void AddLine(int32_t routeIndex, const GenericVec2& from, const GenericVec2& to);
        bool AddLineChecked(int32_t routeIndex, const GenericVec2& from, const GenericVec2& to);
        bool AddArc(int32_t routeIndex, const GenericVec2& start, const GenericVec2& end, const GenericVec2& centre,
                    float radius, bool counterClockwise);
        void ToggleReverse();
        void MarkStops();

        // False (nothing written) for more than kMaxRecordTasks tasks.
        bool Write(IO::eStream& stream) const;
        // Appends the record's tasks; false, with the path unchanged, when the record is refused.
        bool Read(IO::eStream& stream);

        size_t Size() const { return tasks.size(); }
        bool Empty() const { return tasks.empty(); }
        Task& operator[](size_t i) { return tasks[i]; }
        const Task& operator[](size_t i) const { return tasks[i]; }
        void Clear() { tasks.clear(); }

        std::deque<Task> tasks;
    };

    struct ePathStats
    {
        ePathStats(const ePath& path, const GenericVec2& initialHeading);

        float forwardLength = 0.0f;
        float reverseLength = 0.0f;
        int32_t switches = 0;
        float headingKinks = 0.0f;
        const ePath* path = nullptr;
    };

    class ePathCursor
    {
    public:
        void Reset(ePath* path);
        void Advance(float distance);
        // Moves at most to the next segment boundary; distance keeps what is left.
        void Step(float& distance);
        bool AtStop() const;
        void ApproachTarget(float quantMs);

        GenericVec2 Position() const;
        GenericVec2 Direction() const;

        int32_t index = 0;
        float t = 0.0f;
        float travelled = 0.0f;
        float target = 0.0f;
        float total = 0.0f;
        ePath* path = nullptr;

    private:
        bool Valid() const { return path && index >= 0 && size_t(index) < path->Size(); }
        // One move within or to the edge of the current segment; true when the whole distance was used.
        bool MoveOnce(float& x, bool stopAtBoundary);
    };

    // A planner's route (goal first) as plane points in driving order (start first).
    std::vector<GenericVec2> StartFirst(const std::vector<GenericVec3>& goalFirst);

    extern Core::eConsoleValue<float> mp_maxClientSmoothUpdateDistance;
    extern Core::eConsoleValue<float> mp_maxClientLinearCorrectionSpeed;
    extern Core::eConsoleValue<float> mp_minClientLinearCorrectionSpeed;
}
