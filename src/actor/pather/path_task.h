#pragma once
// Pather tasks: what orders, brains and soldiers hand to the path planner (reach a point, reach it
// or the nearest reachable place, enter an area, leave an area) and the shared result of a launched
// run. A task tries the straight line first and searches only when that costs more than the
// profile's threshold times its length: over the profile's navigation network when the profile has
// one, over the terrain cells otherwise.
//
// Run plans at once on the calling thread. Start launches a clone of the task: during a battle with
// "v_asyncPP" on, as a job of "async_pather_manager" on the planner's copy of the path data; else,
// or when the planner refuses the job, at once, `done` set before Start returns. The launcher keeps
// the result; the job holds it weakly, so a dropped result is never filled.
//
// A launched job sees exactly the path data of the moment it was launched: the planner applies the
// updates queued before it and no later one (the next change of the path data waits for the
// launched jobs), and it draws its terrain jitter from a generator seeded by one draw of the
// caller's. The scene waits for the launched jobs at the end of the step, so `done` is there at the
// first step after the launch on every machine, however fast its planner thread is.
//
//     Pather::Task::ePoint task({400, 100});
//     auto result = task.Start(ePathRequest::FromActor(actor), actorXY);
//     ... next step: if (result->done && result->found) ... result->path ...

#include <atomic>
#include <memory>

#include "actor/pather/path.h"
#include "geometry/vector.h"

class eBoundingArea;

namespace Pather
{
    struct ePatherTaskResult
    {
        bool found = false;
        // The route ends short of the goal (the nearest reachable place instead).
        bool partial = false;
        ePath path;
        // The job went to the planner thread.
        bool queued = false;
        // Set last, after the fields above.
        std::atomic<bool> done{false};
    };

    // Blocks until a launched job has answered. A job the planner dropped (the scene stopping) is
    // answered here, on the calling thread, as not found.
    void Await(ePatherTaskResult& result);
    // Blocks until every job launched so far has run or been dropped (the scene's step end).
    void AwaitLaunchedTasks();
    // Jobs launched and not yet run or dropped.
    int32_t LaunchedTaskCount();

    // A blocked target of a human profile near the start moves to the first free point of rings
    // around it, else to the farthest reachable point toward it.
    void AdjustBlockedTarget(const ePathRequest& request, const GenericVec2& start, GenericVec2& target);

    namespace Task
    {
        class eGeneric
        {
        public:
            virtual ~eGeneric() = default;
            // A point task's target; an area task's bounding-circle centre.
            virtual GenericVec2 GetTarget() const = 0;
            // Plans from start into the path; the path's found flag.
            virtual bool Run(const ePathRequest& request, ePath& path, const GenericVec2& start) const = 0;
            // The same kind of task to the same target with the default settings.
            virtual std::unique_ptr<eGeneric> Clone() const = 0;
            virtual bool Accepts(const GenericVec2&) const { return true; }
            virtual void SetPoint(const GenericVec2&) {}
            virtual bool IsArea() const { return false; }
            GenericVec2 Point() const { return GetTarget(); }

            std::shared_ptr<ePatherTaskResult> Start(const ePathRequest& request, const GenericVec2& start) const;
            // The same into a result the caller made.
            void Start(const ePathRequest& request, const GenericVec2& start, const std::shared_ptr<ePatherTaskResult>& result) const;
            // Run, telling whether the route ends short of the goal.
            bool PlanNow(const ePathRequest& request, const GenericVec2& start, ePath& path, bool* partial = nullptr) const;
            // Whether a found path ends short of what the task asked for.
            virtual bool EndsShort(const ePath& path) const;

            bool optimize = true;
            float maximumCost = 100000.0f;
        };

        class ePointTask : public eGeneric
        {
        public:
            explicit ePointTask(const GenericVec2& target) : target(target) {}
            GenericVec2 GetTarget() const override { return target; }
            void SetPoint(const GenericVec2& value) override { target = value; }
            bool Run(const ePathRequest& request, ePath& path, const GenericVec2& start) const override;
            virtual bool Search(const ePathRequest& request, ePath& path, const GenericVec2& start, const GenericVec2& goal) const = 0;

            GenericVec2 target;
        };

        class ePoint : public ePointTask
        {
        public:
            explicit ePoint(const GenericVec2& target) : ePointTask(target) {}
            std::unique_ptr<eGeneric> Clone() const override { return std::make_unique<ePoint>(target); }
            bool Search(const ePathRequest& request, ePath& path, const GenericVec2& start, const GenericVec2& goal) const override;

            bool partial = true;
        };

        class ePointExact : public ePointTask
        {
        public:
            explicit ePointExact(const GenericVec2& target) : ePointTask(target) {}
            std::unique_ptr<eGeneric> Clone() const override { return std::make_unique<ePointExact>(target); }
            bool Search(const ePathRequest& request, ePath& path, const GenericVec2& start, const GenericVec2& goal) const override;
        };

        class eAreaTask : public eGeneric
        {
        public:
            explicit eAreaTask(const eBoundingArea& area);
            explicit eAreaTask(std::shared_ptr<const eBoundingArea> area);
            GenericVec2 GetTarget() const override { return centre; }
            bool IsArea() const override { return true; }
            bool Inside(const GenericVec2& point) const;
            bool EndsShort(const ePath& path) const override;

        protected:
            std::shared_ptr<const eBoundingArea> area;
            GenericVec2 centre;
            float radius = 0.0f;
        };

        // Any point inside the area; the point task toward its entry point when no route enters.
        class eAreaInside : public eAreaTask
        {
        public:
            explicit eAreaInside(const eBoundingArea& area) : eAreaTask(area), fallback(centre) {}
            explicit eAreaInside(std::shared_ptr<const eBoundingArea> area) : eAreaTask(std::move(area)), fallback(centre) {}
            std::unique_ptr<eGeneric> Clone() const override { return std::make_unique<eAreaInside>(area); }
            bool Accepts(const GenericVec2& point) const override { return Inside(point); }
            bool Run(const ePathRequest& request, ePath& path, const GenericVec2& start) const override;

        private:
            mutable ePoint fallback;
        };

        class eAreaOutside : public eAreaTask
        {
        public:
            using eAreaTask::eAreaTask;
            std::unique_ptr<eGeneric> Clone() const override { return std::make_unique<eAreaOutside>(area); }
            bool Run(const ePathRequest& request, ePath& path, const GenericVec2& start) const override;
            bool EndsShort(const ePath& path) const override;
        };
    }
}
