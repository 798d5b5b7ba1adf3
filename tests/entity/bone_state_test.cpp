// Bone state records: paths of names separated by single spaces, the record's text read and
// written back, and capture and apply on bones with running animations.

#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "entity/bone_state.h"
#include "animation_test_support.h"
#include "io/stream.h"

namespace
{
    class BoneStates : public KvAnimationTest::eAnimationFixture
    {
    };

    eBoneState StateFromText(const std::string& text, eSDLReader::eErrorMode mode = eSDLReader::ERROR_FATAL)
    {
        eBoneState state;
        eSDLReader reader(mode);
        reader.OpenText(text);
        state.Read(reader);
        reader.Close();
        return state;
    }

    std::string Written(const eBoneState& state)
    {
        IO::eMemoryStream out;
        {
            eSDLWriter writer(out);
            state.Write(writer);
            writer.Close();
        }
        return out.Content();
    }

TEST_F(BoneStates, PathsNameTheBonesBelowTheRootWithSingleSpaces)
{
    Make("{Bone {Name \"hull\"} {Bone {Name \"turret\"} {Bone {Name \"gun\"}}}} {Bone {Name \"track\"}}");
    eBoneState state;
    state.SetPath(BoneNamed("hull"), entity->skeleton);
    EXPECT_EQ(state.path, "hull");
    state.SetPath(BoneNamed("gun"), entity->skeleton);
    EXPECT_EQ(state.path, "hull turret gun");
    EXPECT_EQ(state.FindByPath(*entity->skeleton), &BoneNamed("gun"));
    state.path = "hull gun";
    EXPECT_EQ(state.FindByPath(*entity->skeleton), nullptr) << "gun is no child of hull";
    state.path = "";
    EXPECT_EQ(state.FindByPath(*entity->skeleton), entity->skeleton);
}

TEST_F(BoneStates, TextReadsEveryFormAndWritesItsOwn)
{
    struct Case
    {
        const char* text;
        const char* written;
    };
    const Case cases[] = {
        {"\"a b\" {Visible}", "\"a b\" {Visible}"},
        {"\"a\" {Visible 0} {Enabled 0}", "\"a\" {Visible 0}{Enabled 0}"},
        {"\"a\" {Value 0.3}", "\"a\" {Value 0.3}"},
        {"\"a\" {Value 0.3 0.4}", "\"a\" {Value 0.3 0.4}"},
        {"\"a\" {Matrix34 1 0 0 0 1 0 0 0 1 5 6 7}", "\"a\" {Orientation 1 0 0 0 1 0 0 0 1}{Position 5 6 7}"},
        {"\"a\" {LastMeshAnimator \"lid\" 12}", "\"a\" {LastMeshAnimator \"lid\" 12}"},
        {"\"a\" {Animations {\"walk\" 3.5 2 1 7} {\"nod\" 0 1 4}}", "\"a\" {Animations {\"walk\" 3.5 2 1 7}{\"nod\" 0 1 1 4}}"},
    };
    for (const Case& c : cases)
    {
        const eBoneState state = StateFromText(c.text);
        EXPECT_EQ(Written(state), c.written) << c.text;
        EXPECT_EQ(Written(StateFromText(Written(state))), c.written) << "round trip of " << c.text;
    }
    EXPECT_EQ(StateFromText("\"a\" {Value 0.3}").present, eBoneState::VALUE);
    EXPECT_EQ(StateFromText("\"a\" {Matrix34 1 0 0 0 1 0 0 0 1 5 6 7}").present, eBoneState::ROTATION | eBoneState::POSITION);
    EXPECT_TRUE(StateFromText("\"a\" {Visible}").Visible());

    // Saves are outside input: a wrong word or a number that is not finite is the reader's error.
    for (const char* bad : {"\"a\" {Rotation 1 0 0 0 1 0 0 0 1}", "\"a\" {Position (* 1e30 1e30) 0 0}",
                            "\"a\" {Animations {\"w\" (* 1e30 1e30) 1 1 1}}"})
        EXPECT_THROW(StateFromText(bad, eSDLReader::ERROR_EXCEPTION), eSDLError) << bad;
}

TEST_F(BoneStates, CaptureAndApplyCarryRunningAnimations)
{
    File("walk", KvAnmTest::Moving(51, {"body"}));
    Make(Skeleton("{sequence \"walk\" {file \"/anim/walk\"} {store}}", "{Bone {Name \"body\"} {Visibility 0}}"));
    KvEntityTest::eHeld<eEntity> prototype(static_cast<eEntity*>(entity->Instantiate(2)));
    System().Command(eTag("walk"), ANM_START | ANM_LOOP, 1.0f, 2, ANM_ANY_VARIANT);
    for (int i = 0; i < 5; ++i)
        RunAnimationQuantList();
    BoneNamed("body").SetVisible(true);

    eBoneState root, body;
    root.SetPath(*entity->skeleton, entity->skeleton);
    entity->skeleton->CaptureState(root, prototype->skeleton);
    body.SetPath(BoneNamed("body"), entity->skeleton);
    BoneNamed("body").CaptureState(body, prototype->skeleton);
    EXPECT_EQ(Written(body), "\"body\" {Position 5 0 0}{Visible}");
    EXPECT_EQ(Written(root), "\"\" {Animations {\"walk\" 6 1 1 2}}");

    Bone::eAnimationSystem& target = prototype->Animations();
    prototype->skeleton->ApplyState(root, true);
    ASSERT_NE(target.Find(eTag("walk")), nullptr);
    EXPECT_FLOAT_EQ(target.Find(eTag("walk"))->Frame(), 6.0f);
    EXPECT_TRUE(target.Find(eTag("walk"))->IsLooped());
}
}
