// The scene fader and the camera shaker.

#include "core/debug_print.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "data/user_options.h"
#include "io/stream.h"
#include "scene/camera_shaker.h"
#include "scene/scene_fader.h"
#include "scene/scene_files.h"
#include "scene/scene_paint_context.h"
#include "scene/scene_test_support.h"
#include "scene/scene_view_access.h"
#include "scene/scene_variables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace KvFaderShakerTest
{
    // A view looking along +y from the origin: x and z map into -1 ... 1, depth y / 4000.
    class eTestView : public Scene::eSceneViewAccess
    {
    public:
        int32_t Width() const override { return 1920; }
        int32_t Height() const override { return 1080; }
        GenericVec3 WorldToView(const GenericVec3& p) const override
        {
            if (p.y <= 0)
                return {0, 0, -1};
            return {p.x / p.y, p.z / p.y, p.y / 4000.0f};
        }
        GenericVec3 Eye() const override { return {0, 0, 0}; }
        GenericVec3 Target() const override { return target; }
        void SetTarget(const GenericVec3& t) override { target = t; }
        void LookAt(const GenericVec3&, const GenericVec3&, float r, int32_t) override { roll = r; ++looks; }
        void ChangeCameraEnd() override { ++ends; }

        GenericVec3 target{};
        float roll = 0;
        int looks = 0;
        int ends = 0;
    };

    class eSpriteRecorder : public Scene::ePaintContext
    {
    public:
        void Sprite(const Scene::ePaintSprite& sprite, int32_t layer) override { sprites.push_back({sprite, layer}); }
        std::vector<std::pair<Scene::ePaintSprite, int32_t>> sprites;
    };

    class FaderShaker : public KvSceneTest::eSceneFixture
    {
    protected:
        void SetUp() override
        {
            eSceneFixture::SetUp();
            Scene::SetSceneView(&view);
            SceneFader::State() = SceneFader::eFaderState();
            SceneFader::Init();
            SceneFader::SetCoveredHook([this] { ++selections; });
            profile.options.game.cameraShakes = true;
            User::SetCurrentProfile(&profile);
            Scene::CameraShaker().Reset();
            Scene::CameraShaker().ReadOption();
        }
        void TearDown() override
        {
            Scene::SetSceneView(nullptr);
            SceneFader::SetCoveredHook(nullptr);
            SceneFader::State() = SceneFader::eFaderState();
            User::SetCurrentProfile(nullptr);
            Scene::CameraShaker().Reset();
            Scene::CameraShaker().ReadOption();
            eSceneFixture::TearDown();
        }

        void Advance(int32_t ms)
        {
            Core::QuantControl().SetCounter(Core::QuantControl().Counter() + ms);
            if (SceneFader::IsActive())
                SceneFader::Update();
        }

        std::string Saved()
        {
            IO::eMemoryStream out;
            {
                eSDLWriter writer(out);
                SceneFader::Write(writer);
                writer.Close();
            }
            return out.Content();
        }

        void Load(const std::string& text)
        {
            eSDLReader reader;
            reader.OpenText(text + "}");
            SceneFader::Read(reader);
            reader.ReadBlockEnd();
        }

        eTestView view;
        User::eUserProfile profile;
        int selections = 0;
    };

    TEST_F(FaderShaker, AFadeOutCoversTheViewAndAFadeInUncoversIt)
    {
        SceneFader::FadeOut(2.0f, 0xFF000000u);
        EXPECT_EQ(SceneFader::State().state, SceneFader::Start);
        Advance(1000);
        EXPECT_EQ(SceneFader::CoverAlpha(), 127);
        Advance(1000);
        EXPECT_EQ(SceneFader::State().state, SceneFader::On);
        EXPECT_TRUE(SceneFader::IsCovered());
        EXPECT_EQ(SceneFader::CoverAlpha(), 255);
        EXPECT_EQ(selections, 1) << "the selection command runs once when the fade completes";
        Advance(1000);
        EXPECT_EQ(selections, 1);

        SceneFader::FadeIn(0.0f);
        EXPECT_EQ(SceneFader::State().state, SceneFader::On) << "a fade of no length is ignored";
        SceneFader::FadeIn(0.5f);
        Advance(250);
        EXPECT_EQ(SceneFader::CoverAlpha(), 127);
        Advance(250);
        EXPECT_EQ(SceneFader::State().state, SceneFader::Off);
        EXPECT_EQ(SceneFader::CoverAlpha(), 0);
        EXPECT_FALSE(SceneFader::IsActive());
    }

    TEST_F(FaderShaker, TheCoverIsASpriteOnLayer35StretchedOverTheView)
    {
        eSpriteRecorder context;
        SceneFader::FadeOut(1.0f, 0xFF102030u);
        Advance(500);
        SceneFader::Paint(context);
        ASSERT_EQ(context.sprites.size(), 1u);
        EXPECT_EQ(context.sprites[0].second, 35);
        EXPECT_EQ(context.sprites[0].first.color, 0xFF102030u);
        EXPECT_EQ(context.sprites[0].first.alpha, 127);
        EXPECT_EQ(context.sprites[0].first.scaleX, 1920);
        SceneFader::SetVisible(false);
        SceneFader::Paint(context);
        Scene::SetSceneView(nullptr);
        SceneFader::SetVisible(true);
        SceneFader::Paint(context);
        EXPECT_EQ(context.sprites.size(), 1u) << "hidden or without a view nothing is drawn";
    }

    TEST_F(FaderShaker, StateNamesAndTheSavedBlock)
    {
        EXPECT_EQ(SceneFader::StateByName("Start"), 1);
        EXPECT_EQ(SceneFader::StateByName("ON"), 2);
        EXPECT_EQ(SceneFader::StateByName("fade"), -1);
        EXPECT_STREQ(SceneFader::NameOfState(3), "stop");
        EXPECT_EQ(SceneFader::NameOfState(-1), nullptr);

        EXPECT_EQ(Saved(), "") << "nothing is saved while off";
        SceneFader::FadeOut(2.0f, 0xFF00FF00u);
        Advance(2000);
        const std::string saved = Saved();
        EXPECT_NE(saved.find("State on"), std::string::npos) << saved;
        EXPECT_NE(saved.find("Color 0xff00ff00"), std::string::npos) << saved;

        SceneFader::State() = SceneFader::eFaderState();
        Core::QuantControl().SetCounter(Core::QuantControl().Counter() + 60000);
        Load(saved);
        EXPECT_EQ(SceneFader::State().state, SceneFader::Start) << "\"on\" is read back as \"start\"";
        EXPECT_EQ(SceneFader::State().color, 0xFF00FF00u);
        SceneFader::Update();
        EXPECT_TRUE(SceneFader::IsCovered()) << "the next step covers the view again";
    }

    TEST_F(FaderShaker, AnUnknownOrBrokenFaderStateIsRefused)
    {
        Debug::eOutputCapture capture;
        Load("{State fade}{Duration 0}");
        EXPECT_EQ(SceneFader::State().state, SceneFader::Off);
        EXPECT_EQ(SceneFader::State().fadeDuration, 1.0f);
        EXPECT_NE(capture.Text().find("unknown state \"fade\""), std::string::npos);
        EXPECT_FALSE(SceneFader::IsActive());
    }

    TEST_F(FaderShaker, ExplosionsShakeOnlyWhenSeenAndNear)
    {
        Scene::eCameraShaker& shaker = Scene::CameraShaker();
        struct eCase
        {
            GenericVec3 position;
            float strength;
            bool shakes;
        } cases[] = {
            {{0, 1000, 0}, 7.0f, true},
            {{0, 301, 0}, 6.9f, false},
            {{0, 299, 0}, 1.0f, true},
            {{0, 2001, 0}, 50.0f, false},
            {{0, -100, 0}, 50.0f, false},
            {{900, 500, 0}, 50.0f, false},
        };
        for (const eCase& c : cases)
        {
            shaker.Reset();
            shaker.Shake(c.position, c.strength);
            EXPECT_EQ(shaker.endQuant != 0, c.shakes) << c.position.x << " " << c.position.y << " " << c.strength;
            if (c.shakes)
            {
                EXPECT_GE(shaker.duration, 700);
                EXPECT_LE(shaker.duration, 1000);
            }
        }
        shaker.Reset();
        shaker.Shake({0, 100, 0}, 20);
        shaker.Shake({0, 100, 0}, 20);
        EXPECT_EQ(shaker.strength, 30) << "capped at 1.5 metres";

        profile.options.game.cameraShakes = false;
        Events::Dialog::cmOptionsGameChanged changed;
        SendEvent(changed);
        shaker.Reset();
        shaker.Shake({0, 100, 0}, 20);
        EXPECT_EQ(shaker.endQuant, 0) << "switched off by the option";
    }

    TEST_F(FaderShaker, AShakeDecaysStepByStepAndNeverDrawsFromTheSynchronisedGenerator)
    {
        Scene::eCameraShaker& shaker = Scene::CameraShaker();
        const uint32_t syncedBefore = XRnd::SyncedGlobalRandomizer().Count();
        XRnd::eRandomizer& previous = XRnd::SetCurrentRandomizer(XRnd::SyncedGlobalRandomizer());
        shaker.Shake({0, 100, 0}, 10);
        ASSERT_NE(shaker.endQuant, 0);
        Step(40);
        EXPECT_GT(shaker.offset.x * shaker.offset.x + shaker.offset.y * shaker.offset.y + shaker.offset.z * shaker.offset.z, 0.0f);
        EXPECT_LE(std::sqrt(shaker.offset.x * shaker.offset.x + shaker.offset.y * shaker.offset.y + shaker.offset.z * shaker.offset.z),
                  2 * 10.0f + 0.01f);
        EXPECT_EQ(XRnd::SyncedGlobalRandomizer().Count(), syncedBefore);
        XRnd::SetCurrentRandomizer(previous);

        shaker.Apply({5, 5, 5});
        EXPECT_EQ(view.looks, 1);
        EXPECT_EQ(view.ends, 2);
        Core::QuantControl().SetCounter(shaker.endQuant - Core::QuantControl().Step());
        Step(Core::QuantControl().Step());
        EXPECT_EQ(shaker.endQuant, 0) << "the step at the end quant returns to idle";
        EXPECT_EQ(shaker.offset.x, 0);
    }
}
