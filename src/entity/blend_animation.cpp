#include "entity/blend_animation.h"

#include <cmath>
#include <cstdio>

#include "base/quant_control.h"
#include "base/sim_math.h"
#include "core/report.h"
#include "data/sdl_reader.h"
#include "entity/bone.h"
#include "text/format.h"

namespace Bone
{
    eBlendAnimation::~eBlendAnimation()
    {
        if (pose)
            pose->Release();
    }

    eAnimator* eBlendAnimation::CreateAnimator(eBone* bone, uint32_t)
    {
        auto* animator = new eBlendAnimator(this, bone);
        animator->Bind();
        return animator;
    }

    void eBlendAnimation::Read(eSDLReader& reader, eAnimationSystem&)
    {
        name = eTag(reader.ReadString());
        std::string file;
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            const std::string word = reader.Peek(TOKEN_IDENTIFIER) || reader.Peek(TOKEN_KEYWORD) ? reader.ReadIdentifier(true) : "";
            if (word != "pose")
                reader.ReportError("eBoneBlendAnimation", 0, "unexpected token");
            file = reader.ReadString();
            const std::string which = reader.Peek(TOKEN_IDENTIFIER) || reader.Peek(TOKEN_KEYWORD) ? reader.ReadIdentifier(true) : "";
            if (which == "begin")
                useFirstRecord = 1;
            else if (which == "end")
                useFirstRecord = 0;
            else
                reader.ReportError("eBoneBlendAnimation", 0, "unexpected token");
            reader.ReadBlockEnd();
        }
        if (pose)
            pose->Release();
        pose = nullptr;
        bool refused = false;
        pose = LoadBinaryAnimation(eResourceName::Normalized(file + ".anm"), &refused);
        if (!pose && !refused)
            reader.ReportError("eBoneBlendAnimation", 0, "Invalid animation file");
    }

    void eBlendAnimator::Describe(std::string& out) const
    {
        eAnimator::Describe(out);
        char text[64];
        std::snprintf(text, sizeof text, " frame %d / %d", time, duration);
        out += text;
    }

    void eBlendAnimator::Bind()
    {
        const eBinaryAnimation* file = static_cast<eBlendAnimation*>(definition)->pose;
        const size_t count = file ? file->bones.size() : 0;
        targets.resize(count);
        if (!bone || !file)
            return;
        for (size_t i = count; i-- > 0;)
        {
            const eBinaryAnimation::AnimatedBone& entry = file->bones[i];
            targets[i] = {bone->FindBone(entry.name), entry.keyIndex, uint8_t(entry.mirrored ? 1 : 0)};
        }
    }

    void eBlendAnimator::Capture()
    {
        const auto* def = static_cast<eBlendAnimation*>(definition);
        const eBinaryAnimation* file = def->pose;
        if (!file || file->frames.empty())
        {
            duration = 1;
            return;
        }
        const eBinaryAnimation::Frame& record = def->useFirstRecord ? file->frames.front() : file->frames.back();
        const size_t slots = size_t(file->keysPerFrame);
        startPoses.resize(slots);
        targetPoses.resize(slots);
        bool close = true;
        for (const eTarget& target : targets)
        {
            if (!target.bone || target.slot < 0 || size_t(target.slot) >= slots)
                continue;
            const eBinaryAnimation::Key& goal = file->keys[size_t(record.firstKey + target.slot)];
            targetPoses[size_t(target.slot)] = goal;
            const eBinaryAnimation::Key start = KeyFromMatrix(target.bone->localF, target.mirrored != 0);
            startPoses[size_t(target.slot)] = start;
            const GenericVec3 d = goal.position - start.position;
            const float distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            const float cosine = std::fabs(Dot(goal.rotation, start.rotation));
            const float angle = SimMath::Acos(cosine < 1.0f ? cosine : 1.0f);
            if (!(distance < 0.5f) || !(angle < 0.1f))
                close = false;
        }
        // Nothing to move: done in the next step whatever was asked.
        if (close)
            duration = 1;
    }

    void eBlendAnimator::Apply()
    {
        float t = duration > 0 ? float(time) / float(duration) : 1.0f;
        t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
        for (const eTarget& target : targets)
        {
            if (!target.bone || target.slot < 0 || size_t(target.slot) >= targetPoses.size())
                continue;
            const eBinaryAnimation::Key& a = startPoses[size_t(target.slot)];
            const eBinaryAnimation::Key& b = targetPoses[size_t(target.slot)];
            eBinaryAnimation::Key key;
            key.rotation = QuaternionSlerp(a.rotation, b.rotation, t);
            key.position = a.position + (b.position - a.position) * t;
            target.bone->SetTransform(KeyMatrix(key, target.mirrored != 0));
        }
    }

    int32_t eBlendAnimator::Command(uint32_t flags, float value)
    {
        if (flags & ANM_JUMP_TO_END)
        {
            time = 1;
            duration = 1;
            Capture();
            time = duration = 1;
            Apply();
            duration = 0;
        }
        else if (flags & (ANM_START | ANM_RESUME))
        {
            // Truncation toward zero; a value beyond the range of milliseconds is refused with 0.
            duration = IsValid(value) && std::fabs(value) < 2.0e9f ? int32_t(value) : 0;
            if (duration <= 0)
            {
                duration = 0;
                Warning(eReportPlace{"eBoneBlendAnimation", 0}, "Blend duration is invalid!");
                return 0;
            }
            if (flags & (ANM_RESUME | ANM_KEEP_FRAME))
            {
                if (flags & ANM_RESUME)
                    WarningString(eReportPlace{"eBoneBlendAnimation", 0},
                                  eFormat("calling ANM_RESUME for unresumable blend \"%1%\"").Arg(definition->name).Text());
                time = time < 0 ? 0 : (time > duration ? duration : time);
            }
            else
            {
                time = 0;
                Capture();
                Step();
            }
        }
        if (flags & ANM_STOP)
            duration = 0;
        return duration > 0 ? 1 : 0;
    }

    int32_t eBlendAnimator::Step()
    {
        if (duration <= 0)
            return 3;
        time += Core::QuantControl().Step();
        Apply();
        if (time >= duration)
            Command(ANM_STOP, 1.0f);
        return duration > 0 ? 1 : 0;
    }
}
