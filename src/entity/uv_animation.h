#pragma once
// Animations that change meshes rather than bones. The "uv" kind scrolls the texture coordinates of
// the mesh views on its bone, endlessly (conveyor belts, tracks). The mesh blocks that actions of
// animation files carry overwrite vertex ranges of a mesh view when a sequence reaches their frame
// record; meshes are drawn on the render threads while the simulation runs, so these writes are
// queued (pending list, filled on "quant"), exchanged on "main_loop" at cmFrameFinallyRender, and
// committed on "render_context" before the scene is painted ("commit.anm"). The two lists are never
// touched by two threads at once, by the frame's phase order; no lock.
//
// A mesh block is a sequence of chunks {first vertex u32, count u16, flags u16, vertex data, box of
// six floats when flag bit 0 is set}, ended by a chunk with first vertex 0 and count 0. It comes
// from a file: every chunk, its box and the end marker are checked inside the block's own size.

#include <cstdint>
#include <memory>
#include <vector>

#include "base/event.h"
#include "entity/animation.h"
#include "entity/binary_animation.h"

class eMultiMesh;
class eView;

namespace Bone
{
    class eUvAnimation : public eAnimation
    {
    public:
        struct eChannel
        {
            float from = 0.0f;
            float to = 0.0f;
            float speed = 0.0f;   // texture units per millisecond
            bool pingPong = false;
            bool defined = false;
        };

        eUvAnimation() { flags = AUTOSTART; }
        eAnimator* CreateAnimator(eBone* bone, uint32_t variant) override;
        void Read(eSDLReader& reader, eAnimationSystem& system) override;

        eChannel channels[2];
    };

    class eUvAnimator : public eAnimator
    {
    public:
        using eAnimator::eAnimator;
        int32_t Step() override;

        float values[2] = {0.0f, 0.0f};
        bool forward[2] = {true, true};
    };
}

// One queued mesh update.
struct eDeferredMeshUpdate
{
    eTag animation;
    eView* view = nullptr;   // one counted reference while queued
    std::shared_ptr<const eBinaryAnimation::MeshBlock> block;
};

namespace Bone
{
    class eDeferredUpdates : public eEventable
    {
    public:
        eDeferredUpdates();
        ~eDeferredUpdates() override;
        void OnEvent(eEvent& event) override;

        std::vector<eDeferredMeshUpdate> pending;
        std::vector<eDeferredMeshUpdate> commit;
    };
    eDeferredUpdates& DeferredUpdates();
}

// Writes the chunks of a block into the mesh; false at the first chunk outside the mesh or the
// block (the chunks before it stay written).
bool ApplyMeshAnimation(eMultiMesh& mesh, const eBinaryAnimation::MeshBlock& block);
// Applies at once; a failure is warned "Invalid mesh animation: %s (%s)!" while the view has a bone.
void ApplyNow(const eDeferredMeshUpdate& update);
// Appends a copy to the pending list with a reference to the view.
void Queue(const eDeferredMeshUpdate& update);
// "commit.anm": applies and releases the commit list.
void CommitDeferredUpdates();
// Lets go of the pending updates of a view (every update of both lists for null).
void ReleaseDeferredFor(eView* view);
void ReleaseAllDeferred();
