#pragma once
// The animation system of a bone: the read-only animation definitions that the bone's "Animation"
// block declares (shared by the prototype bone and every copy of it), the running animators made
// from them on command, their step once per simulation step, and the notifications that tell the
// bone's entity when an animation ends (kind 6) or fires an event (kind 5).
//
// Game logic starts, stops and steers animations by name through eAnimationSystem::Command and its
// shorthands. Five kinds implement the two interfaces eAnimation (the definition) and eAnimator
// (the running instance on one bone): "sequence", "uv", "blend", "aimset", "blendspace".
//
// A system with an active animator sits on the animation quant list, which the scene's
// "scene:quant.anim" phase runs on "quant". Commands issued while the phase iterates (events that
// start other animations) only touch the pending entries and null the slot of a system that
// leaves, so the iteration is never disturbed. The list lives for one battle: the scene's teardown
// empties it (ClearAnimationQuantList). Nothing here takes a lock: commands, steps and saving run on
// "quant" during the step, or on the thread that loads or edits a scene while no step runs.

#include <cstdint>
#include <string>
#include <vector>

#include "core/referenced.h"
#include "geometry/matrix.h"
#include "text/tag.h"

class eBone;
class eEntity;
class eSDLReader;

// Command flags.
constexpr uint32_t ANM_START = 0x1;
constexpr uint32_t ANM_RESUME = 0x2;
constexpr uint32_t ANM_JUMP_TO_END = 0x4;
constexpr uint32_t ANM_STOP = 0x8;
constexpr uint32_t ANM_SET_SPEED = 0x10;
constexpr uint32_t ANM_SET_FRAME = 0x20;
constexpr uint32_t ANM_LOOP = 0x100;
constexpr uint32_t ANM_REVERSE = 0x200;
constexpr uint32_t ANM_NO_MESH_KEYS = 0x800;
constexpr uint32_t ANM_NO_BONES = 0x1000;
constexpr uint32_t ANM_NO_SMOOTH = 0x2000;
constexpr uint32_t ANM_NO_MOVEMENT = 0x4000;
constexpr uint32_t ANM_KEEP_FRAME = 0x8000;

// Any variant of a definition with several files.
constexpr uint32_t ANM_ANY_VARIANT = 0xFFFFFFFFu;

// One saved running animation.
struct eAnimationState
{
    eTag name;
    float frame = 0.0f;
    float speed = 0.0f;
    uint8_t loop = 0;
    int32_t tag = 0;
};

// Membership of a step list: -1 not listed, -2 pending, 1 listed.
template <class T>
class eQuantable
{
public:
    struct eList
    {
        std::vector<eQuantable*> listed;
        std::vector<eQuantable*> pending;
    };

    eQuantable() = default;
    eQuantable(const eQuantable&) = delete;
    eQuantable& operator=(const eQuantable&) = delete;
    virtual ~eQuantable() { Leave(); }
    virtual void ToggleQuant()
    {
        eList& list = List();
        if (quantState == -1)
        {
            list.pending.push_back(this);
            quantState = -2;
        }
        else
            Leave();
    }
    virtual void Quant() {}
    virtual void QuantHook() {}

    int32_t QuantState() const { return quantState; }
    static eList& List()
    {
        static eList list;
        return list;
    }
    // Drops the null slots (keeping the order) and moves the pending entries behind the listed ones.
    static void Compact()
    {
        eList& list = List();
        size_t kept = 0;
        for (eQuantable* entry : list.listed)
            if (entry)
                list.listed[kept++] = entry;
        list.listed.resize(kept);
        for (eQuantable* entry : list.pending)
        {
            entry->quantState = 1;
            list.listed.push_back(entry);
        }
        list.pending.clear();
    }
    // Runs every listed entry once, between two compactions.
    static void RunList()
    {
        Compact();
        eList& list = List();
        for (size_t i = 0; i < list.listed.size(); ++i)
            if (eQuantable* entry = list.listed[i])
                entry->Quant();
        Compact();
    }
    // Forgets every entry (their state words go back to not listed).
    static void ClearList()
    {
        eList& list = List();
        for (eQuantable* entry : list.listed)
            if (entry)
                entry->quantState = -1;
        for (eQuantable* entry : list.pending)
            entry->quantState = -1;
        list.listed.clear();
        list.pending.clear();
    }

private:
    void Leave()
    {
        eList& list = List();
        if (quantState == -2)
        {
            std::vector<eQuantable*>& pending = list.pending;
            size_t kept = 0;
            for (eQuantable* entry : pending)
                if (entry != this)
                    pending[kept++] = entry;
            pending.resize(kept);
        }
        else if (quantState == 1)
        {
            for (eQuantable*& entry : list.listed)
                if (entry == this)
                    entry = nullptr;
        }
        quantState = -1;
    }

    int32_t quantState = -1;
};

namespace Bone
{
    class eAnimationSystem;
    class eAnimator;

    class eAnimation
    {
    public:
        static constexpr uint8_t RESUME = 0x1;
        static constexpr uint8_t AUTOSTART = 0x2;
        static constexpr uint8_t STORE = 0x4;
        static constexpr uint8_t ADDITIVE = 0x8;

        struct eTrack
        {
            eTag name;
            uint8_t mirrored = 0;
        };

        eAnimation() = default;
        eAnimation(const eAnimation&) = delete;
        eAnimation& operator=(const eAnimation&) = delete;
        virtual ~eAnimation() = default;
        // A new animator (owned by the caller) or null.
        virtual eAnimator* CreateAnimator(eBone* bone, uint32_t variant) = 0;
        // The rest of the kind's block, without its closing "}".
        virtual void Read(eSDLReader& reader, eAnimationSystem& system) {}
        // Milliseconds at a speed factor.
        virtual float Duration(float factor) const { return 0.0f; }
        virtual bool EndPlacement(Matrix4x3& out, eBone* root) const { return false; }
        virtual bool HasVariants() const { return false; }
        virtual std::vector<eTrack> Tracks() const { return {}; }

        bool HasFlag(uint8_t bit) const { return (flags & bit) != 0; }

        eTag name;
        uint8_t flags = 0;
    };

    class eAnimator
    {
    public:
        eAnimator(eAnimation* definition, eBone* bone) : definition(definition), bone(bone) {}
        eAnimator(const eAnimator&) = delete;
        eAnimator& operator=(const eAnimator&) = delete;
        virtual ~eAnimator() = default;
        // One debug line; "*" first while active.
        // (Assigned as a count of characters: GCC 12 warns falsely of overlap on a conditional literal.)
        virtual void Describe(std::string& out) const { out.assign(IsActive() ? 1 : 0, '*'); }
        virtual void Attach(eBone* target)
        {
            bone = target;
            Bind();
        }
        virtual void Bind() {}
        virtual void ApplyMeshStateUpTo(eBone* target, int32_t frame) {}
        // Non-zero while the animator runs after the command.
        virtual int32_t Command(uint32_t flags, float value) { return 1; }
        // 0 ended in this step, 1 running, 2 wrapped to its start, 3 idle.
        virtual int32_t Step() = 0;
        virtual bool IsActive() const { return true; }
        virtual bool NeedsStore() const { return IsActive(); }
        virtual void SetLift(float height) {}
        virtual void SetParameter(int32_t index, float value) {}
        virtual float Parameter(int32_t index) const { return 0.0f; }
        virtual float Speed() const { return 1.0f; }
        virtual bool IsLooped() const { return false; }
        virtual float Frame() const { return 0.0f; }
        virtual uint32_t Variant() const { return 0; }

        int32_t tag = 0;
        eAnimation* definition = nullptr;
        eBone* bone = nullptr;
    };

    // The shared, ordered definitions of a prototype bone and its copies; deletes them at the end.
    class eAnimations : public eReferenced, public std::vector<eAnimation*>
    {
    public:
        ~eAnimations() override;
    };

    class eAnimationSystem : public eQuantable<eAnimationSystem>
    {
    public:
        eAnimationSystem() = default;
        explicit eAnimationSystem(eBone* bone) : bone(bone) {}
        ~eAnimationSystem() override;

        eAnimator* Find(const eTag& name) const;
        eAnimation* FindAnimation(const eTag& name) const;
        eAnimator* Command(const eTag& name, uint32_t flags, float value, int32_t tag, uint32_t variant);
        eAnimator* Play(const eTag& name, uint32_t flags, float value, int32_t tag, uint32_t variant)
        {
            return Command(name, flags, value, tag, variant);
        }
        eAnimator* JumpToEnd(const eTag& name, uint32_t flags)
        {
            return Command(name, flags | ANM_JUMP_TO_END, 1.0f, 0, ANM_ANY_VARIANT);
        }
        eAnimator* Stop(const eTag& name) { return Command(name, ANM_STOP, 1.0f, 0, ANM_ANY_VARIANT); }
        eAnimator* SetSpeed(const eTag& name, float speed)
        {
            return Command(name, ANM_SET_SPEED, speed, 0, ANM_ANY_VARIANT);
        }
        // Appends a definition (taking it over); a second one of the same name is refused with
        // "Animation with duplicate name" (through the reader when one is given).
        void AddAnimation(eAnimation* definition, eSDLReader* reader = nullptr);
        // The "Animation" block after its keyword.
        void Read(eSDLReader& reader);
        eAnimationSystem* CloneFor(eBone* target) const;
        void Rebind();
        void Quant() override;
        void CaptureStates(std::vector<eAnimationState>& out) const;
        void ApplyStates(const std::vector<eAnimationState>& states);
        void UpdateRegistration();
        void Describe(std::vector<std::string>& out) const;
        void DescribeOwner(std::string& out) const;

        bool HasDefinitions() const { return definitions && !definitions->empty(); }
        const std::vector<eAnimator*>& Animators() const { return animators; }
        eBone* Bone() const { return bone; }
        // The end notification of a name and tag (nothing for tag 0 or without an entity).
        void NotifyEnd(const eTag& name, int32_t tag) const;
        // The entity that owns the skeleton of the system's bone, or null.
        eEntity* OwnerEntity() const;
        float DefaultSmoothing() const { return defaultSmoothing; }

    private:
        bool AnyActive() const;
        void RemoveAnimator(size_t index);

        std::vector<eAnimator*> animators;
        eAnimations* definitions = nullptr;
        eBone* bone = nullptr;
        float defaultSmoothing = 0.0f;
        bool stepping = false;
        std::vector<eAnimator*> retired;
    };

    // The one system of every bone without animations of its own: no definitions, never listed.
    eAnimationSystem& EmptyAnimationSystem();
}

// The scene's animation phase: compaction, one Quant per listed system, compaction.
void RunAnimationQuantList();
// Scene teardown: both vectors emptied.
void ClearAnimationQuantList();
size_t AnimationQuantListSize();

// Speeds up the animators of the entity's system whose name contains the text (all for an empty
// text) and that are stored and not autostart, by Speed() × factor.
void FinishAnimationsMatching(eEntity& entity, const eTag& text, float factor = 100.0f);
