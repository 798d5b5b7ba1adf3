#pragma once
// The "blendspace" kind mixes a row of other animations of the same system by one number, the
// blend value (parameter 0): each entry sits at a point on the value axis, and the animator plays
// the two entries around the value at once, each on its own copy of the bone tree, and blends
// their bone poses into the skeleton by the value's position between their points. Entries may be
// blend spaces themselves, driven by the outer animator's parameter 1. Every entry costs a copy of
// the bone tree per running animator: a definition whose entries, nested ones included, would
// need more than kMaxInstances copies is refused.

#include <cstdint>
#include <vector>

#include "entity/animation.h"

namespace Bone
{
    class eBlendSpaceAnimation : public eAnimation
    {
    public:
        struct eEntry
        {
            float at = 0.0f;
            eAnimation* animation = nullptr;   // a definition of the same system
        };
        static constexpr int32_t kMaxInstances = 64;
        static constexpr int32_t kMaxNesting = 8;

        eBlendSpaceAnimation(eAnimationSystem* system, float smoothing) : system(system), smoothing(smoothing) {}
        eAnimator* CreateAnimator(eBone* bone, uint32_t variant) override;
        void Read(eSDLReader& reader, eAnimationSystem& owner) override;
        std::vector<eTrack> Tracks() const override;
        // Bone-tree copies one animator makes, nested blend spaces included.
        int32_t InstanceCost() const;

        std::vector<eEntry> entries;
        eAnimationSystem* system = nullptr;
        float smoothing = 0.0f;
        int32_t nesting = 0;
    };

    class eBlendSpaceAnimator : public eAnimator
    {
    public:
        struct eLink
        {
            eBone* bone = nullptr;
            eBone* lowerBone = nullptr;
            eBone* upperBone = nullptr;
            bool mirrored = false;
        };
        struct eChild
        {
            eBone* instance = nullptr;   // counted
            eAnimator* animator = nullptr;   // owned
        };

        eBlendSpaceAnimator(eBlendSpaceAnimation* definition, eBone* root);
        ~eBlendSpaceAnimator() override;
        void Describe(std::string& out) const override;
        void Attach(eBone* target) override;
        void Bind() override;
        int32_t Command(uint32_t flags, float value) override;
        int32_t Step() override;
        bool IsActive() const override { return speed > 0.0f; }
        void SetParameter(int32_t index, float value) override;
        float Parameter(int32_t index) const override;
        float Speed() const override { return speed; }
        virtual void UpdateSelection();
        virtual void PropagateValue();

        float speed = 0.0f;
        bool childMode = false;
        float blendValue = 0.0f;
        float childValue = 0.0f;
        int32_t lower = -1;
        int32_t upper = -1;
        float weight = 0.0f;
        std::vector<eLink> links;
        std::vector<eChild> children;

    private:
        const eBlendSpaceAnimation& Definition() const { return *static_cast<const eBlendSpaceAnimation*>(definition); }
        void Relink();
        void ApplyBlend();
        void MakeChildren();
    };
}
