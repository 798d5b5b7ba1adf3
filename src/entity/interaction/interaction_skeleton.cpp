#include "entity/interaction/interaction_skeleton.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "base/debug_stack.h"
#include "core/report.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "entity/animation.h"
#include "entity/bone.h"
#include "entity/command/entity_command.h"
#include "entity/entity_network.h"
#include "entity/game_entity.h"
#include "entity/interaction/interaction_action.h"
#include "entity/interaction/interaction_generic.h"
#include "entity/interaction/interaction_handler.h"
#include "entity/interaction/interaction_info.h"
#include "entity/skeleton.h"
#include "entity/view.h"
#include "entity/volume.h"
#include "io/resource_name.h"
#include "io/stream.h"
#include "scene/scene_players.h"
#include "text/named_values.h"
#include "text/randomizer.h"

namespace InteractionSkeletonDetail
{
    using namespace Interaction;
    using eNamed = Text::eNamedValue;

    const char* const kSource = "eIA_Skeleton";

    const eSkeletonActionServices& Services()
    {
        return SkeletonActionServices();
    }

    eTag ReadTagString(eSDLReader& reader)
    {
        return eTag(reader.ReadString().c_str());
    }

    // The optional integer after a keyword: none means on.
    bool ReadFlag(eSDLReader& reader)
    {
        if (reader.Peek(TOKEN_INTEGER))
            return reader.ReadInteger() != 0;
        return true;
    }

    bool OrdinaryClient()
    {
        return Entity::IsServerProcessClient();
    }

    eSkeleton* SkeletonOf(const eInfo& info)
    {
        return info.entity ? info.entity->skeleton : nullptr;
    }

    eBone* BoneOfVolume(eGameEntity& entity, const eTag& volumeName)
    {
        Entity::eVolume* volume = entity.FindVolume(volumeName);
        return volume ? volume->bone : nullptr;
    }

    // A definition name as the definitions index knows it.
    std::string DefinitionName(const std::string& text)
    {
        return eResourceName(text).Path();
    }

    Entity::eCommand MakeCommand(uint16_t id, const IO::eMemoryStream& stream)
    {
        Entity::eCommand command;
        command.id = id;
        const std::string bytes = stream.Content();
        command.payload.assign(bytes.begin(), bytes.end());
        return command;
    }

    // ---- tear -------------------------------------------------------------------------------------

    class eAction_Tear : public eComplexAction
    {
    public:
        void Read(eSDLReader& reader) override
        {
            definition = DefinitionName(reader.ReadString());
            while (reader.Peek(TOKEN_IDENTIFIER))
            {
                const std::string word = reader.ReadIdentifier(true);
                if (word == "bone")
                {
                    if (reader.Peek(TOKEN_IDENTIFIER))
                    {
                        if (reader.ReadIdentifier(true) != "from_volume")
                            reader.ReportError(kSource, 120, "unexpected token");
                        boneFromVolume = true;
                    }
                    else
                        bone = ReadTagString(reader);
                }
                else if (word == "id")
                    slice = ReadTagString(reader);
                else if (word == "copy")
                    tearOff = false;
                else
                    reader.ReportError(kSource, 131, "unexpected token");
            }
            eComplexAction::Read(reader);
        }

        void Do(eInfo& info) override
        {
            if (!info.entity)
                return;
            auto copy = std::make_unique<eInfo>(info);
            copy->SetDetached(true);
            info.entity->CreateInteractionHandler().AddDelayedEntry(this, std::move(copy), 0.0f, eTag(), false);
        }

        void Resume(eInfo& info) override
        {
            if (OrdinaryClient() || !info.entity)
                return;
            eTag boneName = bone;
            if (boneFromVolume)
            {
                if (!info.Has(INFO_VOLUME))
                    return;
                eBone* carrier = BoneOfVolume(*info.entity, info.volumeName);
                if (!carrier)
                    return;
                boneName = carrier->name;
            }
            if (!Services().tearPart)
                return;
            Entity::eEntityCommandScope scope;
            scope.Enter();
            eGameEntity* part = Services().tearPart(*info.entity, boneName, definition, slice, tearOff, -1);
            scope.Leave();
            if (!part)
                return;
            if (Entity::IsServerProcessMaster())
                Entity::SendCommand(Encode(*info.entity, *part, boneName, info));
            scope.MoveToOuter();
            info.Rebind(3);
            RunOnPart(info, *part, *info.entity);
        }

        void DoReplicated(eInfo& info) override { eComplexAction::Do(info); }

        // The children on the part, with the torn entity as the effector.
        void RunOnPart(const eInfo& info, eGameEntity& part, eGameEntity& torn)
        {
            eInfo child(info);
            child.SetEntity(&part);
            child.SetEffector(&torn);
            child.Rebind(3);
            eComplexAction::Do(child);
        }

        Entity::eCommand Encode(const eGameEntity& target, const eGameEntity& part, const eTag& boneName,
                                const eInfo& info) const
        {
            IO::eMemoryStream stream;
            stream.WriteValue(uint32_t(target.id));
            stream.WriteValue(uint32_t(part.id));
            WriteStreamText(stream, boneName.ToString());
            WriteStreamText(stream, definition);
            WriteStreamText(stream, slice.ToString());
            stream.WriteValue(uint8_t(tearOff ? 1 : 0));
            stream.WriteValue(ActionIndex(this));
            info.WriteStream(stream);
            return MakeCommand(eIATearCommand::kId, stream);
        }

        std::string definition;
        eTag bone;
        eTag slice;
        bool boneFromVolume = false;
        bool tearOff = true;
    };

    // ---- views ------------------------------------------------------------------------------------

    constexpr eNamed kViewOperations[] = {{"start", 0}, {"stop", 1}, {"pause", 2}, {"show", 3}, {"hide", 4}};
    constexpr eNamed kRelations[] = {{"my", 1}, {"ally", 2}, {"enemy", 4}, {"neutral", 8}};

    class eAction_ProcessView : public eAction
    {
    public:
        void Read(eSDLReader& reader) override
        {
            bool haveOperation = false;
            while (reader.Peek(TOKEN_IDENTIFIER))
            {
                const std::string word = reader.ReadIdentifier(true);
                if (const int32_t op = Text::LookupNamedValue(kViewOperations, word, -1); op >= 0)
                {
                    operation = op;
                    haveOperation = true;
                }
                else if (const int32_t relation = Text::LookupNamedValue(kRelations, word, 0); relation != 0)
                    relations = uint8_t(relations | relation);
                else
                    reader.ReportError(kSource, 240, "unexpected token");
            }
            if (!haveOperation)
                reader.ReportError(kSource, 244, "unexpected token");
            view = ReadTagString(reader);
        }

        void Do(eInfo& info) override
        {
            Core::eScope scope("ia:view:process");
            eSkeleton* skeleton = SkeletonOf(info);
            const auto process = Services().processView;
            if (relations != 0)
            {
                if (!info.entity || !(info.entity->classBits & eEntity::CLASS_ACTOR))
                    return;
                const int32_t player = info.entity->Player();
                const int32_t local = Scene::CurrentPlayer();
                const int32_t relation = Scene::PlayerRelation(local, player);
                const bool visible = ((relations & 1) && player == local) || ((relations & 2) && relation == 2) ||
                                     ((relations & 4) && relation == 1) || ((relations & 8) && relation == 0);
                if (skeleton && process)
                    process(*skeleton, view, visible ? 3 : 4);
            }
            if (!process)
                return;
            if (skeleton)
                process(*skeleton, view, operation);
            if (info.entity && info.entity->shadowSkeleton)
                process(*info.entity->shadowSkeleton, view, operation);
        }

    private:
        int32_t operation = 0;
        uint8_t relations = 0;
        eTag view;
    };

    // ---- bones ------------------------------------------------------------------------------------

    constexpr eNamed kBoneOperations[] = {{"show", 0}, {"hide", 1}, {"cut", 2}, {"truncate", 3}};
    // The single-precision 0.005 a truncated bone is shrunk by.
    constexpr double kTruncateScale = double(0.005f);

    class eAction_ProcessBone : public eAction
    {
    public:
        void Read(eSDLReader& reader) override
        {
            if (!reader.Peek(TOKEN_IDENTIFIER))
                reader.ReportError(kSource, 300, "unexpected token");
            operation = Text::LookupNamedValue(kBoneOperations, reader.ReadIdentifier(true), -1);
            if (operation < 0)
                reader.ReportError(kSource, 303, "unexpected token");
            if (reader.Peek(TOKEN_STRING))
                bone = ReadTagString(reader);
        }

        void Do(eInfo& info) override
        {
            if (!info.entity)
                return;
            eBone* target = FindTarget(info);
            if (!target)
                return;
            switch (operation)
            {
            case 0:
                target->SetMovable(true);
                target->SetVisible(true);
                break;
            case 1:
                target->SetMovable(false);
                target->SetVisible(false);
                break;
            case 2: Cut(info, *target); break;
            case 3: Truncate(*info.entity, *target); break;
            default: break;
            }
        }

    private:
        eBone* FindTarget(const eInfo& info) const
        {
            if (!bone.IsEmpty())
                return info.entity->skeleton ? info.entity->skeleton->FindBone(bone) : nullptr;
            if (info.Has(INFO_BONE) && info.bone)
                return info.bone;
            if (info.Has(INFO_VOLUME))
                return BoneOfVolume(*info.entity, info.volumeName);
            return nullptr;
        }

        static void Cut(eInfo& info, eBone& target)
        {
            if (OrdinaryClient() || !Services().cutBone)
                return;
            const eTag cutName = target.name;
            if (!Services().cutBone(*info.entity, cutName))
                return;
            info.Rebind(3);
            if (Entity::IsServerProcessMaster())
            {
                IO::eMemoryStream stream;
                stream.WriteValue(uint32_t(info.entity->id));
                WriteStreamText(stream, cutName.ToString());
                Entity::SendCommand(MakeCommand(eIABoneCutCommand::kId, stream));
            }
        }

        static void Truncate(eGameEntity& entity, eBone& target)
        {
            if (!target.HasFlag(eBone::ENABLED))
                return;
            std::vector<eBone*> collected;
            target.ForEachBone([&](eBone& each) { collected.push_back(&each); });
            std::vector<Entity::eVolume*> carried;
            for (Entity::eVolume& volume : entity.volumes)
                if (volume.bone && std::find(collected.begin(), collected.end(), volume.bone) != collected.end())
                    carried.push_back(&volume);
            for (Entity::eVolume* volume : carried)
                entity.volumes.Retire(volume);
            if (!carried.empty())
                entity.volumes.Compact();
            Matrix4x3d shrunk = target.localD;
            for (auto& row : shrunk.m)
                for (double& value : row)
                    value *= kTruncateScale;
            target.SetTransform(shrunk);
            target.SetMovable(false);
            target.SetVisible(false);
        }

        int32_t operation = 0;
        eTag bone;
    };

    // ---- views added, animations ------------------------------------------------------------------

    constexpr eNamed kViewMasks[] = {
        {"not_manual", 1}, {"not_scenario", 1}, {"in_manual", 2}, {"in_zoom", 4}, {"in_scenario", 8}};

    class eAction_AddView : public eAction
    {
    public:
        void Read(eSDLReader& reader) override
        {
            definition = DefinitionName(reader.ReadString());
            view = ReadTagString(reader);
            bone = ReadTagString(reader);
            if (reader.Peek(TOKEN_STRING))
                rootBone = ReadTagString(reader);
            while (reader.Peek(TOKEN_IDENTIFIER))
            {
                const int32_t bit = Text::LookupNamedValue(kViewMasks, reader.ReadIdentifier(true), 0);
                if (bit == 0)
                    reader.ReportError(kSource, 380, "invalid parameter");
                mask = uint8_t(mask | bit);
            }
        }
        void Do(eInfo& info) override
        {
            if (info.entity && Services().addViews)
                Services().addViews(*info.entity, definition, view, bone, rootBone, mask);
        }

    private:
        std::string definition;
        eTag view;
        eTag bone;
        eTag rootBone;
        uint8_t mask = 0;
    };

    class eAction_AniStop : public eAction
    {
    public:
        void Read(eSDLReader& reader) override { animation = ReadTagString(reader); }
        void Do(eInfo& info) override
        {
            if (info.entity)
                info.entity->Animations().Stop(animation);
        }

    private:
        eTag animation;
    };

    constexpr eNamed kPlayFlags[] = {{"loop", 0x100}, {"fake", 0x800}, {"resume", 0x2}, {"norestart", 0x8000}};
    // The end report asked of an animation played with "callback".
    constexpr int32_t kEndReport = 2;

    class eAction_AniPlay : public eAction
    {
    public:
        void Read(eSDLReader& reader) override
        {
            animation = ReadTagString(reader);
            if (reader.Peek(TOKEN_NUMBER))
                speed = ReadFiniteNumber(reader, kSource);
            while (reader.Peek(TOKEN_IDENTIFIER))
            {
                const std::string word = reader.ReadIdentifier(true);
                if (word == "callback")
                    callback = true;
                else if (const int32_t bit = Text::LookupNamedValue(kPlayFlags, word, 0); bit != 0)
                    playFlags |= uint32_t(bit);
                else
                    reader.ReportError(kSource, 430, "unexpected token");
            }
        }
        void Do(eInfo& info) override
        {
            if (info.entity)
                info.entity->Animations().Play(animation, playFlags, speed, callback ? kEndReport : 0, ANM_ANY_VARIANT);
        }

    private:
        eTag animation;
        float speed = 1.0f;
        uint32_t playFlags = 1;
        bool callback = false;
    };

    class eAction_AniWind : public eAction
    {
    public:
        void Read(eSDLReader& reader) override
        {
            animation = ReadTagString(reader);
            const std::string word = reader.Peek(TOKEN_IDENTIFIER) ? reader.ReadIdentifier(true) : std::string();
            if (word == "begin")
                windFlags = 512;
            else if (word == "end")
                windFlags = 1024;
            else
                reader.ReportError(kSource, 462, "unexpected token");
        }
        void Do(eInfo& info) override
        {
            if (info.entity)
                info.entity->Animations().JumpToEnd(animation, windFlags);
        }

    private:
        eTag animation;
        uint32_t windFlags = 1024;
    };

    class eIKEnable : public eAction
    {
    public:
        void Read(eSDLReader& reader) override
        {
            bone = ReadTagString(reader);
            enable = ReadFlag(reader);
        }
        void Do(eInfo& info) override
        {
            eSkeleton* skeleton = SkeletonOf(info);
            eBone* found = skeleton ? skeleton->FindBone(bone) : nullptr;
            if (found && Services().setIkState)
                Services().setIkState(*found, enable ? 0 : 3);
        }

    private:
        eTag bone;
        bool enable = true;
    };

    // ---- skeleton replaced ------------------------------------------------------------------------

    // The entity's definition name with the suffix, as a resource name.
    std::string SkeletonDefinition(const eGameEntity& entity, const std::string& suffix)
    {
        return DefinitionName(entity.resourceId.Path() + suffix);
    }

    bool ReplaceSkeleton(eGameEntity& entity, const std::string& suffix, bool sync)
    {
        Core::eScope scope("ia:skeleton");
        return Services().setSkeleton && Services().setSkeleton(entity, SkeletonDefinition(entity, suffix), sync);
    }

    class eAction_SetSkeleton : public eAction
    {
    public:
        void Read(eSDLReader& reader) override
        {
            suffix = reader.ReadString();
            while (reader.Peek(TOKEN_IDENTIFIER))
            {
                const std::string word = reader.ReadIdentifier(true);
                if (word == "sync")
                    sync = true;
                else if (word == "nosync")
                    sync = false;
                else if (word == "local")
                    local = true;
                else
                    reader.ReportError(kSource, 540, "invalid parameter");
            }
        }
        void Do(eInfo& info) override
        {
            if (!info.entity || (!local && OrdinaryClient()))
                return;
            ReplaceSkeleton(*info.entity, suffix, sync);
            info.Rebind(3);
            if (!local && Entity::IsServerProcessMaster())
            {
                IO::eMemoryStream stream;
                stream.WriteValue(uint32_t(info.entity->id));
                WriteStreamText(stream, suffix);
                stream.WriteValue(uint8_t(sync ? 1 : 0));
                Entity::SendCommand(MakeCommand(eIASetSkeletonCommand::kId, stream));
            }
        }

    private:
        std::string suffix;
        bool sync = false;
        bool local = false;
    };

    // ---- poly-view bits ---------------------------------------------------------------------------

    template <class F>
    void ForEachMeshView(eSkeleton& skeleton, F&& visit)
    {
        skeleton.ForEachView([&](eView& view, eBone&) {
            if (view.Kind() == eView::KIND_MESH)
                visit(view);
        });
    }

    // The render-object bit written by a flag (or by its opposite).
    template <uint32_t Bit, bool Inverted>
    class eAction_RenderBit : public eAction
    {
    public:
        void Read(eSDLReader& reader) override { flag = ReadFlag(reader); }
        void Do(eInfo& info) override
        {
            eSkeleton* skeleton = SkeletonOf(info);
            const auto set = Services().setRenderBit;
            if (!skeleton || !set)
                return;
            const bool on = Inverted ? !flag : flag;
            const auto get = Services().renderBit;
            ForEachMeshView(*skeleton, [&](eView& view) {
                if (!get || get(view, Bit) != on)
                    set(view, Bit, on);
            });
        }

    private:
        bool flag = true;
    };
    using eAction_DependOnWind = eAction_RenderBit<0x4, false>;
    using eAction_UseLocalLight = eAction_RenderBit<0x10, false>;
    using eAction_MtlEnableSkin = eAction_RenderBit<0x800, true>;

    class eAction_WindDetailBending : public eAction
    {
    public:
        void Do(eInfo& info) override
        {
            eSkeleton* skeleton = SkeletonOf(info);
            if (skeleton && Services().setDetailBending)
                Visit(*skeleton);
        }

    private:
        static void Visit(eBone& bone)
        {
            if (!bone.Children().empty())
            {
                for (eBone* child : bone.Children())
                    Visit(*child);
                return;
            }
            if (bone.name != eTag("branches") && bone.name != eTag("foliage"))
                return;
            for (const eBone::eViewEntry& entry : bone.Views())
                if (entry.view && entry.view->Kind() == eView::KIND_MESH)
                    Services().setDetailBending(*entry.view);
        }
    };

    class eAction_UpdateShadow : public eAction
    {
    public:
        void Do(eInfo& info) override
        {
            if (eSkeleton* skeleton = SkeletonOf(info))
                skeleton->SetFlag32(eSkeleton::CHANGED_SINCE_PAINT, true);
        }
    };

    class eAction_UseBlendTex : public eAction
    {
    public:
        void Read(eSDLReader& reader) override
        {
            flag = ReadFlag(reader);
            Warning(eReportPlace{kSource, 700}, "'use_blend_tex' is not supported");
        }
        void Do(eInfo&) override {}

    private:
        bool flag = false;
    };

    // ---- texture modifications --------------------------------------------------------------------

    class eAction_TexMod : public eAction
    {
    public:
        void Read(eSDLReader& reader) override
        {
            if (reader.Peek(TOKEN_STRING))
                modification = ReadTagString(reader);
            else if (reader.Peek(TOKEN_IDENTIFIER) && reader.ReadIdentifier(true) == "reset")
                reset = true;
            else
                reader.ReportError(kSource, 740, "Argument for texmod must be string or option 'reset'");
        }
        void Do(eInfo& info) override
        {
            eSkeleton* skeleton = SkeletonOf(info);
            if (!skeleton)
                return;
            if (reset)
                skeleton->ResetTexMods(2);
            else
                skeleton->SetTexModByName(modification, false, true);
        }

    private:
        eTag modification;
        bool reset = false;
    };

    // Steps of a timed change: n steps of `delay` seconds. A change longer than `steps` tenths of a
    // second goes in tenths; a shorter one in `steps` equal steps.
    struct eSteps
    {
        int32_t count;
        float delay;
    };
    eSteps StepsFor(float seconds, int32_t steps)
    {
        if (seconds / float(steps) > 0.1f)
            return {std::max(1, int32_t(std::min(seconds / 0.1f, 2.0e9f))), 0.1f};
        return {steps, std::max(0.0f, seconds / float(steps))};
    }

    // Longest step a saved or read entry may ask for: a day of battle.
    constexpr float kMaxMorphSeconds = 86400.0f;
}

namespace Interaction
{
    // The entries of a texture morph and how far it has gone.
    struct eTexMorph
    {
        struct eEntry
        {
            eTag name;
            float seconds = 0.0f;
        };
        int32_t index = -1;
        std::vector<eEntry> entries;

        static const char* KindName() { return "tex_morph"; }
        void Read(eSDLReader& reader)
        {
            while (reader.Peek(TOKEN_STRING))
            {
                eEntry entry;
                entry.name = eTag(reader.ReadString().c_str());
                entry.seconds = std::clamp(ReadFiniteNumber(reader, InteractionSkeletonDetail::kSource), 0.0f,
                                           InteractionSkeletonDetail::kMaxMorphSeconds);
                entries.push_back(entry);
            }
        }
        void Write(eSDLWriter& writer) const
        {
            for (const eEntry& entry : entries)
            {
                writer.WriteString(entry.name.ToString());
                writer.WriteFloat(entry.seconds);
            }
        }
    };
}

namespace InteractionSkeletonDetail
{
    using eMorphData = DataStorage::eData<eTexMorph>;

    const DataStorage::eDataKind kTexMorphKind("tex_morph", []() -> std::unique_ptr<DataStorage::eDataGeneric> {
        return std::make_unique<eMorphData>();
    });

    // Sets the blend amount, applying it when it changed.
    void SetBlend(eSkeleton& skeleton, uint8_t amount)
    {
        if (skeleton.morphOpacity == amount)
            return;
        skeleton.morphOpacity = amount;
        skeleton.ApplyMorphOpacity();
    }

    class eAction_TexMorph : public eAction
    {
    public:
        void Read(eSDLReader& reader) override
        {
            morph.Read(reader);
            if (morph.entries.empty())
                reader.ReportError(kSource, 800, "No texMods for morphing");
        }

        void Do(eInfo& info) override
        {
            eSkeleton* skeleton = SkeletonOf(info);
            if (!skeleton || skeleton->morphOpacity != 0)
                return;
            std::vector<eTag> used;
            {
                eTexModVisit visit;
                visit.mode = eTexModVisit::LIST_NAMES;
                skeleton->ForEachView([&](eView& view, eBone&) { view.VisitTexMods(visit); });
                used = std::move(visit.names);
            }
            auto* data = new eMorphData();
            for (const eTexMorph::eEntry& entry : morph.entries)
            {
                bool aliased = false;
                const eTag resolved = skeleton->ResolveTexModAlias(entry.name, &aliased);
                if (aliased || std::find(used.begin(), used.end(), resolved) != used.end())
                    data->Get().entries.push_back({resolved, entry.seconds});
            }
            info.entity->CreateInteractionHandler().Set(data, this);
            Resume(info);
        }

        void Resume(eInfo& info) override
        {
            eSkeleton* skeleton = SkeletonOf(info);
            if (!skeleton)
                return;
            eEntityHandler& handler = info.entity->CreateInteractionHandler();
            auto* data = static_cast<eMorphData*>(handler.Find(this));
            if (!data)
            {
                Warning(eReportPlace{kSource, 840}, "Texmorph data lost");
                return;
            }
            eTexMorph& state = data->Get();
            // Each pass either schedules the next step or completes an entry; bounded by the entries.
            for (size_t guard = 0; guard <= state.entries.size(); ++guard)
            {
                if (skeleton->morphOpacity == 0)
                {
                    ++state.index;
                    if (state.index < 0 || size_t(state.index) >= state.entries.size())
                    {
                        handler.Remove(this);
                        return;
                    }
                    if (Services().setBlendTexMod)
                        Services().setBlendTexMod(*skeleton, state.entries[size_t(state.index)].name);
                    SetBlend(*skeleton, 1);
                    handler.AddDelayedEntry(this, nullptr, 0.0f, eTag(), false);
                    return;
                }
                const eTexMorph::eEntry& entry = state.entries[size_t(std::max(state.index, 0)) % state.entries.size()];
                const eSteps steps = StepsFor(entry.seconds, 16);
                // An entry of more than 256 steps still moves by one each step.
                const int32_t next = std::max(1, 256 / steps.count) + skeleton->morphOpacity;
                if (next <= 255)
                {
                    SetBlend(*skeleton, uint8_t(next));
                    handler.AddDelayedEntry(this, nullptr, steps.delay, eTag(), false);
                    return;
                }
                if (Services().setBlendTexMod)
                    Services().setBlendTexMod(*skeleton, eTag());
                skeleton->SetTexModByName(entry.name, false, true);
                skeleton->SetFlag32(eSkeleton::CHANGED_SINCE_PAINT, true);
                SetBlend(*skeleton, 0);
            }
        }

    private:
        eTexMorph morph;
    };

    // ---- scale ------------------------------------------------------------------------------------

    class eAction_Scale : public eAction
    {
    public:
        void Read(eSDLReader& reader) override
        {
            while (reader.Peek(TOKEN_IDENTIFIER))
            {
                const std::string word = reader.ReadIdentifier(true);
                float* target = word == "from" ? &from : word == "to" ? &to : word == "time" ? &time : nullptr;
                if (!target)
                    reader.ReportError(kSource, 900, "invalid parameter");
                *target = ReadFiniteNumber(reader, kSource);
            }
            time = std::clamp(time, 0.0f, kMaxMorphSeconds);
        }

        void Do(eInfo& info) override
        {
            if (!info.entity)
                return;
            info.entity->SetScale(from);
            info.entity->CreateInteractionHandler().AddDelayedEntry(this, nullptr, 0.0f, eTag(), false);
        }

        // The scaling ends after its step count: the steps still to go are read from how far the
        // entity's scale is from the target, so a saved scaling resumes without state of its own,
        // and one the entity cannot follow (clamped, or no scale bone) ends instead of stepping on.
        void Resume(eInfo& info) override
        {
            eGameEntity* entity = info.entity;
            if (!entity)
                return;
            const eSteps steps = StepsFor(time, 40);
            const float increment = (to - from) / float(steps.count);
            const float current = entity->Scale();
            const float remaining = std::fabs(increment) > 0.0f ? std::fabs(to - current) / std::fabs(increment) : 0.0f;
            const float next = current + increment;
            if (remaining < 1.5f || std::fabs(next - to) <= 1e-5f)
            {
                entity->SetScale(to);
                return;
            }
            entity->SetScale(next);
            if (entity->Scale() == current)
                return;
            entity->CreateInteractionHandler().AddDelayedEntry(this, nullptr, steps.delay, eTag(), false);
        }

    private:
        float from = 0.1f;
        float to = 1.0f;
        float time = 10.0f;
    };

    const eActionRegistration kRegistrations[] = {
        {"tear", &MakeAction<eAction_Tear>},
        {"view", &MakeAction<eAction_ProcessView>},
        {"bone", &MakeAction<eAction_ProcessBone>},
        {"add_view", &MakeAction<eAction_AddView>},
        {"ani_stop", &MakeAction<eAction_AniStop>},
        {"wind_detail_bending", &MakeAction<eAction_WindDetailBending>},
        {"ani_play", &MakeAction<eAction_AniPlay>},
        {"ani_wind", &MakeAction<eAction_AniWind>},
        {"ik_enable", &MakeAction<eIKEnable>},
        {"set_skeleton", &MakeAction<eAction_SetSkeleton>},
        {"depend_on_wind", &MakeAction<eAction_DependOnWind>},
        {"update_shadow", &MakeAction<eAction_UpdateShadow>},
        {"tex_mod", &MakeAction<eAction_TexMod>},
        {"tex_morph", &MakeAction<eAction_TexMorph>},
        {"use_blend_tex", &MakeAction<eAction_UseBlendTex>},
        {"use_local_light", &MakeAction<eAction_UseLocalLight>},
        {"mtl_enable_skin", &MakeAction<eAction_MtlEnableSkin>},
        {"scale", &MakeAction<eAction_Scale>},
    };

    eGameEntity* GameEntityById(uint32_t id)
    {
        eEntity* found = Entity::FindRegisteredEntity(id);
        return found && (found->classBits & eEntity::CLASS_GAME_ENTITY) ? static_cast<eGameEntity*>(found) : nullptr;
    }
}

namespace Interaction
{
    using namespace InteractionSkeletonDetail;

    eSkeletonActionServices& SkeletonActionServices()
    {
        static eSkeletonActionServices services;
        return services;
    }

    bool eIATearCommand::Execute(const Entity::eCommand& command)
    {
        IO::eBufferStream stream(command.payload.data(), command.payload.size());
        const uint32_t targetId = stream.ReadValue<uint32_t>();
        const uint32_t partId = stream.ReadValue<uint32_t>();
        std::string bone, definition, slice;
        if (!ReadStreamText(stream, bone) || !ReadStreamText(stream, definition) || !ReadStreamText(stream, slice))
            return RefuseCommand(command, "malformed payload");
        const uint8_t tearOff = stream.ReadValue<uint8_t>();
        const uint32_t position = stream.ReadValue<uint32_t>();
        eInfo info;
        if (stream.Failed() || (stream.Remaining() > 0 && !info.ReadStream(stream)) || stream.Failed() ||
            stream.Remaining() != 0 || tearOff > 1)
            return RefuseCommand(command, "malformed payload");
        if (!IsDefinitionOfEntityTree(definition))
            return RefuseCommand(command, "no such entity definition");
        if (partId == 0 || partId >= 0x7FFFFFFFu || Entity::FindRegisteredEntity(partId))
            return RefuseCommand(command, "entity id in use");
        auto* action = dynamic_cast<eAction_Tear*>(ActionByIndex(position));
        if (!action)
            return RefuseCommand(command, "no tear action at that position");
        eGameEntity* target = GameEntityById(targetId);
        if (!target || !SkeletonActionServices().tearPart)
            return true;
        eGameEntity* part = SkeletonActionServices().tearPart(*target, eTag(bone.c_str()), definition,
                                                              eTag(slice.c_str()), tearOff != 0, int32_t(partId));
        if (!part)
            return true;
        info.SetEntity(part);
        info.SetEffector(target);
        info.Rebind(3);
        Entity::eGeneratorScope generator(XRnd::SyncedGlobalRandomizer());
        action->DoReplicated(info);
        return true;
    }

    bool eIASetSkeletonCommand::Execute(const Entity::eCommand& command)
    {
        IO::eBufferStream stream(command.payload.data(), command.payload.size());
        const uint32_t targetId = stream.ReadValue<uint32_t>();
        std::string suffix;
        const bool texts = ReadStreamText(stream, suffix);
        const uint8_t sync = stream.ReadValue<uint8_t>();
        if (!texts || stream.Failed() || stream.Remaining() != 0 || sync > 1)
            return RefuseCommand(command, "malformed payload");
        eGameEntity* target = GameEntityById(targetId);
        if (!target)
            return true;
        // The suffix names a definition beside the entity's own; one that leaves the tree is refused.
        if (!IsDefinitionOfEntityTree(SkeletonDefinition(*target, suffix)))
            return RefuseCommand(command, "no such entity definition");
        ReplaceSkeleton(*target, suffix, sync != 0);
        return true;
    }

    bool eIABoneCutCommand::Execute(const Entity::eCommand& command)
    {
        IO::eBufferStream stream(command.payload.data(), command.payload.size());
        const uint32_t targetId = stream.ReadValue<uint32_t>();
        std::string bone;
        if (!ReadStreamText(stream, bone) || stream.Failed() || stream.Remaining() != 0)
            return RefuseCommand(command, "malformed payload");
        eGameEntity* target = GameEntityById(targetId);
        if (target && SkeletonActionServices().cutBone)
            SkeletonActionServices().cutBone(*target, eTag(bone.c_str()));
        return true;
    }

    void InstallSkeletonCommandHandlers()
    {
        Entity::SetCommandHandler(eIATearCommand::kId, &eIATearCommand::Execute);
        Entity::SetCommandHandler(eIASetSkeletonCommand::kId, &eIASetSkeletonCommand::Execute);
        Entity::SetCommandHandler(eIABoneCutCommand::kId, &eIABoneCutCommand::Execute);
    }
}
