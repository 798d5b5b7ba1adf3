// Aim sets: the definition's checks, the segment location that picks poses and weights, and the
// four poses around a direction blended into the bones.

#include <cmath>

#include "entity/aimset_animation.h"
#include "animation_test_support.h"

namespace
{
    using KvAnmTest::eAnm;
    using Bone::eAimsetAnimation;

    class Aimset : public KvAnimationTest::eAnimationFixture
    {
    protected:
        void SetUp() override
        {
            eAnimationFixture::SetUp();
            // One file per column; the gun of pose p in column c stands at x = 100 c + p.
            for (int c = 0; c < 3; ++c)
            {
                eAnm a;
                a.Header(17, {"gun", "base"});
                for (int p = 0; p < 5; ++p)
                    a.Tag("FRMN").I32(p * 4).Tag("BONE").I32(0).Matrix(0.0f, float(100 * c + p), 0, 0);
                File("column" + std::to_string(c), a.bytes);
            }
            File("single", KvAnmTest::Moving(1, {"gun"}));
            File("other", KvAnmTest::Moving(1, {"barrel"}));
        }
        static std::string Columns(const std::string& center = "")
        {
            return "{left_anm \"/anim/column0\"} {center_anm \"/anim/column1\"" + center + "} {right_anm \"/anim/column2\"}";
        }
        eAimsetAnimation& Definition() { return *static_cast<eAimsetAnimation*>(System().FindAnimation(eTag("aim"))); }
    };

TEST_F(Aimset, SegmentsSpreadThePosesBelowAndAboveTheCentralOne)
{
    struct Case
    {
        float value;
        int32_t central, count;
        int32_t index;
        float weight;
    };
    const float hi = 1.0f, lo = -1.0f;
    const Case cases[] = {
        {hi, 1, 3, 1, 1.0f},   // the right column alone
        {0.0f, 1, 3, 1, 0.0f},
        {lo, 1, 3, 0, 0.0f},
        {-0.25f, 1, 3, 0, 0.75f},
        {hi / 2, 2, 5, 3, 0.0f},
        {hi / 4, 2, 5, 2, 0.5f},
        {5.0f, 2, 5, 3, 1.0f},   // clamped to the range
        {0.5f, 4, 5, 4, 0.0f},   // the central pose at the column's end
        {0.5f, 0, 1, 0, 0.0f},
    };
    for (const Case& c : cases)
    {
        const eAimsetAnimation::eLocation at = eAimsetAnimation::Locate(c.value, lo, hi, c.central, c.count);
        EXPECT_EQ(at.index, c.index) << c.value << " " << c.central << "/" << c.count;
        EXPECT_NEAR(at.weight, c.weight, 1e-6f) << c.value << " " << c.central << "/" << c.count;
    }
}

TEST_F(Aimset, DefinitionsReadTheirLimitsColumnsAndCentralPoses)
{
    Make(Skeleton("{aimset \"aim\" {h_limits -45 45} " + Columns(" {center 7}") + "}", "{Bone {Name \"gun\"}}"));
    EXPECT_NEAR(Definition().hMax, 0.785398f, 1e-6f);
    EXPECT_NEAR(Definition().hMin, -0.785398f, 1e-6f);
    EXPECT_NEAR(Definition().vMax, 1.5707964f, 1e-6f);
    EXPECT_EQ(Definition().verticals[1].central, 2) << "the first record numbered 7 or more is the third";
    EXPECT_EQ(Definition().verticals[0].central, 2) << "half the poses without a center block";
    EXPECT_EQ(Definition().verticals[0].poses.size(), 5u);
    EXPECT_TRUE(Definition().HasFlag(Bone::eAnimation::RESUME));

    Make(Skeleton("{aimset \"aim\" {left \"/anim/single\" \"/anim/single\"} {center \"/anim/single\" \"/anim/single\" {center 1}}"
                  " {right \"/anim/single\" \"/anim/single\"}}"));
    EXPECT_EQ(Definition().verticals[2].poses.size(), 2u) << "one pose from the first frame of each listed file";
    EXPECT_EQ(Definition().verticals[1].central, 1);

    struct Case
    {
        std::string block;
        const char* message;
    };
    const Case cases[] = {
        {"{aimset \"a\" {h_limits 0 45}" + Columns() + "}", "Invalid angle range"},
        {"{aimset \"a\" {left_anm \"/anim/column0\"} {left_anm \"/anim/column0\"}}", "Aimset vertical redefinition"},
        {"{aimset \"a\" {left_anm \"/anim/column0\"} {center_anm \"/anim/column1\"}}", "Central pose set not defined"},
        {"{aimset \"a\" {left_anm \"/anim/column0\"} {center_anm \"/anim/column1\" {center 99}} {right_anm \"/anim/column2\"}}", ""},
        {"{aimset \"a\" {left \"/anim/single\" {center 3}}}", "Invalid central frame index"},
        {"{aimset \"a\" {left \"/anim/other\"} {center \"/anim/single\"} {right \"/anim/single\"}}", "Different pose bone set"},
        {"{aimset \"a\" {left \"/anim/single\"} {center_anm \"/anim/column1\"} {right_anm \"/anim/column2\"}}", "Different pose count"},
        {"{aimset \"a\" {up_anm \"/anim/column1\"}}", "unexpected token"},
    };
    for (const Case& c : cases)
    {
        const std::string message = KvTest::FatalMessage([&] { Make(Skeleton(c.block)); });
        if (*c.message == '\0')
            EXPECT_NE(message.find("Invalid central frame index"), std::string::npos) << "a frame past the last record";
        else
            EXPECT_NE(message.find(c.message), std::string::npos) << c.block << " gave " << message;
    }
}

TEST_F(Aimset, DirectionsBlendTheFourPosesAround)
{
    Make(Skeleton("{aimset \"aim\" {h_limits -90 90} {v_limits -90 90} " + Columns() + "}",
                  "{Bone {Name \"gun\"}} {Bone {Name \"base\"}}"));
    Bone::eAnimator* aim = System().Command(eTag("aim"), ANM_START, 1.0f, 0, ANM_ANY_VARIANT);
    std::string line;
    aim->Describe(line);
    EXPECT_EQ(line, " x: 0.000000 y: 0.000000");
    EXPECT_FLOAT_EQ(BoneNamed("gun").localF.o.x, 102.0f) << "straight ahead: the center column's central pose";
    EXPECT_FALSE(aim->IsActive());

    aim->SetParameter(0, -0.7853982f);   // halfway to the left column
    aim->SetParameter(1, 0.3926991f);    // a quarter up
    EXPECT_FLOAT_EQ(BoneNamed("gun").localF.o.x, 102.0f) << "nothing until the next step or command";
    EXPECT_EQ(aim->Step(), 3);
    EXPECT_NEAR(BoneNamed("gun").localF.o.x, 50.0f + 2.5f, 1e-4f);
    aim->Describe(line);
    EXPECT_EQ(line, " x: -45.000000 y: 22.500000");
    EXPECT_FLOAT_EQ(aim->Parameter(1), 0.3926991f);
}
}
