#include "dda_test_support.h"

namespace
{
    enum class eWindowMode : int32_t
    {
        fullscreen = 1,
        windowed = 2,
        windowedFullscreen = 3,
        borderless = 4,
    };
}

template <>
struct DDA::eEnumTable<eWindowMode>
{
    static const DDA::eEnumEntry* Entries()
    {
        static const DDA::eEnumEntry kTable[] = {
            {"fullscreen", 1}, {"windowed", 2}, {"windowed_fullscreen", 3}, {"windowed_borderless", 4}, {nullptr, 0}};
        return kTable;
    }
};

namespace
{
    class eOptions : public DDA::eServer
    {
    public:
        const char* GetClassName() const override { return "options"; }
        void Properties() override
        {
            ++reads;
            if (DDA::BeginGroup("video"))
            {
                DDA::Property("mode", mode);
                DDA::Property("scale", scale);
                DDA::StringProperty("adapter", adapter);
                DDA::EndGroup();
            }
        }
        eWindowMode mode = eWindowMode::windowedFullscreen;
        float scale = 1.5f;
        std::string adapter = "gpu0";
        int reads = 0;
    };
}

TEST(Parameters, DefaultsStandInForMissingPropertiesAndMissingWithoutOneIsFatal)
{
    eOptions options;
    DDA::eParameter<bool> waypoints(&options, "ui/show_waypoints", true);
    EXPECT_TRUE(waypoints.Get());
    DDA::eParameter<bool> noServer(nullptr, "ui/x", false);
    EXPECT_FALSE(noServer.Get());

    DDA::eParameter<int32_t> shadow(&options, "video/shadow");
    EXPECT_EQ(KvTest::FatalMessage([&] { shadow.Get(); }), "Property \"video/shadow\" not found in class \"options\"");

    DDA::eParameter<std::string> missing(&options, "video/none");
    EXPECT_EQ(KvTest::FatalMessage([&] { missing.Set("x"); }), "Property \"video/none\" not found in class \"options\"");
}

TEST(Parameters, ValuesAreReadOncePerDirtyPeriod)
{
    eOptions options;
    DDA::eParameter<float> scale(&options, "video/scale");
    EXPECT_EQ(scale.Get(), 1.5f);
    EXPECT_EQ(scale.Get(), 1.5f);
    EXPECT_EQ(options.reads, 1);
    options.scale = 2.0f;
    EXPECT_EQ(scale.Get(), 1.5f);
    scale.MarkDirty();
    EXPECT_EQ(scale.Get(), 2.0f);
    EXPECT_EQ(options.reads, 2);
}

TEST(Parameters, TextParametersWriteAndReadBack)
{
    eOptions options;
    DDA::eParameter<std::string> adapter(&options, "video/adapter");
    EXPECT_EQ(adapter.Get(), "gpu0");
    adapter.Set("gpu1");
    EXPECT_EQ(options.adapter, "gpu1");
    EXPECT_EQ(adapter.Get(), "gpu1");
}

TEST(Parameters, EnumerationsGiveTheTableNumberOfThePosition)
{
    eOptions options;
    DDA::eParameter<eWindowMode> mode(&options, "video/mode");
    EXPECT_EQ(mode.Get(), eWindowMode::windowedFullscreen);

    // The property itself moves positions in and out of value holders.
    DDA::eValue position;
    ASSERT_TRUE(DDA::GetProperty(options, DDA::eParameterPath("video/mode"), position, &typeid(eWindowMode)));
    int32_t p = -1;
    DDA::Unpack(position, p);
    EXPECT_EQ(p, 2);
    DDA::Pack(int32_t(4), position);
    DDA::SetProperty(options, DDA::eParameterPath("video/mode"), position);
    EXPECT_EQ(int32_t(options.mode), -1);
    mode.MarkDirty();
    EXPECT_EQ(int32_t(mode.Get()), -1);

    options.mode = eWindowMode::borderless;
    EXPECT_EQ(KvDdaTest::WriteText(options),
              KvDdaTest::Lines({"{video", "\t{mode windowed_borderless}", "\t{scale 1.5}", "\t{adapter gpu0}", "}"}));
    KvDdaTest::ReadText(options, "{video {mode windowed}}");
    EXPECT_EQ(options.mode, eWindowMode::windowed);
}
