#include <gtest/gtest.h>

#include "data/dda/dda.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "geometry/vector_reflection.h"
#include "io/stream.h"

namespace
{
    class ePlaced : public DDA::eServer
    {
    public:
        void Properties() override
        {
            DDA::Property("offset", offset);
            DDA::Property("pos", position);
            DDA::Property("cell", cell);
        }
        GenericVec2 offset{1.5f, -2.0f};
        GenericVec3 position{1.0f, 2.25f, -3.0f};
        tPoint2<int> cell{7, -8};
    };

    std::string WritePlaced(ePlaced& object)
    {
        IO::eMemoryStream stream(256);
        {
            eSDLWriter writer(stream);
            object.Write(writer);
            writer.Close();
        }
        return stream.Content();
    }
}

TEST(VectorReflection, BlockTextRoundTripsByteForByte)
{
    ePlaced placed;
    const std::string text = WritePlaced(placed);
    EXPECT_EQ(text, "\r\n{offset 1.5 -2}\r\n{pos 1 2.25 -3}\r\n{cell 7 -8}\r\n");
    ePlaced back;
    back.offset = {};
    back.position = {};
    back.cell = {};
    eSDLReader reader;
    reader.OpenText(text);
    back.Read(reader);
    reader.Close();
    EXPECT_EQ(back.offset, placed.offset);
    EXPECT_EQ(back.position, placed.position);
    EXPECT_EQ(back.cell, placed.cell);
    EXPECT_EQ(WritePlaced(back), text);
}

TEST(VectorReflection, TextFormsParseMissingComponentsAsZero)
{
    ePlaced placed;
    struct Case
    {
        const char* path;
        const char* text;
        const char* formatted;
    };
    const Case kCases[] = {
        {"pos", "1 2", "1 2 0"},
        {"pos", "0.5 -1 1e3", "0.5 -1 1000"},
        {"offset", "3", "3 0"},
        {"cell", "0x10 -2", "16 -2"},
        {"cell", "letters", "0 0"},
    };
    for (const Case& c : kCases)
    {
        ASSERT_TRUE(DDA::SetPropertyFromText(placed, DDA::eParameterPath(c.path), c.text)) << c.path;
        DDA::eValue v;
        ASSERT_TRUE(DDA::GetProperty(placed, DDA::eParameterPath(c.path), v));
        EXPECT_STREQ(DDA::ToString(v), c.formatted) << c.path << " " << c.text;
    }
    // A second registration call does nothing (a second type registration would be fatal).
    Geometry::RegisterVectorReflection();
}
