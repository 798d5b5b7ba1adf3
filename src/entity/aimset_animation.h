#pragma once
// The "aimset" kind poses a skeleton from a direction: a horizontal angle x (parameter 0) and a
// vertical angle y (parameter 1), in radians. Three columns of key poses (left, center, right),
// each ordered from the lowest to the highest vertical angle, are spread evenly below and above
// each column's central pose; the animator blends the four poses around the angles into the
// bones. It is never active by itself: new angles reach the bones through a start or resume
// command, or through a step while other animators of the system run.

#include <cstdint>
#include <vector>

#include "entity/animation.h"
#include "entity/binary_animation.h"

namespace Bone
{
    class eAimsetAnimation : public eAnimation
    {
    public:
        struct ePoseBone
        {
            eBinaryAnimation::Key key;
            eTag name;
            bool mirrored = false;
        };
        using ePose = std::vector<ePoseBone>;
        struct eVertical
        {
            std::vector<ePose> poses;
            int32_t central = 0;
        };
        // Index and weight of the segment that holds a value (see the reader's rules).
        struct eLocation
        {
            int32_t index = 0;
            float weight = 0.0f;
        };

        explicit eAimsetAnimation(eAnimationSystem* system) : system(system) { flags = RESUME; }
        eAnimator* CreateAnimator(eBone* bone, uint32_t variant) override;
        void Read(eSDLReader& reader, eAnimationSystem& owner) override;

        static eLocation Locate(float value, float lo, float hi, int32_t central, int32_t count);

        float vMin = -1.5707964f;
        float vMax = 1.5707964f;
        float hMin = -1.5707964f;
        float hMax = 1.5707964f;
        eVertical verticals[3];
        eAnimationSystem* system = nullptr;
    };

    class eAimsetAnimator : public eAnimator
    {
    public:
        eAimsetAnimator(eAimsetAnimation* definition, eBone* bone);
        void Describe(std::string& out) const override;
        void Bind() override;
        int32_t Command(uint32_t flags, float value) override;
        int32_t Step() override;
        bool IsActive() const override { return false; }
        void SetParameter(int32_t index, float value) override;
        float Parameter(int32_t index) const override;

        std::vector<eBone*> bones;
        float x = 0.0f;
        float y = 0.0f;

    private:
        void Apply();
    };
}
