#include "entity/entity_area.h"

#include <algorithm>
#include <cmath>

#include "base/fatal_error.h"
#include "entity/entity.h"
#include "geometry/polygon.h"

namespace EntityAreaDetail
{
    [[noreturn]] void Mismatch()
    {
        FatalError(eReportPlace{"eGameEntityAreas", 0}, "bounding objects type doesn't match", APP_ERROR);
    }

    GenericVec3 Apply(const Matrix4x3& m, const GenericVec3& p, float scale)
    {
        const GenericVec3 s = p * scale;
        return m.x * s.x + m.y * s.y + m.z * s.z + m.o;
    }

    GenericVec2 Apply2(const Matrix4x3& m, const GenericVec2& p, float scale)
    {
        const GenericVec3 r = Apply(m, {p.x, p.y, 0.0f}, scale);
        return {r.x, r.y};
    }

    template <class T>
    T& Same(eBoundingObject& destination)
    {
        return static_cast<T&>(destination);
    }

    // A compound's bounds grow part by part, as they did when it was built.
    template <class Compound, class Part>
    void Regrow(Compound& compound)
    {
        std::vector<std::unique_ptr<Part>> parts;
        parts.swap(compound.parts);
        for (auto& part : parts)
            compound.AddPart(std::move(part));
    }

    // Rebuilds the destination's parts as copies of the source's when their numbers differ.
    template <class Compound, class Part>
    void MatchParts(const Compound& source, Compound& destination)
    {
        if (destination.parts.size() == source.parts.size())
            return;
        destination.parts.clear();
        for (const auto& part : source.parts)
            destination.parts.emplace_back(static_cast<Part*>(part->Clone().release()));
    }
}

namespace Entity
{
    using namespace EntityAreaDetail;

    void TransformBounding(const eBoundingObject& source, const Matrix4x3& m, eBoundingObject& destination, float scale)
    {
        const int type = source.TypeCode();
        if (type != destination.TypeCode())
            Mismatch();
        switch (type)
        {
        case kBoundingCircle2:
        {
            const auto& s = static_cast<const eBoundingCircle2&>(source);
            auto& d = Same<eBoundingCircle2>(destination);
            d.center = Apply2(m, s.center, scale);
            d.radius = s.radius * scale;
            return;
        }
        case kBoundingCapsule2:
        {
            const auto& s = static_cast<const eBoundingCapsule2&>(source);
            auto& d = Same<eBoundingCapsule2>(destination);
            d.SetSegment(Apply2(m, s.origin, scale), Apply2(m, s.destination, scale));
            d.radius = s.radius * scale;
            return;
        }
        case kBoundingObb2:
        {
            const auto& s = static_cast<const eBoundingObb2&>(source);
            auto& d = Same<eBoundingObb2>(destination);
            const GenericVec2 u = s.axis * s.extent.x;
            const GenericVec2 v = GenericVec2{s.axis.y, -s.axis.x} * s.extent.y;
            const GenericVec2 centre = Apply2(m, s.center, scale);
            const GenericVec2 du = Apply2(m, s.center + u, scale) - centre;
            const GenericVec2 dv = Apply2(m, s.center + v, scale) - centre;
            d.center = centre;
            const float lengthSquared = LengthSquared(du);
            if (lengthSquared > 1e-5f)
            {
                const float length = std::sqrt(lengthSquared);
                d.axis = du / length;
                d.extent.x = length;
            }
            else
            {
                d.axis = {1.0f, 0.0f};
                d.extent.x = 0.0f;
            }
            d.extent.y = std::sqrt(LengthSquared(dv));
            return;
        }
        case kBoundingPolygon2:
        {
            const auto& s = static_cast<const eBoundingPolygon2&>(source);
            auto& d = Same<eBoundingPolygon2>(destination);
            std::vector<GenericVec2> vertices;
            vertices.reserve(static_cast<size_t>(s.polygon.count));
            for (int i = 0; i < s.polygon.count; ++i)
                vertices.push_back(Apply2(m, s.polygon.Vertex(i), scale));
            // A mirroring transform turns the outline clockwise; the edges want it the other way.
            if (vertices.size() >= 3 && Cross(vertices[1] - vertices[0], vertices[2] - vertices[1]) < 0.0f)
                std::reverse(vertices.begin(), vertices.end());
            const GenericVec2 centre = Apply2(m, s.polygon.center, scale);
            d.polygon = ePolygon2{};
            BuildPolygonEdges(d.polygon, vertices, centre);
            d.radius = s.radius * scale;
            return;
        }
        case kCompoundArea:
        {
            const auto& s = static_cast<const eCompoundArea&>(source);
            auto& d = Same<eCompoundArea>(destination);
            MatchParts<eCompoundArea, eBoundingArea>(s, d);
            for (size_t i = s.parts.size(); i-- > 0;)
                TransformBounding(*s.parts[i], m, *d.parts[i], scale);
            d.position = Apply2(m, s.position, scale);
            d.boundingCircle.center = Apply2(m, s.boundingCircle.center, scale);
            Regrow<eCompoundArea, eBoundingArea>(d);
            return;
        }
        case kBoundingSphere3:
        {
            const auto& s = static_cast<const eBoundingSphere3&>(source);
            auto& d = Same<eBoundingSphere3>(destination);
            d.center = Apply(m, s.center, scale);
            d.radius = s.radius * scale;
            return;
        }
        case kBoundingCapsule3:
        {
            const auto& s = static_cast<const eBoundingCapsule3&>(source);
            auto& d = Same<eBoundingCapsule3>(destination);
            d.SetSegment(Apply(m, s.origin, scale), Apply(m, s.destination, scale));
            d.radius = s.radius * scale;
            return;
        }
        case kCompoundVolume:
        {
            const auto& s = static_cast<const eCompoundVolume&>(source);
            auto& d = Same<eCompoundVolume>(destination);
            MatchParts<eCompoundVolume, eBoundingVolume>(s, d);
            for (size_t i = s.parts.size(); i-- > 0;)
                TransformBounding(*s.parts[i], m, *d.parts[i], scale);
            d.boundingSphere.center = Apply(m, s.boundingSphere.center, scale);
            d.boundingSphere.radius = s.boundingSphere.radius * scale;
            d.position = Apply(m, s.position, scale);
            return;
        }
        case kBoundingHandler:
        {
            const auto& s = static_cast<const eBoundingHandler&>(source);
            auto& d = Same<eBoundingHandler>(destination);
            const GenericVec3 centre = Apply(m, s.Center(), scale);
            const GenericVec3 half = s.HalfSize() * scale;
            GenericVec3 extent;
            for (int axis = 0; axis < 3; ++axis)
                extent[axis] = std::fabs(m.x[axis]) * half.x + std::fabs(m.y[axis]) * half.y + std::fabs(m.z[axis]) * half.z;
            d.min = centre - extent;
            d.max = centre + extent;
            return;
        }
        default:
            FatalError(eReportPlace{"eGameEntityAreas", 0}, "rotate not supported for this bounding object", APP_ERROR);
        }
    }

    void MoveBounding(const eBoundingObject& source, const GenericVec3& position, eBoundingObject& destination, float scale)
    {
        const int type = source.TypeCode();
        if (type != destination.TypeCode())
            Mismatch();
        const GenericVec2 position2{position.x, position.y};
        switch (type)
        {
        case kBoundingCircle2:
        {
            const auto& s = static_cast<const eBoundingCircle2&>(source);
            auto& d = Same<eBoundingCircle2>(destination);
            d.center = s.center * scale + position2;
            d.radius = s.radius * scale;
            return;
        }
        case kBoundingCapsule2:
        {
            const auto& s = static_cast<const eBoundingCapsule2&>(source);
            auto& d = Same<eBoundingCapsule2>(destination);
            d.SetSegment(s.origin * scale + position2, s.destination * scale + position2);
            d.radius = s.radius * scale;
            return;
        }
        case kBoundingObb2:
        {
            const auto& s = static_cast<const eBoundingObb2&>(source);
            auto& d = Same<eBoundingObb2>(destination);
            d.center = s.center * scale + position2;
            d.axis = s.axis;
            d.extent = s.extent * scale;
            return;
        }
        case kBoundingPolygon2:
        {
            const auto& s = static_cast<const eBoundingPolygon2&>(source);
            auto& d = Same<eBoundingPolygon2>(destination);
            std::vector<GenericVec2> vertices;
            for (int i = 0; i < s.polygon.count; ++i)
                vertices.push_back(s.polygon.Vertex(i) * scale);
            d.polygon = ePolygon2{};
            BuildPolygonEdges(d.polygon, vertices, s.polygon.center * scale);
            d.MoveTo2(s.polygon.center * scale + position2);
            d.radius = s.radius * scale;
            return;
        }
        case kCompoundArea:
        {
            const auto& s = static_cast<const eCompoundArea&>(source);
            auto& d = Same<eCompoundArea>(destination);
            MatchParts<eCompoundArea, eBoundingArea>(s, d);
            for (size_t i = s.parts.size(); i-- > 0;)
                MoveBounding(*s.parts[i], position, *d.parts[i], scale);
            d.position = s.position * scale + position2;
            d.boundingCircle.center = s.boundingCircle.center * scale + position2;
            Regrow<eCompoundArea, eBoundingArea>(d);
            return;
        }
        case kBoundingSphere3:
        {
            const auto& s = static_cast<const eBoundingSphere3&>(source);
            auto& d = Same<eBoundingSphere3>(destination);
            d.center = s.center * scale + position;
            d.radius = s.radius * scale;
            return;
        }
        case kBoundingCapsule3:
        {
            const auto& s = static_cast<const eBoundingCapsule3&>(source);
            auto& d = Same<eBoundingCapsule3>(destination);
            d.SetSegment(s.origin * scale + position, s.destination * scale + position);
            d.radius = s.radius * scale;
            return;
        }
        case kCompoundVolume:
        {
            const auto& s = static_cast<const eCompoundVolume&>(source);
            auto& d = Same<eCompoundVolume>(destination);
            MatchParts<eCompoundVolume, eBoundingVolume>(s, d);
            for (size_t i = s.parts.size(); i-- > 0;)
                MoveBounding(*s.parts[i], position, *d.parts[i], scale);
            d.boundingSphere.center = s.boundingSphere.center * scale + position;
            d.boundingSphere.radius = s.boundingSphere.radius * scale;
            d.position = s.position * scale + position;
            return;
        }
        case kBoundingHandler:
        {
            const auto& s = static_cast<const eBoundingHandler&>(source);
            auto& d = Same<eBoundingHandler>(destination);
            d.min = s.min * scale + position;
            d.max = s.max * scale + position;
            return;
        }
        default:
            FatalError(eReportPlace{"eGameEntityAreas", 0}, "move not supported for this bounding object", APP_ERROR);
        }
    }

    bool CountsAsObstacle(std::span<const GenericVec3> points, bool ignoreHeight)
    {
        if (ignoreHeight)
            return true;
        if (points.empty())
            return false;
        float lowest = 1e38f, highest = -1e38f;
        for (const GenericVec3& p : points)
        {
            const float h = p.z - TerrainHeight(p.x, p.y);
            lowest = std::min(lowest, h);
            highest = std::max(highest, h);
        }
        return lowest <= kObstacleLowest && highest >= kObstacleHighest;
    }

    std::unique_ptr<eBoundingArea> ObstacleShape(std::span<const GenericVec3> points)
    {
        GenericVec2 mean;
        for (const GenericVec3& p : points)
            mean += GenericVec2{p.x, p.y};
        mean = mean / static_cast<float>(points.size());
        float radiusSquared = 0.0f;
        for (const GenericVec3& p : points)
            radiusSquared = std::max(radiusSquared, LengthSquared(GenericVec2{p.x, p.y} - mean));
        const float radius = std::sqrt(radiusSquared);
        auto rectangle = std::make_unique<eBoundingObb2>();
        const float rectangleArea = FitObb2(points, *rectangle, 90);
        if (3.14159265f * radius * radius > rectangleArea)
            return rectangle;
        return std::make_unique<eBoundingCircle2>(mean, radius);
    }

    Box3 MainAreaBox(std::span<const GenericVec3> entityPoints)
    {
        Box3 box;
        if (entityPoints.empty())
            return box;
        box.min = box.max = entityPoints.front();
        for (const GenericVec3& p : entityPoints)
            box.Include(p);
        const GenericVec3 margin{kMainAreaMargin, kMainAreaMargin, kMainAreaMargin};
        box.min -= margin;
        box.max += margin;
        return box;
    }
}
