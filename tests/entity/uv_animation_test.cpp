// Texture scrolling and mesh blocks: the channels' wrap and ping-pong, mesh chunks written within
// the mesh and the block, boxes taken only when sane, and the queue exchanged at the frame's end
// and let go when its view leaves its bone.

#include <cstring>

#include "base/app_events.h"
#include "entity/multi_mesh.h"
#include "entity/uv_animation.h"
#include "entity/view.h"
#include "animation_test_support.h"

namespace
{
    class MeshAnimation : public KvAnimationTest::eAnimationFixture
    {
    };

    struct eBlock
    {
        eBlock& Chunk(uint32_t first, uint16_t count, size_t bytesPerVertex, uint8_t fill, const float* box = nullptr)
        {
            Put(&first, 4);
            Put(&count, 2);
            const uint16_t flags = box ? 1 : 0;
            Put(&flags, 2);
            bytes.insert(bytes.end(), size_t(count) * bytesPerVertex, fill);
            if (box)
                Put(box, 24);
            return *this;
        }
        eBlock& End() { return Chunk(0, 0, 0, 0); }
        void Put(const void* p, size_t n)
        {
            const auto* b = static_cast<const uint8_t*>(p);
            bytes.insert(bytes.end(), b, b + n);
        }
        eBinaryAnimation::MeshBlock bytes;
    };

TEST_F(MeshAnimation, UvChannelsWrapOrTurnAtTheirEnds)
{
    Make(Skeleton("{uv \"belt\" {shiftu 0 1 0.05} {shiftv 0 0.1 0.05 pingpong}}",
                  "{Bone {Name \"body\"} {View \"belt\" {Mesh 4 32}}}"));
    // The uv animation sits on the root; its views are the root's own.
    eView* view = BoneNamed("body").Views()[0].view;
    BoneNamed("body").views.clear();
    entity->skeleton->AttachView(view, 0, 1, 0);
    KvEntityTest::eHeld<eEntity> copy(static_cast<eEntity*>(entity->Instantiate(2)));
    ASSERT_EQ(copy->Animations().Animators().size(), 1u) << "uv animations start with every copy";
    auto* uv = static_cast<Bone::eUvAnimator*>(copy->Animations().Animators()[0]);
    std::vector<float> u, v;
    for (int i = 0; i < 22; ++i)
    {
        EXPECT_EQ(uv->Step(), 1);
        u.push_back(uv->values[0]);
        v.push_back(uv->values[1]);
    }
    EXPECT_NEAR(u[0], 0.05f, 1e-6f) << "0.05 x 50 / 1000 per millisecond over 20 ms";
    EXPECT_NEAR(u[18], 0.95f, 1e-5f);
    EXPECT_EQ(u[19], 0.0f) << "at the end it starts again at from";
    EXPECT_NEAR(v[1], 0.1f, 1e-6f) << "the ping-pong value is not clamped at the turn";
    EXPECT_NEAR(v[2], 0.05f, 1e-6f);
    EXPECT_NEAR(v[3], 0.0f, 1e-6f);
    EXPECT_NEAR(v[4], 0.05f, 1e-6f);
    const eMultiMesh& mesh = *copy->skeleton->Views()[0].view->mesh;
    EXPECT_TRUE(mesh.UvShiftEnabled());
    EXPECT_EQ(mesh.UvShift(0), u.back());

    for (const char* bad : {"{uv {shiftu 0 1 1} {shiftu 0 1 1}}", "{uv {spin 1}}"})
        EXPECT_NE(KvTest::FatalMessage([&] { Make(Skeleton(bad)); }), "") << bad;
}

TEST_F(MeshAnimation, ChunksAreWrittenWithinTheMeshAndTheBlock)
{
    KvEntityTest::eHeld<eMultiMesh> mesh(eReferenced::New<eMultiMesh>(110, 16));
    const float box[6] = {-1, -2, -3, 4, 5, 6};
    EXPECT_TRUE(ApplyMeshAnimation(*mesh, eBlock().Chunk(2, 3, 16, 0xAB, box).End().bytes));
    EXPECT_EQ(mesh->Vertices()[2 * 16], 0xAB);
    EXPECT_EQ(mesh->Vertices()[5 * 16], 0);
    EXPECT_EQ(mesh->Bounds().max.z, 6.0f);

    const float huge[6] = {0, 0, 0, 2000000, 1, 1};
    EXPECT_TRUE(ApplyMeshAnimation(*mesh, eBlock().Chunk(0, 1, 16, 1, huge).End().bytes));
    EXPECT_EQ(mesh->Bounds().max.z, 6.0f) << "a box beyond a million units is left out";

    struct Case
    {
        const char* what;
        eBinaryAnimation::MeshBlock bytes;
    };
    const Case cases[] = {
        {"beyond the mesh", eBlock().Chunk(10, 1, 16, 7).Chunk(100, 20, 16, 9).End().bytes},
        {"first vertex at the end", eBlock().Chunk(110, 0, 16, 0).End().bytes},
        {"no end marker", eBlock().Chunk(10, 1, 16, 7).bytes},
        {"vertices past the block", eBlock().Chunk(20, 4, 4, 7).bytes},
        {"box past the block", [] { eBlock b; b.Chunk(10, 1, 16, 7); b.bytes[6] = 1; return b.bytes; }()},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(ApplyMeshAnimation(*mesh, c.bytes)) << c.what;
    EXPECT_EQ(mesh->Vertices()[10 * 16], 7) << "chunks before a bad one stay written";

    KvEntityTest::eHeld<eMultiMesh> packed(eReferenced::New<eMultiMesh>(4, 20, true));
    EXPECT_TRUE(ApplyMeshAnimation(*packed, eBlock().Chunk(1, 2, 8, 5).End().bytes));
    EXPECT_EQ(packed->Vertices()[20], 5);
    EXPECT_EQ(packed->Vertices()[20 + 11], 5) << "short vertices: the 12 position bytes of each vertex";
    EXPECT_EQ(packed->Vertices()[20 + 12], 0);
    EXPECT_FALSE(ApplyMeshAnimation(*packed, eBlock().Chunk(1, 2, 8, 5).bytes)) << "the last position reads past the block";
}

TEST_F(MeshAnimation, QueuedUpdatesWaitForTheFrameEndAndLeaveWithTheirView)
{
    File("lid", KvAnmTest::eAnm().Header(2, {"lid"})
                    .Tag("FRM2").U16(0).U8(0)
                    .Tag("FRM2").U16(1).U8(1).U8(0).U16(0x20).I32(16).I32(0).I32(0).I32(0).I32(0).bytes);
    Make(Skeleton("{sequence \"open\" {file \"/anim/lid\"}}", "{Bone {Name \"lid\"} {View \"lid\" {Mesh 4 12}}}"));
    ReleaseAllDeferred();
    Bone::DeferredUpdates().pending.clear();
    Bone::DeferredUpdates().commit.clear();
    System().Command(eTag("open"), ANM_START, 1.0f, 0, ANM_ANY_VARIANT)->Step();
    ASSERT_EQ(Bone::DeferredUpdates().pending.size(), 1u);
    eView* view = BoneNamed("lid").Views()[0].view;
    EXPECT_EQ(view->lastMeshAnimation, eTag("open"));
    EXPECT_EQ(view->lastMeshFrame, 1);
    Events::cmFrameFinallyRender finally(0);
    SendEvent(finally);
    ASSERT_EQ(Bone::DeferredUpdates().commit.size(), 1u);
    CommitDeferredUpdates();
    EXPECT_TRUE(Bone::DeferredUpdates().commit.empty());
    EXPECT_EQ(view->mesh->stamp, PaintedFrameCount());

    System().Command(eTag("open"), ANM_START, 1.0f, 0, ANM_ANY_VARIANT)->Step();
    ASSERT_EQ(Bone::DeferredUpdates().pending.size(), 1u);
    const int32_t held = view->RefCount();
    entity->Release();   // the bones go, the view leaves its bone
    entity = nullptr;
    EXPECT_EQ(Bone::DeferredUpdates().pending[0].view, nullptr) << "released with the view's detachment";
    (void)held;
    ReleaseAllDeferred();
    EXPECT_TRUE(Bone::DeferredUpdates().pending.empty()) << "a scene's end leaves nothing for the next frame to swap in";
}
}
