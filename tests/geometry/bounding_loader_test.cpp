#include "geometry/bounding_loader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "data/sdl_reader.h"

namespace
{
// Reads one object the way definition files hand it over: the caller consumes "{" and the kind
// word, the loader the items, the caller the "}".
template <class Load>
auto LoadFrom(const std::string& text, Load load, eSDLReader::eErrorMode mode = eSDLReader::ERROR_FATAL)
{
    eSDLReader reader(mode);
    reader.OpenText(text);
    reader.ReadBlockStart();
    reader.NextToken();
    auto object = load(reader);
    reader.ReadBlockEnd();
    reader.Close();
    return object;
}

std::unique_ptr<eBoundingObject> Load(const std::string& text)
{
    return LoadFrom(text, [](eSDLReader& r) { return LoadBoundingObject(r); });
}

template <class T>
const T& As(const std::unique_ptr<eBoundingObject>& o)
{
    return static_cast<const T&>(*o);
}
} // namespace

TEST(BoundingLoader, CircleWithCaseInsensitiveWords)
{
    for (const char* text : {"{Circle2 {Center 10 20} {Radius 5}}", "{circle2 {center 10 20} {RADIUS 5}}"})
    {
        const auto o = Load(text);
        ASSERT_EQ(o->TypeCode(), kBoundingCircle2) << text;
        EXPECT_EQ(As<eBoundingCircle2>(o).center, (GenericVec2{10, 20}));
        EXPECT_EQ(As<eBoundingCircle2>(o).radius, 5.0f);
    }
}

TEST(BoundingLoader, KindsDefaultsAndDerivedValues)
{
    const auto box = Load("{Box2 {Origin 5 5} {Destination 0 0}}");
    EXPECT_EQ(As<eBoundingBox2>(box).min, (GenericVec2{5, 5})); // kept as written
    EXPECT_EQ(As<eBoundingBox2>(box).max, (GenericVec2{0, 0}));

    const auto obb = Load("{Obb2}");
    EXPECT_EQ(As<eBoundingObb2>(obb).center, (GenericVec2{0, 0}));
    EXPECT_EQ(As<eBoundingObb2>(obb).axis, (GenericVec2{1, 0}));
    EXPECT_EQ(As<eBoundingObb2>(obb).extent, (GenericVec2{5, 5}));

    const auto cap = Load("{Capsule2 {Origin 1 1} {Destination 1.001 1} {Radius 2}}");
    EXPECT_EQ(As<eBoundingCapsule2>(cap).length, 0.0f);
    EXPECT_EQ(As<eBoundingCapsule2>(cap).direction, (GenericVec2{1, 0}));
    const auto cap2 = Load("{Capsule2 {Radius 1} {Destination 0 4} {Radius 2}}"); // a later item overwrites
    EXPECT_EQ(As<eBoundingCapsule2>(cap2).length, 4.0f);
    EXPECT_EQ(As<eBoundingCapsule2>(cap2).direction, (GenericVec2{0, 1}));
    EXPECT_EQ(As<eBoundingCapsule2>(cap2).radius, 2.0f);

    const auto c3 = Load("{Capsule3 {Origin 0 0 0} {Destination 0 -0.0001 0}}");
    EXPECT_EQ(As<eBoundingCapsule3>(c3).direction, (GenericVec3{0, -1, 0}));
    EXPECT_EQ(As<eBoundingCapsule3>(c3).length, 0.0f);
    EXPECT_EQ(As<eBoundingCapsule3>(Load("{Capsule3}")).direction, (GenericVec3{0, 0, 1}));

    const auto sphere = Load("{Sphere3 {Center 1 2 3} {Radius 4}}");
    EXPECT_EQ(As<eBoundingSphere3>(sphere).center, (GenericVec3{1, 2, 3}));

    const auto loz = Load("{Lozenge3 {Center 1 2 3} {Length 4} {Width 2} {Radius 0.5} {Psi 90}}");
    const auto& l = As<eBoundingLozenge3>(loz);
    EXPECT_EQ(l.origin, (GenericVec3{1, 2, 3}));
    EXPECT_NEAR(l.axes.x.x, 0.0f, 1e-6f);
    EXPECT_NEAR(l.axes.x.y, 1.0f, 1e-6f);
    EXPECT_NEAR(l.axes.y.x, -1.0f, 1e-6f);
    EXPECT_EQ(l.axes.z, (GenericVec3{0, 0, 1}));
    const auto tilted = Load("{Lozenge3 {Theta 90}}");
    EXPECT_NEAR(As<eBoundingLozenge3>(tilted).axes.x.z, -1.0f, 1e-6f);
    EXPECT_NEAR(As<eBoundingLozenge3>(tilted).axes.z.x, 1.0f, 1e-6f);
}

TEST(BoundingLoader, PolygonVerticesInEitherTurn)
{
    const auto ccw = Load("{Polygon2 {Center 1 1} {Radius 0.5} {Vertex 0 0} {Vertex 2 0} {Vertex 2 2} {Vertex 0 2}}");
    const auto cw = Load("{Polygon2 {Center 1 1} {Radius 0.5} {Vertex 0 0} {Vertex 0 2} {Vertex 2 2} {Vertex 2 0}}");
    for (const GenericVec3 p : {GenericVec3{1, 1, 0}, GenericVec3{2.4f, 1, 0}, GenericVec3{2.6f, 1, 0}, GenericVec3{-0.3f, -0.3f, 0}})
        EXPECT_EQ(ccw->ContainsPoint(p), cw->ContainsPoint(p));
    EXPECT_EQ(As<eBoundingPolygon2>(cw).polygon.count, 4);
    EXPECT_NEAR(As<eBoundingPolygon2>(cw).Area(), 4.0f, 1e-5f);
}

TEST(BoundingLoader, CompoundsNestAndPositionDoesNotMoveParts)
{
    const auto area = Load("{CompoundArea {Circle2 {Center 5 0} {Radius 1}} "
                           "{CompoundArea {Box2 {Origin 0 0} {Destination 1 1}}} {Position 100 100}}");
    const auto& c = As<eCompoundArea>(area);
    ASSERT_EQ(c.parts.size(), 2u);
    EXPECT_EQ(c.position, (GenericVec2{100, 100}));
    EXPECT_EQ(static_cast<const eBoundingCircle2&>(*c.parts[0]).center, (GenericVec2{5, 0}));
    EXPECT_EQ(c.parts[1]->TypeCode(), kCompoundArea);
    EXPECT_TRUE(area->ContainsPoint({0.5f, 0.5f, 0}));

    const auto volume = Load("{CompoundVolume {Position 1 2 3} {Sphere3 {Radius 1}} "
                             "{CompoundVolume {Capsule3 {Destination 0 0 2} {Radius 1}}}}");
    const auto& v = As<eCompoundVolume>(volume);
    ASSERT_EQ(v.parts.size(), 2u);
    EXPECT_EQ(v.position, (GenericVec3{1, 2, 3}));
    EXPECT_EQ(v.parts[1]->TypeCode(), kCompoundVolume);
}

TEST(BoundingLoader, EntryPointsAcceptTheirFamilies)
{
    const auto area = LoadFrom("{Obb2 {Axis 0 1}}", [](eSDLReader& r) { return LoadBoundingArea(r); });
    EXPECT_EQ(area->TypeCode(), kBoundingObb2);
    const auto volume = LoadFrom("{sphere3}", [](eSDLReader& r) { return LoadBoundingVolume(r); });
    EXPECT_EQ(volume->TypeCode(), kBoundingSphere3);
}

TEST(BoundingLoaderDeathTest, MalformedDataEndsTheProgram)
{
    struct Case { const char* text; const char* message; int entry; };
    const Case cases[] = {
        {"{Box3 {Origin 0 0 0}}", "Expected bounding object", 0},
        {"{Box3}", "Expected bounding area", 1},
        {"{Circle2}", "Expected bounding volume", 2},
        {"{Circle2 {Eta 1}}", "unexpected token", 0},
        {"{Circle2 {Box2}}", "unexpected token", 0},
        {"{CompoundArea {Sphere3 {Radius 1}}}", "Expected bounding area", 0},
        {"{CompoundArea {Radius 1}}", "Expected bounding area", 0},
        {"{CompoundVolume {Circle2 {Radius 1}}}", "Expected bounding volume", 0},
        {"{CompoundArea {Box3}}", "Invalid block identifier!", 0},
    };
    for (const Case& c : cases)
    {
        const auto run = [&] {
            eSDLReader reader;
            reader.OpenText(c.text);
            reader.ReadBlockStart();
            reader.NextToken();
            if (c.entry == 0)
                LoadBoundingObject(reader);
            else if (c.entry == 1)
                LoadBoundingArea(reader);
            else
                LoadBoundingVolume(reader);
        };
        EXPECT_DEATH(run(), c.message) << c.text;
    }
}

TEST(BoundingLoader, OutsideContentGetsTheReadersDataError)
{
    eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
    reader.OpenText("{Circle2 {Eta 1}}");
    reader.ReadBlockStart();
    reader.NextToken();
    try
    {
        LoadBoundingObject(reader);
        FAIL() << "no error";
    }
    catch (const eSDLError& e)
    {
        EXPECT_EQ(e.Message(), "unexpected token");
    }
    // The keyword list was popped on the way out: the words are plain words again.
    reader.OpenText("{Radius}");
    reader.ReadBlockStart();
    EXPECT_EQ(reader.NextToken().kind, TOKEN_IDENTIFIER);
}

TEST(BoundingLoader, CompoundsNestedTooDeepAreADataError)
{
    // Compounds may hold compounds; a file nesting them far deeper than any real shape must be
    // refused before the recursive reading and testing exhaust the stack.
    for (const char* kind : {"CompoundArea", "CompoundVolume"})
    {
        std::string text;
        for (int i = 0; i < 100000; ++i)
            text += std::string("{") + kind + " ";
        eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
        reader.OpenText(text);
        reader.ReadBlockStart();
        reader.NextToken();
        try
        {
            LoadBoundingObject(reader);
            FAIL() << "no error for " << kind;
        }
        catch (const eSDLError& e)
        {
            EXPECT_EQ(e.Message(), "Compounds nested too deep") << kind;
        }
    }
    // Real nesting stays readable.
    const auto nested = Load("{CompoundArea {CompoundArea {CompoundArea {Circle2 {Radius 1}}}}}");
    EXPECT_TRUE(nested->ContainsPoint({0.5f, 0, 0}));
}
