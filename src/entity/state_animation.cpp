#include "entity/state_animation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/quant_control.h"
#include "base/sim_math.h"
#include "core/console_variable.h"
#include "core/report.h"
#include "data/sdl_reader.h"
#include "entity/bone.h"
#include "entity/entity.h"
#include "entity/skeleton.h"
#include "entity/uv_animation.h"
#include "entity/view.h"
#include "io/repository.h"
#include "text/format.h"

namespace StateAnimationDetail
{
    const eTag& PlacementName()
    {
        static const eTag tag("placement");
        return tag;
    }
    const eTag& BodyName()
    {
        static const eTag tag("body");
        return tag;
    }

    // Registered the first time an additive pose is applied.
    float AdditiveWeight()
    {
        static Core::eConsoleValue<float> weight("dbg_additiveAnmK", 1.0f);
        return weight;
    }

    float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

    eView* FirstMeshView(eBone& bone, uint8_t level)
    {
        for (const eBone::eViewEntry& entry : bone.views)
            if (entry.view && entry.view->Kind() == eView::KIND_MESH && entry.level == level)
                return entry.view;
        return nullptr;
    }

    float ReadFinite(eSDLReader& reader)
    {
        const float v = reader.ReadNumber();
        if (!IsValid(v))
            reader.ReportError("eBoneStateAnimation", 0, "Invalid number");
        return v;
    }

    Matrix4x3 Inverse(const Matrix4x3& m)
    {
        Matrix4x3 out = Matrix4x3::Identity();
        InvertAffineMatrix(out, m);
        return out;
    }

    // (x, y) turned by an angle.
    GenericVec2 Turn(const GenericVec2& v, float angle)
    {
        const float c = SimMath::Cos(angle), s = SimMath::Sin(angle);
        return {v.x * c - v.y * s, v.x * s + v.y * c};
    }
}

namespace Bone
{
    eStateAnimation::~eStateAnimation()
    {
        for (eBinaryAnimation* file : variants)
            file->Release();
    }

    const eBinaryAnimation& eStateAnimation::File(uint32_t variant) const
    {
        return variant < variants.size() ? *variants[variant] : eBinaryAnimation::Empty();
    }

    const eStateAnimation::eEvent* eStateAnimation::EventAt(int32_t frame) const
    {
        auto it = std::lower_bound(events.begin(), events.end(), frame,
                                   [](const eEvent& e, int32_t f) { return e.frame < f; });
        return it != events.end() && it->frame == frame ? &*it : nullptr;
    }

    eAnimator* eStateAnimation::CreateAnimator(eBone* bone, uint32_t variant)
    {
        if (variants.empty())
            return nullptr;
        const uint32_t count = uint32_t(variants.size());
        uint32_t chosen = 0;
        if (variant != ANM_ANY_VARIANT || count == 1)
            chosen = std::min(variant, count - 1);
        else
        {
            eSkeleton* skeleton = bone ? bone->RootSkeleton() : nullptr;
            eEntity* entity = skeleton ? skeleton->owner : nullptr;
            if (entity)
            {
                Entity::eGeneratorScope scope(entity->Randomizer());
                chosen = XRnd::CurrentRandomizer().Next() % count;
            }
            else
                chosen = XRnd::CurrentRandomizer().Next() % count;
        }
        return new eStateAnimator(this, bone, chosen);
    }

    void eStateAnimation::LoadFiles(eSDLReader& reader, const std::string& file)
    {
        const eResourceName name = eResourceName::Normalized(file);
        std::vector<eResourceName> paths;
        {
            IO::Repository::eEnumerator list(name.AsFolder(), ".anm");
            const std::string& folder = list.FolderName().Path();
            for (; list.Found(); list.Next())
            {
                const std::string path = list.Name().Path();
                if (path.compare(0, folder.size(), folder) != 0)
                    continue;
                // Directly in the folder, not below it.
                std::string rest = path.substr(folder.size());
                if (!rest.empty() && rest[0] == '/')
                    rest.erase(0, 1);
                if (!rest.empty() && rest.find('/') == std::string::npos)
                    paths.push_back(list.Name());
            }
        }
        // Variants are numbered in this order on every machine.
        std::sort(paths.begin(), paths.end());
        if (paths.empty())
            paths.push_back(name.EndsWith(".anm") ? name : name + ".anm");
        for (const eResourceName& path : paths)
        {
            bool refused = false;
            eBinaryAnimation* animation = LoadBinaryAnimation(path, &refused);
            if (!animation)
            {
                // A refused file from outside was reported where it was read: left out.
                if (refused)
                    continue;
                reader.ReportError("eBoneStateAnimation", 0, "Invalid animation file");
            }
            if (rotateAngle != 0.0f && !rotateBone.IsEmpty())
            {
                // The rotation is this definition's: other definitions may play the file unturned.
                eBinaryAnimation* turned = animation->Copy();
                animation->Release();
                turned->RotateBoneKeys(rotateBone, rotateAxis, rotateAngle);
                turned->boneRotationApplied = true;
                animation = turned;
            }
            variants.push_back(animation);
        }
    }

    void eStateAnimation::Read(eSDLReader& reader, eAnimationSystem&)
    {
        std::string file;
        if (reader.Peek(TOKEN_STRING))
        {
            file = reader.ReadString();
            name = eTag(file);
        }
        float dataSpeed = 1.0f;
        bool fromFrames = false;
        float playFrames = 0.0f;
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            const std::string word = reader.Peek(TOKEN_IDENTIFIER) || reader.Peek(TOKEN_KEYWORD) ? reader.ReadIdentifier(true) : "";
            if (word == "name")
                name = eTag(reader.ReadString());
            else if (word == "file")
                file = reader.ReadString();
            else if (word == "movement")
                movement = 1;
            else if (word == "pinback")
                pinback = reader.Peek(TOKEN_NUMBER) ? reader.ReadInteger() : 1;
            else if (word == "resume")
                flags |= RESUME;
            else if (word == "store")
                flags |= STORE;
            else if (word == "additive")
                flags |= ADDITIVE;
            else if (word == "autostart")
                flags |= AUTOSTART;
            else if (word == "speed")
            {
                dataSpeed = StateAnimationDetail::ReadFinite(reader);
                fromFrames = false;
            }
            else if (word == "rotate")
            {
                rotateBone = eTag(reader.ReadString());
                rotateAxis.x = StateAnimationDetail::ReadFinite(reader);
                rotateAxis.y = StateAnimationDetail::ReadFinite(reader);
                rotateAxis.z = StateAnimationDetail::ReadFinite(reader);
                rotateAngle = StateAnimationDetail::ReadFinite(reader) * 0.017453292f;
            }
            else if (word == "smooth")
                smoothing = StateAnimationDetail::Clamp(StateAnimationDetail::ReadFinite(reader), 0.0f, 1.0f);
            else if (word == "duration")
            {
                const std::string kind = reader.Peek(TOKEN_IDENTIFIER) || reader.Peek(TOKEN_KEYWORD) ? reader.ReadIdentifier(true) : "";
                if (kind == "frames")
                {
                    playFrames = StateAnimationDetail::ReadFinite(reader);
                    if (std::fabs(playFrames) < 1e-5f)
                        reader.ReportError("eBoneStateAnimation", 0, "Invalid duration parameter (must be non-zero)");
                    fromFrames = true;
                }
                else if (kind == "percent")
                {
                    dataSpeed = StateAnimationDetail::ReadFinite(reader) * 0.01f;
                    fromFrames = false;
                }
                else
                    reader.ReportError("eBoneStateAnimation", 0, "unexpected token");
            }
            else if (word == "dynamicspeed")
            {
                dynamicSpeed.clear();
                dynamicSpeed.push_back({-1e38f, 0.0f});
                while (reader.Peek(TOKEN_BLOCK_START))
                {
                    reader.ReadBlockStart();
                    const float from = StateAnimationDetail::ReadFinite(reader);
                    const float to = StateAnimationDetail::ReadFinite(reader);
                    const float value = StateAnimationDetail::ReadFinite(reader) * 50.0f / 1000.0f;
                    if (std::fabs(dynamicSpeed.back().frame - from) <= 1e-5f)
                        dynamicSpeed.back() = {from, value};
                    else
                        dynamicSpeed.push_back({from, value});
                    dynamicSpeed.push_back({to, 0.0f});
                    reader.ReadBlockEnd();
                }
            }
            else if (word == "events")
            {
                while (reader.Peek(TOKEN_BLOCK_START))
                {
                    reader.ReadBlockStart();
                    eEvent event;
                    event.frame = reader.ReadInteger();
                    event.name = eTag(reader.ReadString());
                    events.push_back(event);
                    reader.ReadBlockEnd();
                }
            }
            else
                reader.ReportError("eBoneStateAnimation", 0, "unexpected token");
            reader.ReadBlockEnd();
        }

        LoadFiles(reader, file);
        speed = fromFrames ? float(File(0).lastFrame + 1) / playFrames * 50.0f / 1000.0f : dataSpeed * 50.0f / 1000.0f;
        if (!dynamicSpeed.empty())
        {
            dynamicSpeed.push_back({1e38f, 0.0f});
            for (eSpeedEntry& entry : dynamicSpeed)
                if (entry.speed <= 0.0f)
                    entry.speed = speed;
            for (size_t i = 1; i < dynamicSpeed.size(); ++i)
                if (!(dynamicSpeed[i].frame > dynamicSpeed[i - 1].frame))
                    reader.ReportError("eBoneStateAnimation", 0,
                                       eFormat("Bad dynamic speed sequence for animation %1%").Arg(name).Text());
        }
        std::stable_sort(events.begin(), events.end(), [](const eEvent& a, const eEvent& b) { return a.frame < b.frame; });
        if (HasFlag(ADDITIVE))
            // Relative keys are this definition's own: the same file plays absolute elsewhere.
            for (eBinaryAnimation*& file : variants)
            {
                eBinaryAnimation* relative = file->Copy();
                file->Release();
                relative->MakeRelative();
                file = relative;
            }
    }

    float eStateAnimation::Duration(float factor) const
    {
        const float s = factor * speed;
        if (std::fabs(s) < 1e-5f)
            return 1e38f;
        return float(File(0).lastFrame + 1) / s;
    }

    bool eStateAnimation::EndPlacement(Matrix4x3& out, eBone* root) const
    {
        const eBinaryAnimation& file = File(0);
        if (!movement || !root || file.frames.empty())
            return false;
        const int32_t index = file.FindBone(StateAnimationDetail::PlacementName());
        if (index < 0 || file.bones[size_t(index)].keyIndex < 0)
            return false;
        const eBinaryAnimation::AnimatedBone& entry = file.bones[size_t(index)];
        const Matrix4x3 key = KeyMatrix(*file.KeyOf(entry, file.frames.back()), entry.mirrored);
        const Matrix4x3 child = root->Children().empty() ? Matrix4x3::Identity() : root->Children().front()->localF;
        out = MultiplyAffine(MultiplyAffine(key, child), root->localF);
        return true;
    }

    std::vector<eAnimation::eTrack> eStateAnimation::Tracks() const
    {
        std::vector<eTrack> tracks;
        for (const eBinaryAnimation::AnimatedBone& bone : File(0).bones)
            tracks.push_back({bone.name, uint8_t(bone.mirrored ? 1 : 0)});
        return tracks;
    }

    eStateAnimator::eStateAnimator(eStateAnimation* definition, eBone* bone, uint32_t variant)
        : eAnimator(definition, bone), variant(variant)
    {
        Bind();
    }

    eEntity* eStateAnimator::Entity() const
    {
        eSkeleton* skeleton = bone ? bone->RootSkeleton() : nullptr;
        return skeleton ? skeleton->owner : nullptr;
    }

    void eStateAnimator::Describe(std::string& out) const
    {
        eAnimator::Describe(out);
        char text[160];
        if (Definition().variants.size() > 1)
        {
            std::snprintf(text, sizeof text, " variant %u", variant);
            out += text;
        }
        std::snprintf(text, sizeof text, " frame %.3g", double(frame));
        out += text;
        if (speed != 0.0f)
        {
            std::snprintf(text, sizeof text, " inc %.2g = speed %.2g * scale %.2g", double(speed * Definition().speed),
                          double(speed), double(Definition().speed));
            out += text;
        }
        if (loop)
            out += " [loop]";
    }

    void eStateAnimator::Bind()
    {
        const eBinaryAnimation& file = File();
        bones.assign(file.bones.size(), nullptr);
        placementBone = bodyBone = nullptr;
        if (!bone)
            return;
        for (size_t i = 0; i < file.bones.size(); ++i)
            bones[i] = bone->FindBone(file.bones[i].name);
        placementBone = bone->FindBone(StateAnimationDetail::PlacementName());
        bodyBone = bone->FindBone(StateAnimationDetail::BodyName());
    }

    bool eStateAnimator::NeedsStore() const
    {
        return IsActive() || (std::fabs(frame) >= 1e-5f && definition->HasFlag(eAnimation::STORE));
    }

    Matrix4x3 eStateAnimator::FirstChildLocal() const
    {
        return bone && !bone->Children().empty() ? bone->Children().front()->localF : Matrix4x3::Identity();
    }

    int32_t eStateAnimator::Command(uint32_t flags, float value)
    {
        noMeshKeys = (flags & ANM_NO_MESH_KEYS) ? 1 : 0;
        noBones = (flags & ANM_NO_BONES) ? 1 : 0;
        noMovement = (flags & ANM_NO_MOVEMENT) ? 1 : 0;
        const eBinaryAnimation& file = File();
        if (flags & ANM_JUMP_TO_END)
        {
            const bool reverse = (flags & ANM_REVERSE) != 0;
            if (file.hasMeshData)
            {
                value = reverse ? -1000.0f : 1000.0f;
                flags = ANM_START | ANM_NO_SMOOTH;
            }
            else
            {
                value = reverse ? 1.0f : -1.0f;
                flags = ANM_START | ANM_STOP | ANM_NO_SMOOTH;
            }
        }
        else
        {
            if ((flags & ANM_SET_SPEED) && speed != 0.0f)
            {
                // Misuse at run time leaves the state: a warning, not the end of the program.
                if (value == 0.0f || !IsValid(value))
                    Warning(eReportPlace{"eBoneStateAnimation", 0}, "Wrong animation speed!");
                else
                    speed = value;
            }
            if (!(flags & (ANM_START | ANM_RESUME)))
            {
                if ((flags & ANM_SET_FRAME) && IsValid(value))
                    frame = StateAnimationDetail::Clamp(value, 0.0f, float(file.lastFrame));
                if (flags & ANM_STOP)
                    speed = 0.0f;
                return speed != 0.0f ? 1 : 0;
            }
        }
        if (!(std::fabs(value) >= 1e-5f) || !IsValid(value))
        {
            Warning(eReportPlace{"eBoneStateAnimation", 0}, "Zero animation speed is invalid!");
            return 0;
        }
        const eStateAnimation& def = Definition();
        if ((flags & ANM_START) && (def.movement || def.pinback))
            MovementStart(value);
        if (flags & (ANM_START | ANM_NO_SMOOTH))
        {
            smoothingActive = 0;
            if ((flags & ANM_START) && !(flags & ANM_NO_SMOOTH) && !def.pinback && !def.HasFlag(eAnimation::ADDITIVE))
                SmoothingStart(value);
        }
        speed = value;
        loop = (flags & ANM_LOOP) ? 1 : 0;
        if (flags & (ANM_RESUME | ANM_KEEP_FRAME))
        {
            if ((flags & ANM_RESUME) && !def.HasFlag(eAnimation::RESUME))
            {
                std::string owner = DescribeEntity(Entity());
                WarningString(eReportPlace{"eBoneStateAnimation", 0},
                              eFormat("calling ANM_RESUME for unresumable animation \"%1%\" in %2%").Arg(def.name).Arg(owner).Text());
            }
            frame = StateAnimationDetail::Clamp(frame, 0.0f, float(file.lastFrame));
            const int32_t below = file.RecordBelow(frame);
            const int32_t last = int32_t(file.frames.size()) - 1;
            current = value > 0.0f ? below : std::min(below + 1, last < 0 ? 0 : last);
        }
        else
        {
            lastProcessed = -1;
            if (value > 0.0f)
            {
                frame = 0.0f;
                current = 0;
            }
            else
            {
                frame = float(file.lastFrame);
                current = file.frames.empty() ? 0 : int32_t(file.frames.size()) - 1;
            }
            Step();
        }
        if ((flags & ANM_SET_FRAME) && IsValid(value))
            frame = StateAnimationDetail::Clamp(value, 0.0f, float(file.lastFrame));
        if (flags & ANM_STOP)
            speed = 0.0f;
        return speed != 0.0f ? 1 : 0;
    }

    int32_t eStateAnimator::Step()
    {
        if (speed == 0.0f)
            return 3;
        const eBinaryAnimation& file = File();
        const int32_t n = int32_t(file.frames.size());
        if (n == 0)
        {
            speed = 0.0f;
            return 0;
        }
        const uint8_t keptNoMeshKeys = noMeshKeys, keptNoBones = noBones, keptNoMovement = noMovement;
        const float startSpeed = speed;
        const bool forward = speed > 0.0f;
        current = std::clamp(current, 0, n - 1);
        ProcessRecord(current);
        if (forward)
            while (current + 1 < n && frame >= float(file.frames[size_t(current + 1)].frame))
                ProcessRecord(++current);
        else
            while (current > 0 && frame <= float(file.frames[size_t(current - 1)].frame))
                ProcessRecord(--current);
        ProcessRecord(current);
        ApplyPose(current, forward ? std::min(current + 1, n - 1) : std::max(current - 1, 0));
        if (frame < 0.0f || frame > float(file.lastFrame))
            Command(ANM_STOP, 1.0f);
        else
            AdvanceFrame();
        if (speed != 0.0f)
            return 1;
        if (!loop)
            return 0;
        // The restart keeps what the run was started without (mesh keys, bones, movement).
        Command(ANM_START | ANM_LOOP | ANM_NO_SMOOTH | (keptNoMeshKeys ? ANM_NO_MESH_KEYS : 0u) |
                    (keptNoBones ? ANM_NO_BONES : 0u) | (keptNoMovement ? ANM_NO_MOVEMENT : 0u),
                startSpeed);
        return 2;
    }

    void eStateAnimator::AdvanceFrame()
    {
        const eStateAnimation& def = Definition();
        const float step = float(Core::QuantControl().Step());
        if (def.dynamicSpeed.empty())
        {
            frame += speed * def.speed * step;
            return;
        }
        const std::vector<eStateAnimation::eSpeedEntry>& table = def.dynamicSpeed;
        const int direction = speed > 1e-5f ? 1 : (speed < -1e-5f ? -1 : 0);
        if (direction == 0)
            return;
        float budget = std::fabs(step * speed);
        // Each pass ends the walk or reaches a table point: the table bounds the passes.
        for (size_t pass = 0; budget > 0.0f && pass < table.size() + 2; ++pass)
        {
            float segmentSpeed = def.speed;
            float target = float(direction) * 1e38f;
            for (size_t j = 0; j + 1 < table.size(); ++j)
            {
                const auto& a = table[j];
                const auto& b = table[j + 1];
                if ((a.frame < frame && frame < b.frame) || (direction > 0 && std::fabs(a.frame - frame) <= 1e-5f) ||
                    (direction < 0 && std::fabs(b.frame - frame) <= 1e-5f))
                {
                    segmentSpeed = a.speed;
                    target = direction > 0 ? b.frame : a.frame;
                    break;
                }
            }
            const float distance = std::fabs(target - frame);
            if (segmentSpeed * budget > distance)
            {
                frame = target;
                budget -= distance / segmentSpeed;
            }
            else
            {
                frame += segmentSpeed * budget * float(direction);
                break;
            }
        }
    }

    void eStateAnimator::ProcessRecord(int32_t index)
    {
        if (noBones || index == lastProcessed)
            return;
        lastProcessed = index;
        const eBinaryAnimation& file = File();
        const eBinaryAnimation::Frame& record = file.frames[size_t(index)];
        const bool forward = speed >= 0.0f;
        const eStateAnimation& def = Definition();
        for (int32_t i = 0; i < record.actionCount; ++i)
        {
            const eBinaryAnimation::Action& action = file.actions[size_t(record.firstAction + i)];
            eBone* target = action.bone < bones.size() ? bones[action.bone] : nullptr;
            if (!target)
                continue;
            if (action.visibility != 2)
            {
                const bool visible = forward || record.frame == 0 || record.frame == file.lastFrame ? action.visibility == 1
                                                                                                   : action.visibility == 0;
                if (target->HasFlag(eBone::VISIBLE) != visible)
                {
                    target->SetVisible(visible);
                    target->OnVisibleChanged();
                }
            }
            if (action.mesh && !noMeshKeys)
                if (eView* view = StateAnimationDetail::FirstMeshView(*target, action.lod))
                {
                    Queue({def.name, view, action.mesh});
                    view->lastMeshAnimation = def.name;
                    view->lastMeshFrame = record.frame;
                }
        }
        if (bone)
            if (const eStateAnimation::eEvent* event = def.EventAt(record.frame))
                if (eEntity* entity = Entity())
                    entity->Notify({eEntity::NOTIFY_ANIMATION_EVENT, uint64_t(uintptr_t(&def.name)),
                                    uint64_t(uintptr_t(&event->name))});
    }

    void eStateAnimator::SizeSmoothingRecords()
    {
        const size_t slots = size_t(File().keysPerFrame);
        if (smoothingRecords.size() < slots)
            smoothingRecords.resize(slots);
    }

    void eStateAnimator::ApplyPose(int32_t ia, int32_t ib)
    {
        if (noBones)
            return;
        const eBinaryAnimation& file = File();
        const eBinaryAnimation::Frame& a = file.frames[size_t(ia)];
        const eBinaryAnimation::Frame& b = file.frames[size_t(ib)];
        float t = a.frame == b.frame ? 0.0f : (frame - float(a.frame)) / float(b.frame - a.frame);
        t = StateAnimationDetail::Clamp(t, 0.0f, 1.0f);
        MovementStep(a, b, t);
        const eStateAnimation& def = Definition();
        const bool additive = def.HasFlag(eAnimation::ADDITIVE);
        float d = 1.0f;
        if (smoothingActive && smoothingFrames > 0)
            d = (speed >= 0.0f ? frame + 1.0f : float(file.lastFrame) - frame + 1.0f) / float(smoothingFrames);
        if (additive)
            SizeSmoothingRecords();
        for (size_t i = 0; i < bones.size() && i < file.bones.size(); ++i)
        {
            eBone* target = bones[i];
            const eBinaryAnimation::AnimatedBone& entry = file.bones[i];
            if (!target || entry.keyIndex < 0)
                continue;
            const eBinaryAnimation::Key& ka = *file.KeyOf(entry, a);
            const eBinaryAnimation::Key& kb = *file.KeyOf(entry, b);
            Quaternion rotation = QuaternionSlerp(ka.rotation, kb.rotation, t);
            GenericVec3 position = ka.position + (kb.position - ka.position) * t;
            const size_t slot = size_t(entry.keyIndex);
            if (smoothingActive && d < 1.0f && slot < smoothingRecords.size())
            {
                const eBinaryAnimation::Key& record = smoothingRecords[slot];
                rotation = QuaternionSlerp(record.rotation, rotation, d);
                position = record.position + (position - record.position) * d;
            }
            if (additive && slot < smoothingRecords.size())
            {
                eBinaryAnimation::Key& record = smoothingRecords[slot];
                const eBinaryAnimation::Key current = KeyFromMatrix(target->localF, entry.mirrored);
                Quaternion baseRotation = current.rotation;
                GenericVec3 basePosition = current.position;
                if (record.stamp == target->transformCount)
                {
                    // Nobody wrote the bone since this animator did: take its own layer out first.
                    baseRotation = QuaternionNormalize(QuaternionMultiply(QuaternionConjugate(record.rotation), current.rotation));
                    basePosition = current.position - record.position;
                }
                else
                    record.stamp = target->transformCount;
                record.rotation = rotation;
                record.position = position;
                const float w = StateAnimationDetail::AdditiveWeight();
                if (w < 1.0f)
                    rotation = QuaternionSlerp(Quaternion::Identity(), rotation, w);
                rotation = QuaternionNormalize(QuaternionMultiply(rotation, baseRotation));
                position = position * w + basePosition;
            }
            eBinaryAnimation::Key key;
            key.rotation = rotation;
            key.position = position;
            target->SetTransform(KeyMatrix(key, entry.mirrored), additive);
        }
        PlacementCorrection();
    }

    bool eStateAnimator::PlacementFromKey(const eBinaryAnimation::Key& key, Matrix4x3& out) const
    {
        eEntity* entity = Entity();
        if (!entity)
            return false;
        const Matrix4x3 world =
            MultiplyAffine(MultiplyAffine(KeyMatrix(key, File().placement.mirrored), FirstChildLocal()), movementBase);
        if (!IsValid(world))
            return false;
        const GenericVec3 position(world.o.x, world.o.y, 0.0f);
        Matrix3 direction;
        direction.x = world.x;
        out = entity->placement;
        entity->ComputePlacement(out, &position, &direction);
        return true;
    }

    void eStateAnimator::MovementStart(float direction)
    {
        lift = 0.0f;
        if (noMovement)
            return;
        const eBinaryAnimation& file = File();
        const eStateAnimation& def = Definition();
        if (!def.movement)
        {
            if (file.frames.empty())
                return;
            if (def.pinback == 1)
            {
                if (const eBinaryAnimation::Key* key = file.KeyOf(file.placement, file.frames.front()))
                    pin = StateAnimationDetail::Inverse(KeyMatrix(*key, file.placement.mirrored));
            }
            else if (def.pinback == 2 && bodyBone)
            {
                const int32_t index = file.FindBone(StateAnimationDetail::BodyName());
                if (index >= 0)
                    if (const eBinaryAnimation::Key* key = file.KeyOf(file.bones[size_t(index)], file.frames.front()))
                        pin = MultiplyAffine(StateAnimationDetail::Inverse(KeyMatrix(*key, file.bones[size_t(index)].mirrored)), bodyBone->localF);
            }
            return;
        }
        if (!bone)
            return;
        if (direction > 0.0f || file.frames.empty())
            movementBase = bone->localF;
        else if (const eBinaryAnimation::Key* key = file.KeyOf(file.placement, file.frames.back()))
        {
            const Matrix4x3 p = MultiplyAffine(KeyMatrix(*key, file.placement.mirrored), FirstChildLocal());
            const float e = std::sqrt(p.o.x * p.o.x + p.o.y * p.o.y);
            const float g = SimMath::Atan2(p.o.y, p.o.x);
            const float h = SimMath::Atan2(p.x.y, p.x.x);
            const Matrix4x3& root = bone->localF;
            GenericVec2 r(root.x.x, root.x.y);
            const float squared = r.x * r.x + r.y * r.y;
            r = squared > 1e-5f ? r / std::sqrt(squared) : GenericVec2(1.0f, 0.0f);
            float angle = g - h;
            const float pi = 3.14159265358979f;
            while (angle > pi)
                angle -= 2.0f * pi;
            while (angle <= -pi)
                angle += 2.0f * pi;
            const GenericVec2 offset = StateAnimationDetail::Turn(r, angle) * e;
            const GenericVec2 heading = StateAnimationDetail::Turn(r, -h);
            const GenericVec3 position(root.o.x - offset.x, root.o.y - offset.y, 0.0f);
            Matrix3 orientation;
            orientation.x = GenericVec3(heading.x, heading.y, 0.0f);
            if (eEntity* entity = Entity())
            {
                movementBase = entity->placement;
                entity->ComputePlacement(movementBase, &position, &orientation);
            }
            else
                movementBase = root;
        }
        else
            movementBase = bone->localF;
        pin = Matrix4x3::Identity();
    }

    void eStateAnimator::MovementStep(const eBinaryAnimation::Frame& a, const eBinaryAnimation::Frame& b, float t)
    {
        const eBinaryAnimation& file = File();
        if (noMovement || !placementBone || !Definition().movement || file.placement.keyIndex < 0)
            return;
        eEntity* entity = Entity();
        if (!entity)
            return;
        const eBinaryAnimation::Key& ka = *file.KeyOf(file.placement, a);
        const eBinaryAnimation::Key& kb = *file.KeyOf(file.placement, b);
        eBinaryAnimation::Key key;
        key.rotation = QuaternionSlerp(ka.rotation, kb.rotation, t);
        key.position = ka.position + (kb.position - ka.position) * t;
        Matrix4x3 placement;
        if (!PlacementFromKey(key, placement))
            return;
        entity->placement = placement;
        ePlacementUpdate{entity, 0, 3}.Apply();
        const Matrix4x3 child = FirstChildLocal();
        const Matrix4x3 local = entity->skeleton ? entity->skeleton->localF : entity->placement;
        pin = MultiplyAffine(MultiplyAffine(MultiplyAffine(child, movementBase), StateAnimationDetail::Inverse(local)), StateAnimationDetail::Inverse(child));
    }

    void eStateAnimator::SmoothingStart(float direction)
    {
        const eStateAnimation& def = Definition();
        if (!(def.smoothing > 0.0f))
            return;
        const eBinaryAnimation& file = File();
        smoothingActive = 1;
        smoothingFrames = int32_t(float(file.lastFrame) * def.smoothing + 1.0f);
        SizeSmoothingRecords();
        bool correct = false;
        Matrix4x3 correction;
        if (direction < 0.0f && def.movement && placementBone && !file.frames.empty())
            if (const eBinaryAnimation::Key* key = file.KeyOf(file.placement, file.frames.back()))
            {
                Matrix4x3 e;
                if (PlacementFromKey(*key, e))
                {
                    const Matrix4x3 f = FirstChildLocal();
                    const Matrix4x3 c = MultiplyAffine(MultiplyAffine(MultiplyAffine(f, movementBase), StateAnimationDetail::Inverse(e)), StateAnimationDetail::Inverse(f));
                    if (!InvertAffineMatrix(correction, c))
                        correction = c;
                    correct = true;
                }
            }
        for (size_t i = 0; i < bones.size() && i < file.bones.size(); ++i)
        {
            eBone* target = bones[i];
            const eBinaryAnimation::AnimatedBone& entry = file.bones[i];
            if (!target || entry.keyIndex < 0 || size_t(entry.keyIndex) >= smoothingRecords.size())
                continue;
            Matrix4x3 local = target->localF;
            if (correct && target->Parent() && target->Parent()->Parent() == bone)
                local = MultiplyAffine(local, correction);
            const eBinaryAnimation::Key key = KeyFromMatrix(local, entry.mirrored);
            smoothingRecords[size_t(entry.keyIndex)].rotation = key.rotation;
            smoothingRecords[size_t(entry.keyIndex)].position = key.position;
        }
    }

    void eStateAnimator::PlacementCorrection()
    {
        const eStateAnimation& def = Definition();
        const eBinaryAnimation& file = File();
        if (!bone)
            return;
        if (noMovement)
        {
            const Matrix4x3& own = bone->WorldMatrix();
            for (size_t i = 0; i < bones.size() && i < file.bones.size(); ++i)
            {
                eBone* target = bones[i];
                if (!target || file.bones[i].keyIndex < 0 || !target->Parent() || target->Parent()->Parent() != bone)
                    continue;
                Matrix4x3 world = target->WorldMatrix();
                world.o.x = own.o.x;
                world.o.y = own.o.y;
                target->SetWorldTransform(world);
            }
            return;
        }
        if (!def.pinback && !def.movement)
            return;
        for (size_t i = 0; i < bones.size() && i < file.bones.size(); ++i)
        {
            eBone* target = bones[i];
            // Bones without keys keep their transform: pinning them every step would pile up.
            if (!target || file.bones[i].keyIndex < 0 || !target->Parent() || target->Parent()->Parent() != bone)
                continue;
            Matrix4x3 local = MultiplyAffine(target->localF, pin);
            if (lift != 0.0f)
                local.o.z += lift * frame / float(file.lastFrame + 1);
            target->SetTransform(local);
        }
    }

    void eStateAnimator::ApplyMeshStateUpTo(eBone* target, int32_t upTo)
    {
        const eBinaryAnimation& file = File();
        const eStateAnimation& def = Definition();
        for (const eBinaryAnimation::Frame& record : file.frames)
        {
            if (!noMeshKeys && !noBones)
                for (int32_t i = 0; i < record.actionCount; ++i)
                {
                    const eBinaryAnimation::Action& action = file.actions[size_t(record.firstAction + i)];
                    if (!action.mesh || action.bone >= bones.size() || bones[action.bone] != target || !target)
                        continue;
                    if (eView* view = StateAnimationDetail::FirstMeshView(*target, action.lod))
                    {
                        ApplyNow({def.name, view, action.mesh});
                        view->lastMeshAnimation = def.name;
                        view->lastMeshFrame = record.frame;
                    }
                }
            if (record.frame == upTo)
                break;
        }
    }
}
