#include "dda_test_support.h"

namespace
{
    using DDA::eParameterPath;
    using DDA::eValue;

    // Declarations chosen to show how requests pick one of them.
    class eShapes : public DDA::eServer
    {
    public:
        const char* GetClassName() const override { return "shapes"; }
        void Properties() override
        {
            DDA::Property("a", first);
            DDA::Property("a", second);
            DDA::Property("x", outside);
            if (DDA::BeginGroup("grp"))
            {
                DDA::Property("x", inside);
                DDA::Property("", groupValue);
                DDA::Property("hidden", hidden, DDA::Attr().Written(false));
                if (DDA::BeginGroup("sub"))
                {
                    DDA::Property("deep", deep);
                    DDA::EndGroup();
                }
                DDA::EndGroup();
            }
            DDA::EnumProperty("kind", kind, KvDdaTest::kStances);
        }

        int32_t first = 1;
        int32_t second = 2;
        int32_t outside = 3;
        int32_t inside = 4;
        int32_t groupValue = 5;
        int32_t hidden = 6;
        int32_t deep = 7;
        int32_t kind = 0;
    };

    int32_t GetInt(DDA::eServer& object, const eParameterPath& path, bool* found = nullptr)
    {
        eValue v;
        const bool ok = DDA::GetProperty(object, path, v, &typeid(int32_t));
        if (found)
            *found = ok;
        int32_t out = -999;
        if (ok)
            DDA::Unpack(v, out);
        return out;
    }
}

TEST(PropertyRequests, GetFindsTheFirstMatchingDeclarationOfItsPath)
{
    eShapes s;
    struct Case
    {
        const char* path;
        int32_t value;
    };
    const Case kCases[] = {
        {"a", 1}, {"x", 3}, {"grp/x", 4}, {"grp/", 5}, {"grp/hidden", 6}, {"grp/sub/deep", 7},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(GetInt(s, eParameterPath(c.path)), c.value) << c.path;

    bool found = true;
    GetInt(s, eParameterPath("grp/missing"), &found);
    EXPECT_FALSE(found);
    GetInt(s, eParameterPath("sub/deep"), &found);
    EXPECT_FALSE(found);
}

TEST(PropertyRequests, SetReportsAssignmentAndStoresBackWithText)
{
    eShapes s;
    eValue v;
    DDA::Pack(int32_t(2), v);
    std::string text;
    EXPECT_TRUE(DDA::SetProperty(s, eParameterPath("kind"), v, &typeid(int32_t), DDA::OP_STORE_BACK | DDA::OP_WITH_TEXT,
                                 &text));
    EXPECT_EQ(s.kind, 2);
    EXPECT_EQ(text, "prone");
    // The holder took the property's attributes, so its own text uses the names too.
    EXPECT_STREQ(DDA::ToString(v), "prone");

    DDA::Pack(int32_t(40), v);
    EXPECT_TRUE(DDA::SetProperty(s, eParameterPath("grp/sub/deep"), v));
    EXPECT_EQ(s.deep, 40);
    EXPECT_EQ(s.outside, 3);
    EXPECT_FALSE(DDA::SetProperty(s, eParameterPath("nothing"), v));
}

TEST(PropertyRequests, AccessorResultBitTellsWhenAFieldWasAssigned)
{
    struct eProbe : DDA::eServer
    {
        void Properties() override { lastResult = DDA::Property("v", v); }
        int32_t v = 0;
        DDA::eResult lastResult;
    } probe;
    eValue holder;
    DDA::Pack(int32_t(9), holder);
    DDA::SetProperty(probe, eParameterPath("v"), holder);
    EXPECT_TRUE(probe.lastResult.Assigned());
    DDA::GetProperty(probe, eParameterPath("v"), holder);
    EXPECT_FALSE(probe.lastResult.Assigned());
}

TEST(PropertyRequests, WrongRequiredTypeIsFatalWithThePath)
{
    eShapes s;
    eValue v;
    EXPECT_EQ(KvTest::FatalMessage([&] { DDA::GetProperty(s, eParameterPath("grp/x"), v, &typeid(float)); }),
              "Type mismatch when get property \"grp/x\"\nRequired type: 'float'\nEncounted type: 'int'");
    EXPECT_EQ(DDA::ContextDepth(), 0u) << "a trapped fatal error must not leave contexts behind";
}

TEST(PropertyRequests, ContextStackHoldsSixtyFourAndRefusesTheNext)
{
    ASSERT_EQ(DDA::ContextDepth(), 0u);
    for (uint32_t i = 0; i < DDA::kContextCapacity; ++i)
        DDA::PushContext();
    EXPECT_EQ(DDA::ContextDepth(), 64u);
    EXPECT_EQ(KvTest::FatalMessage([] { DDA::PushContext(); }), "must not exceed capacity to prevent reallocations");
    for (uint32_t i = 0; i < DDA::kContextCapacity; ++i)
        DDA::PopContext();
    EXPECT_EQ(DDA::ContextDepth(), 0u);
    EXPECT_EQ(DDA::CurrentScope(), nullptr);
}

TEST(PropertyRequests, PushAndPopForAnotherRequestAreHarmless)
{
    DDA::eScope outer(DDA::OP_GET);
    DDA::eScope other(DDA::OP_GET, false);
    const uint32_t depth = DDA::ContextDepth();
    DDA::PushContext(&outer); // already on top
    EXPECT_EQ(DDA::ContextDepth(), depth);
    DDA::PopContext(&other); // not on top
    EXPECT_EQ(DDA::ContextDepth(), depth);
    EXPECT_EQ(DDA::CurrentScope(), &outer);
}

TEST(PropertyRequests, PartialWritesTakeOnePathOrOneGroup)
{
    eShapes s;
    struct Case
    {
        uint32_t op;
        const char* path;
        std::string text;
    };
    const Case kCases[] = {
        {DDA::OP_WRITE_PATH, "grp/x", KvDdaTest::Lines({"{grp", "\t{x 4}", "}"})},
        // The group's own properties, not its subgroups; unwritten ones stay out.
        // A nameless value without attribute bit 5 asks for no line break: the block end follows it.
        {DDA::OP_WRITE_PATH, "grp/", KvDdaTest::Lines({"{grp", "\t{x 4}", "\t5}"})},
        {DDA::OP_WRITE_GROUP, "grp/", KvDdaTest::Lines({"{grp", "\t{x 4}", "\t5", "\t{sub", "\t\t{deep 7}", "\t}", "}"})},
        {DDA::OP_WRITE_PATH, "a", KvDdaTest::Lines({"{a 1}"})},
        // Masks of record updates.
        {0, "grp/*", KvDdaTest::Lines({"{grp", "\t{x 4}", "\t5", "\t{sub", "\t\t{deep 7}", "\t}", "}"})},
        {0, "grp/sub/deep", KvDdaTest::Lines({"{grp", "\t{sub", "\t\t{deep 7}", "\t}", "}"})},
    };
    for (const Case& c : kCases)
    {
        IO::eMemoryStream stream(256);
        {
            eSDLWriter writer(stream);
            if (c.op == DDA::OP_WRITE_PATH)
                s.WritePath(writer, eParameterPath(c.path));
            else if (c.op == DDA::OP_WRITE_GROUP)
                s.WriteGroup(writer, eParameterPath(c.path));
            else
                s.WriteMask(writer, c.path);
            writer.Close();
        }
        EXPECT_EQ(stream.Content(), c.text) << c.path;
    }
}

TEST(PropertyRequests, GetSetOnlyAccessorsServeBlockTextThroughTakenModes)
{
    // A composite value whose declaring code implements only get and set, the way accessors of
    // other areas do: reading arrives as a set with flag 1, writing as a get with flag 2.
    struct eRange : DDA::eServer
    {
        void Properties() override
        {
            if (DDA::VisitProperty("range", typeid(eRange), DDA::DefaultAttributes()) == DDA::CONTEXT_IDLE)
                return;
            DDA::eContext& c = *DDA::CurrentContext();
            DDA::eScope& q = *DDA::CurrentScope();
            DDA::TakeContextMode(c);
            if (c.mode == DDA::CONTEXT_GET)
            {
                if (c.flags & DDA::CONTEXT_WRITE_AS_GET)
                {
                    c.flags &= uint8_t(~DDA::CONTEXT_WRITE_AS_GET);
                    c.mode = DDA::CONTEXT_WRITE;
                    q.writer->WriteInt32(low).WriteInt32(high);
                }
                else
                    DDA::Pack(int64_t(low) << 32 | uint32_t(high), *c.value);
            }
            else if (c.mode == DDA::CONTEXT_SET)
            {
                if (c.flags & DDA::CONTEXT_READ_AS_SET)
                {
                    c.flags &= uint8_t(~DDA::CONTEXT_READ_AS_SET);
                    low = q.reader->ReadInteger();
                    high = q.reader->ReadInteger();
                }
                else
                {
                    int64_t packed = 0;
                    DDA::Unpack(*c.value, packed);
                    low = int32_t(packed >> 32);
                    high = int32_t(packed);
                }
            }
        }
        int32_t low = 2, high = 9;
    } range;

    const std::string text = KvDdaTest::WriteText(range);
    EXPECT_EQ(text, KvDdaTest::Lines({"{range 2 9}"}));
    eRange back;
    back.low = back.high = 0;
    KvDdaTest::ReadText(back, text);
    EXPECT_EQ(back.low, 2);
    EXPECT_EQ(back.high, 9);

    DDA::eValue v;
    ASSERT_TRUE(DDA::GetProperty(range, eParameterPath("range"), v));
    int64_t packed = 0;
    DDA::Unpack(v, packed);
    EXPECT_EQ(packed, (int64_t(2) << 32) | 9);
    DDA::Pack((int64_t(5) << 32) | 6, v);
    ASSERT_TRUE(DDA::SetProperty(back, eParameterPath("range"), v));
    EXPECT_EQ(back.low, 5);
    EXPECT_EQ(back.high, 6);
}
