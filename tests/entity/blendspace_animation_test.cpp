// Blend spaces: the entries around a value with their weight, nested blend spaces and their names,
// the definition's checks, and the two children's poses blended into the skeleton.

#include "entity/blendspace_animation.h"
#include "animation_test_support.h"

namespace
{
    class BlendSpace : public KvAnimationTest::eAnimationFixture
    {
    protected:
        void SetUp() override
        {
            eAnimationFixture::SetUp();
            File("walk", KvAnmTest::Moving(51, {"body"}));
            KvAnmTest::eAnm run;
            run.Header(51, {"body"});
            for (int32_t f = 0; f < 51; ++f)
                run.Tag("FRMN").I32(f).Tag("BONE").I32(0).Matrix(0.0f, 100.0f + float(f), 0, 0);
            File("run", run.bytes);
        }
        // A blend space with blend spaces nested to the given depth.
        static std::string Nested(int depth)
        {
            std::string text = "{blendspace \"b\"";
            for (int i = 1; i < depth; ++i)
                text += " {at 0 {blendspace";
            text += " {at 0 \"walk\"}";
            for (int i = 1; i < depth; ++i)
                text += "}}";
            return text + "}";
        }
        static std::string Sequences()
        {
            return "{sequence \"walk\" {file \"/anim/walk\"}} {sequence \"run\" {file \"/anim/run\"}} {sequence \"idle\" {file \"/anim/walk\"}}";
        }
    };

TEST_F(BlendSpace, TheValueSelectsTheEntriesAroundIt)
{
    Make(Skeleton(Sequences() + "{blendspace \"move\" {at 0 \"idle\"} {at 1 \"walk\"} {at 2 \"run\"}}"));
    auto* move = static_cast<Bone::eBlendSpaceAnimator*>(System().Command(eTag("move"), ANM_START, 1.0f, 0, ANM_ANY_VARIANT));
    struct Case
    {
        float value;
        int32_t lower, upper;
        float weight;
    };
    const Case cases[] = {{1.5f, 1, 2, 0.5f}, {2.0f, 2, -1, 0.0f}, {7.0f, 2, -1, 0.0f}, {-1.0f, 0, -1, 0.0f}, {1.0f, 1, -1, 0.0f},
                          {0.25f, 0, 1, 0.25f}};
    for (const Case& c : cases)
    {
        move->SetParameter(0, c.value);
        EXPECT_EQ(move->lower, c.lower) << c.value;
        EXPECT_EQ(move->upper, c.upper) << c.value;
        EXPECT_FLOAT_EQ(move->weight, c.weight) << c.value;
    }
    move->SetParameter(0, 1.5f);
    for (int i = 0; i < 10; ++i)
        move->Step();
    EXPECT_NEAR(BoneNamed("body").localF.o.x, 10.0f + 50.0f, 1e-3f) << "halfway between walk and run at frame 10";
    EXPECT_EQ(move->Command(ANM_START, 0.0f), 0);
    EXPECT_TRUE(move->IsActive()) << "a refused start leaves the animator as it was";
    EXPECT_EQ(KvEntityTest::CountLines("Zero animation speed is invalid!"), 1);
    move->Command(ANM_STOP, 1.0f);
    EXPECT_EQ(move->Parameter(0), 0.0f) << "a stop resets the value and reselects";
    EXPECT_EQ(move->lower, 0);
    EXPECT_FALSE(move->IsActive());
}

TEST_F(BlendSpace, NestedBlendSpacesAreNamedAfterTheirPoint)
{
    Make(Skeleton(Sequences() + "{blendspace \"jog\" {at 0 \"idle\"} {at 0.5 {blendspace {at 0 \"walk\"} {at 1 \"idle\"}}}}"));
    EXPECT_NE(System().FindAnimation(eTag("jog(0.5)")), nullptr);
    Make(Skeleton(Sequences() + Nested(8)));
    EXPECT_NE(System().FindAnimation(eTag("b(0)(0)(0)")), nullptr);
    struct Case
    {
        std::string block;
        const char* message;
    };
    const Case cases[] = {
        {"{blendspace \"b\" {at 1 \"walk\"} {at 1 \"run\"}}", "Invalid blend value"},
        {"{blendspace \"b\" {at 1 \"sprint\"}}", "Invalid animation"},
        {"{blendspace \"b\"}", "Empty blendspace animation"},
        {"{blendspace \"b\" {at 1 {sequence \"walk\"}}}", "unexpected token"},
        {"{blendspace \"b\" {skip}}", "unexpected token"},
        {Nested(10), "Blend spaces nested too deeply"},
    };
    for (const Case& c : cases)
    {
        const std::string message = KvTest::FatalMessage([&] { Make(Skeleton(Sequences() + c.block)); });
        EXPECT_NE(message.find(c.message), std::string::npos) << c.block << " gave " << message;
    }
    std::string wide = "{blendspace \"wide\"";
    for (int i = 0; i < 70; ++i)
        wide += " {at " + std::to_string(i) + " \"walk\"}";
    EXPECT_NE(KvTest::FatalMessage([&] { Make(Skeleton(Sequences() + wide + "}")); }).find("Blend space too large"),
              std::string::npos);
}
}
