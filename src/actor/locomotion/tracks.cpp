#include "actor/locomotion/tracks.h"

#include "data/sdl_keyword.h"
#include "data/sdl_reader.h"
#include "entity/bone.h"
#include "io/resource_name.h"
#include "scene/heightmap.h"
#include "scene/territory.h"

#include <cmath>

namespace Actor
{
    namespace
    {
        eSDLKeyword* kTrackKeywords = nullptr;
        eSDLKeyword kwTracer(kTrackKeywords, "Tracer", eTrack::kwTracer);
        eSDLKeyword kwTextureScroller(kTrackKeywords, "TextureScroller", eTrack::kwTextureScroller);
        eSDLKeyword kwTextureAnimator(kTrackKeywords, "TextureAnimator", eTrack::kwTextureAnimator);
        eSDLKeyword kwBone(kTrackKeywords, "Bone", eTrack::kwBone);
        eSDLKeyword kwStep(kTrackKeywords, "Step", eTrack::kwStep);
        eSDLKeyword kwView(kTrackKeywords, "View", eTrack::kwView);
        eSDLKeyword kwLength(kTrackKeywords, "Length", eTrack::kwLength);
        eSDLKeyword kwAnimation(kTrackKeywords, "Animation", eTrack::kwAnimation);

        constexpr float kUnitsPerMetre = 20.0f;

        // A length in metres that must be above 0 (and finite), in world units.
        float ReadLength(eSDLReader& reader, const char* message)
        {
            const float v = reader.ReadNumber();
            if (!(v >= 1e-5f) || !IsValid(v * kUnitsPerMetre))
                reader.ReportError("eTrack", 0, message);
            return v * kUnitsPerMetre;
        }

        eTag ReadName(eSDLReader& reader)
        {
            return eTag(reader.Peek(TOKEN_STRING) ? reader.ReadString() : reader.ReadIdentifier());
        }
    }

    std::function<void(const eTrackMark&)>& eTrack::MarkSink()
    {
        static std::function<void(const eTrackMark&)> sink;
        return sink;
    }

    std::function<eTextureScroller*(eBone*)>& eTrack::ScrollerFinder()
    {
        static std::function<eTextureScroller*(eBone*)> finder;
        return finder;
    }

    void eTrack::ReadBlock(eSDLReader& reader)
    {
        reader.PushKeywords(kTrackKeywords);
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            const int32_t block = reader.ReadKeywordBlock();
            while (reader.Peek(TOKEN_BLOCK_START))
            {
                const int32_t key = reader.ReadKeywordBlock();
                switch (block * 16 + key)
                {
                case kwTracer * 16 + kwBone: tracerBoneName = ReadName(reader); break;
                case kwTracer * 16 + kwStep: step = ReadLength(reader, "Invalid tracer step"); break;
                case kwTracer * 16 + kwView: view = ReadResourceName(reader).Path(); break;
                case kwTextureScroller * 16 + kwBone: scrollerBoneName = ReadName(reader); break;
                case kwTextureScroller * 16 + kwLength: scrollLength = ReadLength(reader, "Invalid texture length"); break;
                case kwTextureAnimator * 16 + kwBone: animatorBoneName = ReadName(reader); break;
                case kwTextureAnimator * 16 + kwAnimation: animatorAnimation = ReadName(reader); break;
                case kwTextureAnimator * 16 + kwLength:
                    animatorLength = ReadLength(reader, "Invalid texture length");
                    break;
                default: reader.ReportError("eTrack", 0, "unexpected token");
                }
                reader.ReadBlockEnd();
            }
            reader.ReadBlockEnd();
        }
        reader.PopKeywords();
    }

    void eTrack::CopyFrom(const eTrack& o)
    {
        name = o.name;
        enabled = o.enabled;
        view = o.view;
        tracerBoneName = o.tracerBoneName;
        step = o.step;
        scrollerBoneName = o.scrollerBoneName;
        scrollLength = o.scrollLength;
        animatorBoneName = o.animatorBoneName;
        animatorAnimation = o.animatorAnimation;
        animatorLength = o.animatorLength;
        ownCopy = o.ownCopy;
    }

    void eTrack::Bind(eBone* root)
    {
        scroller = nullptr;
        if (root && !scrollerBoneName.IsEmpty() && ScrollerFinder())
            if (eBone* bone = root->FindBone(scrollerBoneName))
                scroller = ScrollerFinder()(bone);
        animatorBone = root && !animatorBoneName.IsEmpty() ? root->FindBone(animatorBoneName) : nullptr;
        tracerBone = root && !tracerBoneName.IsEmpty() ? root->FindBone(tracerBoneName) : nullptr;
        if (!tracerBone)
            laying = false;
    }

    void eTrack::Update(bool on)
    {
        if (!laying)
        {
            if (on && tracerBone)
            {
                laying = true;
                lastPoint = tracerBone->WorldMatrix().o;
            }
            return;
        }
        if (!on || !tracerBone)
        {
            laying = false;
            return;
        }
        const Matrix4x3& world = tracerBone->WorldMatrix();
        const GenericVec3 delta = world.o - lastPoint;
        const float sq = LengthSquared(delta);
        float d = sq <= 1e-6f ? 0.0f : std::sqrt(sq);
        if (d == 0.0f || !(step > 0.0f))
            return;
        const GenericVec3 u = delta / d;
        // The partial step carries over: marks lie exactly `step` apart along the path.
        while (d > step)
        {
            lastPoint += u * step;
            d -= step;
            if (terrain && enabled && !view.empty() && MarkSink())
            {
                const Scene::eHeightmap& ground = terrain->Heightmap();
                const float height = ground.HasLevels() ? ground.HeightAt(lastPoint.x, lastPoint.y) : 0.0f;
                MarkSink()({view, {lastPoint.x, lastPoint.y, height}, world.x, tracerBone});
            }
        }
    }

    void eTrack::ScrollBy(float distance)
    {
        if (!scroller || !(scrollLength > 0.0f))
            return;
        float whole = 0.0f;
        scrollOffset = std::modf(distance / scrollLength + scrollOffset, &whole);
        scroller->SetOffset(1, 0.0f, -scrollOffset);
    }

    void eTracks::ReadTrack(eSDLReader& reader)
    {
        const eTag trackName = ReadName(reader);
        for (const auto& track : tracks)
            if (track->name == trackName)
            {
                track->ReadBlock(reader);
                return;
            }
        auto track = std::make_shared<eTrack>();
        track->name = trackName;
        track->ReadBlock(reader);
        AddTrack(track);
    }

    void eTracks::ReadSize(eSDLReader& reader)
    {
        const float length = ReadLength(reader, "Invalid texture length");
        const float step = ReadLength(reader, "Invalid tracer step");
        for (const auto& track : tracks)
        {
            track->scrollLength = length;
            track->animatorLength = length;
            track->step = step;
        }
    }

    void eTracks::AddTrack(std::shared_ptr<eTrack> track)
    {
        if (tracks.empty())
            view = track->view;
        tracks.push_back(std::move(track));
    }

    void eTracks::SetTerrain(Scene::eTerritory* terrain)
    {
        for (const auto& track : tracks)
            track->terrain = terrain;
    }

    void eTracks::BindSkeleton(eBone* root)
    {
        for (const auto& track : tracks)
            track->Bind(root);
    }

    void eTracks::SetLaying(bool on)
    {
        for (const auto& track : tracks)
            track->Update(on);
    }

    void eTracks::Scroll(float left, float right)
    {
        if (tracks.size() > 0)
            tracks[0]->ScrollBy(left);
        if (tracks.size() > 1)
            tracks[1]->ScrollBy(right);
    }

    void eTracks::ApplyEnabled()
    {
        for (const auto& track : tracks)
            track->enabled = enabled;
    }

    void eTracks::ApplyView()
    {
        for (const auto& track : tracks)
            track->view = view;
    }

    void eTracks::CopyFrom(const eTracks& other)
    {
        enabled = other.enabled;
        view = other.view;
        tracks.clear();
        for (const auto& track : other.tracks)
        {
            if (track->ownCopy)
            {
                auto copy = std::make_shared<eTrack>();
                copy->CopyFrom(*track);
                tracks.push_back(copy);
            }
            else
                tracks.push_back(track);
        }
    }
}
