#include "entity/animation.h"

#include <memory>

#include "core/report.h"
#include "data/sdl_keyword.h"
#include "data/sdl_reader.h"
#include "entity/aimset_animation.h"
#include "entity/blend_animation.h"
#include "entity/blendspace_animation.h"
#include "entity/bone.h"
#include "entity/entity.h"
#include "entity/skeleton.h"
#include "entity/state_animation.h"
#include "entity/uv_animation.h"

namespace AnimationDetail
{
    eSDLKeyword* kinds = nullptr;
    eSDLKeyword kSequence(kinds, "sequence", 318);
    eSDLKeyword kUv(kinds, "uv", 319);
    eSDLKeyword kTexture(kinds, "texture", 320);
    eSDLKeyword kBlend(kinds, "blend", 321);
    eSDLKeyword kBlendSpace(kinds, "blendspace", 322);
    eSDLKeyword kAimset(kinds, "aimset", 323);
    eSDLKeyword kSmooth(kinds, "smooth", 324);
}

namespace Bone
{
    eAnimations::~eAnimations()
    {
        for (eAnimation* definition : *this)
            delete definition;
    }

    eAnimationSystem& EmptyAnimationSystem()
    {
        static eAnimationSystem empty;
        return empty;
    }

    eAnimationSystem::~eAnimationSystem()
    {
        for (eAnimator* animator : animators)
            delete animator;
        animators.clear();
        if (definitions)
            definitions->Release();
        definitions = nullptr;
        bone = nullptr;
    }

    eAnimator* eAnimationSystem::Find(const eTag& name) const
    {
        for (eAnimator* animator : animators)
            if (animator->definition->name == name)
                return animator;
        return nullptr;
    }

    eAnimation* eAnimationSystem::FindAnimation(const eTag& name) const
    {
        if (!definitions)
            return nullptr;
        for (eAnimation* definition : *definitions)
            if (definition->name == name)
                return definition;
        return nullptr;
    }

    eEntity* eAnimationSystem::OwnerEntity() const
    {
        if (!bone)
            return nullptr;
        eSkeleton* skeleton = bone->RootSkeleton();
        return skeleton ? skeleton->owner : nullptr;
    }

    void eAnimationSystem::NotifyEnd(const eTag& name, int32_t tag) const
    {
        if (tag == 0)
            return;
        if (eEntity* entity = OwnerEntity())
            entity->Notify({eEntity::NOTIFY_ANIMATION_END, uint64_t(int64_t(tag)), uint64_t(uintptr_t(&name))});
    }

    void eAnimationSystem::RemoveAnimator(size_t index)
    {
        // An event fired inside the step may replace an animator of this system: the one being
        // stepped must outlive its own Step.
        if (stepping)
            retired.push_back(animators[index]);
        else
            delete animators[index];
        animators.erase(animators.begin() + std::ptrdiff_t(index));
    }

    eAnimator* eAnimationSystem::Command(const eTag& name, uint32_t flags, float value, int32_t tag, uint32_t variant)
    {
        eAnimator* animator = nullptr;
        for (size_t i = 0; i < animators.size(); ++i)
            if (animators[i]->definition->name == name)
            {
                animator = animators[i];
                // A plain start of another variant makes a new animator (any variant: a new draw).
                if ((flags & 0xB) == ANM_START && animator->definition->HasVariants() &&
                    (variant == ANM_ANY_VARIANT || variant != animator->Variant()))
                {
                    RemoveAnimator(i);
                    animator = nullptr;
                }
                break;
            }
        if (!animator && !(flags & ANM_STOP))
            if (eAnimation* definition = FindAnimation(name))
                if ((animator = definition->CreateAnimator(bone, variant)))
                    animators.push_back(animator);
        if (animator)
        {
            if (flags & (ANM_START | ANM_RESUME))
                animator->tag = tag;
            if (animator->Command(flags, value) == 0)
            {
                NotifyEnd(animator->definition->name, animator->tag);
                animator->tag = 0;
            }
        }
        else if (flags & (ANM_START | ANM_RESUME))
            // A caller waiting for the end of an animation this bone lacks is released at once.
            NotifyEnd(name, tag);
        UpdateRegistration();
        return animator;
    }

    void eAnimationSystem::AddAnimation(eAnimation* definition, eSDLReader* reader)
    {
        std::unique_ptr<eAnimation> held(definition);
        if (FindAnimation(definition->name))
        {
            if (reader)
                reader->ReportError("eBoneAnimationSystem", 0, "Animation with duplicate name");
            FatalError(eReportPlace{"eBoneAnimationSystem", 0}, "Animation with duplicate name", APP_ERROR);
        }
        if (!definitions)
            definitions = eReferenced::New<eAnimations>();
        definitions->push_back(held.release());
    }

    void eAnimationSystem::Read(eSDLReader& reader)
    {
        reader.PushKeywords(AnimationDetail::kinds);
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            const int32_t id = reader.Peek(TOKEN_KEYWORD) ? reader.ReadKeyword() : 0;
            if (id < 318 || id > 324)
            {
                reader.PopKeywords();
                reader.ReportError("eBoneAnimationSystem", 0, "unexpected token");
            }
            if (id == 324)
            {
                float smoothing = reader.ReadNumber();
                // A NaN falls to 0 with the lower bound.
                defaultSmoothing = smoothing > 0.0f ? (smoothing > 1.0f ? 1.0f : smoothing) : 0.0f;
            }
            else
            {
                std::unique_ptr<eAnimation> definition;
                switch (id)
                {
                case 318: definition = std::make_unique<eStateAnimation>(defaultSmoothing); break;
                case 319: definition = std::make_unique<eUvAnimation>(); break;
                case 321: definition = std::make_unique<eBlendAnimation>(); break;
                case 322: definition = std::make_unique<eBlendSpaceAnimation>(this, defaultSmoothing); break;
                case 323: definition = std::make_unique<eAimsetAnimation>(this); break;
                default:
                    reader.PopKeywords();
                    reader.ReportError("eBoneAnimationSystem", 0, "Invalid animation type");
                }
                definition->Read(reader, *this);
                AddAnimation(definition.release(), &reader);
            }
            reader.ReadBlockEnd();
        }
        reader.PopKeywords();
    }

    eAnimationSystem* eAnimationSystem::CloneFor(eBone* target) const
    {
        auto* clone = new eAnimationSystem(target);
        if (definitions)
        {
            definitions->AddRef();
            clone->definitions = definitions;
            for (eAnimation* definition : *definitions)
                if (definition->HasFlag(eAnimation::AUTOSTART))
                    clone->Command(definition->name, ANM_START | ANM_LOOP, 1.0f, 0, ANM_ANY_VARIANT);
        }
        return clone;
    }

    void eAnimationSystem::Rebind()
    {
        for (eAnimator* animator : animators)
            animator->Bind();
    }

    bool eAnimationSystem::AnyActive() const
    {
        for (eAnimator* animator : animators)
            if (animator->IsActive())
                return true;
        return false;
    }

    void eAnimationSystem::UpdateRegistration()
    {
        const bool active = AnyActive();
        if (active != (QuantState() != -1))
            ToggleQuant();
    }

    void eAnimationSystem::Quant()
    {
        const size_t count = animators.size();
        bool changed = false;
        stepping = true;
        for (int pass = 0; pass < 2; ++pass)
            for (size_t i = 0; i < count && i < animators.size(); ++i)
            {
                eAnimator* animator = animators[i];
                if (animator->definition->HasFlag(eAnimation::ADDITIVE) != (pass == 1))
                    continue;
                switch (animator->Step())
                {
                case 0:
                case 2:
                    NotifyEnd(animator->definition->name, animator->tag);
                    changed = true;
                    break;
                case 3:
                    if (!animator->definition->HasFlag(eAnimation::RESUME))
                        changed = true;
                    break;
                default:
                    break;
                }
            }
        stepping = false;
        for (eAnimator* animator : retired)
            delete animator;
        retired.clear();
        if (!changed)
            return;
        bool active = false;
        for (size_t i = animators.size(); i-- > 0;)
        {
            eAnimator* animator = animators[i];
            if (animator->IsActive())
                active = true;
            else if (!animator->definition->HasFlag(eAnimation::RESUME))
                RemoveAnimator(i);
        }
        if (active != (QuantState() != -1))
            ToggleQuant();
    }

    void eAnimationSystem::CaptureStates(std::vector<eAnimationState>& out) const
    {
        for (eAnimator* animator : animators)
            if (animator->NeedsStore() && !animator->definition->HasFlag(eAnimation::AUTOSTART))
            {
                eAnimationState state;
                state.name = animator->definition->name;
                state.frame = animator->Frame();
                state.speed = animator->Speed();
                state.loop = animator->IsLooped() ? 1 : 0;
                state.tag = animator->tag;
                out.push_back(state);
            }
    }

    void eAnimationSystem::ApplyStates(const std::vector<eAnimationState>& states)
    {
        for (const eAnimationState& state : states)
        {
            const uint32_t flags = (state.loop ? ANM_LOOP : 0u) | (state.speed != 0.0f ? ANM_START : 0u);
            eAnimator* animator = Command(state.name, flags, state.speed, state.tag, ANM_ANY_VARIANT);
            if (animator && state.frame != 0.0f)
                animator->Command(ANM_SET_FRAME, state.frame);
        }
    }

    void eAnimationSystem::Describe(std::vector<std::string>& out) const
    {
        if (QuantState() != -1)
            out.push_back("quantable");
        for (eAnimator* animator : animators)
        {
            std::string line;
            animator->Describe(line);
            out.push_back(line);
        }
    }

    void eAnimationSystem::DescribeOwner(std::string& out) const
    {
        out = DescribeEntity(OwnerEntity());
    }
}

void RunAnimationQuantList()
{
    eQuantable<Bone::eAnimationSystem>::RunList();
}

void ClearAnimationQuantList()
{
    eQuantable<Bone::eAnimationSystem>::ClearList();
}

size_t AnimationQuantListSize()
{
    const auto& list = eQuantable<Bone::eAnimationSystem>::List();
    size_t n = list.pending.size();
    for (auto* entry : list.listed)
        n += entry ? 1 : 0;
    return n;
}

void FinishAnimationsMatching(eEntity& entity, const eTag& text, float factor)
{
    if (!entity.skeleton)
        return;
    Bone::eAnimationSystem& system = *entity.skeleton->animations;
    for (Bone::eAnimator* animator : system.Animators())
    {
        if (!animator->NeedsStore() || animator->definition->HasFlag(Bone::eAnimation::AUTOSTART))
            continue;
        if (!text.IsEmpty() && animator->definition->name.View().find(text.View()) == std::string_view::npos)
            continue;
        animator->Command(ANM_SET_SPEED, animator->Speed() * factor);
    }
}
