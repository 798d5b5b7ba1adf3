#pragma once
// Track marks: each track of a chassis follows one bone of the actor's skeleton and lays a mark
// entity on the ground exactly `step` apart along that bone's path while the chassis moves, and may
// scroll the texture of a track belt by the distance travelled (the first track is the left belt,
// the second the right).
//
// Definitions are outside input (mods): a "Step", "Length" or "track_size" that is not above 0
// would make the laying loop spin or the scroll divide by nothing, and is refused through the
// reader like any other data error.
//
//     {track "left" {Tracer {Bone "track_l"} {Step 0.5} {View "/entity/fx/track_mark"}}
//                   {TextureScroller {Bone "belt_l"} {Length 2}}}

#include "geometry/vector.h"
#include "text/tag.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class eBone;
class eSDLReader;
namespace Scene
{
    class eTerritory;
}

namespace Actor
{
    // The texture scroller of a belt bone: an offset per channel.
    struct eTextureScroller
    {
        int32_t channel = 0;
        float u = 0.0f;
        float v = 0.0f;

        void SetOffset(int32_t ch, float du, float dv)
        {
            channel = ch;
            u = du;
            v = dv;
        }
    };

    // One mark to lay: the definition, where, facing how, and who laid it.
    struct eTrackMark
    {
        std::string view;
        GenericVec3 position;
        GenericVec3 direction;
        const eBone* source = nullptr;
    };

    class eTrack
    {
    public:
        enum : int32_t
        {
            kwTracer = 1,
            kwTextureScroller,
            kwTextureAnimator,
            kwBone,
            kwStep,
            kwView,
            kwLength,
            kwAnimation,
        };

        // The blocks of a "track" key after its name.
        void ReadBlock(eSDLReader& reader);
        void CopyFrom(const eTrack& other);
        void Bind(eBone* root);
        // One step of the chassis: lays marks while on.
        void Update(bool on);
        void ScrollBy(float distance);

        eTag name;
        Scene::eTerritory* terrain = nullptr;
        bool enabled = true;
        bool laying = false;
        std::string view;
        eTag tracerBoneName;
        float step = 10.0f;
        eBone* tracerBone = nullptr;
        GenericVec3 lastPoint;
        eTag scrollerBoneName;
        float scrollLength = 1.0f;
        eTextureScroller* scroller = nullptr;
        float scrollOffset = 0.0f;
        eTag animatorBoneName;
        eTag animatorAnimation;
        float animatorLength = 1.0f;
        eBone* animatorBone = nullptr;
        // Asks for its own copy when a collection is copied (otherwise shared).
        bool ownCopy = false;

        // Where marks go (the entity spawn); empty: nowhere.
        static std::function<void(const eTrackMark&)>& MarkSink();
        // Finds the texture scroller of a bone (the first of kind 4 in the bone's subtree).
        static std::function<eTextureScroller*(eBone*)>& ScrollerFinder();
    };

    class eTracks
    {
    public:
        virtual ~eTracks() = default;
        virtual void ApplyEnabled();
        virtual void ApplyView();

        void ReadTrack(eSDLReader& reader);
        void ReadSize(eSDLReader& reader);
        void AddTrack(std::shared_ptr<eTrack> track);
        void SetTerrain(Scene::eTerritory* terrain);
        void BindSkeleton(eBone* root);
        void SetLaying(bool on);
        void Scroll(float left, float right);
        void CopyFrom(const eTracks& other);

        std::vector<std::shared_ptr<eTrack>> tracks;
        std::string view;
        bool enabled = true;
    };
}
