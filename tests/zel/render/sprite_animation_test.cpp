#include <gtest/gtest.h>

#include "core/console_variable.h"
#include "data/sdl_reader.h"
#include "geometry/matrix.h"
#include "renderer_fixture.h"
#include "text/randomizer.h"
#include "zel/render/sprite_animation.h"

#include <cmath>

namespace
{
    using Sprite::eFXAnimator;

    eFXAnimator* ReadAnimator(const std::string& text, eSDLReader::eErrorMode mode = eSDLReader::ERROR_FATAL)
    {
        eSDLReader reader(mode);
        reader.OpenText(text);
        auto* animator = eReferenced::New<eFXAnimator>();
        try
        {
            animator->Read(reader);
            reader.Close();
        }
        catch (...)
        {
            animator->Release();
            throw;
        }
        return animator;
    }

    TEST(FXTimer, NormalisedTimeFollowsModeAndEndsAfterTheDuration)
    {
        struct Case
        {
            uint8_t mode;
            int32_t now;
            float expected;
            bool running;
        };
        constexpr uint8_t kLoop = eFXTimer::MODE_LOOP, kPing = eFXTimer::MODE_PINGPONG, kRev = eFXTimer::MODE_REVERSE;
        const Case kCases[] = {
            {0, 500, 0.5f, true},
            {0, 1000, 1.0f, true},
            {0, 1001, 1.0f, false},
            {kRev, 250, 0.75f, true},
            {kRev, 1001, 1.0f, false},            // an ended timer gives 1 whatever its direction
            {kLoop, 1500, 0.499f, true},          // the remainder is taken by d + 1
            {kPing, 1500, 0.5f, true},            // going back
            {uint8_t(kPing | kRev), 1500, 0.5f, true},
            {uint8_t(kPing | kRev), 200, 0.8f, true},
            {kPing, 2001, 1.0f, false},
            {uint8_t(kPing | kLoop), 2500, 0.5f, true},
        };
        for (const Case& c : kCases)
        {
            eFXTimer timer;
            timer.duration = 1000;
            timer.mode = c.mode;
            eFXTimerState state;
            float x = -1;
            EXPECT_EQ(timer.Evaluate(c.now, state, x), c.running) << int(c.mode) << " at " << c.now;
            EXPECT_NEAR(x, c.expected, 1e-6f) << int(c.mode) << " at " << c.now;
        }
    }

    TEST(FXTimer, ZeroDurationHasEndedAndAnEarlyClockCountsFromZero)
    {
        eFXTimer timer;
        eFXTimerState state;
        float x = 0;
        EXPECT_FALSE(timer.Evaluate(10, state, x));
        EXPECT_EQ(x, 1.0f);

        timer.duration = 1000;
        state.start = 500;
        KvRenderTest::eConsoleCapture capture;
        EXPECT_TRUE(timer.Evaluate(100, state, x));
        EXPECT_EQ(x, 0.0f);
        EXPECT_TRUE(capture.Has("Invalid timer \"unnamed\" value \"-400\""));
    }

    TEST(FXTimer, PauseAndResumeMoveTheStartByThePausedSpan)
    {
        eFXTimerState state;
        state.ControlAt(eFXTimerState::CONTROL_RESTART | eFXTimerState::CONTROL_RESUME, 100);
        EXPECT_EQ(state.start, 100);
        EXPECT_TRUE(state.flags & eFXTimerState::RUNNING);
        state.ControlAt(eFXTimerState::CONTROL_PAUSE, 300);
        state.ControlAt(eFXTimerState::CONTROL_PAUSE, 400);  // only a running timer pauses
        EXPECT_EQ(state.pause, 300);
        state.ControlAt(eFXTimerState::CONTROL_RESUME, 1300);
        EXPECT_EQ(state.start, 1100);
        state.ControlAt(eFXTimerState::CONTROL_RESUME, 2000);  // already running: unchanged
        EXPECT_EQ(state.start, 1100);
    }

    TEST(FXTimer, SpreadDrawsFromTheCurrentGeneratorOnlyWhenSet)
    {
        XRnd::eRandomizer local(1234);
        XRnd::eRandomizer& previous = XRnd::SetCurrentRandomizer(local);
        eFXTimer timer;
        timer.duration = 1000;
        eFXTimerState state;
        float x = 0;
        timer.Evaluate(100, state, x);
        EXPECT_EQ(local.Count(), 0u);
        timer.spread = 500;
        timer.Evaluate(100, state, x);
        EXPECT_EQ(local.Count(), 1u);
        XRnd::SetCurrentRandomizer(previous);
    }

    TEST(FXAnimator, ReadsChannelsTimerAndHighlight)
    {
        eFXAnimator* a = ReadAnimator(R"(
            {visibility {linear {min 0} {max 1}}}
            {Turn 90}
            {scale 2}
            {timer {mode loop pingpong} {duration 1.5 0.25}}
        )");
        EXPECT_EQ(a->channels.size(), 3u);
        EXPECT_FALSE(a->flags & eFXAnimator::STATIC);
        const eFXFunctional* turn = a->FindChannel(11);
        ASSERT_NE(turn, nullptr);
        EXPECT_FLOAT_EQ(turn->value.value, 90 * 0.017453292f);
        EXPECT_FLOAT_EQ(a->FindChannel(4)->max.value, 255.0f);
        EXPECT_EQ(a->timer.duration, 1500);
        EXPECT_EQ(a->timer.spread, 250);
        EXPECT_EQ(a->timer.mode, eFXTimer::MODE_LOOP | eFXTimer::MODE_PINGPONG);
        EXPECT_EQ(a->timer.name.rfind("fx timer ", 0), 0u);

        // Alpha 127 at the middle of a visibility ramp, light 0.5 on white.
        float values[kFXChannelCount] = {};
        const uint32_t mask = a->EvaluateChannels(0.5f, values);
        EXPECT_EQ(mask, (1u << 4) | (1u << 7) | (1u << 11));
        EXPECT_EQ(a->ColourOf(mask, values) >> 24, 127u);
        a->Release();

        eFXAnimator* light = ReadAnimator("{light 0.5} {highlight 0x00FF0000}");
        float v[kFXChannelCount] = {};
        EXPECT_EQ(light->ColourOf(light->EvaluateChannels(0, v), v), 0xFF7F0000u);
        light->Release();
    }

    TEST(FXAnimator, DuplicatesAndLateHighlightsOnlyWarn)
    {
        KvRenderTest::eConsoleCapture capture;
        eFXAnimator* a = ReadAnimator("{redlight 0.5} {redlight 0.9} {highlight 0x12345678}");
        EXPECT_EQ(a->channels.size(), 1u);
        EXPECT_FLOAT_EQ(a->channels[0].value.value, 0.5f * 255);
        EXPECT_EQ(a->baseColour, 0xFFFFFFFFu);
        EXPECT_TRUE(capture.Has("FX_channel already exist"));
        EXPECT_TRUE(capture.Has("Color FX_channels already exists"));
        a->Release();
    }

    TEST(FXAnimator, MalformedDefinitionsAreDataErrors)
    {
        struct Case
        {
            const char* text;
            const char* message;
        };
        const Case kCases[] = {
            {"{sparkle 1}", "unexpected token"},
            {"{timer {mode bounce}}", "Unknown timer mode"},
            {"{timer {speed 1}}", "unexpected token"},
            {"{scale {wobble {min 1}}}", "Unknown functional - wobble"},
            {"{scale {linear {mid 1}}}", "unexpected token"},
            {"{scale {linear {min 1", ""},
            {"{scale 1 2 3}", "Block terminator expected!"},
        };
        for (const Case& c : kCases)
        {
            try
            {
                ReadAnimator(c.text, eSDLReader::ERROR_EXCEPTION)->Release();
                ADD_FAILURE() << c.text;
            }
            catch (const eSDLError& error)
            {
                EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << c.text << ": " << error.what();
            }
        }
    }

    TEST(FXAnimator, ColourChannelsHoldAtTheEndsInsteadOfWrapping)
    {
        eFXAnimator* a = ReadAnimator("{redlight 1.5} {greenlight -0.5} {visibility 2}");
        float v[kFXChannelCount] = {};
        EXPECT_EQ(a->ColourOf(a->EvaluateChannels(0, v), v), 0xFFFF00FFu);
        a->Release();
    }

    TEST(FXAnimator, TransformAppliesItsStepsInOrderAndScaleWinsOverScaleX)
    {
        float v[kFXChannelCount] = {};
        v[5] = 2;                 // prescale x
        v[10] = 1.5707963f;       // preturn a quarter
        v[12] = 1;                // preshift x
        v[7] = 3;                 // scale
        v[8] = 100;               // scalex: ignored beside scale
        v[15] = 10;               // shift x
        Matrix4x3 m;
        const uint32_t mask = 1u << 5 | 1u << 10 | 1u << 12 | 1u << 7 | 1u << 8 | 1u << 15;
        eFXAnimator::BuildTransform(m, mask, v);
        // The point (1, 0): prescaled to (2, 0), turned to (0, 2), shifted to (1, 2), scaled to
        // (3, 6), shifted to (13, 6).
        const float x = 1 * m.x.x + 0 * m.y.x + m.o.x;
        const float y = 1 * m.x.y + 0 * m.y.y + m.o.y;
        EXPECT_NEAR(x, 13.0f, 1e-4f);
        EXPECT_NEAR(y, 6.0f, 1e-4f);
    }

    TEST(FXAnimator, EvaluateGivesNoTransformWithoutTransformChannels)
    {
        eFXAnimator* a = ReadAnimator("{light 1}");
        Matrix4x3 storage;
        Matrix4x3* transform = &storage;
        uint32_t colour = 0;
        eFXTimerState state;
        a->Evaluate(&transform, colour, 0, state, a->timer);
        EXPECT_EQ(transform, nullptr);
        EXPECT_EQ(colour, 0xFFFFFFFFu);
        a->Release();
    }

    TEST(FXAnimator, DebugValidationNamesTheChannel)
    {
        auto* dbg = static_cast<Core::eConsoleBool*>(Core::ConsoleVariable::Find("dbg_sprite"));
        ASSERT_NE(dbg, nullptr);
        *dbg = true;
        KvRenderTest::eConsoleCapture capture;
        ReadAnimator("{visibility 1}")->Release();
        *dbg = false;
        EXPECT_TRUE(capture.Has("Sprite : invalid constant functional (visibility) with default value 1"));
    }

    TEST(FXChannels, WordsAndIdsMatchTheTable)
    {
        EXPECT_EQ(FXChannelByName("VISIBILITY"), 4);
        EXPECT_EQ(FXChannelByName("shiftz"), 17);
        EXPECT_EQ(FXChannelByName("glow"), -1);
        EXPECT_STREQ(FXChannelName(7), "scale");
        EXPECT_EQ(FXChannelName(18), nullptr);
        EXPECT_EQ(FXNoChannel(), -1);
        int32_t found = 0;
        for (int32_t id = 0; id < kFXChannelCount; ++id)
            found += FXChannelByName(FXChannelName(id)) == id;
        EXPECT_EQ(found, kFXChannelCount);
    }
}
