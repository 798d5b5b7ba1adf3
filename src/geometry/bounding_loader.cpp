#include "geometry/bounding_loader.h"

#include <cmath>
#include <vector>

#include "base/fatal_error.h"
#include "base/sim_math.h"
#include "data/sdl_keyword.h"
#include "data/sdl_reader.h"

namespace BoundingLoading
{
eSDLKeyword* keywords = nullptr;

enum : int32_t
{
    kwCompoundArea = 10,
    kwCompoundVolume = 11,
    kwBox2 = 12,
    kwCircle2 = 13,
    kwCapsule2 = 14,
    kwObb2 = 15,
    kwPolygon2 = 16,
    kwSphere3 = 17,
    kwCapsule3 = 18,
    kwLozenge3 = 19,
    kwPosition = 21,
    kwCenter = 22,
    kwRadius = 24,
    kwExtent = 25,
    kwAxis = 26,
    kwWidth = 27,
    kwLength = 28,
    kwVertex = 29,
    kwOrientation = 31,
    kwMatrix = 32,
    kwAngles = 33,
    kwPsi = 34,
    kwTheta = 35,
    kwEta = 36,
    kwScale = 37,
    kwOrigin = 39,
    kwDestination = 40,
};

eSDLKeyword k10(keywords, "CompoundArea", kwCompoundArea);
eSDLKeyword k11(keywords, "CompoundVolume", kwCompoundVolume);
eSDLKeyword k12(keywords, "Box2", kwBox2);
eSDLKeyword k13(keywords, "Circle2", kwCircle2);
eSDLKeyword k14(keywords, "Capsule2", kwCapsule2);
eSDLKeyword k15(keywords, "Obb2", kwObb2);
eSDLKeyword k16(keywords, "Polygon2", kwPolygon2);
eSDLKeyword k17(keywords, "Sphere3", kwSphere3);
eSDLKeyword k18(keywords, "Capsule3", kwCapsule3);
eSDLKeyword k19(keywords, "Lozenge3", kwLozenge3);
eSDLKeyword k21(keywords, "Position", kwPosition);
eSDLKeyword k22(keywords, "Center", kwCenter);
eSDLKeyword k24(keywords, "Radius", kwRadius);
eSDLKeyword k25(keywords, "Extent", kwExtent);
eSDLKeyword k26(keywords, "Axis", kwAxis);
eSDLKeyword k27(keywords, "Width", kwWidth);
eSDLKeyword k28(keywords, "Length", kwLength);
eSDLKeyword k29(keywords, "Vertex", kwVertex);
eSDLKeyword k31(keywords, "Orientation", kwOrientation);
eSDLKeyword k32(keywords, "Matrix", kwMatrix);
eSDLKeyword k33(keywords, "Angles", kwAngles);
eSDLKeyword k34(keywords, "Psi", kwPsi);
eSDLKeyword k35(keywords, "Theta", kwTheta);
eSDLKeyword k36(keywords, "Eta", kwEta);
eSDLKeyword k37(keywords, "Scale", kwScale);
eSDLKeyword k39(keywords, "Origin", kwOrigin);
eSDLKeyword k40(keywords, "Destination", kwDestination);

// Data errors end the program for the game's own data; a reader of outside content (exception
// mode) gets its data error instead, so that one bad mod file does not end the game.
[[noreturn]] void Fail(eSDLReader& reader, int line, const char* message)
{
    if (reader.ErrorMode() == eSDLReader::ERROR_EXCEPTION)
        reader.ReportError("eBoundingObjectLoading", line, message);
    FatalError("eBoundingObjectLoading", static_cast<uint32_t>(line), message, APP_ERROR);
}

// Keeps the list pushed while one object is read, popping it on every way out.
class KeywordScope
{
public:
    explicit KeywordScope(eSDLReader& r) : reader(r) { reader.PushKeywords(keywords); }
    ~KeywordScope() { reader.PopKeywords(); }
    KeywordScope(const KeywordScope&) = delete;
    KeywordScope& operator=(const KeywordScope&) = delete;

private:
    eSDLReader& reader;
};

GenericVec2 Read2(eSDLReader& r)
{
    const float x = r.ReadNumber();
    const float y = r.ReadNumber();
    return {x, y};
}

GenericVec3 Read3(eSDLReader& r)
{
    const float x = r.ReadNumber();
    const float y = r.ReadNumber();
    const float z = r.ReadNumber();
    return {x, y, z};
}

// The point of the object's own dimension.
void ReadPoint(eSDLReader& r, GenericVec2& out) { out = Read2(r); }
void ReadPoint(eSDLReader& r, GenericVec3& out) { out = Read3(r); }

bool IsArea(int code) { return code >= kBoundingBox2 && code <= kCompoundArea; }
bool IsLoadableVolume(int code)
{
    return code == kBoundingSphere3 || code == kBoundingCapsule3 || code == kBoundingLozenge3 ||
           code == kCompoundVolume;
}

std::unique_ptr<eBoundingObject> ReadKind(eSDLReader& reader, int code);

// Every item block of a simple kind: its keyword, its numbers, its terminator.
template <class Item>
void ReadItems(eSDLReader& reader, Item item)
{
    while (reader.Peek(TOKEN_BLOCK_START))
    {
        const int32_t id = reader.ReadKeywordBlock(0);
        if (!item(id))
            Fail(reader, __LINE__, "unexpected token");
        reader.ReadBlockEnd();
    }
}

std::unique_ptr<eBoundingObject> ReadBox2(eSDLReader& reader)
{
    auto box = std::make_unique<eBoundingBox2>();
    ReadItems(reader, [&](int32_t id) {
        if (id == kwOrigin)
            box->min = Read2(reader);
        else if (id == kwDestination)
            box->max = Read2(reader);
        else
            return false;
        return true;
    });
    return box;
}

// Circle2 and Sphere3: a centre and a radius.
template <class Round>
std::unique_ptr<eBoundingObject> ReadRound(eSDLReader& reader)
{
    auto round = std::make_unique<Round>();
    ReadItems(reader, [&](int32_t id) {
        if (id == kwCenter)
            ReadPoint(reader, round->center);
        else if (id == kwRadius)
            round->radius = reader.ReadNumber();
        else
            return false;
        return true;
    });
    return round;
}

// Capsule2 and Capsule3: the segment is set once, from both ends as read.
template <class Capsule>
std::unique_ptr<eBoundingObject> ReadCapsule(eSDLReader& reader)
{
    auto capsule = std::make_unique<Capsule>();
    decltype(capsule->origin) origin, destination;
    ReadItems(reader, [&](int32_t id) {
        if (id == kwOrigin)
            ReadPoint(reader, origin);
        else if (id == kwDestination)
            ReadPoint(reader, destination);
        else if (id == kwRadius)
            capsule->radius = reader.ReadNumber();
        else
            return false;
        return true;
    });
    capsule->SetSegment(origin, destination);
    return capsule;
}

std::unique_ptr<eBoundingObject> ReadObb2(eSDLReader& reader)
{
    auto box = std::make_unique<eBoundingObb2>(GenericVec2{0, 0}, GenericVec2{1, 0}, GenericVec2{5, 5});
    ReadItems(reader, [&](int32_t id) {
        if (id == kwCenter)
            box->center = Read2(reader);
        else if (id == kwExtent)
            box->extent = Read2(reader);
        else if (id == kwAxis)
            box->axis = Read2(reader);
        else
            return false;
        return true;
    });
    return box;
}

std::unique_ptr<eBoundingObject> ReadPolygon2(eSDLReader& reader)
{
    GenericVec2 center;
    float radius = 0.0f;
    std::vector<GenericVec2> vertices;
    ReadItems(reader, [&](int32_t id) {
        if (id == kwCenter)
            center = Read2(reader);
        else if (id == kwRadius)
            radius = reader.ReadNumber();
        else if (id == kwVertex)
            vertices.push_back(Read2(reader));
        else
            return false;
        return true;
    });
    return std::make_unique<eBoundingPolygon2>(vertices, center, radius);
}

std::unique_ptr<eBoundingObject> ReadLozenge3(eSDLReader& reader)
{
    auto lozenge = std::make_unique<eBoundingLozenge3>();
    float psi = 0.0f, theta = 0.0f;
    ReadItems(reader, [&](int32_t id) {
        if (id == kwCenter)
            lozenge->origin = Read3(reader);
        else if (id == kwRadius)
            lozenge->radius = reader.ReadNumber();
        else if (id == kwLength)
            lozenge->length = reader.ReadNumber();
        else if (id == kwWidth)
            lozenge->width = reader.ReadNumber();
        else if (id == kwPsi)
            psi = reader.ReadNumber();
        else if (id == kwTheta)
            theta = reader.ReadNumber();
        else
            return false;
        return true;
    });
    const float p = psi * 0.017453292f, t = theta * 0.017453292f;
    Matrix3 axes;
    axes.x = {SimMath::Cos(p), SimMath::Sin(p), 0.0f};
    axes.y = {-SimMath::Sin(p), SimMath::Cos(p), 0.0f};
    axes.z = {0.0f, 0.0f, 1.0f};
    RotateMatrixAroundY(axes, t);
    lozenge->axes = axes;
    return lozenge;
}

// Compounds hold compounds: the reading, and every later test of the object, recurses once per
// level, so a file nesting them deeper than any real shape is refused. Counted per thread, as
// several threads read definitions at once.
thread_local int compoundDepth = 0;

class CompoundDepth
{
public:
    explicit CompoundDepth(eSDLReader& reader)
    {
        if (compoundDepth >= eSDLReader::kMaxNesting)
            Fail(reader, __LINE__, "Compounds nested too deep");
        ++compoundDepth;
    }
    ~CompoundDepth() { --compoundDepth; }
    CompoundDepth(const CompoundDepth&) = delete;
    CompoundDepth& operator=(const CompoundDepth&) = delete;
};

std::unique_ptr<eBoundingObject> ReadCompoundArea(eSDLReader& reader)
{
    const CompoundDepth depth(reader);
    auto compound = std::make_unique<eCompoundArea>();
    while (reader.Peek(TOKEN_BLOCK_START))
    {
        const int32_t id = reader.ReadKeywordBlock(0);
        if (id == kwPosition)
            compound->position = Read2(reader);
        else
            compound->AddPart(LoadBoundingArea(reader));
        reader.ReadBlockEnd();
    }
    return compound;
}

std::unique_ptr<eBoundingObject> ReadCompoundVolume(eSDLReader& reader)
{
    const CompoundDepth depth(reader);
    auto compound = std::make_unique<eCompoundVolume>();
    while (reader.Peek(TOKEN_BLOCK_START))
    {
        const int32_t id = reader.ReadKeywordBlock(0);
        if (id == kwPosition)
            compound->position = Read3(reader);
        else
            compound->AddPart(LoadBoundingVolume(reader));
        reader.ReadBlockEnd();
    }
    return compound;
}

std::unique_ptr<eBoundingObject> ReadKind(eSDLReader& reader, int code)
{
    const KeywordScope scope(reader);
    switch (code)
    {
    case kBoundingBox2: return ReadBox2(reader);
    case kBoundingCircle2: return ReadRound<eBoundingCircle2>(reader);
    case kBoundingCapsule2: return ReadCapsule<eBoundingCapsule2>(reader);
    case kBoundingObb2: return ReadObb2(reader);
    case kBoundingPolygon2: return ReadPolygon2(reader);
    case kCompoundArea: return ReadCompoundArea(reader);
    case kBoundingSphere3: return ReadRound<eBoundingSphere3>(reader);
    case kBoundingCapsule3: return ReadCapsule<eBoundingCapsule3>(reader);
    case kBoundingLozenge3: return ReadLozenge3(reader);
    case kCompoundVolume: return ReadCompoundVolume(reader);
    default: Fail(reader, __LINE__, "Not implemented");
    }
}
} // namespace BoundingLoading

int ReadBoundingKind(eSDLReader& reader)
{
    using namespace BoundingLoading;
    switch (FindKeywordId(keywords, reader.CurrentToken().Text().c_str()))
    {
    case kwBox2: return kBoundingBox2;
    case kwCircle2: return kBoundingCircle2;
    case kwCapsule2: return kBoundingCapsule2;
    case kwObb2: return kBoundingObb2;
    case kwPolygon2: return kBoundingPolygon2;
    case kwSphere3: return kBoundingSphere3;
    case kwCapsule3: return kBoundingCapsule3;
    case kwLozenge3: return kBoundingLozenge3;
    case kwCompoundArea: return kCompoundArea;
    case kwCompoundVolume: return kCompoundVolume;
    default: return 0;
    }
}

std::unique_ptr<eBoundingObject> LoadBoundingObject(eSDLReader& reader)
{
    const int code = ReadBoundingKind(reader);
    if (code == 0)
        BoundingLoading::Fail(reader, __LINE__, "Expected bounding object");
    return BoundingLoading::ReadKind(reader, code);
}

std::unique_ptr<eBoundingArea> LoadBoundingArea(eSDLReader& reader)
{
    const int code = ReadBoundingKind(reader);
    if (!BoundingLoading::IsArea(code))
        BoundingLoading::Fail(reader, __LINE__, "Expected bounding area");
    return std::unique_ptr<eBoundingArea>(static_cast<eBoundingArea*>(BoundingLoading::ReadKind(reader, code).release()));
}

std::unique_ptr<eBoundingVolume> LoadBoundingVolume(eSDLReader& reader)
{
    const int code = ReadBoundingKind(reader);
    if (!BoundingLoading::IsLoadableVolume(code))
        BoundingLoading::Fail(reader, __LINE__, "Expected bounding volume");
    return std::unique_ptr<eBoundingVolume>(
        static_cast<eBoundingVolume*>(BoundingLoading::ReadKind(reader, code).release()));
}
