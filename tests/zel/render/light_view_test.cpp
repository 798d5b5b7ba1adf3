// Light views: what their blocks settle at the end (attenuation, falloff radius, intensity), the
// readers' refusals, the light record an update makes, the cone's support points, and the light
// manager's list as lights are enabled and disabled.
#include "texture_fixture.h"

#include "data/sdl_reader.h"
#include "support/view_block.h"
#include "entity/bone.h"
#include "entity/skeleton.h"
#include "text/randomizer.h"
#include "zel/render/light_view.h"

#include <algorithm>
#include <cmath>

namespace KvLightViewTest
{
    class LightViews : public KvTextureTest::eTextureFixture
    {
    protected:
        void SetUp() override
        {
            eTextureFixture::SetUp();
            Begin();
        }
    };

    // The light of a view block "{LightView ...}", or the data error it ends with.
    eLightView* Make(const std::string& body, std::string* error = nullptr)
    {
        return static_cast<eLightView*>(KvTest::ViewFromBlock("{LightView " + body + "}", error));
    }

    TEST_F(LightViews, TheEndOfTheBlockSettlesAttenuationFalloffAndIntensity)
    {
        struct Case
        {
            const char* body;
            float attenuation1, attenuation2, radiusFalloff, intensity;
        };
        const Case kCases[] = {
            {"{Attenuation1 0.5} {Radius 10}", 0.0f, -0.005f, 1.5434616f, 1.0f},
            {"{Radius 10}", 0.0f, 0.0f, 1.5384616f, 1.0f},
            {"{Radius 2}", 0.0f, 0.0f, 1.3f, 1.0f},
            {"{Attenuation2 0.01} {Radius 100}", 0.0f, 0.01f, 12.363038f, 1.0f},
            // A falloff past the light's reach has no root: nothing of the light falls off.
            {"{Attenuation2 2} {Radius 10}", 0.0f, 2.0f, 0.0f, 1.0f},
            {"{Attenuation0 0.5}", 0.0f, 0.0f, 0.65f, 2.0f},
            {"{Attenuation0 0}", 0.0f, 0.0f, 0.65f, 1.0f / 1e-5f},
            {"{RadiusFalloff 3} {Intensity 5}", 0.0f, 0.0f, 3.0f, 5.0f},
        };
        for (const Case& c : kCases)
        {
            std::string error;
            eLightView* light = Make(c.body, &error);
            ASSERT_NE(light, nullptr) << c.body << ": " << error;
            EXPECT_FLOAT_EQ(light->attenuation[1], c.attenuation1) << c.body;
            EXPECT_NEAR(light->attenuation[2], c.attenuation2, 1e-6f) << c.body;
            EXPECT_NEAR(light->radiusFalloff, c.radiusFalloff, 1e-4f) << c.body;
            EXPECT_FLOAT_EQ(light->intensity, c.intensity) << c.body;
            light->Release();
        }
    }

    TEST_F(LightViews, SpotSettingsNeedASpotAndSaneNumbers)
    {
        struct Case
        {
            const char* body;
            const char* error;
        };
        const Case kCases[] = {
            {"{Phi 30} {Type spot}", "Can't apply parameter phi for non-spot lights"},
            {"{Theta 30}", "Can't apply parameter theta for non-spot lights"},
            {"{Falloff 2}", "Can't apply parameter falloff for non-spot lights"},
            {"{Type spot} {Phi 0}", "Phi must be greater than 0 and less than 180 degrees"},
            {"{Type spot} {Phi 190}", "Phi must be greater than 0 and less than 180 degrees"},
            {"{Type lamp}", "Invalid light type"},
            {"{Radius 1e30}", "Invalid number"},
            {"{Offset 1 2}", "Number expected!"},
            {"{Type spot} {Phi 60} {Theta 30} {Falloff 2}", ""},
        };
        for (const Case& c : kCases)
        {
            std::string error;
            eLightView* light = Make(c.body, &error);
            if (!*c.error)
            {
                ASSERT_NE(light, nullptr) << c.body << ": " << error;
                EXPECT_EQ(light->type, eLightView::SPOT);
                EXPECT_NEAR(light->phi, 60.0f * 0.017453292f, 1e-6f);
                light->Release();
                continue;
            }
            EXPECT_EQ(light, nullptr) << c.body;
            EXPECT_NE(error.find(c.error), std::string::npos) << c.body << ": " << error;
        }
    }

    TEST_F(LightViews, ARadiusOfNoSizeIsRefusedWithAWarning)
    {
        KvRenderTest::eConsoleCapture console;
        eLightView* light = Make("{Radius 8} {Radius 0}");
        ASSERT_NE(light, nullptr);
        EXPECT_FLOAT_EQ(light->radius, 8.0f) << "the last sound radius stays";
        EXPECT_TRUE(console.Has("Light radius must be greater than 0"));
        EXPECT_TRUE(std::isfinite(light->radiusFalloff));
        light->Release();
    }

    TEST_F(LightViews, EnabledLightsUpdateTheirRecordWithoutTouchingTheSynchronisedGenerator)
    {
        eSDLReader reader;
        reader.OpenText(R"({Bone {Name "post"} {Position 10 20 30}})");
        eSkeleton* skeleton = eReferenced::New<eSkeleton>();
        skeleton->Read(reader);
        reader.Close();
        eLightView* light = Make("{Type spot} {Phi 40} {Theta 40} {Radius 10} {Offset 0 0 5} {PulsePeriod 2 1}");
        ASSERT_NE(light, nullptr);
        skeleton->FindBone(eTag("post"))->AttachView(light, 0, 0, 0);

        const uint32_t draws = XRnd::SyncedGlobalRandomizer().Count();
        light->SetEnabled(1);
        const auto& lights = Render::GlobalLightManager().Lights();
        EXPECT_NE(std::find(lights.begin(), lights.end(), light), lights.end());
        Render::GlobalLightManager().Update();
        EXPECT_EQ(XRnd::SyncedGlobalRandomizer().Count(), draws) << "lights never draw from the synchronised generator";

        const eLightRecord& r = light->record;
        EXPECT_EQ(r.valid, 1);
        EXPECT_EQ(r.type, eLightView::SPOT);
        EXPECT_FLOAT_EQ(r.radius, 10.0f);
        EXPECT_FLOAT_EQ(r.radiusSquared, 100.0f);
        EXPECT_FLOAT_EQ(r.position[2], 35.0f) << "the offset is added to the bone's position";
        EXPECT_TRUE(std::isfinite(r.spotFactor)) << "equal cones still give a finite factor";
        EXPECT_FLOAT_EQ(r.colour[0], 0.5f);
        const float d = 10.0f - light->radiusFalloff;
        EXPECT_FLOAT_EQ(r.rangeSlope, -1.0f / d);
        EXPECT_FLOAT_EQ(r.rangeOffset, 10.0f / d);

        light->SetEnabled(2);
        EXPECT_EQ(std::find(lights.begin(), lights.end(), light), lights.end());
        light->SetEnabled(1);
        skeleton->Release();
        EXPECT_EQ(std::find(lights.begin(), lights.end(), light), lights.end()) << "a light leaves with its bone";
    }

    TEST_F(LightViews, TheConeSupportPointsBoundTheSpotLightsReach)
    {
        const GenericVec3 apex{1, 2, 3}, axis{1, 0, 0};
        const float half = 0.5235988f;  // 30 degrees
        struct Case
        {
            GenericVec3 direction;
            GenericVec3 expected;
        };
        const Case kCases[] = {
            {{1, 0, 0}, {11, 2, 3}},                           // along the axis: the far end
            {{-1, 0, 0}, {1, 2, 3}},                           // behind the apex: the apex
            {{0, 0, 1}, {1 + 8.660254f, 2, 3 + 5.0f}},         // sideways: the rim
            {{0, -1, 0}, {1 + 8.660254f, 2 - 5.0f, 3}},
        };
        for (const Case& c : kCases)
        {
            const GenericVec3 p = eLightView::ConeSupport(apex, axis, 10.0f, half, c.direction);
            EXPECT_NEAR(p.x, c.expected.x, 1e-4f);
            EXPECT_NEAR(p.y, c.expected.y, 1e-4f);
            EXPECT_NEAR(p.z, c.expected.z, 1e-4f);
        }
    }
}
