#pragma once
// The "sequence" kind: key-framed bone animation from animation files on a bone and the bones
// below it. A definition names one file or a folder of alternative files (variants, numbered in
// the sorted listing and drawn on the entity's generator), a speed, looping and resume behaviour,
// events fired at frames, an optional dynamic speed profile, and whether it moves its entity (the
// "placement" bone entry) or pins bones back. A running animator holds the frame and the speed,
// poses the bones every step (the pose of the frame reached in the previous step, so an end is
// reported one step after the last frame was shown), carries out the files' visibility switches
// and mesh blocks, blends in from the previous pose (smoothing), layers additively and moves the
// entity inside the synchronised step.
//
// Rotated and additive definitions adjust their own copies of the files, never the shared ones.

#include <cstdint>
#include <string>
#include <vector>

#include "entity/animation.h"
#include "entity/binary_animation.h"

namespace Bone
{
    class eStateAnimation : public eAnimation
    {
    public:
        struct eSpeedEntry
        {
            float frame = 0.0f;
            float speed = 0.0f;
        };
        struct eEvent
        {
            int32_t frame = 0;
            eTag name;
        };

        explicit eStateAnimation(float smoothing = 0.0f) : smoothing(smoothing) {}
        ~eStateAnimation() override;

        eAnimator* CreateAnimator(eBone* bone, uint32_t variant) override;
        void Read(eSDLReader& reader, eAnimationSystem& system) override;
        float Duration(float factor) const override;
        bool EndPlacement(Matrix4x3& out, eBone* root) const override;
        bool HasVariants() const override { return variants.size() > 1; }
        std::vector<eTrack> Tracks() const override;

        // The variant's file, the empty animation for an index outside the variants.
        const eBinaryAnimation& File(uint32_t variant) const;
        // The first event on a frame, or null.
        const eEvent* EventAt(int32_t frame) const;

        uint8_t movement = 0;
        int32_t pinback = 0;
        float speed = 1.0f;   // frames per millisecond once read
        float smoothing = 0.0f;
        std::vector<eBinaryAnimation*> variants;   // counted
        eTag rotateBone;
        GenericVec3 rotateAxis{1.0f, 0.0f, 0.0f};
        float rotateAngle = 0.0f;
        std::vector<eSpeedEntry> dynamicSpeed;
        std::vector<eEvent> events;

    private:
        void LoadFiles(eSDLReader& reader, const std::string& file);
    };

    class eStateAnimator : public eAnimator
    {
    public:
        eStateAnimator(eStateAnimation* definition, eBone* bone, uint32_t variant);

        void Describe(std::string& out) const override;
        void Bind() override;
        void ApplyMeshStateUpTo(eBone* target, int32_t frame) override;
        int32_t Command(uint32_t flags, float value) override;
        int32_t Step() override;
        bool IsActive() const override { return speed != 0.0f; }
        bool NeedsStore() const override;
        void SetLift(float height) override { lift = height; }
        float Speed() const override { return speed; }
        bool IsLooped() const override { return loop != 0; }
        float Frame() const override { return frame; }
        uint32_t Variant() const override { return variant; }

        const eStateAnimation& Definition() const { return *static_cast<const eStateAnimation*>(definition); }
        const eBinaryAnimation& File() const { return Definition().File(variant); }

        uint8_t loop = 0;
        uint8_t noMeshKeys = 0;
        uint8_t noBones = 0;
        uint8_t noMovement = 0;
        float frame = 0.0f;
        float speed = 0.0f;
        float lift = 0.0f;
        int32_t current = 0;
        int32_t lastProcessed = -1;
        std::vector<eBone*> bones;
        uint32_t variant = 0;
        Matrix4x3 movementBase;
        Matrix4x3 pin;
        eBone* placementBone = nullptr;
        eBone* bodyBone = nullptr;
        uint8_t smoothingActive = 0;
        int32_t smoothingFrames = 0;
        std::vector<eBinaryAnimation::Key> smoothingRecords;

    private:
        void ProcessRecord(int32_t index);
        void ApplyPose(int32_t a, int32_t b);
        void MovementStart(float direction);
        void MovementStep(const eBinaryAnimation::Frame& a, const eBinaryAnimation::Frame& b, float t);
        void SmoothingStart(float direction);
        void PlacementCorrection();
        void AdvanceFrame();
        void SizeSmoothingRecords();
        Matrix4x3 FirstChildLocal() const;
        eEntity* Entity() const;
        // The entity placement the placement entry's key in a record gives from the movement base.
        bool PlacementFromKey(const eBinaryAnimation::Key& key, Matrix4x3& out) const;
    };
}
