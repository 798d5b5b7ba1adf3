// Blends into the first or last pose of a file: the duration's rules, poses already close enough,
// the pose reached on the tenth 20 ms step of a 200 ms blend, jumps to the end and mirrored bones.

#include <cmath>

#include "entity/blend_animation.h"
#include "animation_test_support.h"

namespace
{
    using KvAnmTest::eAnm;

    class Blend : public KvAnimationTest::eAnimationFixture
    {
    protected:
        void SetUp() override
        {
            eAnimationFixture::SetUp();
            File("pose", eAnm().Header(2, {"body", "arm"})
                             .Tag("FRMN").I32(0).Tag("BONE").I32(0).Matrix(0.0f, 10, 0, 0).Tag("BONE").I32(1).Matrix(0.0f, 0, 0, 0, true)
                             .Tag("FRMN").I32(1).Tag("BONE").I32(0).Matrix(1.0f, 20, 0, 0).Tag("BONE").I32(1).Matrix(0.6f, 4, 0, 0, true).bytes);
            Make(Skeleton("{blend \"in\" {pose \"/anim/pose\" begin}} {blend \"out\" {pose \"/anim/pose\" end}}",
                          "{Bone {Name \"body\"}} {Bone {Name \"arm\"}}"));
        }
        Bone::eBlendAnimator* Start(const char* name, float duration)
        {
            return static_cast<Bone::eBlendAnimator*>(System().Command(eTag(name), ANM_START, duration, 0, ANM_ANY_VARIANT));
        }
    };

TEST_F(Blend, ReachesTheTargetOnTheStepThatCompletesTheDuration)
{
    Bone::eBlendAnimator* in = Start("in", 200.0f);
    EXPECT_NEAR(BoneNamed("body").localF.o.x, 1.0f, 1e-5f) << "the start runs the first step";
    int steps = 1;
    while (in->Step() == 1)
        ++steps;
    EXPECT_EQ(steps + 1, 10);
    EXPECT_NEAR(BoneNamed("body").localF.o.x, 10.0f, 1e-5f);
    std::string line;
    in->Describe(line);
    EXPECT_EQ(line, " frame 200 / 0");
}

TEST_F(Blend, DurationsBelowOneMillisecondAndClosePoses)
{
    KvAnimationTest::eProbe& probe = *entity;
    Bone::eAnimator* idle = System().Command(eTag("in"), ANM_START, 0.9f, 4, ANM_ANY_VARIANT);
    ASSERT_NE(idle, nullptr);
    EXPECT_FALSE(idle->IsActive());
    EXPECT_EQ(KvEntityTest::CountLines("Blend duration is invalid!"), 1);
    EXPECT_EQ(probe.Notes(), std::vector<std::string>({"end in 4"}));

    BoneNamed("body").SetTransform(Matrix4x3::FromRotation(Matrix3::Identity(), GenericVec3(10.3f, 0, 0)));
    Bone::eBlendAnimator* in = Start("in", 5000.0f);
    EXPECT_EQ(in->duration, 0) << "close poses complete at once";
}

TEST_F(Blend, JumpsToTheEndAndMirrorsTheirBones)
{
    Bone::eAnimator* out = System().JumpToEnd(eTag("out"), 0);
    EXPECT_FALSE(out->IsActive());
    const Matrix4x3& arm = BoneNamed("arm").localF;
    EXPECT_NEAR(arm.o.x, 4.0f, 1e-5f);
    EXPECT_NEAR(arm.z.z, -1.0f, 1e-5f) << "a mirrored entry's matrix has its third row negated";
    EXPECT_NEAR(arm.x.y, std::sin(0.6f), 1e-5f);
    EXPECT_NEAR(BoneNamed("body").localF.x.y, std::sin(1.0f), 1e-5f);

    System().Command(eTag("out"), ANM_RESUME, 100.0f, 0, ANM_ANY_VARIANT);
    EXPECT_EQ(KvEntityTest::CountLines("calling ANM_RESUME for unresumable blend \"out\""), 1);
    for (const char* bad : {"{blend \"b\" {pose \"/anim/pose\" middle}}", "{blend \"b\" {file \"/anim/pose\"}}",
                            "{blend \"b\" {pose \"/anim/missing\" end}}"})
        EXPECT_NE(KvTest::FatalMessage([&] { Make(Skeleton(bad)); }), "") << bad;
}
}
