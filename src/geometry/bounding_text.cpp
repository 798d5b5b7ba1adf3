// One-line descriptions of bounding objects for debug displays and logs.
#include "geometry/bounding_object.h"
#include "text/conversions.h"
#include "text/format.h"

namespace BoundingText
{
const char* V(const GenericVec2& v) { return Vector2Text(v.x, v.y); }
const char* V(const GenericVec3& v) { return Vector3Text(v.x, v.y, v.z); }
} // namespace BoundingText

using BoundingText::V;

std::string eBoundingBox2::DebugText() const
{
    return eFormat("box2 org=%1% dst=%2%").Arg(V(min)).Arg(V(max)).Text();
}

std::string eBoundingCircle2::DebugText() const
{
    return eFormat("circle2 c=%1% r=%2%").Arg(V(center)).Arg(radius).Text();
}

std::string eBoundingCapsule2::DebugText() const
{
    return eFormat("cap2 so=%1% sd=%2% r=%3%").Arg(V(origin)).Arg(V(destination)).Arg(radius).Text();
}

std::string eBoundingObb2::DebugText() const
{
    return eFormat("obb2 center=%1% axis=%2% ext=%3%").Arg(V(center)).Arg(V(axis)).Arg(V(extent)).Text();
}

std::string eBoundingPolygon2::DebugText() const
{
    return eFormat("obb2 pc=%1% radius=%2%").Arg(V(polygon.center)).Arg(radius).Text();
}

std::string eCompoundArea::DebugText() const
{
    return eFormat("mixed(%1%)").Arg(static_cast<int>(parts.size())).Text();
}

std::string eBoundingBox3::DebugText() const
{
    return eFormat("box3 org=%1% dst=%2%").Arg(V(min)).Arg(V(max)).Text();
}

std::string eBoundingSSV3::DebugText() const
{
    return eFormat("sphere3 r=%1%").Arg(radius).Text();
}

std::string eBoundingSphere3::DebugText() const
{
    return eFormat("sphere3 center=%1% r=%2%").Arg(V(center)).Arg(radius).Text();
}
