// The simulation clock's blocks in scene files: what is written, what is read back, and the
// speeds a scene may not set.
#include <gtest/gtest.h>

#include "base/quant_control.h"
#include "core/debug_print.h"
#include "data/quant_control_scene.h"
#include "support/forked_child.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace QuantControlSceneTest
{
    class eQuantControlTest : public ::testing::Test
    {
    protected:
        void SetUp() override { Core::QuantControl().ResetAll(); }
        void TearDown() override { Core::QuantControl().ResetAll(); }
        Core::eQuantControl& clock = Core::QuantControl();
    };

    // Reads a scene's clock blocks from a scripted list of words and numbers.
    struct eScriptReader
    {
        struct eBlock
        {
            std::string word;
            double number;
        };
        std::vector<eBlock> blocks;
        size_t at = 0;
        bool Peek(int32_t) { return at < blocks.size(); }
        void ReadBlockStart() {}
        std::string ReadIdentifier(bool) { return blocks[at].word; }
        int32_t ReadInteger() { return static_cast<int32_t>(blocks[at].number); }
        float ReadNumber() { return static_cast<float>(blocks[at].number); }
        void ReadBlockEnd() { ++at; }
    };

    struct eScriptWriter
    {
        std::string text;
        void BeginBlock() { text += "{"; }
        void EndBlock() { text += "}"; }
        void WriteWord(const std::string& w) { text += w; }
        void WriteInt64(int64_t v) { text += " " + std::to_string(v); }
        void WriteFloat(float v) { text += " " + std::to_string(v); }
    };

    TEST_F(eQuantControlTest, SceneBlocksRoundTripAndSpeedIsWrittenOnlyWhenChosen)
    {
        clock.SetCounter(123456);
        eScriptWriter plain;
        clock.Write(plain);
        EXPECT_EQ(plain.text, "{scenequant 123456}");

        eScriptReader reader{{{"scenequant", 777}, {"speed", 0.5}}};
        clock.Read(reader);
        EXPECT_EQ(clock.Counter(), 777);
        EXPECT_FLOAT_EQ(clock.SlowdownTarget(), 0.5f);
        eScriptWriter withSpeed;
        clock.Write(withSpeed);
        EXPECT_EQ(withSpeed.text, "{scenequant 777}{speed 0.500000}");
    }

    TEST_F(eQuantControlTest, UnusableSceneSpeedIsRefusedAndNormalSpeedUsed)
    {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        for (double bad : {0.0, -2.0, nan, inf})
        {
            clock.ResetAll();
            Debug::eOutputCapture capture;
            eScriptReader reader{{{"speed", bad}}};
            clock.Read(reader);
            EXPECT_FLOAT_EQ(clock.SlowdownTarget(), 1.0f) << bad;
            for (int i = 0; i < 25; ++i)
                clock.Quant();
            EXPECT_TRUE(std::isfinite(clock.Slowdown()));
            EXPECT_FLOAT_EQ(clock.Slowdown(), 1.0f) << bad;
            EXPECT_NE(capture.Text().find("cannot be used"), std::string::npos) << bad;
        }
    }

    TEST(QuantControlFatal, OtherSceneBlockIsUnexpected)
    {
        KvBaseTest::eForkedResult result = KvBaseTest::RunForked([] {
            eScriptReader reader{{{"clock", 1}}};
            Core::QuantControl().Read(reader);
        });
        EXPECT_TRUE(result.exited);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.output.find("unexpected token"), std::string::npos);
    }
}
