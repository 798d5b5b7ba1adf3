// The actor's block in definitions, scene files and saves, and its part of the step's checksum.

#include <strings.h>

#include "actor/actor.h"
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
    // An ordinary client of a server-process game runs the client variant when one exists.
    Actor::eBrain* made = nullptr;
    if (Entity::IsServerProcessClient() && Actor::FindBrainRecord(name + "_client"))
        made = Actor::MakeBrain(name + "_client");
    if (!made && brain && Order::SameNameNoCase(brain->ClassName(), name))
    {
        brain->Read(reader);
        return;
    }
    if (!made)
        made = Actor::MakeBrain(name);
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

void eActor::ReadPatherIdBlock(eSDLReader& reader)
{
    // Definitions are read before a scene loads the profile table: the name is resolved when the
    // actor enters the world.
    patherProfileName = reader.ReadString();
    if (Pather::PatherProfileCount() != 0)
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
        WarningString(eReportPlace{"eActorSerialize", 0},
                      eFormat("Unknown pather profile \"%s\" in %s").Arg(patherProfileName).Arg(DescribeEntity(this)).Text());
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
    case 90: ReadBrainBlock(reader); break;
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
        // Sensor, chassis, weaponry, profiles, ables and the scene's player facts are read by
        // their owners once they join; until then their blocks are passed over whole.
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
    // A saved game keeps where the state machine stands; definitions and maps start it afresh.
    if (SceneSaveFlags() & 0x20)
        fsm->WriteBlock(writer);
    if (HasRealWeaponry())
    {
        writer.WriteKeywordBlock(99);
        weaponry->Write(writer, base && base->HasRealWeaponry() ? &base->Weaponry() : nullptr);
        writer.EndBlock().NewLine();
    }
    if (brain)
    {
        writer.WriteKeywordBlock(90).WriteString(brain->ClassName());
        brain->Write(writer, base ? base->brain : nullptr);
        writer.EndBlock().NewLine();
    }
    WriteChassis(writer, base);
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
