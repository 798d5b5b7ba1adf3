// A waypoint mover's saved state from hostile text, as the "Walker" block of a brain in a save or a
// mod gives it: the route's names and direction, the pause, the tries and the position of the last
// one. The reader runs in exception mode: a data error is an accepted ending, and it must leave the
// mover as it was. Whatever was read must keep its counts in range, write itself, read back into a
// mover that writes the same bytes and dumps the same state, and then walk its route against a
// mission of a few waypoints (some that lead to each other, one that names itself) without
// crashing or spinning. A fatal report, a crash, undefined arithmetic, a hang or unbounded memory
// is a finding.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "actor/actor.h"
#include "actor/brain/waypoint_mover.h"
#include "actor/locomotion/chassis_foot.h"
#include "actor/order/order.h"
#include "actor/pather/path_request.h"
#include "base/syncer.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "fuzz_support.h"
#include "io/stream.h"

namespace
{
    // A mission's waypoints: a chain a → b → c, a loop x ↔ y and "self" that names itself.
    struct eMission : Actor::eWaypointSource
    {
        eMission()
        {
            Add("a", 0, 0, false, "", "b");
            Add("b", 200, 0, true, "a", "c");
            Add("c", 400, 0, false, "b", "");
            Add("x", 0, 300, false, "y", "y");
            Add("y", 200, 300, true, "x", "x");
            Add("self", 50, 50, false, "self", "self");
        }
        void Add(const char* name, float x, float y, bool random, const char* previous, const char* next)
        {
            Actor::eWaypointRecord& record = records[name];
            record.name = eTag(name);
            record.position = {x, y, 0.0f};
            record.radius = 20.0f;
            record.randomGoal = random;
            record.previous = *previous ? eTag(previous) : eTag();
            record.next = *next ? eTag(next) : eTag();
        }
        const Actor::eWaypointRecord* Find(const eTag& name) const override
        {
            auto it = records.find(name.ToString());
            return it == records.end() ? nullptr : &it->second;
        }
        std::map<std::string, Actor::eWaypointRecord> records;
    };
    eMission mission;
    eActor* walker = nullptr;

    void SetUp()
    {
        Actor::SetWaypointSource(&mission);
        Pather::ClipperSource() = [](uint8_t, Pather::eClipBoxes&) { return false; };
        walker = eReferenced::New<eActor>();
        walker->SetChassis(eReferenced::New<Actor::eChassisFoot>());
        walker->actorState |= eActor::OPERATABLE;
        // The leak check at exit runs before the static destructors: give the actor back first.
        std::atexit([] {
            walker->SetChassis(nullptr);
            walker->Release();
            walker = nullptr;
            Pather::ClipperSource() = nullptr;
            Actor::SetWaypointSource(nullptr);
        });
    }

    // Null when refused; a refused read leaves the mover as it was.
    bool Read(const std::string& text, Actor::eWaypointMover& mover)
    {
        eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
        try
        {
            reader.OpenText(text);
            mover.Read(reader);
            reader.Close();
        }
        catch (const eSDLError&)
        {
            return false;
        }
        return true;
    }

    std::string Write(const Actor::eWaypointMover& mover)
    {
        IO::eMemoryStream stream(256);
        {
            eSDLWriter writer(stream);
            mover.Write(writer);
            writer.Close();
        }
        return stream.Content();
    }

    std::string Dump(const Actor::eWaypointMover& mover)
    {
        eSyncStringOutput out;
        eSyncer syncer(&out);
        mover.DumpState(syncer);
        return out.Text();
    }

    void FuzzInput(const uint8_t* data, size_t size)
    {
        const std::string text(reinterpret_cast<const char*>(data), size);
        Actor::eWaypointMover mover;
        const std::string before = Dump(mover);
        if (!Read(text, mover))
        {
            KV_FUZZ_CHECK(Dump(mover) == before);
            return;
        }
        KV_FUZZ_CHECK(mover.Attempts() >= 0 && mover.Attempts() < Actor::eWaypointMover::kMaxAttempts);
        KV_FUZZ_CHECK(mover.Route().direction >= 0 && mover.Route().direction <= 2);
        KV_FUZZ_CHECK(std::isfinite(mover.LastPosition().x) && std::isfinite(mover.LastPosition().y));

        const std::string written = Write(mover);
        Actor::eWaypointMover copy;
        KV_FUZZ_CHECK(Read(written, copy));
        KV_FUZZ_CHECK(Write(copy) == written);
        KV_FUZZ_CHECK(Dump(copy) == Dump(mover));
        KV_FUZZ_CHECK(copy.IsIdle() == mover.IsIdle());

        // Where the route leads from the loaded place: each call hands out an order or nothing, and
        // a route that only gives up and arrives stays bounded.
        walker->placement.o = {float(size % 7) * 30.0f, 100.0f, 0.0f};
        walker->SetMatrix(1, 0);
        mover.BindActor(walker);
        for (int32_t step = 0; step < 8 && mover.HasWaypoint(); ++step)
        {
            std::unique_ptr<Order::eOrder> order(mover.NextOrder(*walker));
            if (step == 3)
                mover.SetMode(1);
            KV_FUZZ_CHECK(mover.Attempts() >= 0 && mover.Attempts() < Actor::eWaypointMover::kMaxAttempts);
        }
    }
}

const KvFuzz::eProgram KvFuzz::program = {.minimumSize = 1, .setUp = &SetUp, .run = &FuzzInput};
