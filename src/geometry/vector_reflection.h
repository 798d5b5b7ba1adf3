#pragma once
// The vector value types of data files as reflected property types: GenericVec2, GenericVec3 and
// tPoint2<int> have accessors (a property of these types works in any property function) and are
// registered with the value type registry, so that they convert to and from text. The
// registration runs at start-up from this header's source, which every user of the accessors
// links in.
//
//     DDA::Property("pos", position);       // {pos 1 2 3}
//
// Text forms: "%g %g" and "%g %g %g" for the float vectors, "%d %d" for points; parsing takes up to
// two or three numbers separated by blanks, missing ones 0.

#include <string>

#include "data/dda/accessors.h"
#include "geometry/vector.h"

template <>
struct DDA::eAccessor<GenericVec2> : DDA::eBytesAccessor<GenericVec2>
{
    static void Write(eSDLWriter& w, const GenericVec2& v, const DDA::eAttributes& a);
    static void Read(eSDLReader& r, GenericVec2& v, const DDA::eAttributes& a);
    static void Text(const GenericVec2& v, std::string& out, const DDA::eAttributes& a);
};

template <>
struct DDA::eAccessor<GenericVec3> : DDA::eBytesAccessor<GenericVec3>
{
    static void Write(eSDLWriter& w, const GenericVec3& v, const DDA::eAttributes& a);
    static void Read(eSDLReader& r, GenericVec3& v, const DDA::eAttributes& a);
    static void Text(const GenericVec3& v, std::string& out, const DDA::eAttributes& a);
};

template <>
struct DDA::eAccessor<tPoint2<int>> : DDA::eBytesAccessor<tPoint2<int>>
{
    static void Write(eSDLWriter& w, const tPoint2<int>& v, const DDA::eAttributes& a);
    static void Read(eSDLReader& r, tPoint2<int>& v, const DDA::eAttributes& a);
    static void Text(const tPoint2<int>& v, std::string& out, const DDA::eAttributes& a);
};

namespace Geometry
{
    // Registers the three types once; later calls do nothing.
    void RegisterVectorReflection();
}
