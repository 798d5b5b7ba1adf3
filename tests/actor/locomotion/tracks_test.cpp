#include <gtest/gtest.h>

#include "actor/locomotion/tracks.h"
#include "data/sdl_reader.h"
#include "entity/bone.h"
#include "io/fatal_trap.h"
#include "scene/territory.h"

namespace
{
    struct eMarks
    {
        std::vector<Actor::eTrackMark> laid;
        eMarks()
        {
            Actor::eTrack::MarkSink() = [this](const Actor::eTrackMark& mark) { laid.push_back(mark); };
        }
        ~eMarks() { Actor::eTrack::MarkSink() = nullptr; }
    };

    void Read(Actor::eTracks& tracks, const std::string& text)
    {
        eSDLReader reader;
        reader.OpenText(text);
        tracks.ReadTrack(reader);
        reader.Close();
    }

    std::string Refusal(const std::string& text)
    {
        return KvTest::FatalMessage([&] {
            Actor::eTracks tracks;
            Read(tracks, text);
        });
    }

    void MoveBone(eBone& bone, float x, float y)
    {
        Matrix4x3 m;
        m.o = {x, y, 0};
        bone.SetWorldTransform(m);
    }
}

TEST(Tracks, MarksLieExactlyOneStepApart)
{
    Scene::eTerritory terrain;
    eMarks marks;
    Actor::eTracks tracks;
    Read(tracks, "\"left\" {Tracer {Bone \"tracer\"} {Step 0.5} {View \"/entity/fx/Mark\"}}");
    ASSERT_EQ(tracks.tracks.size(), 1u);
    EXPECT_EQ(tracks.view, "/entity/fx/mark");
    eBone* bone = eReferenced::New<eBone>();
    bone->name = eTag("tracer");
    tracks.SetTerrain(&terrain);
    tracks.BindSkeleton(bone);
    MoveBone(*bone, 100, 100);
    tracks.SetLaying(true);   // laying starts here
    MoveBone(*bone, 100 + 26, 100);   // 1.3 m
    tracks.SetLaying(true);
    ASSERT_EQ(marks.laid.size(), 2u);
    EXPECT_EQ(marks.laid[0].position.x, 110.0f);
    EXPECT_EQ(marks.laid[1].position.x, 120.0f);
    MoveBone(*bone, 100 + 30, 100);   // with the carried 6 units: one more at 130
    tracks.SetLaying(true);
    ASSERT_EQ(marks.laid.size(), 2u);   // 10 units left is not more than the step
    MoveBone(*bone, 100 + 31, 100);
    tracks.SetLaying(true);
    ASSERT_EQ(marks.laid.size(), 3u);
    EXPECT_EQ(marks.laid[2].position.x, 130.0f);

    // Disabled: the point advances, nothing is laid.
    tracks.enabled = false;
    tracks.ApplyEnabled();
    MoveBone(*bone, 100 + 61, 100);
    tracks.SetLaying(true);
    EXPECT_EQ(marks.laid.size(), 3u);
    EXPECT_EQ(tracks.tracks[0]->lastPoint.x, 160.0f);
    tracks.SetLaying(false);
    EXPECT_FALSE(tracks.tracks[0]->laying);
    bone->Release();
}

TEST(Tracks, ScrollingAndSizes)
{
    Actor::eTracks tracks;
    Read(tracks, "\"left\" {TextureScroller {Bone \"belt\"} {Length 2}}");
    Read(tracks, "\"right\" {TextureScroller {Bone \"belt\"} {Length 2}}");
    Read(tracks, "\"left\" {Tracer {Step 1}}");   // the same track read again
    ASSERT_EQ(tracks.tracks.size(), 2u);
    EXPECT_EQ(tracks.tracks[0]->step, 20.0f);
    EXPECT_EQ(tracks.tracks[0]->scrollLength, 40.0f);

    Actor::eTextureScroller left, right;
    tracks.tracks[0]->scroller = &left;
    tracks.tracks[1]->scroller = &right;
    tracks.Scroll(100.0f, -20.0f);   // 2.5 lengths; half a length back
    EXPECT_FLOAT_EQ(tracks.tracks[0]->scrollOffset, 0.5f);
    EXPECT_FLOAT_EQ(left.v, -0.5f);
    EXPECT_EQ(left.channel, 1);
    EXPECT_FLOAT_EQ(tracks.tracks[1]->scrollOffset, -0.5f);

    eSDLReader reader;
    reader.OpenText("2 0.25");
    tracks.ReadSize(reader);
    reader.Close();
    for (const auto& track : tracks.tracks)
    {
        EXPECT_EQ(track->step, 5.0f);
        EXPECT_EQ(track->scrollLength, 40.0f);
        EXPECT_EQ(track->animatorLength, 40.0f);
    }
}

TEST(Tracks, LengthsAtOrBelowZeroAreRefused)
{
    EXPECT_EQ(Refusal("\"t\" {Tracer {Step 0}}"), "Invalid tracer step");
    EXPECT_EQ(Refusal("\"t\" {Tracer {Step -1}}"), "Invalid tracer step");
    EXPECT_EQ(Refusal("\"t\" {TextureScroller {Length 0}}"), "Invalid texture length");
    EXPECT_EQ(Refusal("\"t\" {TextureAnimator {Length 0.000001}}"), "Invalid texture length");
    EXPECT_EQ(Refusal("\"t\" {Tracer {Length 1}}"), "unexpected token");
    EXPECT_EQ(KvTest::FatalMessage([] {
                  Actor::eTracks tracks;
                  eSDLReader reader;
                  reader.OpenText("0 0.5");
                  tracks.ReadSize(reader);
              }),
              "Invalid texture length");
}
