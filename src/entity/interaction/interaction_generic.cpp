#include "entity/interaction/interaction_generic.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "base/console_writer.h"
#include "base/debug_stack.h"
#include "core/report.h"
#include "data/sdl_reader.h"
#include "entity/bone.h"
#include "entity/command/entity_command.h"
#include "entity/entity_network.h"
#include "entity/entity_raw.h"
#include "entity/entity_spawn.h"
#include "entity/game_entity.h"
#include "entity/interaction/interaction_action.h"
#include "entity/interaction/interaction_event.h"
#include "entity/interaction/interaction_handler.h"
#include "entity/interaction/interaction_info.h"
#include "entity/interaction/interaction_table.h"
#include "entity/skeleton.h"
#include "entity/volume.h"
#include "io/stream.h"
#include "scene/scene.h"
#include "scene/territory.h"
#include "text/format.h"
#include "text/randomizer.h"

namespace InteractionGenericDetail
{
    using namespace Interaction;

    constexpr float kTinySpread = 0.00001f;

    eTag ReadTag(eSDLReader& reader)
    {
        return eTag(reader.ReadString().c_str());
    }

    // The delay with its spread: one draw of the current generator unless the spread is nil.
    float SpreadDelay(float delay, float spread)
    {
        if (std::fabs(spread) < kTinySpread)
            return delay;
        return delay + (2.0f * XRnd::CurrentRandomizer().Unit() - 1.0f) * spread;
    }

    // Up to two numbers: the delay and its spread.
    void ReadDelay(eSDLReader& reader, float& delay, float& spread)
    {
        if (reader.Peek(TOKEN_NUMBER))
            delay = reader.ReadNumber();
        if (reader.Peek(TOKEN_NUMBER))
            spread = reader.ReadNumber();
    }

    class eAction_Log : public eAction
    {
    public:
        void Read(eSDLReader& reader) override { text = reader.ReadString(); }
        void Do(eInfo&) override {}

    private:
        std::string text;
    };

    class eAction_SetFlag : public eAction
    {
    public:
        void Read(eSDLReader& reader) override
        {
            bit = eInteractionFlags::BitIndex(ReadTag(reader), &reader);
            if (reader.Peek(TOKEN_INTEGER))
                value = reader.ReadInteger() != 0;
        }
        void Do(eInfo& info) override
        {
            if (info.entity)
                info.entity->CreateInteractionHandler().flags.Assign(bit, value);
        }

    private:
        int32_t bit = -1;
        bool value = true;
    };

    class eAction_RTFunc : public eAction
    {
    public:
        void Read(eSDLReader& reader) override
        {
            path = reader.ReadString();
            if (reader.Peek(TOKEN_STRING))
                argument = reader.ReadString();
        }
        void Do(eInfo&) override { WarningString(eReportPlace{"eIA_Generic", 76}, "Interaction rt_func does not work"); }

    private:
        std::string path;
        std::string argument;
    };

    class eAction_Delay : public eComplexAction
    {
    public:
        void Read(eSDLReader& reader) override
        {
            ReadDelay(reader, delay, spread);
            if (reader.Peek(TOKEN_STRING))
                name = ReadTag(reader);
            if (reader.Peek(TOKEN_IDENTIFIER))
                unique = reader.ReadIdentifier(true) == "uniq";
            eComplexAction::Read(reader);
        }
        void Do(eInfo& info) override
        {
            Core::eScope scope("ia:delay");
            if (!info.entity)
                return;
            std::unique_ptr<eInfo> copy;
            if (copyInfo)
            {
                copy = std::make_unique<eInfo>(info);
                copy->SetDetached(true);
            }
            const float seconds = SpreadDelay(delay, spread);
            info.entity->CreateInteractionHandler().AddDelayedEntry(this, std::move(copy), seconds, name, unique);
        }
        void Resume(eInfo& info) override
        {
            Core::eScope scope("ia:delaydo");
            eComplexAction::Do(info);
        }

    protected:
        float delay = 0.0f;
        float spread = 0.0f;
        eTag name;
        bool unique = false;
        bool copyInfo = false;
    };

    class eAction_DelayEx : public eAction_Delay
    {
    public:
        eAction_DelayEx() { copyInfo = true; }
    };

    class eAction_DelayEffect : public eAction
    {
    public:
        void Read(eSDLReader& reader) override
        {
            ReadDelay(reader, delay, spread);
            name = ReadTag(reader);
        }
        void Do(eInfo& info) override
        {
            if (info.entity)
                info.entity->CreateInteractionHandler().ScheduleTimer(name, SpreadDelay(delay, spread));
        }

    private:
        float delay = 0.0f;
        float spread = 0.0f;
        eTag name;
    };

    class eAction_KillDelay : public eAction
    {
    public:
        void Read(eSDLReader& reader) override
        {
            name = ReadTag(reader);
            if (name.IsEmpty())
                reader.ReportError("eIA_Generic", 161, "delay must have a name");
        }
        void Do(eInfo& info) override
        {
            Core::eScope scope("ia:killdelay");
            if (info.entity)
                info.entity->CreateInteractionHandler().KillDelayed(name);
        }

    private:
        eTag name;
    };

    class eAction_Call : public eAction
    {
    public:
        void Read(eSDLReader& reader) override { event = ReadEvent(reader); }
        void Do(eInfo& info) override
        {
            Core::eScope scope("ia:call");
            if (!info.entity || !event)
                return;
            const eEntityTable* table = TableOf(*info.entity);
            if (!table)
                return;
            for (size_t column = 0; column < table->Columns(); ++column)
                if (table->Event(uint16_t(column)) == event)
                {
                    info.RaiseId(uint16_t(column));
                    return;
                }
        }

    private:
        const Interaction::eEvent* event = nullptr;
    };

    class eAction_Call_Synced : public eAction_Call
    {
    public:
        bool IsSynced() const override { return true; }
    };

    class eAction_Inherited : public eAction
    {
    public:
        void Do(eInfo& info) override { info.RaiseInherited(); }
    };

    class eCon : public eAction
    {
    public:
        void Read(eSDLReader& reader) override { text = reader.ReadString(); }
        void Do(eInfo&) override { Console::eWriter(Console::e_debug) << text << "\n"; }

    private:
        std::string text;
    };

    class eAction_Delete : public eAction
    {
    public:
        void Do(eInfo& info) override
        {
            Core::eScope scope("ia:delete");
            if (info.entity)
                eEntity::Delete(info.entity, 0);
        }
    };

    class eAction_WithEffector : public eComplexAction
    {
    public:
        void Do(eInfo& info) override
        {
            eGameEntity* entity = info.entity;
            eGameEntity* effector = info.effector;
            const uint32_t marks = info.flags & (INFO_ENTITY | INFO_EFFECTOR);
            info.entity = effector;
            info.effector = entity;
            info.SetBit(INFO_ENTITY, effector != nullptr);
            info.SetBit(INFO_EFFECTOR, entity != nullptr);
            eComplexAction::Do(info);
            info.entity = entity;
            info.effector = effector;
            info.flags = (info.flags & ~uint32_t(INFO_ENTITY | INFO_EFFECTOR)) | marks;
        }
    };

    // ---- sounds -----------------------------------------------------------------------------------

    GenericVec3 SoundPosition(const eInfo& info, bool usePosition)
    {
        if (usePosition && info.Has(INFO_POSITION))
            return info.position;
        return info.entity ? info.entity->placement.o : GenericVec3{};
    }

    eEntityHandler::eSoundLink* FindLink(const eInfo& info, const eTag& name)
    {
        eEntityHandler* handler = info.entity ? info.entity->InteractionHandler() : nullptr;
        if (!handler)
            return nullptr;
        for (eEntityHandler::eSoundLink& link : handler->soundLinks)
            if (link.name == name)
                return &link;
        return nullptr;
    }

    void StopHandle(int32_t& handle)
    {
        if (handle >= 0 && SoundServices().stop)
            SoundServices().stop(handle);
        handle = -1;
    }

    class eAction_LinkSound : public eAction
    {
    public:
        void Read(eSDLReader& reader) override
        {
            name = ReadTag(reader);
            if (reader.Peek(TOKEN_STRING))
                sound = reader.ReadString();
        }
        void Do(eInfo& info) override
        {
            if (sound.empty())
                return;
            if (SoundServices().preload)
                SoundServices().preload(eResourceName(sound));
            if (info.entity)
                info.entity->CreateInteractionHandler().soundLinks.push_back({name, -1, sound});
        }

    private:
        eTag name;
        std::string sound;
    };

    class eAction_Sound : public eAction
    {
    public:
        void Read(eSDLReader& reader) override
        {
            name = reader.ReadString();
            if (reader.Peek(TOKEN_INTEGER))
                option = reader.ReadInteger();
            if (reader.Peek(TOKEN_IDENTIFIER) && reader.ReadIdentifier(true) == "use_position")
                usePosition = true;
        }

    protected:
        std::string name;
        int32_t option = 0;
        bool usePosition = false;
    };

    class eAction_SoundSpawn : public eAction_Sound
    {
    public:
        void Read(eSDLReader& reader) override
        {
            eAction_Sound::Read(reader);
            if (reader.Peek(TOKEN_IDENTIFIER))
            {
                if (reader.ReadIdentifier(true) != "ambient")
                    reader.ReportError("eIA_Generic", 604, "unexpected token");
                ambient = true;
            }
        }
        void Do(eInfo& info) override
        {
            const eSoundServices& sounds = SoundServices();
            if (ambient)
            {
                if (sounds.play2D)
                    sounds.play2D(eResourceName(name));
            }
            else if (sounds.play3D)
                sounds.play3D(eResourceName(name), SoundPosition(info, usePosition), info.entity, &info);
        }

    private:
        bool ambient = false;
    };

    class eAction_SoundPlay : public eAction_Sound
    {
    public:
        void Do(eInfo& info) override
        {
            Core::eScope scope("ia:sound:play");
            eEntityHandler::eSoundLink* link = FindLink(info, eTag(name.c_str()));
            if (!link)
                return;
            StopHandle(link->handle);
            const eSoundServices& sounds = SoundServices();
            const GenericVec3 at = SoundPosition(info, usePosition);
            if (option != 0)
                link->handle = sounds.playLooped3D ? sounds.playLooped3D(eResourceName(link->sound), at, info.entity) : -1;
            else
                link->handle = sounds.play3D ? sounds.play3D(eResourceName(link->sound), at, info.entity, nullptr) : -1;
        }
    };

    class eAction_SoundStop : public eAction_Sound
    {
    public:
        void Do(eInfo& info) override
        {
            Core::eScope scope("ia:sound:stop");
            if (eEntityHandler::eSoundLink* link = FindLink(info, eTag(name.c_str())))
                StopHandle(link->handle);
        }
    };

    // ---- spawn ------------------------------------------------------------------------------------

    class eAction_Spawn : public eComplexAction
    {
    public:
        void Read(eSDLReader& reader) override
        {
            definition = reader.ReadString();
            if (reader.Peek(TOKEN_STRING))
            {
                bone = ReadTag(reader);
                axis = ReadAxis(reader);
            }
            while (reader.Peek(TOKEN_IDENTIFIER))
                ReadOption(reader, reader.ReadIdentifier(true));
            eComplexAction::Read(reader);
        }

        bool IsLocal(const eInfo& info) const override
        {
            if (local || eAction::IsLocal(info))
                return true;
            const eEntity* prototype = LoadRawEntity(definition);
            return prototype && prototype->HasFlag(eEntity::LOCAL);
        }
        bool IsMasterOnly() const override { return true; }

        void Do(eInfo& info) override
        {
            Core::eScope scope("ia:spawn");
            eEntity* prototype = LoadRawEntity(definition);
            if (!prototype || !info.entity)
                return;
            const bool isLocal = IsLocal(info);
            if (!isLocal && Entity::IsServerProcessClient())
                return;
            std::unique_ptr<Entity::eGeneratorScope> localGenerator;
            if (isLocal)
                localGenerator = std::make_unique<Entity::eGeneratorScope>(XRnd::EntityLocalRandomizer());

            eBone* parentBone = nullptr;
            if (!bone.IsEmpty())
            {
                parentBone = info.entity->skeleton ? info.entity->skeleton->FindBone(bone) : nullptr;
                if (!parentBone)
                    return;
            }
            else if (onVolume && info.volume && info.entity->skeleton)
                parentBone = info.entity->skeleton->FindBone(info.volume->name);

            const GenericVec3 position = SpawnPosition(info);
            if (prototype->classBits & eEntity::CLASS_GAME_ENTITY)
            {
                const auto* game = static_cast<const eGameEntity*>(prototype);
                if (game->generic && game->generic->genericTags.Contains(eTag("crater")) && CraterBlockQuery() &&
                    CraterBlockQuery()(position, game->Radius()))
                    return;
            }

            eEntitySpawnInfo spawn;
            spawn.SetDefinition(definition).SetPosition(position).SetSource(info.entity, false);
            if (randomOrientation)
                spawn.SetRandomOrientation();
            if (parentBone)
                spawn.AttachToBone(parentBone, axis);
            if (useNormal && info.Has(INFO_NORMAL))
                spawn.SetDirection(inverseNormal ? info.normal * -1.0f : info.normal);
            else if (directionFromVelocity)
            {
                const GenericVec3 velocity = info.entity->Velocity();
                if (std::fabs(velocity.x) > 0.00001f || std::fabs(velocity.y) > 0.00001f || std::fabs(velocity.z) > 0.00001f)
                    spawn.SetDirection(velocity * (1.0f / Length(velocity)));
            }
            float scaleValue = 0.0f;
            if (scale)
            {
                scaleValue = scaleFactor * (info.Has(INFO_DATA) ? info.DataFloat() : 1.0f);
                if (std::isfinite(scaleValue) && scaleValue > 0.0f)
                    spawn.SetFixedScale(scaleValue);
            }
            if (constrainAfterDirection)
                spawn.SetApplyConstrain();
            if (isLocal)
                spawn.SetLocal();

            Entity::eEntityCommandScope commands;
            if (!isLocal)
                commands.Enter();
            const bool sceneOwns = Scene::CurrentScene() != nullptr;
            eEntity* spawned = spawn.Spawn();
            eTag usedTexMod;
            if (spawned)
            {
                Entity::eGeneratorScope generator(spawned->HasFlag(eEntity::LOCAL)
                                                      ? static_cast<XRnd::eRandomizer&>(XRnd::EntityLocalRandomizer())
                                                      : static_cast<XRnd::eRandomizer&>(XRnd::SyncedGlobalRandomizer()));
                if (spawned->classBits & eEntity::CLASS_GAME_ENTITY)
                {
                    eInfo nested(info);
                    nested.SetEntity(static_cast<eGameEntity*>(spawned));
                    eComplexAction::Do(nested);
                }
                usedTexMod = texMod;
                if (terrainTexMod)
                    usedTexMod = Scene::TerrainFXName(Scene::TerritoryAt(spawned->placement.o.x, spawned->placement.o.y));
                if (!usedTexMod.IsEmpty() && spawned->skeleton)
                    spawned->skeleton->SetTexModByName(usedTexMod, false, true);
            }
            if (!isLocal)
            {
                commands.Leave();
                if (spawned && Entity::IsServerProcessMaster())
                    SendSpawn(*spawned, usedTexMod, scaleValue, info);
                commands.MoveToOuter();
            }
            // Without a scene nothing else holds the new entity.
            if (spawned && !sceneOwns)
            {
                Entity::UnregisterEntity(spawned);
                spawned->Release();
            }
        }

        void DoReplicated(eInfo& info) override { eComplexAction::Do(info); }

        const std::string& Definition() const { return definition; }

    private:
        static int32_t ReadAxis(eSDLReader& reader)
        {
            if (!reader.Peek(TOKEN_IDENTIFIER))
                return 0;
            const std::string word = reader.ReadIdentifier(true);
            if (word == "x" || word == "y" || word == "z")
                return word[0] - 'x' + 1;
            reader.Unget();
            return 0;
        }

        static void ReadVector(eSDLReader& reader, GenericVec3& out)
        {
            out.x = reader.ReadNumber();
            out.y = reader.ReadNumber();
            out.z = reader.ReadNumber();
        }

        void ReadOption(eSDLReader& reader, const std::string& option)
        {
            if (option == "no_normal")
                useNormal = false;
            else if (option == "inv_normal")
                inverseNormal = true;
            else if (option == "dir_velocity")
                directionFromVelocity = true, useNormal = false;
            else if (option == "no_position")
                usePosition = false;
            else if (option == "random_position")
                randomPosition = true, radius = reader.ReadNumber();
            else if (option == "random_orientation")
                randomOrientation = true;
            else if (option == "terrain_texmod")
                terrainTexMod = true;
            else if (option == "offset")
                ReadVector(reader, worldOffset);
            else if (option == "local_offset")
                ReadVector(reader, localOffset);
            else if (option == "local")
                local = true;
            else if (option == "constrain_after_dir")
                constrainAfterDirection = true;
            else if (option == "scale")
            {
                scale = true;
                if (reader.Peek(TOKEN_NUMBER))
                    scaleFactor = reader.ReadNumber();
            }
            else if (option == "volume")
                onVolume = true, axis = ReadAxis(reader);
            else if (option == "texmod")
                texMod = ReadTag(reader);
            else
                reader.ReportError("eIA_Generic", 490, "invalid parameter");
        }

        GenericVec3 SpawnPosition(const eInfo& info) const
        {
            const eGameEntity& entity = *info.entity;
            if (usePosition && info.Has(INFO_POSITION))
                return info.position + worldOffset;
            if (randomPosition)
            {
                XRnd::eRandomizer& generator = XRnd::CurrentRandomizer();
                const float r1 = generator.Unit();
                const float r2 = generator.Unit();
                const float angle = (2.0f * r2 - 1.0f) * 3.1415927f;
                const float distance = r1 * radius;
                const GenericVec3& at = entity.placement.o;
                return {at.x + std::cos(angle) * distance + worldOffset.x, at.y + std::sin(angle) * distance + worldOffset.y,
                        at.z + worldOffset.z};
            }
            const Matrix4x3& frame = entity.placement;
            return frame.o + frame.x * localOffset.x + frame.y * localOffset.y + frame.z * localOffset.z + worldOffset;
        }

        void SendSpawn(const eEntity& spawned, const eTag& usedTexMod, float scaleValue, const eInfo& info) const
        {
            IO::eMemoryStream stream;
            stream.WriteValue(uint32_t(info.entity ? info.entity->id : 0xFFFFFFFFu));
            WriteStreamText(stream, definition);
            stream.WriteValue(uint32_t(spawned.id));
            stream.WriteValue(uint16_t((spawned.classBits & eEntity::CLASS_ACTOR) ? spawned.actorId : 0));
            WriteStreamText(stream, usedTexMod.ToString());
            for (const GenericVec3* row : {&spawned.placement.o, &spawned.placement.x})
            {
                stream.WriteValue(row->x);
                stream.WriteValue(row->y);
                stream.WriteValue(row->z);
            }
            stream.WriteValue(scaleValue);
            stream.WriteValue(uint8_t(3));
            stream.WriteValue(ActionIndex(this));
            info.WriteStream(stream);
            Entity::eCommand command;
            command.id = eIASpawnCommand::kId;
            const std::string bytes = stream.Content();
            command.payload.assign(bytes.begin(), bytes.end());
            Entity::SendCommand(command);
        }

        std::string definition;
        eTag bone;
        int32_t axis = 0;
        bool usePosition = true;
        bool useNormal = true;
        bool inverseNormal = false;
        bool directionFromVelocity = false;
        bool randomPosition = false;
        float radius = 5.0f;
        bool randomOrientation = false;
        bool terrainTexMod = false;
        bool onVolume = false;
        bool local = false;
        bool constrainAfterDirection = false;
        bool scale = false;
        float scaleFactor = 1.0f;
        GenericVec3 worldOffset;
        GenericVec3 localOffset;
        eTag texMod;
    };

    const eActionRegistration kRegistrations[] = {
        {"log", &MakeAction<eAction_Log>},
        {"set", &MakeAction<eAction_SetFlag>},
        {"rtfunc", &MakeAction<eAction_RTFunc>},
        {"delay", &MakeAction<eAction_Delay>},
        {"delay_ex", &MakeAction<eAction_DelayEx>},
        {"delay_effect", &MakeAction<eAction_DelayEffect>},
        {"kill_delay", &MakeAction<eAction_KillDelay>},
        {"call", &MakeAction<eAction_Call>},
        {"call_synced", &MakeAction<eAction_Call_Synced>},
        {"inherited", &MakeAction<eAction_Inherited>},
        {"con", &MakeAction<eCon>},
        {"spawn", &MakeAction<eAction_Spawn>},
        {"delete", &MakeAction<eAction_Delete>},
        {"link_sound", &MakeAction<eAction_LinkSound>},
        {"start_sound", &MakeAction<eAction_SoundSpawn>},
        {"play_sound", &MakeAction<eAction_SoundPlay>},
        {"stop_sound", &MakeAction<eAction_SoundStop>},
        {"with_effector", &MakeAction<eAction_WithEffector>},
    };
}

namespace Interaction
{
    using namespace InteractionGenericDetail;

    bool IsDefinitionOfEntityTree(const std::string& name)
    {
        if (name.empty() || name.find('/') != std::string::npos || name.find('\\') != std::string::npos)
            return false;
        const eResourceName* path = FindDefinitionPath(name);
        if (!path)
            return false;
        const std::string& text = path->Path();
        return text.rfind("/entity/", 0) == 0 || text.rfind("entity/", 0) == 0;
    }

    eSoundServices& SoundServices()
    {
        static eSoundServices services;
        return services;
    }

    eCraterBlockQuery& CraterBlockQuery()
    {
        static eCraterBlockQuery query = nullptr;
        return query;
    }

    bool eIASpawnCommand::Execute(const Entity::eCommand& command)
    {
        IO::eBufferStream stream(command.payload.data(), command.payload.size());
        const uint32_t sourceId = stream.ReadValue<uint32_t>();
        std::string definition, texMod;
        if (!ReadStreamText(stream, definition))
            return RefuseCommand(command, "malformed payload");
        const uint32_t id = stream.ReadValue<uint32_t>();
        const uint16_t actorNumber = stream.ReadValue<uint16_t>();
        if (!ReadStreamText(stream, texMod))
            return RefuseCommand(command, "malformed payload");
        GenericVec3 rows[2];
        for (GenericVec3& row : rows)
        {
            row.x = stream.ReadValue<float>();
            row.y = stream.ReadValue<float>();
            row.z = stream.ReadValue<float>();
        }
        const float scaleValue = stream.ReadValue<float>();
        const uint8_t fogMode = stream.ReadValue<uint8_t>();
        const uint32_t position = stream.ReadValue<uint32_t>();
        eInfo info;
        if (stream.Failed() || (stream.Remaining() > 0 && !info.ReadStream(stream)) || stream.Failed() || stream.Remaining() != 0)
            return RefuseCommand(command, "malformed payload");
        (void)fogMode;
        (void)sourceId;
        if (!IsValid(rows[0]) || !IsValid(rows[1]) || !std::isfinite(scaleValue))
            return RefuseCommand(command, "position not finite");
        if (!IsDefinitionOfEntityTree(definition))
            return RefuseCommand(command, "no such entity definition");
        if (id == 0 || id == 0xFFFFFFFFu || Entity::FindRegisteredEntity(id))
            return RefuseCommand(command, "entity id in use");
        auto* action = dynamic_cast<eAction_Spawn*>(ActionByIndex(position));
        if (!action || action->Definition() != definition)
            return RefuseCommand(command, "no spawn action at that position");

        eEntitySpawnInfo spawn;
        spawn.SetDefinition(definition).SetPosition(rows[0]).SetRequestedId(int32_t(id)).SetActorNumber(actorNumber);
        if (LengthSquared(rows[1]) > 0.0f)
            spawn.SetDirection(rows[1]);
        if (scaleValue > 0.0f)
            spawn.SetFixedScale(scaleValue);
        if (!texMod.empty())
            spawn.SetTexMod(eTag(texMod.c_str()));
        const bool sceneOwns = Scene::CurrentScene() != nullptr;
        eEntity* spawned = spawn.Spawn();
        if (!spawned)
            return true;
        if (spawned->classBits & eEntity::CLASS_GAME_ENTITY)
        {
            info.SetEntity(static_cast<eGameEntity*>(spawned));
            Entity::eGeneratorScope generator(XRnd::SyncedGlobalRandomizer());
            action->DoReplicated(info);
        }
        if (!sceneOwns)
        {
            Entity::UnregisterEntity(spawned);
            spawned->Release();
        }
        return true;
    }

    void InstallGenericCommandHandlers()
    {
        Entity::SetCommandHandler(eIASpawnCommand::kId, &eIASpawnCommand::Execute);
    }
}
