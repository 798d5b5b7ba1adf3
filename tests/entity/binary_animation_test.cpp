// Animation files: the header and chunk checks with their messages, bone names with level-of-detail
// suffixes, key slots and the pose carried from frame to frame, mirrored matrices, compact frames,
// the two key adjustments, and outside files that are refused without ending the program.

#include <cmath>

#include "entity/binary_animation.h"
#include "anm_builder.h"
#include "entity_test_support.h"

namespace
{
    using KvAnmTest::eAnm;
    using KvEntityTest::eHeld;

    class BinaryAnimation : public KvEntityTest::eEntityFixture
    {
    };

    std::string Refusal(const std::string& bytes)
    {
        eBinaryAnimation animation;
        std::string error;
        if (animation.Parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &error))
            return "";
        EXPECT_EQ(animation.lastFrame, -1);
        EXPECT_TRUE(animation.frames.empty());
        return error;
    }

    bool Parse(eBinaryAnimation& animation, const std::string& bytes)
    {
        std::string error;
        const bool ok = animation.Parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &error);
        EXPECT_TRUE(ok) << error;
        return ok;
    }

    std::string Names(int32_t count)
    {
        eAnm a;
        a.Tag("EANM").I32(0x30000).Tag("FRMS").I32(1).Tag("BMAP").I32(count);
        for (int32_t i = 0; i < count; ++i)
            a.Name("b" + std::to_string(i));
        a.MovingFrame(0);
        return a.bytes;
    }

    // Compact frames of 255 visibility entries for one bone: three bytes per action, just past the cap.
    std::string ManyActions()
    {
        const int32_t frames = int32_t(eBinaryAnimation::kMaxActions / 255 + 1);
        eAnm a;
        a.Header(frames, {"a"});
        for (int32_t f = 0; f < frames; ++f)
        {
            a.Tag("FRM2").U16(uint16_t(f)).U8(255);
            for (int e = 0; e < 255; ++e)
                a.U8(0).U16(0x08);
        }
        return a.bytes;
    }

TEST_F(BinaryAnimation, MalformedFilesAreRefusedWithTheirMessages)
{
    struct Case
    {
        const char* what;
        std::string bytes;
        const char* message;
    };
    const eAnm ok = eAnm().Header(3, {"a"});
    const Case cases[] = {
        {"not EANM", eAnm().Tag("ENAM").I32(0x30000).bytes, "Expected chunk header - EANM"},
        {"not FRMS", eAnm().Tag("EANM").I32(0x30000).Tag("FRMZ").bytes, "Expected chunk header - FRMS"},
        {"not BMAP", eAnm().Tag("EANM").I32(0x30000).Tag("FRMS").I32(1).Tag("BMAQ").bytes, "Expected chunk header - BMAP"},
        {"version 0x2FFFF", eAnm().Header(1, {"a"}, 0x2FFFF).MovingFrame(0).bytes, "Unsupported animation version"},
        {"no frames declared", eAnm().Header(0, {"a"}).bytes, "At least one frame required"},
        {"no frame chunk", eAnm().Header(1, {"a"}).bytes, "Empty animation frames"},
        {"256 bones", Names(256), "Animated bones count is limited to 255!"},
        {"frame = count", eAnm(ok).MovingFrame(3).bytes, "Invalid frame #"},
        {"negative frame", eAnm(ok).MovingFrame(-1).bytes, "Invalid frame #"},
        {"bone index", eAnm(ok).Tag("FRMN").I32(0).Tag("BONE").I32(1).bytes, "Invalid bone index"},
        {"negative bone index", eAnm(ok).Tag("FRMN").I32(0).Tag("BONE").I32(-1).bytes, "Invalid bone index"},
        {"compact bone index", eAnm(ok).Tag("FRM2").U16(0).U8(1).U8(1).U16(0).bytes, "Invalid bone index"},
        {"unknown chunk", eAnm(ok).MovingFrame(0).Tag("FRMX").bytes, "unknown chunk in animation"},
        {"frames out of order", eAnm(ok).MovingFrame(1).MovingFrame(1).bytes, "Frame numbers must increase in animation"},
        {"key without a slot", eAnm(ok).Tag("FRMN").I32(0).MovingFrame(1).bytes, "Key for a bone without a key slot in animation"},
        {"truncated matrix", eAnm(ok).Tag("FRMN").I32(0).Tag("BONE").I32(0).Tag("MATR").F32(1).bytes,
         "Unexpected end of animation data"},
        {"truncated header", eAnm().Tag("EANM").I32(0x30000).Tag("FR").bytes, "Expected chunk header - FRMS"},
        {"name past the end", eAnm().Tag("EANM").I32(0x30000).Tag("FRMS").I32(1).Tag("BMAP").I32(1).I32(1000).Tag("abcd").bytes,
         "Unexpected end of animation data"},
        {"negative name length", eAnm().Tag("EANM").I32(0x30000).Tag("FRMS").I32(1).Tag("BMAP").I32(1).I32(-4).bytes,
         "Invalid length in animation"},
        {"bone count beyond the data", eAnm().Tag("EANM").I32(0x30000).Tag("FRMS").I32(1).Tag("BMAP").I32(200).bytes,
         "Unexpected end of animation data"},
        {"negative mesh size", eAnm(ok).Tag("FRMN").I32(0).Tag("BONE").I32(0).Tag("MESH").I32(-1).bytes, "Invalid length in animation"},
        {"mesh past the end", eAnm(ok).Tag("FRM2").U16(0).U8(1).U8(0).U16(0x20).I32(64).I32(0).bytes,
         "Unexpected end of animation data"},
        {"NaN matrix", eAnm(ok).Tag("FRMN").I32(0).Tag("BONE").I32(0).Tag("MATR").F32(NAN).F32(0).F32(0).F32(0).F32(1).F32(0).F32(0).F32(0).F32(1).F32(0).F32(0).F32(0).bytes,
         "Invalid matrix in animation"},
        {"infinite position", eAnm(ok).Tag("FRM2").U16(0).U8(1).U8(0).U16(0x01).F32(INFINITY).F32(0).F32(0).bytes,
         "Invalid matrix in animation"},
        {"actions beyond the cap", ManyActions(), "Too many actions in animation"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Refusal(c.bytes), c.message) << c.what;
}

TEST_F(BinaryAnimation, BoneNamesLoseTheirLevelOfDetailSuffix)
{
    eAnm a;
    a.Header(1, {"Turret_lod1", "gun_lod0x10", "a_lodb", "hull", "_lo", "x_lod99999999999", "y_lod-1", "cab_lod010"});
    a.Tag("FRM2").U16(0).U8(8);
    for (uint8_t b = 0; b < 8; ++b)
        a.U8(b).U16(0x08);
    eBinaryAnimation animation;
    ASSERT_TRUE(Parse(animation, a.bytes));
    const char* names[] = {"turret", "gun", "a", "hull", "_lo", "x", "y", "cab"};
    const uint8_t lods[] = {1, 16, 0, 0, 0, 0, 0, 8};
    ASSERT_EQ(animation.bones.size(), 8u);
    ASSERT_EQ(animation.actions.size(), 8u);
    for (size_t i = 0; i < 8; ++i)
    {
        EXPECT_EQ(animation.bones[i].name, eTag(names[i])) << i;
        EXPECT_EQ(animation.actions[i].lod, lods[i]) << names[i];
        EXPECT_EQ(animation.bones[i].keyIndex, -1);
    }
    EXPECT_EQ(animation.FindBone(eTag("TURRET")), 0);
    EXPECT_EQ(animation.FindBone(eTag("turret_lod1")), -1);
}

TEST_F(BinaryAnimation, EveryFrameStartsFromThePreviousPose)
{
    eAnm a;
    a.Header(5, {"a", "b", "placement"});
    a.Tag("FRMN").I32(0).Tag("BONE").I32(0).Matrix(0.0f, 1, 2, 3).Tag("BONE").I32(1).Matrix(0.5f, 4, 5, 6, true);
    a.Tag("BONE").I32(2).Matrix(0.0f, 7, 0, 0);
    a.Tag("FRMN").I32(2).Tag("BONE").I32(1).Matrix(1.0f, 9, 9, 9);
    a.Tag("FRM2").U16(4).U8(1).U8(0).U16(0x01).F32(-1).F32(-2).F32(-3);
    eBinaryAnimation animation;
    ASSERT_TRUE(Parse(animation, a.bytes));
    EXPECT_EQ(animation.lastFrame, 4);
    EXPECT_EQ(animation.keysPerFrame, 3);
    ASSERT_EQ(animation.frames.size(), 3u);
    EXPECT_EQ(animation.keys.size(), 9u);
    const auto& b = animation.bones;
    EXPECT_TRUE(b[1].mirrored);
    EXPECT_FALSE(b[0].mirrored);
    EXPECT_EQ(animation.placement.name, eTag("placement"));
    EXPECT_EQ(animation.placement.keyIndex, 2);
    // The bone the second record leaves out keeps its first-record key; the third moves only a.
    EXPECT_EQ(animation.KeyOf(b[0], animation.frames[1])->position, GenericVec3(1, 2, 3));
    EXPECT_EQ(animation.KeyOf(b[1], animation.frames[1])->position, GenericVec3(9, 9, 9));
    EXPECT_EQ(animation.KeyOf(b[0], animation.frames[2])->position, GenericVec3(-1, -2, -3));
    EXPECT_EQ(animation.KeyOf(b[1], animation.frames[2])->position, GenericVec3(9, 9, 9));
    // The mirrored matrix keeps its proper rotation in the key; the key matrix mirrors it again.
    const eBinaryAnimation::Key& mirrored = *animation.KeyOf(b[1], animation.frames[0]);
    EXPECT_NEAR(mirrored.rotation.w, std::cos(0.25f), 1e-6f);
    EXPECT_NEAR(mirrored.rotation.z, std::sin(0.25f), 1e-6f);
    const Matrix4x3 m = KeyMatrix(mirrored, true);
    EXPECT_NEAR(m.z.z, -1.0f, 1e-6f);
    EXPECT_NEAR(m.x.x, std::cos(0.5f), 1e-6f);
    EXPECT_NEAR(m.x.y, std::sin(0.5f), 1e-6f);
}

TEST_F(BinaryAnimation, NonOrthogonalMatricesWarnOncePerFile)
{
    eAnm a;
    a.Header(2, {"a", "b"});
    for (int32_t f = 0; f < 2; ++f)
    {
        a.Tag("FRMN").I32(f);
        for (int32_t b = 0; b < 2; ++b)
            a.Tag("BONE").I32(b).Tag("MATR").F32(2).F32(0).F32(0).F32(0).F32(1).F32(0).F32(0).F32(0).F32(1).F32(0).F32(0).F32(0);
    }
    eBinaryAnimation animation;
    ASSERT_TRUE(Parse(animation, a.bytes));
    EXPECT_EQ(KvEntityTest::CountLines("non-orthogonal matrix in animation"), 1);
    EXPECT_FALSE(animation.bones[0].mirrored);
    EXPECT_NEAR(animation.keys[0].rotation.w, 1.0f, 1e-6f);
}

TEST_F(BinaryAnimation, CompactEntriesCarryVisibilityAndMeshActions)
{
    eAnm a;
    a.Header(1, {"lid_lod2"});
    a.Tag("FRM2").U16(0).U8(4);
    a.U8(0).U16(0x10);                                        // hide
    a.U8(0).U16(0x18);                                        // show
    a.U8(0).U16(0x20).I32(8).I32(0).I32(0);                   // mesh block alone
    a.U8(0).U16(0x02 | 0x04).F32(0).F32(0).F32(0.6f);         // rotation, mirrored
    eBinaryAnimation animation;
    ASSERT_TRUE(Parse(animation, a.bytes));
    ASSERT_EQ(animation.actions.size(), 3u);
    EXPECT_EQ(animation.actions[0].visibility, 0);
    EXPECT_EQ(animation.actions[1].visibility, 1);
    EXPECT_EQ(animation.actions[2].visibility, 2);
    EXPECT_EQ(animation.actions[2].lod, 2);
    ASSERT_TRUE(animation.actions[2].mesh);
    EXPECT_EQ(animation.actions[2].mesh->size(), 8u);
    EXPECT_TRUE(animation.hasMeshData);
    EXPECT_EQ(animation.frames[0].actionCount, 3);
    EXPECT_TRUE(animation.bones[0].mirrored);
    EXPECT_NEAR(animation.keys[0].rotation.w, 0.8f, 1e-6f);
}

TEST_F(BinaryAnimation, AdjustmentsWorkOnCopiesAndOnlyOnce)
{
    eAnm a;
    a.Header(3, {"a"});
    a.Tag("FRMN").I32(0).Tag("BONE").I32(0).Matrix(0.2f, 1, 0, 0);
    a.Tag("FRMN").I32(1).Tag("BONE").I32(0).Matrix(0.5f, 3, 0, 0);
    a.Tag("FRMN").I32(2).Tag("BONE").I32(0).Matrix(0.9f, 6, 0, 0);
    eHeld<eBinaryAnimation> shared(eReferenced::New<eBinaryAnimation>());
    ASSERT_TRUE(Parse(*shared, a.bytes));
    eHeld<eBinaryAnimation> relative(shared->Copy());
    relative->MakeRelative();
    const auto key = [&](const eBinaryAnimation& f, size_t r) { return f.keys[size_t(f.frames[r].firstKey)]; };
    for (size_t r : {size_t(0), size_t(2)})
    {
        EXPECT_EQ(key(*relative, r).position, GenericVec3());
        EXPECT_EQ(key(*relative, r).rotation.w, 1.0f);
    }
    EXPECT_EQ(key(*relative, 1).position, GenericVec3(2, 0, 0));
    // The turn of the middle record relative to the first, up to the quaternion's sign.
    const Quaternion middle = key(*relative, 1).rotation;
    EXPECT_NEAR(middle.z * (middle.w < 0 ? -1.0f : 1.0f), std::sin(0.15f), 1e-5f);
    const std::vector<eBinaryAnimation::Key> once = relative->keys;
    relative->MakeRelative();
    EXPECT_EQ(relative->keys[2].position, once[2].position) << "a second call changes nothing";
    EXPECT_EQ(key(*shared, 1).position, GenericVec3(3, 0, 0)) << "the shared file keeps its keys";

    eHeld<eBinaryAnimation> turned(shared->Copy());
    turned->RotateBoneKeys(eTag("a"), GenericVec3(0, 0, 2), 3.14159265f);
    EXPECT_NEAR(std::fabs(key(*turned, 0).rotation.z), std::cos(0.1f), 1e-5f);
    EXPECT_NEAR(key(*shared, 0).rotation.z, std::sin(0.1f), 1e-6f);
    turned->RotateBoneKeys(eTag("missing"), GenericVec3(0, 0, 1), 1.0f);
}

TEST_F(BinaryAnimation, OutsideFilesAreLeftOutAndOursAreFatal)
{
    const std::string bad = eAnm().Header(1, {"a"}).bytes;
    const std::string good = KvAnmTest::Moving(2, {"a"});
    data.Resource("anim/ours.anm", bad);
    data.Tree().Write("mod/anim/theirs.anm", bad);
    data.Tree().Write("mod/anim/fine.anm", good);
    IO::Repository::MountFolder(eResourceName(data.Tree().Root().string() + "/mod/anim/"), "resource/anim/");

    bool refused = false;
    EXPECT_EQ(LoadBinaryAnimation(eResourceName("/anim/theirs"), &refused), nullptr);
    EXPECT_TRUE(refused);
    EXPECT_EQ(KvEntityTest::CountLines("Animation /anim/theirs.anm left out: Empty animation frames"), 1);
    eBinaryAnimation* fine = LoadBinaryAnimation(eResourceName("/anim/fine.anm"), &refused);
    ASSERT_NE(fine, nullptr);
    EXPECT_FALSE(refused);
    EXPECT_EQ(fine->lastFrame, 1);
    fine->Release();
    EXPECT_EQ(LoadBinaryAnimation(eResourceName("/anim/none"), &refused), nullptr);
    EXPECT_FALSE(refused);
    EXPECT_EQ(KvTest::FatalMessage([] { LoadBinaryAnimation(eResourceName("/anim/ours")); }), "Empty animation frames");
}
}
