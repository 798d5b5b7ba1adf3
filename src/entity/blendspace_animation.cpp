#include "entity/blendspace_animation.h"

#include <cmath>
#include <cstdio>
#include <memory>

#include "core/report.h"
#include "data/sdl_reader.h"
#include "entity/binary_animation.h"
#include "entity/bone.h"

namespace BlendSpaceAnimationDetail
{
    std::string Word(eSDLReader& reader)
    {
        return reader.Peek(TOKEN_IDENTIFIER) || reader.Peek(TOKEN_KEYWORD) ? reader.ReadIdentifier(true) : "";
    }
}

namespace Bone
{
    eAnimator* eBlendSpaceAnimation::CreateAnimator(eBone* bone, uint32_t)
    {
        return new eBlendSpaceAnimator(this, bone);
    }

    int32_t eBlendSpaceAnimation::InstanceCost() const
    {
        int32_t cost = 0;
        for (const eEntry& entry : entries)
        {
            cost += 1;
            if (const auto* nested = dynamic_cast<const eBlendSpaceAnimation*>(entry.animation))
                cost += nested->InstanceCost();
            if (cost > kMaxInstances)
                return cost;
        }
        return cost;
    }

    void eBlendSpaceAnimation::Read(eSDLReader& reader, eAnimationSystem& owner)
    {
        if (reader.Peek(TOKEN_STRING))
            name = eTag(reader.ReadString());
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            const std::string word = BlendSpaceAnimationDetail::Word(reader);
            if (word == "at")
            {
                const float at = reader.ReadNumber();
                if (!IsValid(at) || (!entries.empty() && !(at > entries.back().at)))
                    reader.ReportError("eBoneBlendSpaceAnimation", 0, "Invalid blend value");
                eAnimation* animation = nullptr;
                if (reader.Peek(TOKEN_STRING))
                    animation = owner.FindAnimation(eTag(reader.ReadString()));
                else if (reader.Peek(TOKEN_BLOCK_START))
                {
                    reader.ReadBlockStart();
                    if (BlendSpaceAnimationDetail::Word(reader) != "blendspace")
                        reader.ReportError("eBoneBlendSpaceAnimation", 0, "unexpected token");
                    if (nesting + 1 >= kMaxNesting)
                        reader.ReportError("eBoneBlendSpaceAnimation", 0, "Blend spaces nested too deeply");
                    auto nested = std::make_unique<eBlendSpaceAnimation>(system, smoothing);
                    nested->nesting = nesting + 1;
                    char nestedName[512];
                    std::snprintf(nestedName, sizeof nestedName, "%s(%g)", name.c_str(), double(at));
                    nested->name = eTag(nestedName);
                    nested->Read(reader, owner);
                    reader.ReadBlockEnd();
                    animation = nested.get();
                    owner.AddAnimation(nested.release(), &reader);
                }
                else
                    reader.ReportError("eBoneBlendSpaceAnimation", 0, "unexpected token");
                if (!animation)
                    reader.ReportError("eBoneBlendSpaceAnimation", 0, "Invalid animation");
                entries.push_back({at, animation});
                if (InstanceCost() > kMaxInstances)
                    reader.ReportError("eBoneBlendSpaceAnimation", 0, "Blend space too large");
            }
            else if (word == "resume")
                flags |= RESUME;
            else
                reader.ReportError("eBoneBlendSpaceAnimation", 0, "unexpected token");
            reader.ReadBlockEnd();
        }
        if (entries.empty())
            reader.ReportError("eBoneBlendSpaceAnimation", 0, "Empty blendspace animation");
    }

    std::vector<eAnimation::eTrack> eBlendSpaceAnimation::Tracks() const
    {
        std::vector<eTrack> tracks;
        for (const eEntry& entry : entries)
            for (const eTrack& track : entry.animation->Tracks())
            {
                bool seen = false;
                for (const eTrack& known : tracks)
                    seen |= known.name == track.name;
                if (!seen)
                    tracks.push_back(track);
            }
        return tracks;
    }

    eBlendSpaceAnimator::eBlendSpaceAnimator(eBlendSpaceAnimation* definition, eBone* root) : eAnimator(definition, root)
    {
        MakeChildren();
        lower = upper = -1;
        UpdateSelection();
        PropagateValue();
    }

    eBlendSpaceAnimator::~eBlendSpaceAnimator()
    {
        for (eChild& child : children)
        {
            delete child.animator;
            if (child.instance)
                child.instance->Release();
        }
    }

    void eBlendSpaceAnimator::MakeChildren()
    {
        for (const eBlendSpaceAnimation::eEntry& entry : Definition().entries)
        {
            eChild child;
            if (bone)
                child.instance = static_cast<eBone*>(bone->Instantiate(10));
            child.animator = entry.animation->CreateAnimator(child.instance, ANM_ANY_VARIANT);
            if (child.animator)
                child.animator->Command(ANM_NO_MESH_KEYS | ANM_NO_BONES, 1.0f);
            children.push_back(child);
        }
    }

    void eBlendSpaceAnimator::Describe(std::string& out) const
    {
        eAnimator::Describe(out);
        auto child = [&](int32_t index) {
            std::string inner;
            const eChild& c = children[size_t(index)];
            if (c.animator)
                c.animator->Describe(inner);
            return "{" + Definition().entries[size_t(index)].animation->name.ToString() + " " + inner + "}";
        };
        if (lower >= 0 && size_t(lower) < children.size())
            out += child(lower);
        if (upper >= 0 && size_t(upper) < children.size())
        {
            char text[64];
            std::snprintf(text, sizeof text, " %g ", double(weight));
            out += text + child(upper);
        }
    }

    void eBlendSpaceAnimator::Attach(eBone* target)
    {
        bone = target;
        Bind();
    }

    void eBlendSpaceAnimator::Bind()
    {
        for (eChild& child : children)
        {
            if (child.instance)
                child.instance->Release();
            child.instance = bone ? static_cast<eBone*>(bone->Instantiate(10)) : nullptr;
            if (child.animator)
                child.animator->Attach(child.instance);
        }
        Relink();
    }

    void eBlendSpaceAnimator::Relink()
    {
        links.clear();
        if (!bone)
            return;
        const int32_t chosen[2] = {lower, upper};
        for (int k = 0; k < 2; ++k)
        {
            const int32_t index = chosen[k];
            if (index < 0 || size_t(index) >= children.size())
                continue;
            eBone* instance = children[size_t(index)].instance;
            for (const eAnimation::eTrack& track : Definition().entries[size_t(index)].animation->Tracks())
            {
                eLink* link = nullptr;
                for (eLink& known : links)
                    if (known.bone->name == track.name)
                        link = &known;
                if (!link)
                {
                    eBone* found = bone->FindBone(track.name);
                    if (!found)
                        continue;
                    links.push_back({found, nullptr, nullptr, track.mirrored != 0});
                    link = &links.back();
                }
                (k == 0 ? link->lowerBone : link->upperBone) = instance ? instance->FindBone(track.name) : nullptr;
            }
        }
    }

    void eBlendSpaceAnimator::UpdateSelection()
    {
        const int32_t oldLower = lower, oldUpper = upper;
        lower = 0;
        upper = -1;
        weight = 0.0f;
        const auto& entries = Definition().entries;
        const int32_t n = int32_t(entries.size());
        if (n > 1)
            for (int32_t i = 0; i + 1 < n && entries[size_t(i + 1)].at <= blendValue; ++i)
                lower = i + 1;
        if (n > 0 && blendValue > entries[size_t(lower)].at && lower < n - 1)
        {
            upper = lower + 1;
            const float a = entries[size_t(lower)].at, b = entries[size_t(upper)].at;
            weight = blendValue >= b ? 1.0f : (blendValue - a) / (b - a);
        }
        if (lower == oldLower && upper == oldUpper)
            return;
        Relink();
        auto send = [&](int32_t index, uint32_t flags) {
            if (index >= 0 && size_t(index) < children.size() && children[size_t(index)].animator)
                children[size_t(index)].animator->Command(flags, 1.0f);
        };
        send(oldLower, ANM_NO_MESH_KEYS | ANM_NO_BONES);
        send(oldUpper, ANM_NO_MESH_KEYS | ANM_NO_BONES);
        send(lower, ANM_NO_MESH_KEYS | (childMode ? ANM_NO_BONES : 0u));
        send(upper, ANM_NO_MESH_KEYS | (childMode ? ANM_NO_BONES : 0u));
    }

    void eBlendSpaceAnimator::PropagateValue()
    {
        for (eChild& child : children)
            if (auto* nested = dynamic_cast<eBlendSpaceAnimator*>(child.animator))
                if (nested->blendValue != childValue)
                {
                    nested->blendValue = childValue;
                    nested->UpdateSelection();
                }
    }

    int32_t eBlendSpaceAnimator::Command(uint32_t flags, float value)
    {
        if (flags & (ANM_START | ANM_RESUME))
        {
            if (!(std::fabs(value) >= 1e-5f) || !IsValid(value))
            {
                Warning(eReportPlace{"eBoneBlendSpaceAnimation", 0}, "Zero animation speed is invalid!");
                return 0;
            }
            speed = value;
        }
        if (flags & ANM_STOP)
        {
            speed = 0.0f;
            if (blendValue != 0.0f)
            {
                blendValue = 0.0f;
                UpdateSelection();
            }
        }
        childMode = (flags & ANM_NO_BONES) != 0;
        for (size_t i = 0; i < children.size(); ++i)
            if (children[i].animator)
            {
                const bool chosen = int32_t(i) == lower || int32_t(i) == upper;
                children[i].animator->Command(flags | ANM_NO_MESH_KEYS | (childMode || !chosen ? ANM_NO_BONES : 0u), value);
            }
        if (flags & ANM_START)
            ApplyBlend();
        return speed > 0.0f ? 1 : 0;
    }

    int32_t eBlendSpaceAnimator::Step()
    {
        if (!(speed > 0.0f))
            return 3;
        bool active = false;
        for (eChild& child : children)
            if (child.animator)
            {
                child.animator->Step();
                active |= child.animator->IsActive();
            }
        ApplyBlend();
        if (!active)
            Command(ANM_STOP, 0.0f);
        return active ? 1 : 0;
    }

    void eBlendSpaceAnimator::SetParameter(int32_t index, float value)
    {
        if (index == 0 && value != blendValue)
        {
            blendValue = value;
            UpdateSelection();
        }
        else if (index == 1 && value != childValue)
        {
            childValue = value;
            PropagateValue();
        }
    }

    float eBlendSpaceAnimator::Parameter(int32_t index) const
    {
        return index == 0 ? blendValue : (index == 1 ? childValue : 0.0f);
    }

    void eBlendSpaceAnimator::ApplyBlend()
    {
        for (const eLink& link : links)
        {
            Matrix4x3 m0 = (link.lowerBone ? link.lowerBone : link.bone)->localF;
            Matrix4x3 m1 = (link.upperBone ? link.upperBone : link.bone)->localF;
            if (link.mirrored)
            {
                m0.z = -m0.z;
                m1.z = -m1.z;
            }
            eBinaryAnimation::Key key;
            key.rotation = QuaternionSlerp(QuaternionFromMatrix(m0.Rotation()), QuaternionFromMatrix(m1.Rotation()), weight);
            key.position = m0.o + (m1.o - m0.o) * weight;
            link.bone->SetTransform(KeyMatrix(key, link.mirrored));
        }
    }
}
