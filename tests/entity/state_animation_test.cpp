// Sequences: timing at 50 frames per second with the pose one step late, loops, backward play,
// play lengths, dynamic speed, events, frame jumps, resume, smoothing, additive layers, movement
// of the entity from the "placement" bone, and misuse that warns instead of ending the program.

#include <cmath>

#include "entity/state_animation.h"
#include "animation_test_support.h"

namespace
{
    using KvAnmTest::eAnm;
    using KvAnimationTest::eProbe;

    class Sequence : public KvAnimationTest::eAnimationFixture
    {
    protected:
        void SetUp() override
        {
            eAnimationFixture::SetUp();
            File("walk", KvAnmTest::Moving(51, {"body"}));
        }
        Bone::eStateAnimator* Start(const char* name, uint32_t flags = ANM_START, float value = 1.0f)
        {
            return static_cast<Bone::eStateAnimator*>(System().Command(eTag(name), flags, value, 1, ANM_ANY_VARIANT));
        }
        float BodyX() { return BoneNamed("body").localF.o.x; }
    };

TEST_F(Sequence, FiftyOneFramesEndTheStepAfterTheLastFrameShows)
{
    Make(Skeleton("{sequence \"walk\" {file \"/anim/walk\"}}"));
    Bone::eStateAnimator* walk = Start("walk");
    EXPECT_EQ(BodyX(), 0.0f) << "a start poses the first frame at once";
    EXPECT_FLOAT_EQ(walk->Frame(), 1.0f);
    for (int step = 1; step <= 50; ++step)
    {
        ASSERT_EQ(walk->Step(), 1) << step;
        EXPECT_FLOAT_EQ(BodyX(), float(step));
    }
    EXPECT_EQ(walk->Step(), 0) << "frame 50 was shown in the step before";
    EXPECT_FLOAT_EQ(BodyX(), 50.0f);
    EXPECT_FALSE(walk->IsActive());
    EXPECT_EQ(static_cast<Bone::eStateAnimation*>(walk->definition)->Duration(1.0f), 1020.0f);
}

TEST_F(Sequence, LoopsWrapToTheStartAndKeepWhatTheyWereStartedWithout)
{
    File("short", KvAnmTest::Moving(3, {"body"}));
    Make(Skeleton("{sequence \"short\" {file \"/anim/short\"}}"));
    Bone::eStateAnimator* looped = Start("short", ANM_START | ANM_LOOP | ANM_NO_MOVEMENT | ANM_NO_MESH_KEYS);
    std::vector<int32_t> results;
    for (int i = 0; i < 4; ++i)
        results.push_back(looped->Step());
    EXPECT_EQ(results, std::vector<int32_t>({1, 1, 2, 1}));
    EXPECT_EQ(looped->noMovement, 1);
    EXPECT_EQ(looped->noMeshKeys, 1);

    Start("short", ANM_START | ANM_LOOP | ANM_NO_BONES);
    BoneNamed("body").SetTransform(Matrix4x3::FromRotation(Matrix3::Identity(), GenericVec3(9, 9, 9)));
    for (int i = 0; i < 6; ++i)
        looped->Step();
    EXPECT_EQ(looped->noBones, 1);
    EXPECT_EQ(BodyX(), 9.0f) << "a run without bones stays without bones after its wraps";
}

TEST_F(Sequence, BackwardRunsStartAtTheLastFrameAndEndBelowZero)
{
    File("short", KvAnmTest::Moving(3, {"body"}));
    Make(Skeleton("{sequence \"short\" {file \"/anim/short\"}}"));
    Bone::eStateAnimator* back = Start("short", ANM_START, -1.0f);
    EXPECT_EQ(BodyX(), 2.0f);
    EXPECT_EQ(back->Step(), 1);
    EXPECT_EQ(BodyX(), 1.0f);
    EXPECT_EQ(back->Step(), 1);
    EXPECT_EQ(BodyX(), 0.0f);
    EXPECT_EQ(back->Step(), 0);
}

TEST_F(Sequence, PlayLengthsAndDynamicSpeed)
{
    Make(Skeleton("{sequence \"slow\" {file \"/anim/walk\"} {duration frames 100}}"
                  "{sequence \"half\" {file \"/anim/walk\"} {duration percent 50}}"
                  "{sequence \"ramp\" {file \"/anim/walk\"} {dynamicspeed {0 10 2} {10 20 0.5}}}"));
    const auto definition = [&](const char* name) {
        return static_cast<Bone::eStateAnimation*>(System().FindAnimation(eTag(name)));
    };
    EXPECT_FLOAT_EQ(definition("slow")->speed, 0.51f * 50.0f / 1000.0f);
    EXPECT_FLOAT_EQ(definition("slow")->Duration(1.0f), 2000.0f);
    EXPECT_FLOAT_EQ(definition("half")->speed, 0.025f);

    Bone::eStateAnimator* ramp = Start("ramp");
    std::vector<float> frames = {ramp->Frame()};
    for (int i = 0; i < 8; ++i)
    {
        ramp->Step();
        frames.push_back(ramp->Frame());
    }
    const std::vector<float> expected = {2, 4, 6, 8, 10, 10.5f, 11, 11.5f, 12};
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(frames[i], expected[i], 1e-4f) << i;
    ramp->Command(ANM_SET_FRAME, 19.75f);
    ramp->Step();
    EXPECT_NEAR(ramp->Frame(), 20.5f, 1e-4f) << "half the step at 0.5 to frame 20, the rest at the definition's speed";

    const std::string message = KvTest::FatalMessage(
        [&] { Make(Skeleton("{sequence \"bad\" {file \"/anim/walk\"} {dynamicspeed {10 5 1}}}")); });
    EXPECT_NE(message.find("Bad dynamic speed sequence for animation bad"), std::string::npos) << message;
    EXPECT_NE(KvTest::FatalMessage([&] { Make(Skeleton("{sequence \"z\" {file \"/anim/walk\"} {duration frames 0}}")); })
                  .find("Invalid duration parameter (must be non-zero)"),
              std::string::npos);
}

TEST_F(Sequence, EventsFireOncePerRecordAndFrameJumpsWalkEveryRecord)
{
    eProbe& probe = Make(Skeleton("{sequence \"walk\" {file \"/anim/walk\"} {events {12 \"second\"} {3 \"step\"} {12 \"first\"} {30 \"far\"}}}"));
    Bone::eStateAnimator* walk = Start("walk");
    for (int i = 0; i < 12; ++i)
        walk->Step();
    EXPECT_EQ(probe.Notes(), std::vector<std::string>({"event walk step", "event walk second"}))
        << "only the first event of a frame, in the order read";
    probe.notes.clear();
    walk->Command(ANM_SET_FRAME, 30.0f);
    EXPECT_TRUE(probe.Notes().empty()) << "the records are walked by the next step";
    walk->Step();
    EXPECT_EQ(probe.Notes(), std::vector<std::string>({"event walk far"}));
    EXPECT_FLOAT_EQ(BodyX(), 30.0f);
}

TEST_F(Sequence, MisuseWarnsAndLeavesTheState)
{
    Make(Skeleton("{sequence \"walk\" {file \"/anim/walk\"}}"));
    Bone::eStateAnimator* walk = Start("walk");
    walk->Step();
    EXPECT_EQ(walk->Command(ANM_SET_SPEED, 0.0f), 1);
    EXPECT_EQ(KvEntityTest::CountLines("Wrong animation speed!"), 1);
    EXPECT_EQ(walk->Speed(), 1.0f);
    EXPECT_EQ(walk->Command(ANM_START, 0.0f), 0);
    EXPECT_EQ(walk->Command(ANM_START, NAN), 0);
    EXPECT_EQ(KvEntityTest::CountLines("Zero animation speed is invalid!"), 2);
    EXPECT_EQ(walk->Speed(), 1.0f);

    walk->Command(ANM_STOP, 1.0f);
    EXPECT_EQ(walk->Command(ANM_RESUME, 2.0f), 1);
    EXPECT_EQ(KvEntityTest::CountLines("calling ANM_RESUME for unresumable animation \"walk\" in"), 1);
    EXPECT_FLOAT_EQ(walk->Frame(), 2.0f) << "continues from where it stood";
    walk->Step();
    EXPECT_FLOAT_EQ(BodyX(), 2.0f);
}

TEST_F(Sequence, SmoothingBlendsInFromThePreviousPose)
{
    File("long", KvAnmTest::Moving(41, {"body"}));
    Make(Skeleton("{sequence \"long\" {file \"/anim/long\"} {smooth 0.5}}"));
    BoneNamed("body").SetTransform(Matrix4x3::FromRotation(Matrix3::Identity(), GenericVec3(105, 0, 0)));
    Bone::eStateAnimator* run = Start("long");
    EXPECT_EQ(run->smoothingFrames, 21);
    EXPECT_NEAR(BodyX(), 105.0f - 105.0f / 21.0f, 1e-3f) << "frame 0 shows 1/21 of the animation";
    run->Step();
    EXPECT_NEAR(BodyX(), 105.0f + (1.0f - 105.0f) * 2.0f / 21.0f, 1e-3f);
    for (int i = 0; i < 25; ++i)
        run->Step();
    EXPECT_NEAR(BodyX(), 26.0f, 1e-4f) << "past the smoothing frames the animation alone";
}

TEST_F(Sequence, AdditiveLayersAddToThePoseOthersWrote)
{
    File("nod", eAnm().Header(3, {"body"})
                    .Tag("FRMN").I32(0).Tag("BONE").I32(0).Matrix(0.0f, 0, 0, 0)
                    .Tag("FRMN").I32(1).Tag("BONE").I32(0).Matrix(0.0f, 0, 0, 5)
                    .Tag("FRMN").I32(2).Tag("BONE").I32(0).Matrix(0.0f, 0, 0, 0).bytes);
    Make(Skeleton("{sequence \"walk\" {file \"/anim/walk\"}} {sequence \"nod\" {file \"/anim/nod\"} {additive}}"));
    Start("walk");
    Start("nod");
    System().Find(eTag("nod"))->Step();
    EXPECT_FLOAT_EQ(BoneNamed("body").localF.o.z, 5.0f);
    EXPECT_FLOAT_EQ(BodyX(), 0.0f);
    RunAnimationQuantList();
    EXPECT_FLOAT_EQ(BodyX(), 1.0f) << "the base pose of the step";
    EXPECT_FLOAT_EQ(BoneNamed("body").localF.o.z, 0.0f) << "the layer's last record is identity";
    auto* walk = static_cast<Bone::eStateAnimation*>(System().FindAnimation(eTag("walk")));
    auto* nod = static_cast<Bone::eStateAnimation*>(System().FindAnimation(eTag("nod")));
    EXPECT_TRUE(nod->variants[0]->madeRelative);
    EXPECT_FALSE(walk->variants[0]->madeRelative) << "the shared file stays absolute";
}

TEST_F(Sequence, MovementPlacesTheEntityFromThePlacementBone)
{
    File("stride", eAnm().Header(3, {"placement", "body"})
                       .Tag("FRMN").I32(0).Tag("BONE").I32(0).Matrix(0.0f, 0, 0, 0)
                       .Tag("FRMN").I32(1).Tag("BONE").I32(0).Matrix(0.0f, 10, 0, 0)
                       .Tag("FRMN").I32(2).Tag("BONE").I32(0).Matrix(0.0f, 20, 0, 0).bytes);
    Make(Skeleton("{sequence \"stride\" {file \"/anim/stride\"} {movement}}",
                  "{Bone {Name \"frame\"} {Bone {Name \"placement\"} {Bone {Name \"body\"}}}}"));
    entity->SetConstrain(eEntity::CONSTRAIN_NONE);
    entity->placement.o = GenericVec3(100, 50, 0);
    entity->SetMatrix(3, 0);
    Bone::eStateAnimator* stride = Start("stride");
    stride->Step();
    EXPECT_FLOAT_EQ(entity->placement.o.x, 110.0f);
    stride->Step();
    EXPECT_FLOAT_EQ(entity->placement.o.x, 120.0f);
    EXPECT_FLOAT_EQ(entity->placement.o.y, 50.0f);
    Matrix4x3 end;
    ASSERT_TRUE(stride->definition->EndPlacement(end, entity->skeleton));
    EXPECT_FLOAT_EQ(end.o.x, 140.0f) << "the end placement seen from where the entity stands now";

    // The placement bone stands where the entity stands: its key is taken out again by the pin.
    EXPECT_NEAR(BoneNamed("placement").WorldMatrix().o.x, 120.0f, 1e-3f);

    stride->Command(ANM_START | ANM_NO_MOVEMENT, 1.0f);
    stride->Step();
    EXPECT_FLOAT_EQ(entity->placement.o.x, 120.0f) << "a run without movement leaves the entity";
}
}
