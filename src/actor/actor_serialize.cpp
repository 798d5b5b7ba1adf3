// The actor's block in definitions, scene files and saves, and its part of the step's checksum.

#include <strings.h>

#include <vector>

#include "actor/actor.h"
#include "actor/actor_stuff.h"
#include "actor/brain/brain.h"
#include "actor/pather/pather_profiles.h"
#include "actor/locomotion/chassis.h"
#include "actor/locomotion/chassis_manager.h"
#include "actor/vitality.h"
#include "actor/weapon/weaponry.h"
#include "base/syncer.h"
#include "core/report.h"
#include "data/sdl_keyword.h"
#include "data/sdl_parser.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "entity/entity_network.h"
#include "scene/registrator.h"
#include "data/dda/accessors.h"
#include "io/stream.h"
#include "entity/command/entity_command.h"
#include "scene/scene_players.h"
#include "text/format.h"

namespace ActorSerializeDetail
{
    eSDLKeyword* keywords = nullptr;
    eSDLKeyword k88(keywords, "PatherID", 88);
    eSDLKeyword k89(keywords, "MID", 89);
    eSDLKeyword k90(keywords, "Brain", 90);
    eSDLKeyword k91(keywords, "Fsm", 91);
    eSDLKeyword k92(keywords, "Sensor", 92);
    eSDLKeyword k93(keywords, "Chassis", 93);
    eSDLKeyword k94(keywords, "TankKills", 94);
    eSDLKeyword k95(keywords, "InfantryKills", 95);
    eSDLKeyword k96(keywords, "Score", 96);
    eSDLKeyword k97(keywords, "Player", 97);
    eSDLKeyword k98(keywords, "MaskPlayer", 98);
    eSDLKeyword k99(keywords, "Weaponry", 99);
    eSDLKeyword k100(keywords, "Able", 100);
    eSDLKeyword k101(keywords, "Component", 101);
    eSDLKeyword k102(keywords, "Perks", 102);
    eSDLKeyword k103(keywords, "CapturedByUser", 103);
    eSDLKeyword k104(keywords, "AutoOperatable", 104);
    eSDLKeyword k105(keywords, "ChassisManager", 105);
    eSDLKeyword k106(keywords, "TargetClass", 106);
    eSDLKeyword k107(keywords, "TargetSelector", 107);
    eSDLKeyword k108(keywords, "Operatable", 108);

}

namespace ActorSerializeDetail
{
    // Who observes the actor, for the players whose entry changed (the master's word).
    class eObserverUpdateCommand : public Entity::eEntityCommand<eActor, eActor::kObserverUpdateCommand>
    {
    protected:
        void WriteFields(IO::eStream& stream) const override
        {
            if (target)
                target->observation.WriteChanges(stream);
        }
        bool ReadFields(IO::eStream& stream) override
        {
            // At most one record of six bytes per player, then the end byte, and nothing after it.
            const int64_t size = stream.Remaining();
            if (size < 1 || size > 1 + 6 * eActorObservation::kPlayers)
                return false;
            records.resize(size_t(size));
            stream.Read(records.data(), uint32_t(size));
            size_t at = 0;
            while (at < records.size() && records[at] != 255)
                at += 6;
            return at + 1 == records.size();
        }
        bool ExecuteOn(eActor& actor) override
        {
            IO::eMemoryStream stream;
            stream.Write(records.data(), uint32_t(records.size()));
            stream.Seek(0);
            if (actor.observation.ReadChanges(stream))
                return true;
            WarningString(eReportPlace{"eActorSerialize", 0},
                          eFormat("Observer update for %s refused").Arg(DescribeEntity(&actor)).Text());
            return false;
        }

    private:
        std::vector<uint8_t> records;
    };

    KV_ENTITY_COMMAND(eObserverUpdateCommand);
}

void eActor::BroadcastState(uint32_t highFlags)
{
    eGameEntity::BroadcastState(highFlags);
    if (!observationChanged)
        return;
    observationChanged = false;
    ActorSerializeDetail::eObserverUpdateCommand command;
    command.SetTarget(this);
    command.Send();
}

void eActor::Properties()
{
    int32_t mid = actorId;
    if (DDA::Property("mid", mid).Assigned() && mid >= 0 && mid <= 0xFFFF)
        ChangeMid(uint16_t(mid));
    // Players as the editors show them: the index + 1, 0 for none.
    auto shown = [](uint8_t index) { return index < Scene::kMaxPlayers ? int32_t(index) + 1 : 0; };
    auto taken = [](int32_t value) { return value == 0 ? Scene::kNoPlayer : uint8_t(value - 1); };
    int32_t owner = shown(player);
    if (DDA::Property("player", owner).Assigned() && owner >= 0 && owner <= Scene::kMaxPlayers && taken(owner) != player)
        SetPlayer(taken(owner));
    int32_t mask = shown(maskPlayer);
    if (DDA::Property("mask_player", mask).Assigned() && mask >= 0 && mask <= Scene::kMaxPlayers)
        Actor::SetMaskPlayer(*this, taken(mask));
    eGameEntity::Properties();
}

void eActor::ChangeMid(uint16_t mid)
{
    if (Scene::eRegisteredEntity* other = Scene::FindActorById(mid))
    {
        WarningString(eReportPlace{"eActorSerialize", 381},
                      eFormat("Changing mid for %s failed: already used by %s")
                          .Arg(DescribeEntity(this))
                          .Arg(DescribeEntity(dynamic_cast<eEntity*>(other)))
                          .Text());
        return;
    }
    // Linked entities follow the id change by this bit rather than taking it as a new actor.
    const uint32_t changing = actorState & ID_CHANGING;
    actorState |= ID_CHANGING;
    Scene::ChangeActorId(this, mid);
    actorState = (actorState & ~ID_CHANGING) | changing;
}

void Actor::SkipRestOfBlock(eSDLReader& reader)
{
    while (!reader.Peek(TOKEN_BLOCK_END) && !reader.Peek(TOKEN_END))
    {
        if (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            reader.SkipBlock(false);
        }
        // A stray byte the lexer cannot take does not move the reader: stop there and let the
        // caller's block end report it, or the loop spins for ever.
        else if (reader.NextToken().kind == TOKEN_ERROR)
            return;
    }
}

void eActor::ReadComponentBlock(eSDLReader& reader)
{
    const eTag name(reader.ReadString());
    Actor::eComponent* component = Actor::FindComponent(components, name);
    if (!component)
    {
        if (!IsRaw())
        {
            WarningString(eReportPlace{"eActorSerialize", 244},
                          eFormat("component '%s' not found in %s").Arg(name.Text()).Arg(DescribeEntity(this)).Text());
            Actor::SkipRestOfBlock(reader);
            return;
        }
        component = &components.components.emplace_back();
        Actor::AddComponent(*component, name);
        component->owner = nullptr;
    }
    component->ReadState(reader);
    if (component->viewChangePending && !components.updatePending)
        components.updatePending = true;
}

void eActor::ReadBrainBlock(eSDLReader& reader)
{
    const std::string name = reader.ReadString();
    // A brain already made (by the definition, or its client variant) reads the block.
    if (brain && (Order::SameNameNoCase(brain->ClassName(), name) || Order::SameNameNoCase(brain->ClassName(), name + "_client")))
    {
        brain->Read(reader);
        return;
    }
    Actor::eBrain* made = Actor::eActorStuffFactory::Instance().CreateBrain(name);
    if (!made)
    {
        // Definitions come from mods and saves too: an unknown brain is skipped, not fatal.
        WarningString(eReportPlace{"eActorSerialize", 0},
                      eFormat("Unknown brain \"%s\" in %s, skipped").Arg(name).Arg(DescribeEntity(this)).Text());
        Actor::SkipRestOfBlock(reader);
        return;
    }
    SetBrain(made);
    made->Read(reader);
}

void eActor::ReadSensorBlock(eSDLReader& reader)
{
    if (!HasRealSensor())
        SetSensor(Actor::eActorStuffFactory::Instance().CreateSensor());
    // The sensor's settings are read by the perception's sensor once it joins.
    Actor::SkipRestOfBlock(reader);
}

uint8_t eActor::ReadPlayerIndex(eSDLReader& reader)
{
    const int32_t index = reader.ReadInteger();
    if (index != Scene::kNoPlayer && (index < 0 || index >= Scene::kMaxPlayers))
        reader.ReportError("eActorSerialize", reader.CurrentLine(), "invalid parameter");
    return uint8_t(index);
}

void eActor::ReadPatherIdBlock(eSDLReader& reader)
{
    // Definitions are read before a scene loads the profile table: the name is resolved when the
    // actor enters the world. With the table loaded a wrong name is the reader's data error.
    patherProfileName = reader.ReadString();
    if (Pather::PatherProfileCount() == 0)
        return;
    if (Pather::FindPatherProfile(patherProfileName) == 255)
        reader.ReportError("eActorSerialize", 127, "Unit: Wrong pather name");
    ResolvePatherProfile();
}

void eActor::ResolvePatherProfile()
{
    // Without a profile table (tools, tests of other parts) there is nothing to resolve against.
    if (patherProfileName.empty() || Pather::PatherProfileCount() == 0)
        return;
    const uint8_t profile = Pather::FindPatherProfile(patherProfileName);
    if (profile == 255)
    {
        WarningString(eReportPlace{"eActorSerialize", 127},
                      eFormat("Unit: Wrong pather name \"%s\" in %s").Arg(patherProfileName).Arg(DescribeEntity(this)).Text());
        patherProfileName.clear();
        return;
    }
    SetPatherId(profile);
}

void eActor::ReadChassisBlock(eSDLReader& reader)
{
    if (reader.Peek(TOKEN_STRING))
    {
        const std::string name = reader.ReadString();
        if (!Actor::IsRegisteredChassis(name.c_str()))
            reader.ReportError("eActor", reader.CurrentLine(), eFormat("Unknown chassis '%1%'").Arg(name).Text());
        Actor::eChassis* named = Actor::eChassisManager::GetOrCreateChassis(*this, name.c_str());
        if (named != chassis)
        {
            // The manager keeps its own reference; the actor holds one to its current chassis.
            if (Actor::GetChassisManager(*this))
                named->AddRef();
            SetChassis(named);
        }
    }
    else if (!chassis->owner)
        SetChassis(eReferenced::New<Actor::eChassis>());
    chassis->Read(reader);
}

void eActor::ReadBlock(int32_t phase, eSDLReader& reader)
{
    if (phase < 0)
    {
        eGameEntity::ReadBlock(phase, reader);
        return;
    }
    reader.PushKeywords(ActorSerializeDetail::keywords);
    if (!reader.Peek(TOKEN_KEYWORD))
    {
        reader.PopKeywords();
        eGameEntity::ReadBlock(phase, reader);
        return;
    }
    const int32_t id = reader.ReadKeyword();
    switch (id)
    {
    case 88: ReadPatherIdBlock(reader); break;
    case 89:
    {
        const int32_t value = reader.ReadInteger();
        if (value < 0 || value > 0xFFFF)
            reader.ReportError("eActorSerialize", reader.CurrentLine(), "invalid parameter");
        actorId = uint16_t(value);
        break;
    }
    case 90: ReadBrainBlock(reader); break;
    case 92: ReadSensorBlock(reader); break;
    case 94:
    case 95:
    {
        const int32_t kills = reader.ReadInteger();
        if (kills > 0)
            (id == 94 ? killStatistics->tankKills : killStatistics->infantryKills) = uint32_t(kills);
        break;
    }
    case 96:
        if (const float score = ReadFiniteNumber(reader, "eActorSerialize"); score > 0.0f)
            killStatistics->score = score;
        break;
    case 97:
        if (const uint8_t index = ReadPlayerIndex(reader); index != player)
            SetPlayer(index);
        break;
    case 98: Actor::SetMaskPlayer(*this, ReadPlayerIndex(reader)); break;
    case 100: ables.Read(reader); break;
    case 91: ReadFsmBlock(reader); break;
    case 101: ReadComponentBlock(reader); break;
    case 102: components.perks.Read(reader); break;
    case 103: actorState |= CAPTURED_BY_USER; break;
    case 104:
    {
        const bool on = reader.Peek(TOKEN_NUMBER) ? reader.ReadInteger() != 0 : true;
        actorState = on ? (actorState | AUTO_OPERATABLE) : (actorState & ~AUTO_OPERATABLE);
        break;
    }
    case 106:
        targetClass = reader.ReadString();
        if (reader.Peek(TOKEN_STRING))
            targetClassTags = eTags(reader.ReadString().c_str(), ' ');
        break;
    case 107: targetSelector = reader.ReadString(); break;
    case 93: ReadChassisBlock(reader); break;
    case 105:
        if (Actor::eChassisManager* manager = Actor::GetChassisManager(*this))
            manager->Read(reader);
        else
            reader.ReportError("eActor", reader.CurrentLine(), "ChassisManager without a second chassis");
        break;
    case 99:
        if (!HasRealWeaponry())
            SetWeaponry(eReferenced::New<Actor::eWeaponry>());
        weaponry->Read(reader);
        break;
    case 108:
        actorState |= OPERATABLE;
        if (HasFlag(SPAWNED))
            SendNotification(NOTIFY_OPERATABLE);
        else
            actorState |= OPERATABLE_PENDING;
        break;
    default:
        Actor::SkipRestOfBlock(reader);
        break;
    }
    reader.PopKeywords();
}

void eActor::Write(eSDLWriter& writer, const eResource* prototype)
{
    eGameEntity::Write(writer, prototype);
    const auto* base = dynamic_cast<const eActor*>(prototype);
    writer.PushKeywords(ActorSerializeDetail::keywords);
    actorState &= ~ID_CHANGING;
    writer.WriteKeywordBlock(97).WriteInt32(player).EndBlock().NewLine();
    if (maskPlayer != player)
        writer.WriteKeywordBlock(98).WriteInt32(maskPlayer).EndBlock().NewLine();
    if (HasActorState(CAPTURED_BY_USER))
        writer.WriteKeywordBlock(103).EndBlock().NewLine();
    if ((SceneSaveFlags() & 0x20) && HasActorState(OPERATABLE))
        writer.WriteKeywordBlock(108).EndBlock().NewLine();
    if (actorId != 0)
        writer.WriteKeywordBlock(89).WriteInt32(actorId).EndBlock().NewLine();
    // The names as the reader takes them: set ones, and "-name" for the prototype's cleared here.
    writer.WriteKeywordBlock(100);
    ables.Write(writer, base ? &base->ables : nullptr);
    writer.EndBlock().NewLine();
    if (HasRealWeaponry())
    {
        writer.WriteKeywordBlock(99);
        weaponry->Write(writer, base && base->HasRealWeaponry() ? &base->Weaponry() : nullptr);
        writer.EndBlock().NewLine();
    }
    WriteChassis(writer, base);
    if (killStatistics->tankKills > 0)
        writer.WriteKeywordBlock(94).WriteInt32(int32_t(killStatistics->tankKills)).EndBlock().NewLine();
    if (killStatistics->infantryKills > 0)
        writer.WriteKeywordBlock(95).WriteInt32(int32_t(killStatistics->infantryKills)).EndBlock().NewLine();
    if (killStatistics->score > 0.0f)
        writer.WriteKeywordBlock(96).WriteFloat(killStatistics->score).EndBlock().NewLine();
    for (Actor::eComponent& component : components.components)
    {
        const Actor::eComponent* from = nullptr;
        if (base)
            for (const Actor::eComponent& candidate : base->components.components)
                if (candidate.Name() == component.Name())
                    from = &candidate;
        writer.WriteKeywordBlock(101).WriteString(component.Name().Text());
        component.WriteState(writer, from);
        writer.EndBlock().NewLine();
    }
    // A saved game keeps where the state machine stands and what the brain thinks; definitions
    // and maps start them afresh.
    if (SceneSaveFlags() & 0x20)
        fsm->WriteBlock(writer);
    if (brain)
    {
        writer.WriteKeywordBlock(90).WriteString(brain->ClassName());
        brain->Write(writer, base ? base->brain : nullptr);
        writer.EndBlock().NewLine();
    }
    writer.PopKeywords();
}

void eActor::WriteChassis(eSDLWriter& writer, const eActor* base)
{
    if (Actor::eChassisManager* manager = Actor::GetChassisManager(*this))
    {
        manager->WriteChassis(writer, base ? Actor::GetChassisManager(*base) : nullptr);
        return;
    }
    if (!chassis->owner)
        return;
    // Against the prototype's chassis of the same name, else against the class's defaults.
    const Actor::eChassis* from = base && base->chassis->name == chassis->name ? base->chassis : nullptr;
    Actor::eChassis* fallback = nullptr;
    if (!from)
        from = fallback = static_cast<Actor::eChassis*>(chassis->CreateSameClass());
    writer.WriteKeywordBlock(93);
    if (!chassis->name.IsEmpty())
        writer.WriteString(chassis->name.ToString());
    chassis->Write(writer, from);
    writer.EndBlock().NewLine();
    if (fallback)
        fallback->Release();
}

void eActor::Sync(eSyncer& syncer) const
{
    const char* source = "eActorSerialize";
    eGameEntity::Sync(syncer);
    syncer.SyncUInt16("uid", &actorId, source, 454);
    syncer.SyncUInt8("player", &player, source, 455);
    sensor->Sync(syncer);
    if (brain)
        brain->DumpState(syncer);
    chassis->DumpState(syncer);
    const uint32_t patherId = PatherId();
    syncer.SyncUInt("pather_id", &patherId, source, 459);
    const bool operatable = HasActorState(OPERATABLE);
    syncer.SyncBool("operatable", &operatable, source, 460);
    const bool selected = HasActorState(SELECTED);
    syncer.SyncBool("selected", &selected, source, 461);
    SyncFsm(syncer);
    weaponry->Sync(syncer);
    // The damage components and the health are battle state as well: a diverging hit shows at the
    // step it lands, not only when its consequences reach the parts above.
    for (const Actor::eComponent& component : components.components)
    {
        const int32_t state = component.state;
        syncer.SyncInt("component.state", &state, source, 470);
        syncer.SyncFloat("component.health", &component.health, source, 471);
        syncer.SyncFloat("component.healthBroken", &component.healthBroken, source, 472);
    }
}
