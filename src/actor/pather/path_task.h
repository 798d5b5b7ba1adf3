#pragma once
// Planning jobs of the orders: where a move wants to go (a point, or anywhere inside an area) and
// the shared result the planner fills. The order keeps the result by a shared pointer and reads
// `ready` once per step; dropping the pointer makes a late answer land nowhere.
//
// While the battle runs with the planner thread up, Start hands the job to "async_pather_manager",
// which plans on its copy of the path data, and returns at once; otherwise (no battle, the unit
// library's preview, a refused job) it plans at once on the calling thread and `ready` is set
// before it returns. A queued job goes in line with the mirrored changes of the path data, so it
// sees exactly the data of the moment it was asked for, and draws its terrain jitter from a
// generator seeded by one draw of the caller's: its answer is the same on every machine. Whoever
// takes a queued answer takes it on the next step (Await), so every machine sees it at the same
// quant however fast its planner thread is.
//
//     auto result = std::make_shared<Pather::ePatherTaskResult>();
//     Pather::Task::ePoint goal({400, 100});
//     goal.Start(ePathRequest::FromActor(actor), actorXY, result);
//     if (result->ready && result->found) ... result->path ...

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
        std::atomic<bool> ready{false};
    };

    // Blocks until a queued job has answered. A job the planner dropped (the scene stopping) is
    // answered here, on the calling thread, as not found.
    void Await(ePatherTaskResult& result);

    namespace Task
    {
        class eGeneric
        {
        public:
            virtual ~eGeneric() = default;
            virtual std::unique_ptr<eGeneric> Clone() const = 0;
            // The point aimed at (an area's reference point).
            virtual GenericVec2 Point() const = 0;
            virtual void SetPoint(const GenericVec2& point) {}
            virtual bool IsArea() const { return false; }
            // Plans from `from` under the request into the result.
            void Start(const ePathRequest& request, const GenericVec2& from, const std::shared_ptr<ePatherTaskResult>& result) const;
            // The same, answered at once.
            bool PlanNow(const ePathRequest& request, const GenericVec2& from, ePath& path, bool* partial = nullptr) const;

        protected:
            virtual bool Plan(const ePathRequest& request, const GenericVec2& from, ePath& path, bool& partial) const = 0;
        };

        class ePoint : public eGeneric
        {
        public:
            explicit ePoint(const GenericVec2& point) : point(point) {}
            std::unique_ptr<eGeneric> Clone() const override { return std::make_unique<ePoint>(point); }
            GenericVec2 Point() const override { return point; }
            void SetPoint(const GenericVec2& value) override { point = value; }

        protected:
            bool Plan(const ePathRequest& request, const GenericVec2& from, ePath& path, bool& partial) const override;

        private:
            GenericVec2 point;
        };

        // Any point inside the area; a route into it, else towards its reference point.
        class eAreaInside : public eGeneric
        {
        public:
            explicit eAreaInside(std::shared_ptr<const eBoundingArea> area);
            std::unique_ptr<eGeneric> Clone() const override { return std::make_unique<eAreaInside>(area); }
            GenericVec2 Point() const override { return fallback.Point(); }
            bool IsArea() const override { return true; }
            bool Inside(const GenericVec2& point) const;

        protected:
            bool Plan(const ePathRequest& request, const GenericVec2& from, ePath& path, bool& partial) const override;

        private:
            std::shared_ptr<const eBoundingArea> area;
            ePoint fallback;
        };
    }
}
