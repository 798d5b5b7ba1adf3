#include "entity/aimset_animation.h"

#include <cstdio>

#include "data/sdl_reader.h"
#include "entity/bone.h"

namespace AimsetAnimationDetail
{
    constexpr float kDegrees = 3.14159265358979f / 180.0f;

    Bone::eAimsetAnimation::ePose PoseFrom(const eBinaryAnimation& file, size_t record)
    {
        Bone::eAimsetAnimation::ePose pose;
        for (const eBinaryAnimation::AnimatedBone& bone : file.bones)
            if (bone.keyIndex != -1)
                pose.push_back({*file.KeyOf(bone, file.frames[record]), bone.name, bone.mirrored});
        return pose;
    }

    std::string Word(eSDLReader& reader)
    {
        return reader.Peek(TOKEN_IDENTIFIER) || reader.Peek(TOKEN_KEYWORD) ? reader.ReadIdentifier(true) : "";
    }

    // The file of a column, or null (a refused file from outside gives no poses).
    eBinaryAnimation* Load(eSDLReader& reader)
    {
        const std::string file = reader.ReadString();
        bool refused = false;
        eBinaryAnimation* animation = LoadBinaryAnimation(eResourceName::Normalized(file + ".anm"), &refused);
        if (!animation && !refused)
            reader.ReportError("eBoneAimsetAnimation", 0, "Invalid animation file");
        return animation;
    }
}

namespace Bone
{
    eAnimator* eAimsetAnimation::CreateAnimator(eBone* bone, uint32_t)
    {
        return new eAimsetAnimator(this, bone);
    }

    void eAimsetAnimation::Read(eSDLReader& reader, eAnimationSystem&)
    {
        name = eTag(reader.ReadString());
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            const std::string word = AimsetAnimationDetail::Word(reader);
            if (word == "h_limits" || word == "v_limits")
            {
                const float lo = reader.ReadNumber() * AimsetAnimationDetail::kDegrees;
                const float hi = reader.ReadNumber() * AimsetAnimationDetail::kDegrees;
                if (!(lo < 0.0f && hi > 0.0f) || !IsValid(lo) || !IsValid(hi))
                    reader.ReportError("eBoneAimsetAnimation", 0, "Invalid angle range");
                (word[0] == 'h' ? hMin : vMin) = lo;
                (word[0] == 'h' ? hMax : vMax) = hi;
            }
            else
            {
                static const char* const kColumns[] = {"left", "center", "right"};
                int column = -1;
                bool frames = false;
                for (int c = 0; c < 3; ++c)
                {
                    if (word == kColumns[c])
                        column = c;
                    else if (word == std::string(kColumns[c]) + "_anm")
                        column = c, frames = true;
                }
                if (column < 0)
                    reader.ReportError("eBoneAimsetAnimation", 0, "unexpected token");
                eVertical& vertical = verticals[column];
                if (!vertical.poses.empty())
                    reader.ReportError("eBoneAimsetAnimation", 0, "Aimset vertical redefinition");
                std::vector<int32_t> numbers;
                if (frames)
                {
                    if (eBinaryAnimation* file = AimsetAnimationDetail::Load(reader))
                    {
                        for (size_t i = 0; i < file->frames.size(); ++i)
                            vertical.poses.push_back(AimsetAnimationDetail::PoseFrom(*file, i));
                        for (const eBinaryAnimation::Frame& record : file->frames)
                            numbers.push_back(record.frame);
                        file->Release();
                    }
                }
                else
                    // One pose from the first frame of each listed file.
                    do
                    {
                        if (eBinaryAnimation* file = AimsetAnimationDetail::Load(reader))
                        {
                            if (!file->frames.empty())
                                vertical.poses.push_back(AimsetAnimationDetail::PoseFrom(*file, 0));
                            file->Release();
                        }
                    } while (reader.Peek(TOKEN_STRING));
                if (vertical.poses.empty())
                    reader.ReportError("eBoneAimsetAnimation", 0, "Empty vertical");
                const int32_t count = int32_t(vertical.poses.size());
                vertical.central = count / 2;
                if (reader.Peek(TOKEN_BLOCK_START))
                {
                    reader.ReadBlockStart();
                    if (AimsetAnimationDetail::Word(reader) != "center")
                        reader.ReportError("eBoneAimsetAnimation", 0, "unexpected token");
                    const int32_t n = reader.ReadInteger();
                    reader.ReadBlockEnd();
                    vertical.central = n;
                    if (frames)
                        for (size_t i = 0; i < numbers.size(); ++i)
                            if (numbers[i] >= n)
                            {
                                vertical.central = int32_t(i);
                                break;
                            }
                }
                if (vertical.central < 0 || vertical.central >= count)
                    reader.ReportError("eBoneAimsetAnimation", 0, "Invalid central frame index");
            }
            reader.ReadBlockEnd();
        }
        for (const eVertical& vertical : verticals)
            if (vertical.poses.empty())
                reader.ReportError("eBoneAimsetAnimation", 0, "Central pose set not defined");
        const ePose& reference = verticals[1].poses[size_t(verticals[1].central)];
        for (const eVertical& vertical : verticals)
        {
            // The four-pose lookup reads the same pose index in two neighbouring columns.
            if (vertical.poses.size() != verticals[1].poses.size())
                reader.ReportError("eBoneAimsetAnimation", 0, "Different pose count");
            for (const ePose& pose : vertical.poses)
            {
                bool same = pose.size() == reference.size();
                for (size_t b = 0; same && b < pose.size(); ++b)
                    same = pose[b].name == reference[b].name && pose[b].mirrored == reference[b].mirrored;
                if (!same)
                    reader.ReportError("eBoneAimsetAnimation", 0, "Different pose bone set");
            }
        }
    }

    eAimsetAnimation::eLocation eAimsetAnimation::Locate(float value, float lo, float hi, int32_t central, int32_t count)
    {
        float v = value < lo ? lo : (value > hi ? hi : value);
        if (!IsValid(v))
            v = 0.0f;
        int32_t start, end;
        float startAngle, endAngle;
        if (v >= 0.0f)
            start = central, end = count - 1, startAngle = 0.0f, endAngle = hi;
        else
            start = 0, end = central, startAngle = lo, endAngle = 0.0f;
        if (start == end)
            return {central, 0.0f};
        const float step = (endAngle - startAngle) / float(end - start);
        const int32_t k = int32_t((v - startAngle) / step);
        eLocation result{start + k, ((v - startAngle) - float(k) * step) / step};
        if (result.index >= end)
        {
            result.index = end - 1;
            result.weight = 1.0f - result.weight;
        }
        result.weight = result.weight < 0.0f ? 0.0f : (result.weight > 1.0f ? 1.0f : result.weight);
        return result;
    }

    eAimsetAnimator::eAimsetAnimator(eAimsetAnimation* definition, eBone* bone) : eAnimator(definition, bone)
    {
        Bind();
    }

    void eAimsetAnimator::Describe(std::string& out) const
    {
        eAnimator::Describe(out);
        char text[96];
        std::snprintf(text, sizeof text, " x: %f y: %f", double(x * 57.295776f), double(y * 57.295776f));
        out += text;
    }

    void eAimsetAnimator::Bind()
    {
        const auto* def = static_cast<eAimsetAnimation*>(definition);
        bones.clear();
        const eAimsetAnimation::eVertical& center = def->verticals[1];
        if (center.poses.empty())
            return;
        for (const eAimsetAnimation::ePoseBone& pose : center.poses[size_t(center.central)])
            bones.push_back(bone ? bone->FindBone(pose.name) : nullptr);
    }

    int32_t eAimsetAnimator::Command(uint32_t flags, float)
    {
        if (flags & (ANM_START | ANM_RESUME))
            Apply();
        return 0;
    }

    int32_t eAimsetAnimator::Step()
    {
        Apply();
        return 3;
    }

    void eAimsetAnimator::SetParameter(int32_t index, float value)
    {
        if (index == 0)
            x = value;
        else if (index == 1)
            y = value;
    }

    float eAimsetAnimator::Parameter(int32_t index) const
    {
        return index == 0 ? x : (index == 1 ? y : 0.0f);
    }

    void eAimsetAnimator::Apply()
    {
        const auto* def = static_cast<eAimsetAnimation*>(definition);
        const eAimsetAnimation::eLocation h = eAimsetAnimation::Locate(x, def->hMin, def->hMax, 1, 3);
        const int32_t g = h.index < 0 ? 0 : (h.index > 1 ? 1 : h.index);
        const eAimsetAnimation::eVertical& left = def->verticals[g];
        const eAimsetAnimation::eVertical& right = def->verticals[g + 1];
        const int32_t count = int32_t(left.poses.size());
        if (count == 0 || right.poses.size() != left.poses.size())
            return;
        const eAimsetAnimation::eLocation v = eAimsetAnimation::Locate(y, def->vMin, def->vMax, left.central, count);
        const size_t i = size_t(v.index < 0 ? 0 : (v.index >= count ? count - 1 : v.index));
        // A segment whose ends coincide has weight 0 and needs no pose beyond the column.
        const size_t next = i + 1 < size_t(count) ? i + 1 : i;
        for (size_t b = 0; b < bones.size(); ++b)
        {
            eBone* target = bones[b];
            if (!target || b >= left.poses[i].size())
                continue;
            const eAimsetAnimation::ePoseBone& A = left.poses[i][b];
            const eAimsetAnimation::ePoseBone& B = right.poses[i][b];
            const eAimsetAnimation::ePoseBone& C = left.poses[next][b];
            const eAimsetAnimation::ePoseBone& D = right.poses[next][b];
            eBinaryAnimation::Key key;
            key.rotation = QuaternionSlerp(QuaternionSlerp(A.key.rotation, B.key.rotation, h.weight),
                                           QuaternionSlerp(C.key.rotation, D.key.rotation, h.weight), v.weight);
            const GenericVec3 top = A.key.position + (B.key.position - A.key.position) * h.weight;
            const GenericVec3 bottom = C.key.position + (D.key.position - C.key.position) * h.weight;
            key.position = top + (bottom - top) * v.weight;
            target->SetTransform(KeyMatrix(key, A.mirrored));
        }
    }
}
