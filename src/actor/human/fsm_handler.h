#pragma once
// The soldier's animation state machine handler: it turns the state and part changes of a human's
// state machine into skeletal animations, keeps the animations a state waits for on the machine's
// wait list, chooses idle animations, follows the item in the hands (subset, finger poses, pose
// sets) and steers the movement cycles' direction parameter.
//
// A small kernel (this class: fields, the operations the state handlers call, notifications, idle
// choice, the hands kind, the subset) and a chain of state handlers asked in a fixed order: the
// standing and walking states (fsm_handler_stand.cpp) first; the families still to come (squat,
// lie, split, look and snipe, swim, board/die/inventory/bazooka) answer false in their places.
//
// Everything runs on "quant" inside the actor's step; nothing is locked. Random draws use the
// current generator, which is the synchronised one inside the step, so idles agree between
// machines. Made by the machine's reader under the name "human" (CreateHumanFsmHandler).

#include <array>
#include <cstdint>
#include <vector>

#include "actor/fsm/fsm_handler.h"
#include "text/tag.h"

class eActor;
class eBone;
class eHuman;
class eSyncer;

namespace Human
{
    // What the handler does to its actor's animations: the actor's own animation system, unless a
    // test puts a recording one in its place.
    class eAnimationPort
    {
    public:
        virtual ~eAnimationPort() = default;
        virtual void Play(eActor& actor, const eTag& name, uint32_t flags, float rate, int32_t endCode, uint32_t variant);
        virtual void Stop(eActor& actor, const eTag& name);
        virtual void JumpToEnd(eActor& actor, const eTag& name, uint32_t flags);
        virtual void SetSpeed(eActor& actor, const eTag& name, float speed);
        // The variant of the running animation of that name; false when none runs.
        virtual bool RunningVariant(eActor& actor, const eTag& name, uint32_t& variant);
        // Parameter 0.. of the running animation; false when none runs.
        virtual bool Parameter(eActor& actor, const eTag& name, int32_t index, float& value);
        virtual void SetParameter(eActor& actor, const eTag& name, int32_t index, float value);
        // Makes the named pose take effect at once; false when the skeleton has no such animation.
        virtual bool ApplyAtOnce(eActor& actor, const eTag& name);
    };
    // The port in use (never null); SetAnimationPort(nullptr) goes back to the actor's own.
    eAnimationPort& AnimationPort();
    void SetAnimationPort(eAnimationPort* port);

    // Animations started through one list, so that a state can stop what it started.
    class eAnimationList
    {
    public:
        struct eEntry
        {
            eTag name;
            float speedFactor = 0.0f;
        };
        void Play(const eTag& name, float rate, uint32_t flags, int32_t endCode, const eTag& syncName);
        void PlayScaled(const eTag& name, float rate, uint32_t flags, int32_t endCode, float speedFactor, const eTag& syncName);
        void StopAll();

        eActor* owner = nullptr;
        std::vector<eEntry> entries;
    };

    // Movement cycle choice of the walking states.
    struct eMovementChoice
    {
        bool direct = false;
        bool split = false;
        eTag up;
        eTag down;
        bool operator==(const eMovementChoice&) const = default;
    };

    class eFsmHandler final : public Actor::Fsm::eHandler
    {
    public:
        // flags
        static constexpr uint32_t POSE_PENDING = 0x1;
        static constexpr uint32_t INSTANT_POSE = 0x2;
        static constexpr uint32_t SPLIT_POSE = 0x4;
        static constexpr uint32_t HOLD_STRAP = 0x8;
        static constexpr uint32_t LIE_VARIANT = 0x10;
        static constexpr uint32_t POSE_VARIANT_MASK = 0xE0;
        static constexpr uint32_t IDLE_MODE_MASK = 0x700;
        static constexpr uint32_t REPAIR = 0x800;
        static constexpr uint32_t HAS_TARGET = 0x4000;
        static constexpr uint32_t POSE_REFRESH = 0x8000;
        static constexpr uint32_t LOW_HEALTH = 0x10000;

        // End codes.
        static constexpr int32_t END_NONE = 0;
        static constexpr int32_t END_STATE = 3;
        static constexpr int32_t END_IDLE = 4;
        static constexpr int32_t END_REPAIR = 5;
        static constexpr int32_t END_BLEND = 6;

        static constexpr float kPoseBlendRate = 200.0f;

        // Pose set slots.
        enum ePoseSlot : int32_t
        {
            REST_UP,
            REST_DOWN,
            AIM_UP,
            AIM_DOWN,
            FIRE_UP,
            FIRE_DOWN,
        };
        using ePoseSet = std::array<eTag, 6>;

        eFsmHandler();

        // The machine's calls.
        void OnActorChanged() override;
        void OnNotify(int32_t type, uint64_t a, uint64_t b) override;
        bool OnState(int32_t index, const eTag& name, bool entering) override;

        // The human's calls.
        void SetHandsItem(const eTags& tags);
        void UpdateStrapFlag();
        void UpdateMovementSpeed();
        void FindBasisBone();
        void OnSpawn();
        void Quant();
        void RequestIdle();
        void SetScriptedAnimation(bool clear, const eTag& name, float rate);
        void OnSmoke();
        void SetIdleAnimation(const eTag& name) { idleAnimation = name; }
        // The synchronised part (flags, counters, idle and repair timers, hands).
        void Sync(eSyncer& syncer) const;

        // The operations of the state handlers.
        void PlayState(const eTag& name, float rate);
        void PlaySplit(const eTag& name, float rate);
        void BlendPose(const eTag& name);
        void BlendSplitPose(const eTag& name);
        void JumpToEnd(const eTag& name, uint32_t extraFlags);
        void StopList(int32_t list);
        void CompleteInventoryOperations();
        void SetMovementType(int32_t type);
        void SetIdleMode(bool on);
        void SelectIdle();
        void ForwardToChassis(const eTag& value);
        void SelectSubset();
        void PlayFingerPose();

        // Pose sets and movement cycles (the standing and walking states).
        void SelectPoseSet(int32_t kind);
        void ApplyPoseSet(int32_t kind);
        void BlendAimPoses(int32_t kind);
        void FillPoseSet(int32_t kind, ePoseSet& set);
        void FillStandPoseSet(ePoseSet& set);
        void SelectRunAnimations(eMovementChoice& choice) const;
        void ClearWalkMemory() { walkMemory = {}; }
        void PlayThrowBegin();
        void PlayThrowEnd();
        int32_t ChooseThrowVariant() const;
        eTag ThrowBeginName();
        eTag ThrowEndName() const;

        bool OnStateStand(int32_t index, const eTag& name, bool entering);
        bool OnStateWalk(int32_t index, const eTag& name, bool entering);

        int32_t IdleMode() const { return int32_t((flags & IDLE_MODE_MASK) >> 8); }
        int32_t PoseVariant() const { return int32_t((flags & POSE_VARIANT_MASK) >> 5); }
        void SetPoseVariant(int32_t v) { flags = (flags & ~POSE_VARIANT_MASK) | (uint32_t(v & 7) << 5); }
        bool HasSlungItem() const;
        eActor* Actor() const;
        eHuman* HumanOwner() const;

        uint32_t flags = 0;
        int32_t poseCounter = 0;
        ePoseSet poseSet;
        int32_t poseKind = 0;
        float speedFactor = 1.0f;
        eTag repairAnimation;
        eTag idleAnimation;
        int32_t nextIdleTime = 0;
        float firstIdleDelay = 1.0f;
        int32_t nextRepairTime = 0;
        int32_t idleRetryTime = 0;
        eTag scriptedAnimation;
        float scriptedRate = 1.0f;
        int32_t requestedHandsKind = 0;
        int32_t handsKind = 0;
        int32_t announcedHandsKind = 0;
        int32_t smallItem = 0;
        eAnimationList stateList;
        eAnimationList movementList;
        eAnimationList splitList;
        eMovementChoice walkMemory;
        eBone* basisBone = nullptr;
        int32_t pendingBlends = 0;
        bool waitForBlends = false;
        eTag dyingAnimation;
        int32_t dyingAnimationStored = 0;
        float dyingHeightCorrection = 0.0f;
        bool waitForDying = false;

    private:
        eAnimationList& List(int32_t list);
        void StepMovementDirection();
    };

    Actor::Fsm::eHandler* CreateHumanFsmHandler();
    // The human handler of an actor's machine, or null.
    eFsmHandler* HandlerOf(const eActor& actor);
}
