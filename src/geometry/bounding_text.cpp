// One-line descriptions of bounding objects for debug displays and logs.
#include "geometry/bounding_object.h"
#include "geometry/vector_text.h"
#include "text/format.h"

std::string eBoundingBox2::DebugText() const
{
    return eFormat("box2 org=%1% dst=%2%").Arg(min).Arg(max).Text();
}

std::string eBoundingCircle2::DebugText() const
{
    return eFormat("circle2 c=%1% r=%2%").Arg(center).Arg(radius).Text();
}

std::string eBoundingCapsule2::DebugText() const
{
    return eFormat("cap2 so=%1% sd=%2% r=%3%").Arg(origin).Arg(destination).Arg(radius).Text();
}

std::string eBoundingObb2::DebugText() const
{
    return eFormat("obb2 center=%1% axis=%2% ext=%3%").Arg(center).Arg(axis).Arg(extent).Text();
}

std::string eBoundingPolygon2::DebugText() const
{
    return eFormat("obb2 pc=%1% radius=%2%").Arg(polygon.center).Arg(radius).Text();
}

std::string eCompoundArea::DebugText() const
{
    return eFormat("mixed(%1%)").Arg(static_cast<int>(parts.size())).Text();
}

std::string eBoundingBox3::DebugText() const
{
    return eFormat("box3 org=%1% dst=%2%").Arg(min).Arg(max).Text();
}

std::string eBoundingSSV3::DebugText() const
{
    return eFormat("sphere3 r=%1%").Arg(radius).Text();
}

std::string eBoundingSphere3::DebugText() const
{
    return eFormat("sphere3 center=%1% r=%2%").Arg(center).Arg(radius).Text();
}
