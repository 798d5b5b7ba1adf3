#include "geometry/vector_reflection.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "data/dda/type_registry.h"
#include "data/dda/value.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "text/conversions.h"

namespace
{
    // Up to n numbers separated by blanks; missing ones stay 0, out-of-range ones are 0.
    template <class T, int N>
    void ParseVectorComponents(const char* text, T (&out)[N])
    {
        for (int i = 0; i < N; ++i)
            out[i] = T(0);
        const char* p = text ? text : "";
        for (int i = 0; i < N; ++i)
        {
            char* end = nullptr;
            errno = 0;
            if constexpr (std::is_same_v<T, float>)
            {
                const float v = std::strtof(p, &end);
                if (end == p)
                    return;
                out[i] = (errno == ERANGE || !std::isfinite(v)) ? 0.0f : v;
            }
            else
            {
                const long v = std::strtol(p, &end, 0);
                if (end == p)
                    return;
                out[i] = (errno == ERANGE || v < INT32_MIN || v > INT32_MAX) ? 0 : T(v);
            }
            p = end;
        }
    }

    template <class T>
    T VectorHolderValue(const DDA::eValue& h)
    {
        T v{};
        if (h.Size() == sizeof(T))
            std::memcpy(&v, h.Data(), sizeof(T));
        return v;
    }

    // The vectors' texts are the text layer's, copied out of its per-thread buffer.
    std::string Vec2Text(const GenericVec2& v) { return Vector2Text(v.x, v.y); }
    std::string Vec3Text(const GenericVec3& v) { return Vector3Text(v.x, v.y, v.z); }
    std::string PointText(const tPoint2<int>& p) { return Vector2iText(p.x, p.y); }

    void ParseVec2(DDA::eValue& h, const char* text)
    {
        float c[2];
        ParseVectorComponents(text, c);
        DDA::Pack(GenericVec2{c[0], c[1]}, h);
    }
    const char* FormatVec2(const DDA::eValue& h)
    {
        thread_local std::string buffer;
        buffer = Vec2Text(VectorHolderValue<GenericVec2>(h));
        return buffer.c_str();
    }

    void ParseVec3(DDA::eValue& h, const char* text)
    {
        float c[3];
        ParseVectorComponents(text, c);
        DDA::Pack(GenericVec3{c[0], c[1], c[2]}, h);
    }
    const char* FormatVec3(const DDA::eValue& h)
    {
        thread_local std::string buffer;
        buffer = Vec3Text(VectorHolderValue<GenericVec3>(h));
        return buffer.c_str();
    }

    void ParsePoint(DDA::eValue& h, const char* text)
    {
        int c[2];
        ParseVectorComponents(text, c);
        DDA::Pack(tPoint2<int>{c[0], c[1]}, h);
    }
    const char* FormatPoint(const DDA::eValue& h)
    {
        thread_local std::string buffer;
        buffer = PointText(VectorHolderValue<tPoint2<int>>(h));
        return buffer.c_str();
    }

    // Start-up registration; this file is linked wherever the accessors are used.
    const bool gVectorReflectionRegistered = (Geometry::RegisterVectorReflection(), true);
}

namespace Geometry
{
    void RegisterVectorReflection()
    {
        static std::once_flag once;
        std::call_once(once, [] {
            DDA::RegisterType(typeid(tPoint2<int>), ParsePoint, FormatPoint);
            DDA::RegisterType(typeid(GenericVec2), ParseVec2, FormatVec2);
            DDA::RegisterType(typeid(GenericVec3), ParseVec3, FormatVec3);
        });
    }
}

void DDA::eAccessor<GenericVec2>::Write(eSDLWriter& w, const GenericVec2& v, const DDA::eAttributes&)
{
    w.WriteFloat(v.x);
    w.WriteFloat(v.y);
}

void DDA::eAccessor<GenericVec2>::Read(eSDLReader& r, GenericVec2& v, const DDA::eAttributes&)
{
    v.x = r.ReadNumber();
    v.y = r.ReadNumber();
}

void DDA::eAccessor<GenericVec2>::Text(const GenericVec2& v, std::string& out, const DDA::eAttributes&)
{
    out = Vec2Text(v);
}

void DDA::eAccessor<GenericVec3>::Write(eSDLWriter& w, const GenericVec3& v, const DDA::eAttributes&)
{
    w.WriteFloat(v.x);
    w.WriteFloat(v.y);
    w.WriteFloat(v.z);
}

void DDA::eAccessor<GenericVec3>::Read(eSDLReader& r, GenericVec3& v, const DDA::eAttributes&)
{
    v.x = r.ReadNumber();
    v.y = r.ReadNumber();
    v.z = r.ReadNumber();
}

void DDA::eAccessor<GenericVec3>::Text(const GenericVec3& v, std::string& out, const DDA::eAttributes&)
{
    out = Vec3Text(v);
}

void DDA::eAccessor<tPoint2<int>>::Write(eSDLWriter& w, const tPoint2<int>& v, const DDA::eAttributes&)
{
    w.WriteInt32(v.x);
    w.WriteInt32(v.y);
}

void DDA::eAccessor<tPoint2<int>>::Read(eSDLReader& r, tPoint2<int>& v, const DDA::eAttributes&)
{
    v.x = r.ReadInteger();
    v.y = r.ReadInteger();
}

void DDA::eAccessor<tPoint2<int>>::Text(const tPoint2<int>& v, std::string& out, const DDA::eAttributes&)
{
    out = PointText(v);
}
