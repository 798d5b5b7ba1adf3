// ".VOL" polyhedron volumes on hostile bytes, loaded the way entities load them (through the
// repository, here served from memory), then traced and probed. A malformed file leaves the
// polyhedron empty with a warning, and an entity goes on querying it, so the queries run on a
// refused file too; a fatal report, a crash, an out-of-bounds read, undefined arithmetic or a hang
// in loading or in the queries is a finding.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "geometry/polyhedron_volume.h"
#include "text/randomizer.h"

namespace
{
    const GenericVec3 kOrigins[] = {{0, 0, 0}, {10, 0, 0}, {0, -10, 3}, {1e6f, 1e6f, 1e6f}};
    const GenericVec3 kDirections[] = {{-1, 0, 0}, {0, 1, 0}, {0.3f, 0.4f, -0.5f}, {-1, -1, -1}};

    void FuzzInput(const uint8_t* data, size_t size)
    {
        KvFuzz::PutFile("/fuzz/volume.vol", std::string_view(reinterpret_cast<const char*>(data), size));
        // The centre comes from random interior samples: a generator of its own per input keeps a
        // finding reproducible from its input alone.
        XRnd::eRandomizer generator(77);
        struct eCurrentGenerator
        {
            XRnd::eRandomizer& previous;
            ~eCurrentGenerator() { XRnd::SetCurrentRandomizer(previous); }
        } current{XRnd::SetCurrentRandomizer(generator)};
        TraceVolume::ePolyhedron polyhedron;
        TraceVolume::ePolyhedron* poly = &polyhedron;
        TraceVolume::ePolyhedron::Load(polyhedron, "/fuzz/volume.vol");

        VolumeTransform transform;
        for (size_t i = 0; i < std::size(kOrigins); ++i)
        {
            TraceVolume::TraceHit hit;
            poly->Trace(transform, kOrigins[i], kDirections[i], hit);
            TraceVolume::ProbeResult probe;
            poly->Probe(transform, kOrigins[i], probe);
            (void)poly->Support(kDirections[i]);
        }
        std::vector<GenericVec3> points;
        poly->AppendSurfacePoints(Matrix4x3::Identity(), points);
        (void)poly->RandomInteriorPoint();
    }
}

const KvFuzz::eProgram KvFuzz::program = {.run = &FuzzInput};
