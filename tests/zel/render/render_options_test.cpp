// Render options and the device sequence: the "video/*" table with its conversions and fallbacks,
// the water-quality and HDR rules, "r_mipbias" and "r_reset", and the order of the acquire and
// release steps around the events 44 and 45.
#include "renderer_fixture.h"

#include "base/event.h"
#include "data/active_template.h"
#include "data/user_options.h"
#include "io/io_init.h"
#include "io/repository.h"
#include "io/resource_name.h"
#include "zel/render/device/device_events.h"
#include "zel/render/render_context.h"
#include "zel/render/render_options.h"
#include "zel/render/render_states.h"
#include "zel/render/shader_cache.h"

#include <fstream>
#include <string>
#include <vector>

namespace KvRenderOptionsTest
{
    using namespace Render;

    class RenderOptionsTest : public KvRenderTest::eRendererFixture
    {
    protected:
        void SetUp() override
        {
            eRendererFixture::SetUp();
            User::SetCurrentProfile(&profile);
        }
        void TearDown() override
        {
            User::SetCurrentProfile(nullptr);
            SetMaxAnisotropy(16);
            RenderOptions() = {};
            eRendererFixture::TearDown();
        }
        User::eVideoOptions& Video() { return profile.options.video; }
        User::eUserProfile profile;
    };

    TEST_F(RenderOptionsTest, FilteringGivesModeAndAnisotropy)
    {
        struct Case
        {
            int32_t value, maxAnisotropy, mode, anisotropy;
        };
        const Case cases[] = {
            {0, 16, 2, 1}, {1, 16, 3, 1}, {2, 16, 4, 2}, {3, 16, 4, 4}, {4, 16, 4, 8}, {5, 16, 4, 16},
            {4, 4, 4, 4},  {5, 4, 4, 4},  {-7, 16, 2, 1}, {99, 16, 4, 16},
        };
        for (const Case& c : cases)
        {
            SetMaxAnisotropy(c.maxAnisotropy);
            Video().filtering = c.value;
            ReadRenderOptions();
            EXPECT_EQ(RenderOptions().filterMode, c.mode) << c.value;
            EXPECT_EQ(RenderOptions().anisotropy, c.anisotropy) << c.value;
        }
    }

    TEST_F(RenderOptionsTest, TheTableReadsProfileMissingKeyAndNoProfileValues)
    {
        Video().ssao = 2;
        Video().fxQuality = 4;
        Video().bumpType = 1;
        Video().clipDistance = 1.5f;
        Video().absent = {"dof", "glow", "hdr"};
        ReadRenderOptions();
        const eRenderOptions& o = RenderOptions();
        EXPECT_EQ(o.ssao, 1) << "level 2 needs a dx11 device";
        EXPECT_FLOAT_EQ(o.fxFactor, 0.25f);
        EXPECT_TRUE(o.bump);
        EXPECT_FALSE(o.bump2);
        EXPECT_FLOAT_EQ(o.clipDistance, 1.5f);
        EXPECT_TRUE(o.dof) << "a missing key takes its fallback";
        EXPECT_TRUE(o.glow);
        EXPECT_FALSE(o.hdr);
        EXPECT_EQ(o.detail, "high");

        Video().ssao = 3;
        EXPECT_TRUE(ReadRenderOption("video/_ssao"));
        EXPECT_EQ(RenderOptions().ssao, 0);
        EXPECT_FALSE(ReadRenderOption("video/resolution"));

        User::SetCurrentProfile(nullptr);
        ReadRenderOptions();
        EXPECT_FALSE(RenderOptions().dof) << "no profile: the No-profile column";
        EXPECT_TRUE(RenderOptions().bump2);
        EXPECT_EQ(RenderOptions().filterMode, 2);
    }

    // A profile of an older version lacks a key the renderer needs: the No-profile value and one
    // warning, not the end of the program.
    TEST_F(RenderOptionsTest, AMissingRequiredKeyWarnsOnceAndTakesItsDefault)
    {
        Video().absent = {"filtering", "fx_quality"};
        KvRenderTest::eConsoleCapture console;
        ReadRenderOptions();
        ReadRenderOptions();
        EXPECT_EQ(RenderOptions().filterMode, 2);
        EXPECT_FLOAT_EQ(RenderOptions().fxFactor, 1.0f);
        size_t warnings = 0;
        for (const std::string& line : console.Lines())
            warnings += line.find("video/filtering") != std::string::npos;
        EXPECT_LE(warnings, 1u);
    }

    TEST_F(RenderOptionsTest, WaterQualityRebuildsTheReflectionOnlyOnAChange)
    {
        std::vector<std::string> steps;
        SetDeviceStep(STEP_WATER_REFLECTION, [&] { steps.push_back("+water"); }, [&] { steps.push_back("-water"); });
        SetWaterQuality(RenderOptions().waterQuality);
        EXPECT_TRUE(steps.empty());
        SetWaterQuality(RenderOptions().waterQuality + 1);
        EXPECT_EQ(steps, (std::vector<std::string>{"-water", "+water"}));
        SetDeviceStep(STEP_WATER_REFLECTION, nullptr, nullptr);
    }

    TEST_F(RenderOptionsTest, HdrWithoutACapableDeviceIsOffAndWrittenBack)
    {
        Video().hdr = true;
        eHwDevice* device = RenderDevice;
        RenderDevice = nullptr;
        ReadRenderOption("video/hdr");
        RenderDevice = device;
        EXPECT_FALSE(RenderOptions().hdr);
        EXPECT_FALSE(Video().hdr);
        Video().hdr = true;
        ReadRenderOption("video/hdr");
        EXPECT_TRUE(RenderOptions().hdr);
    }

    TEST_F(RenderOptionsTest, MipBiasCommand)
    {
        struct Case
        {
            const char* line;
            float bias;
            const char* printed;
            const char* error;
        };
        const Case cases[] = {
            {"r_mipbias 0.5", 0.5f, "0.5", ""},
            {"r_mipbias 1", 1.0f, nullptr, ""},
            {"r_mipbias", 1.0f, "1", ""},
            {"r_mipbias 2 3", 2.0f, nullptr, "syntax error"},
        };
        for (const Case& c : cases)
        {
            KvRenderTest::eConsoleCapture console;
            ActiveTemplate::eContext at;
            ActiveTemplate::Execute(at, c.line);
            EXPECT_FLOAT_EQ(RenderOptions().mipBias, c.bias) << c.line;
            EXPECT_EQ(at.error, c.error) << c.line;
            const auto lines = console.Lines();
            if (c.printed)
            {
                ASSERT_FALSE(lines.empty()) << c.line;
                EXPECT_EQ(lines.back(), c.printed) << c.line;
            }
            else
                EXPECT_TRUE(lines.empty()) << c.line;
        }
    }

    struct eDeviceEvents : eEventable
    {
        std::vector<std::string>* log = nullptr;
        eDeviceEvents()
        {
            Subscribe(Events::cmRenderDeviceAcquire::kId);
            Subscribe(Events::cmRenderDeviceRelease::kId);
        }
        void OnEvent(eEvent& event) override
        {
            // What the receivers may rely on: everything is there on 44 and still there on 45.
            const bool live = SharedDepthState(2) != nullptr && BackBufferSurface() != nullptr;
            log->push_back(std::string(event.id == 44 ? "acquired" : "releasing") + (live ? " live" : " gone"));
        }
    };

    TEST_F(RenderOptionsTest, DeviceEventsSurroundTheStepsAndResourcesAreLive)
    {
        std::vector<std::string> log;
        eDeviceEvents receiver;
        receiver.log = &log;
        // Steps nobody installs in this program: the materials' step stays for the later tests.
        for (eDeviceStep step : {STEP_SHADOW_MAPS, STEP_OCCLUSION_TEST, STEP_WATER_REFLECTION})
            SetDeviceStep(step, [&log, step] { log.push_back("+" + std::to_string(step)); },
                          [&log, step] { log.push_back("-" + std::to_string(step)); });
        Reacquire();
        EXPECT_EQ(log, (std::vector<std::string>{"releasing live", "-7", "-6", "-2", "+2", "+6", "+7", "acquired live"}));
        for (eDeviceStep step : {STEP_SHADOW_MAPS, STEP_OCCLUSION_TEST, STEP_WATER_REFLECTION})
            SetDeviceStep(step, nullptr, nullptr);

        // "r_reset" asks the screen device; the next drawn frame releases, resets and acquires.
        log.clear();
        ActiveTemplate::eContext at;
        ActiveTemplate::Execute(at, "r_reset");
        EXPECT_TRUE(ScreenDevice().resetRequested);
        ApplyScreenReset();
        EXPECT_FALSE(ScreenDevice().resetRequested);
        EXPECT_EQ(log, (std::vector<std::string>{"releasing live", "acquired live"}));
        EXPECT_TRUE(RenderDeviceAcquired());
    }

    TEST(BuiltInProfile, TheShippedOptionsFileReadsIntoTheVideoOptions)
    {
        KvTest::eTempTree tree;
        std::ifstream in(KvTest::GameData() / "resource/interface/profiles/default/options.set", std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(text.empty());
        User::eOptions options;
        options.video.filtering = -1;
        options.video.detail.clear();
        options.video.waterQuality = -1;
        tree.Write("base/resource/interface/profiles/default/options.set", text);
        tree.Write("base/localizations/default/localization.info", "");
        IO::SetRoots(tree.Base().string() + "/", tree.User().string() + "/");
        IO::Repository::Clear();
        IO::Init();
        EXPECT_TRUE(User::ReadBuiltInOptions(options));
        IO::Repository::Clear();
        EXPECT_EQ(options.video.filtering, 4);
        EXPECT_EQ(options.video.detail, "high");
        EXPECT_EQ(options.video.waterQuality, 2);
    }
}
