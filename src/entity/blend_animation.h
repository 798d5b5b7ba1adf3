#pragma once
// The "blend" kind: moves a bone and the bones below it from whatever pose they have into the
// first ("begin") or last ("end") pose of an animation file over a duration in milliseconds that
// the command gives, so that another animation can start from its own first or last frame. Poses
// equal within 0.5 units and 0.1 radians finish in the next step.

#include <cstdint>
#include <vector>

#include "entity/animation.h"
#include "entity/binary_animation.h"

namespace Bone
{
    class eBlendAnimation : public eAnimation
    {
    public:
        ~eBlendAnimation() override;
        eAnimator* CreateAnimator(eBone* bone, uint32_t variant) override;
        void Read(eSDLReader& reader, eAnimationSystem& system) override;

        eBinaryAnimation* pose = nullptr;   // counted; null when the file was left out
        uint8_t useFirstRecord = 1;
    };

    class eBlendAnimator : public eAnimator
    {
    public:
        struct eTarget
        {
            eBone* bone = nullptr;
            int32_t slot = -1;
            uint8_t mirrored = 0;
        };

        using eAnimator::eAnimator;
        void Describe(std::string& out) const override;
        void Bind() override;
        int32_t Command(uint32_t flags, float value) override;
        int32_t Step() override;
        bool IsActive() const override { return duration > 0; }
        float Speed() const override { return 1.0f; }
        float Frame() const override { return float(time); }

        std::vector<eTarget> targets;
        std::vector<eBinaryAnimation::Key> startPoses;
        std::vector<eBinaryAnimation::Key> targetPoses;
        int32_t time = 0;
        int32_t duration = 0;

    private:
        void Capture();
        void Apply();
    };
}
