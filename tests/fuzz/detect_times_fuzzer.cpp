// Detection times on hostile text, as a mod mounted over "/set/" brings "/set/detect.set": the
// tables read as the game settings step reads them, then every entry evaluated at a spread of
// distances. A broken file is refused whole with a warning; a fatal report, a crash, undefined
// arithmetic, a hang, unbounded memory, more entries or points than the caps, points out of order
// or a time that is not finite is a finding.
//
// Input: the file.

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "actor/perception/detect_times.h"
#include "fuzz_support.h"

namespace
{
    void FuzzInput(const uint8_t* data, size_t size)
    {
        KvFuzz::PutFile("/set/detect.set", std::string_view(reinterpret_cast<const char*>(data), size));
        LoadDetectTimes();
        for (int table = 0; table < 2; ++table)
        {
            const auto& entries = DetectTable(table);
            KV_FUZZ_CHECK(entries.size() <= kMaxDetectEntries);
            for (const eDetectEntry& entry : entries)
            {
                KV_FUZZ_CHECK(entry.points.size() <= kMaxDetectPoints);
                for (size_t i = 1; i < entry.points.size(); ++i)
                    KV_FUZZ_CHECK(entry.points[i - 1].first <= entry.points[i].first);
                for (float d : {-1.0f, 0.0f, 0.5f, 10.0f, 75.0f, 1e6f})
                    KV_FUZZ_CHECK(std::isfinite(EvaluateDetectEntry(entry, d)));
            }
        }
        ClearDetectTimes();
    }
}

const KvFuzz::eProgram KvFuzz::program = {.run = &FuzzInput};
