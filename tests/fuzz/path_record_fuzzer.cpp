// Locomotion path records on hostile bytes, as the replicated move command brings them from a peer:
// task counts, stop distances, flags, type bytes and the segment records behind them. A record is
// either refused or read whole; a record read whole writes a record of the same size that reads back
// to itself, every segment answers its positions and directions, and no count allocates beyond the
// bytes that are there.

#include <cstddef>
#include <cstdint>
#include <string>

#include "actor/locomotion/locomotion_path.h"
#include "fuzz_support.h"
#include "io/stream.h"

namespace
{
    void FuzzInput(const uint8_t* data, size_t size)
    {
        IO::eBufferStream in(data, size);
        Locomotion::ePath path;
        const bool accepted = path.Read(in);
        for (const Locomotion::Task& task : path.tasks)
            if (task.segment)
            {
                GenericVec2 p, d;
                task.segment->PositionAt(0.5f, p);
                task.segment->DirectionAt(0.25f, d);
                (void)task.segment->NearestPoint({1.0f, 2.0f}, p);
                (void)task.segment->ParamOf({3.0f, 4.0f});
                KV_FUZZ_CHECK(task.segment->directionMode >= 0 && task.segment->directionMode <= 3);
            }
        if (!accepted)
            return;
        const size_t used = size_t(in.Position());
        IO::eMemoryStream out;
        KV_FUZZ_CHECK(path.Write(out));
        const std::string bytes = out.Content();
        KV_FUZZ_CHECK(bytes.size() == used);
        // A peer may send a value in a form other than ours (a flag byte other than 0 or 1): what we
        // write must read back to the same record, which writes the same bytes again.
        IO::eBufferStream again(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        Locomotion::ePath copy;
        KV_FUZZ_CHECK(copy.Read(again));
        IO::eMemoryStream second;
        KV_FUZZ_CHECK(copy.Write(second));
        KV_FUZZ_CHECK(second.Content() == bytes);
        Locomotion::ePathCursor cursor;
        cursor.Reset(&path);
        cursor.Advance(cursor.total * 0.5f);
        path.MarkStops();
    }
}

const KvFuzz::eProgram KvFuzz::program = {.run = &FuzzInput};
