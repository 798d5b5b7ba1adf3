#include "geometry/polyhedron_volume.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cmath>
#include <cstring>

#include "base/fatal_error.h"
#include "geometry/debug_wireframe.h"
#include "geometry/geometric_queries.h"
#include "io/repository.h"
#include "io/resource_name.h"
#include "io/stream.h"
#include "text/format.h"

namespace PolyhedronVolumeFile
{
    constexpr uint32_t Tag(const char (&text)[5])
    {
        return uint32_t(uint8_t(text[0])) | uint32_t(uint8_t(text[1])) << 8 | uint32_t(uint8_t(text[2])) << 16 |
               uint32_t(uint8_t(text[3])) << 24;
    }
    constexpr uint32_t kSide = Tag("SIDE");
    constexpr uint32_t kVert = Tag("VERT");
    constexpr uint32_t kIndx = Tag("INDX");

    // A little-endian reader over the file's bytes that never reads past them.
    struct eReader
    {
        std::span<const uint8_t> bytes;
        size_t at = 0;

        size_t Remaining() const { return bytes.size() - at; }
        uint32_t U32()
        {
            const uint8_t* p = bytes.data() + at;
            at += 4;
            return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        }
        uint16_t U16()
        {
            const uint8_t* p = bytes.data() + at;
            at += 2;
            return uint16_t(p[0] | p[1] << 8);
        }
        float F32()
        {
            const uint32_t bits = U32();
            float value;
            std::memcpy(&value, &bits, 4);
            return value;
        }
    };

    // Leaves the reading of a malformed file; caught by LoadFromBytes.
    struct eRefused
    {
        const char* problem;
    };

    [[noreturn]] void Refuse(const char* problem)
    {
        throw eRefused{problem};
    }

    int32_t SideOfCode(uint8_t c)
    {
        return c < 7 ? int32_t(c) - 1 : 0;
    }

    // Side -1 (code 0) has no colour or direction of its own.
    bool HasSideLook(int32_t side)
    {
        return side >= 0 && side < 6;
    }
}

namespace TraceVolume
{
    ePolyhedron::~ePolyhedron()
    {
        PlaneTree::Destroy(std::move(root));
    }

    void ePolyhedron::Load(ePolyhedron& poly, const std::string& resourceName)
    {
        std::unique_ptr<IO::eStream> stream(OpenResourceStream(eResourceName(resourceName), IO_READ | IO_QUIET));
        if (!stream)
        {
            KV_WARNING(eFormat("Cannot open .VOL file '%1%'; the volume stays empty").Arg(resourceName).Text());
            poly.Prepare();
            return;
        }
        const int64_t length = stream->Length();
        std::vector<uint8_t> bytes(static_cast<size_t>(length > 0 ? length : 0));
        if (!bytes.empty())
        {
            const int64_t got = stream->ReadSome(bytes.data(), static_cast<uint32_t>(bytes.size()));
            // A read error ends the file where the data ends.
            bytes.resize(static_cast<size_t>(got > 0 ? got : 0));
        }
        LoadFromBytes(poly, resourceName, bytes);
    }

    bool ePolyhedron::LoadFromBytes(ePolyhedron& poly, const std::string& name, std::span<const uint8_t> bytes)
    {
        try
        {
            poly.Read(bytes);
            poly.Prepare();
        }
        catch (const PolyhedronVolumeFile::eRefused& refused)
        {
            KV_WARNING(eFormat("Invalid .VOL file '%1%': %2%; the volume stays empty").Arg(name).Arg(refused.problem).Text());
            poly.sideCodes.clear();
            poly.vertices.clear();
            poly.indices.clear();
            poly.triangles.clear();
            // A file refused after its samples were drawn keeps none of them.
            if (!poly.samplePoints.empty())
                poly.samplePoints.assign(SampleCount, GenericVec3{});
            poly.Prepare();
            return false;
        }
        return true;
    }

    void ePolyhedron::Read(std::span<const uint8_t> bytes)
    {
        using namespace PolyhedronVolumeFile;
        ePolyhedron& poly = *this;
        eReader in{bytes};
        if (in.Remaining() < 4)
            Refuse("no header");
        in.U32();  // header word, not interpreted
        bool haveVertices = false;
        while (in.Remaining() >= 4)
        {
            const uint32_t tag = in.U32();
            if (tag != kSide && tag != kVert && tag != kIndx)
                Refuse("Invalid block in .VOL file!");
            if (in.Remaining() < 4)
                Refuse("block without its count");
            const uint32_t n = in.U32();
            if (tag == kSide)
            {
                if (n > in.Remaining())
                    Refuse("\"SIDE\" count beyond the end of the file");
                for (uint32_t i = 0; i < n; ++i)
                    poly.sideCodes.push_back(SideOfCode(in.bytes[in.at++]));
            }
            else if (tag == kVert)
            {
                if (n > in.Remaining() / 12)
                    Refuse("\"VERT\" count beyond the end of the file");
                poly.vertices.resize(n);
                for (GenericVec3& v : poly.vertices)
                {
                    v.x = in.F32();
                    v.y = in.F32();
                    v.z = in.F32();
                    if (!IsValid(v))
                        Refuse("non-finite vertex");
                }
                haveVertices = true;
            }
            else
            {
                if (!haveVertices)
                    Refuse("\"INDX\" before \"VERT\"");
                if (n % 3 != 0)
                    Refuse("\"INDX\" count is not a multiple of 3");
                if (n > in.Remaining() / 2)
                    Refuse("\"INDX\" count beyond the end of the file");
                poly.indices.resize(n);
                const uint32_t count = static_cast<uint32_t>(poly.vertices.size());
                for (uint32_t k = 0; k < n; k += 3)
                {
                    const uint32_t i = in.U16(), j = in.U16(), l = in.U16();
                    if (i >= count || j >= count || l >= count)
                        Refuse("vertex index out of range");
                    poly.indices[k] = int32_t(i);
                    poly.indices[k + 1] = int32_t(j);
                    poly.indices[k + 2] = int32_t(l);
                    poly.triangles.push_back(ePolyhedronTriangle{poly.vertices[i], poly.vertices[j], poly.vertices[l], 0, 1});
                }
            }
        }
        // A "VERT" block after "INDX" replaces the vertices the indices were checked against.
        for (const int32_t index : poly.indices)
        {
            if (static_cast<size_t>(index) >= poly.vertices.size())
                Refuse("vertex index out of range");
        }
        // Every triangle built at the end comes from the last index list and needs its side.
        if (poly.sideCodes.size() < poly.indices.size() / 3)
            Refuse("fewer \"SIDE\" codes than triangles");
    }

    void ePolyhedron::Prepare()
    {
        auto boundsOfVertices = [this] {
            localBounds = Box3{};
            if (vertices.empty())
                return;
            localBounds.min = localBounds.max = vertices[0];
            for (size_t i = 1; i < vertices.size(); ++i)
                localBounds.Include(vertices[i]);
        };
        boundsOfVertices();

        const std::vector<GenericVec3>& samples = SamplePoints();
        GenericVec3 sum;
        for (const GenericVec3& s : samples)
            sum += s;
        centre = sum * (1.0f / static_cast<float>(samples.size()));
        for (GenericVec3& v : vertices)
            v -= centre;
        for (GenericVec3& s : samplePoints)
            s -= centre;
        boundsOfVertices();

        triangles.clear();
        triangles.reserve(indices.size() / 3);
        volume = 0.0f;
        for (size_t k = 0; k + 2 < indices.size(); k += 3)
        {
            ePolyhedronTriangle t{vertices[static_cast<size_t>(indices[k])], vertices[static_cast<size_t>(indices[k + 1])],
                                  vertices[static_cast<size_t>(indices[k + 2])], sideCodes[k / 3], 1};
            const eCSGPlane3 plane(t.a, t.b, t.c);
            volume += plane.offset * (0.5f * Length(Cross(t.b - t.a, t.c - t.a))) / 3.0f;
            triangles.push_back(t);
        }
        if (!BuildTree())
            PolyhedronVolumeFile::Refuse("its triangles straddle each other's planes so often, or are so many, that the plane tree would exceed its node limit");

        const size_t padded = (vertices.size() + 3) / 4 * 4;
        supportX.assign(padded, vertices.empty() ? 0.0f : vertices[0].x);
        supportY.assign(padded, vertices.empty() ? 0.0f : vertices[0].y);
        supportZ.assign(padded, vertices.empty() ? 0.0f : vertices[0].z);
        for (size_t i = 0; i < vertices.size(); ++i)
            supportX[i] = vertices[i].x, supportY[i] = vertices[i].y, supportZ[i] = vertices[i].z;
    }

    bool ePolyhedron::BuildTree()
    {
        PlaneTree::Destroy(std::move(root));
        root = PlaneTree::Build(triangles, triangles.size() * kTreeNodesPerTriangle, kTreeVisitLimit);
        return root || triangles.empty();
    }

    // --- queries ---------------------------------------------------------------------------------

    int ePolyhedron::Trace(const VolumeTransform& transform, const GenericVec3& origin, const GenericVec3& direction,
                           TraceHit& hit) const
    {
        if (!(LengthSquared(direction) > 0.0f) || !root)
            return 0;
        struct Crossing
        {
            GenericVec3 normal;
            float t;
            int32_t side;
        };
        struct PathStep
        {
            const PlaneTree* node;
            float t;
        };
        // Inline room for the usual case; deep trees or many crossings spill to the heap.
        Crossing inlineCrossings[16];
        std::vector<Crossing> moreCrossings;
        int crossingCount = 0;
        auto record = [&](const Crossing& c) {
            if (crossingCount < 16)
                inlineCrossings[crossingCount] = c;
            else
                moreCrossings.push_back(c);
            ++crossingCount;
        };
        auto crossing = [&](int i) -> const Crossing& {
            return i < 16 ? inlineCrossings[i] : moreCrossings[static_cast<size_t>(i - 16)];
        };
        PathStep inlinePath[64];
        std::vector<PathStep> longPath;

        const GenericVec3 o = TransformPoint(origin, transform.inverse);
        const GenericVec3 u = TransformVector(direction, transform.inverse);
        float current = 0.0f;
        GenericVec3 p = o;
        int previousSide = 0;  // 0 none, 1 front, 2 back
        float last = -1e38f;
        const PlaneTree* crossedLast = nullptr;
        for (;;)
        {
            int pathLength = 0;
            longPath.clear();
            const PlaneTree* node = root.get();
            int leafSide = 0;
            for (;;)
            {
                const GenericVec3& n = node->plane.normal;
                const float nu = Dot(n, u);
                const float t = std::fabs(nu) < 1e-4f ? 1e38f : (-node->plane.offset - Dot(n, o)) / nu;
                if (pathLength < 64)
                    inlinePath[pathLength] = PathStep{node, t};
                else
                    longPath.push_back(PathStep{node, t});
                ++pathLength;
                leafSide = node->plane.Distance(p) > 0.0f ? 1 : 2;
                const PlaneTree* child = leafSide == 1 ? node->front.get() : node->back.get();
                if (!child)
                    break;
                node = child;
            }
            if (previousSide != 0 && previousSide != leafSide && std::fabs(current - last) > 1e-4f)
            {
                const int32_t side = crossedLast->triangles.empty() ? 0 : crossedLast->triangles.front()->side;
                record(Crossing{-crossedLast->plane.normal, current, side});
                last = current;
            }
            // The next plane along the line among those passed; planes parallel to the line (1e38)
            // are never crossed.
            // Walked from the leaf up, so of planes crossed at the same parameter the deepest wins.
            const PathStep* next = nullptr;
            for (int i = pathLength - 1; i >= 0; --i)
            {
                const PathStep& step = i < 64 ? inlinePath[i] : longPath[static_cast<size_t>(i - 64)];
                if (step.t > current && step.t < 1e38f && (!next || step.t < next->t))
                    next = &step;
            }
            if (!next)
                break;
            current = next->t;
            p = o + u * (current + 2.0f * 1e-4f);
            crossedLast = next->node;
            previousSide = leafSide;
        }

        if (crossingCount == 0)
            return 0;
        if (crossingCount % 2 == 1)
        {
            const Crossing& first = crossing(0);
            hit.entry = 0.0f;
            hit.exit = first.t;
            hit.exitSide = first.side;
            hit.exitNormal = WorldNormal(transform, first.normal);
            float length = first.t;
            for (int i = 1; i + 1 < crossingCount; i += 2)
                length += crossing(i + 1).t - crossing(i).t;
            hit.length = length;
            return 1;
        }
        const Crossing& first = crossing(0);
        const Crossing& lastCrossing = crossing(crossingCount - 1);
        hit.entry = first.t;
        hit.entrySide = first.side;
        hit.entryNormal = WorldNormal(transform, first.normal);
        hit.exit = lastCrossing.t;
        hit.exitSide = lastCrossing.side;
        hit.exitNormal = WorldNormal(transform, lastCrossing.normal);
        float length = 0.0f;
        for (int i = 0; i + 1 < crossingCount; i += 2)
            length += crossing(i + 1).t - crossing(i).t;
        hit.length = length;
        return 2;
    }

    int ePolyhedron::Probe(const VolumeTransform& transform, const GenericVec3& point, ProbeResult& result) const
    {
        const GenericVec3 l = TransformPoint(point, transform.inverse);
        float best = 1e38f;
        GenericVec3 surface = l;
        for (size_t i = triangles.size(); i-- > 0;)
        {
            const ePolyhedronTriangle& t = triangles[i];
            GenericVec3 q;
            const float d = TriangleDistance(l, Triangle3{t.a, t.b, t.c}, q);
            if (std::fabs(d) < std::fabs(best))
            {
                best = d;
                surface = q;
            }
        }
        const float depth = -best;
        const int inside = FinishProbe(transform, point, surface, depth >= 0.0f, result);
        if (triangles.empty())
            result.depth = depth;
        return inside;
    }

    void ePolyhedron::AppendSurfacePoints(const Matrix4x3& placement, std::vector<GenericVec3>& points) const
    {
        points.reserve(points.size() + vertices.size());
        for (const GenericVec3& v : vertices)
            points.push_back(TransformPoint(v, placement));
    }

    void ePolyhedron::DebugPaint(const Matrix4x3& placement, eDebugLineSink* lines, uint32_t colour) const
    {
        eDebugLineSink* sink = lines ? lines : DefaultDebugLineSink();
        if (sink)
        {
            const bool bySide = VolumeSidesShown();
            for (const ePolyhedronTriangle& t : triangles)
            {
                uint32_t c = colour;
                GenericVec3 push;
                if (bySide && PolyhedronVolumeFile::HasSideLook(t.side))
                {
                    c = SideColour[t.side];
                    push = SideDirection[t.side];
                }
                const GenericVec3 a = TransformPoint(t.a + push, placement);
                const GenericVec3 b = TransformPoint(t.b + push, placement);
                const GenericVec3 d = TransformPoint(t.c + push, placement);
                sink->AddLine(a, b, c);
                sink->AddLine(b, d, c);
                sink->AddLine(d, a, c);
            }
        }
        PaintCommon(placement, lines);
    }

    GenericVec3 ePolyhedron::Support(const GenericVec3& v) const
    {
        if (vertices.empty())
            return GenericVec3{};
        // The first vertex of greatest v·p; a NaN product never wins (so a NaN first product keeps
        // the first vertex). Four lanes give the same products and the same choice.
        size_t best = 0;
#if defined(__SSE2__)
        if (supportX.size() >= vertices.size())
        {
            const __m128 vx = _mm_set1_ps(v.x), vy = _mm_set1_ps(v.y), vz = _mm_set1_ps(v.z);
            __m128 bestValue = _mm_set1_ps(Dot(v, vertices[0]));
            __m128i bestIndex = _mm_setzero_si128();
            __m128i index = _mm_setr_epi32(0, 1, 2, 3);
            const __m128i four = _mm_set1_epi32(4);
            for (size_t i = 0; i < supportX.size(); i += 4)
            {
                const __m128 d = _mm_add_ps(_mm_add_ps(_mm_mul_ps(vx, _mm_loadu_ps(&supportX[i])), _mm_mul_ps(vy, _mm_loadu_ps(&supportY[i]))),
                                            _mm_mul_ps(vz, _mm_loadu_ps(&supportZ[i])));
                const __m128 greater = _mm_cmpgt_ps(d, bestValue);
                bestValue = _mm_or_ps(_mm_and_ps(greater, d), _mm_andnot_ps(greater, bestValue));
                const __m128i take = _mm_castps_si128(greater);
                bestIndex = _mm_or_si128(_mm_and_si128(take, index), _mm_andnot_si128(take, bestIndex));
                index = _mm_add_epi32(index, four);
            }
            alignas(16) float values[4];
            alignas(16) int32_t indices[4];
            _mm_store_ps(values, bestValue);
            _mm_store_si128(reinterpret_cast<__m128i*>(indices), bestIndex);
            for (int lane = 1; lane < 4; ++lane)
                if (values[lane] > values[0] || (values[lane] == values[0] && indices[lane] < indices[0]))
                    values[0] = values[lane], indices[0] = indices[lane];
            best = static_cast<size_t>(indices[0]);
            return vertices[best < vertices.size() ? best : 0];
        }
#endif
        float bestValue = Dot(v, vertices[0]);
        for (size_t i = 1; i < vertices.size(); ++i)
        {
            const float value = Dot(v, vertices[i]);
            if (value > bestValue)
            {
                best = i;
                bestValue = value;
            }
        }
        return vertices[best];
    }
}
