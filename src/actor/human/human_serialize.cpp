// The human's keywords in definitions, scene files and saves, and its part of the step's checksum.

#include <cmath>

#include "actor/human/fsm_handler.h"
#include "actor/human/human.h"
#include "actor/human/soldier_names.h"
#include "actor/item/inventory_manager.h"
#include "actor/item/stuff.h"
#include "actor/vitality.h"
#include "base/quant_control.h"
#include "base/syncer.h"
#include "data/sdl_keyword.h"
#include "data/sdl_parser.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "entity/linker.h"

namespace HumanSerializeDetail
{
    eSDLKeyword* keywords = nullptr;
    eSDLKeyword k99(keywords, "Cover", 99);
    eSDLKeyword k100(keywords, "FsmState", 100);
    eSDLKeyword k101(keywords, "RunningSpeed", 101);
    eSDLKeyword k102(keywords, "LastItem", 102);
    eSDLKeyword k103(keywords, "LastThrowItem", 103);
    eSDLKeyword k104(keywords, "Armor", 104);
    eSDLKeyword k105(keywords, "Attack", 105);
    eSDLKeyword k106(keywords, "Physics", 106);
    eSDLKeyword k107(keywords, "NameId", 107);
    eSDLKeyword k108(keywords, "Skin", 108);
    eSDLKeyword k109(keywords, "Knockdown", 109);
    eSDLKeyword k110(keywords, "LastDyingAnimation", 110);
    eSDLKeyword k111(keywords, "StandFromLieBack", 111);
    eSDLKeyword k112(keywords, "Resources", 112);

    // A knock-down read from outside data lasts at most a day.
    constexpr float kMaxKnockdownSeconds = 86400.0f;

    const eStuff* ReadStuff(eSDLReader& reader, bool remap)
    {
        std::string text = reader.ReadString();
        if (remap)
            if (eTags::eRemap hook = eTags::Remap())
                if (const char* mapped = hook(text.c_str()))
                    text = mapped;
        return eStuffs::FindByTags(eTags(text.c_str(), ' '), false);
    }
}

using namespace HumanSerializeDetail;

void eHuman::ReadBlock(int32_t phase, eSDLReader& reader)
{
    if (phase < 0)
    {
        eActor::ReadBlock(phase, reader);
        return;
    }
    reader.PushKeywords(keywords);
    if (!reader.Peek(TOKEN_KEYWORD))
    {
        reader.PopKeywords();
        eActor::ReadBlock(phase, reader);
        return;
    }
    switch (reader.ReadKeyword())
    {
    case 100: ReadFsmState(reader); break;
    case 101: runningSpeed = ReadFiniteNumber(reader, "eHuman"); break;
    case 102: lastItem = ReadStuff(reader, false); break;
    case 103: lastThrowItem = ReadStuff(reader, true); break;
    case 107:
        nameId.first = reader.ReadInteger();
        nameId.last = reader.ReadInteger();
        if (reader.Peek(TOKEN_IDENTIFIER))
        {
            if (reader.ReadIdentifier(true) != "not_unique")
                reader.ReportError("eHumanNamer", 303, "unexpected token");
            nameId.unique = 0;
        }
        // Indices come from saves and peers' maps: anything below -1 is no name.
        nameId.first = std::max(nameId.first, -1);
        nameId.last = std::max(nameId.last, -1);
        break;
    case 108: skin = reader.ReadResourceName(); break;
    case 109:
    {
        const float seconds = std::fmin(ReadFiniteNumber(reader, "eHuman"), kMaxKnockdownSeconds);
        knockdownEnd = seconds < 0.0f ? 0 : Core::QuantAfterSeconds(seconds);
        break;
    }
    case 110: lastDyingAnimation = eTag(reader.ReadString()); break;
    case 111: humanFlags |= STAND_FROM_LIE_BACK; break;
    default:
        // "Cover", "Attack", "Physics", "Armor" and "Resources": their owners (cover, the last
        // attack, the throw-off flight) read them once they join; a human skips the other two.
        Actor::SkipRestOfBlock(reader);
        break;
    }
    reader.PopKeywords();
}

void eHuman::ReadFsmState(eSDLReader& reader)
{
    const eTag state(reader.ReadString());
    if (Fsm())
        Fsm()->SetStartState(state, state == eTag("throwoff") ? "throwoff" : "none");
}

void eHuman::WriteFsmState(eSDLWriter& writer) const
{
    const Actor::eFsm* machine = Fsm();
    if (!machine || !machine->Running() || machine->CurrentState() < 0)
        return;
    eTags wanted;
    wanted.Add(eTag("stored"));
    const Actor::eVitalityExtender* vitality = Actor::Vitality(*this);
    if (vitality && (vitality->IsDead() || vitality->IsDown()))
        wanted.Add(eTag((humanFlags & KEEP_KNOCKDOWN_REACHED) ? "keep-knock-down" : Linker().IsLinked() || IsLinked() ? "corpse" : "dead"));
    else if (machine->StateHasTag(eTag("board")))
        wanted.Add(eTag("not_stored"));
    else if (machine->StateHasTag(eTag("swim")))
        wanted.Add(eTag("swim"));
    else if (machine->StateHasTag(eTag("throwoff")))
        wanted.Add(eTag("throwoff"));
    else
    {
        for (const char* pose : {"down", "up", "squat", "snipe"})
            if (machine->StateHasTag(eTag(pose)))
            {
                wanted.Add(eTag(pose));
                break;
            }
        const eStuff* right = GetRightHandStuff(this);
        wanted.Add(right && right->fsm && !right->fsm->forhold.IsEmpty() ? right->fsm->forhold : eTag("hold-nothing"));
    }
    const std::vector<Actor::Fsm::eState>& states = machine->States();
    for (size_t i = states.size(); i-- > 0;)
        if (states[i].tags.ContainsAll(wanted))
        {
            writer.WriteKeywordBlock(100).WriteString(states[i].name.ToString()).EndBlock().NewLine();
            return;
        }
}

void eHuman::Write(eSDLWriter& writer, const eResource* prototype)
{
    eActor::Write(writer, prototype);
    const auto* base = dynamic_cast<const eHuman*>(prototype);
    const eHuman defaults;
    if (!base)
        base = &defaults;
    writer.PushKeywords(keywords);
    if (nameId.first >= 0 && nameId.last >= 0 && actorId != 0)
    {
        writer.WriteKeywordBlock(107).WriteInt32(nameId.first).WriteInt32(nameId.last);
        if (!nameId.unique)
            writer.WriteWord("not_unique");
        writer.EndBlock().NewLine();
    }
    if (lastItem && lastItem != base->lastItem)
        writer.WriteKeywordBlock(102).WriteString(lastItem->IdentityTags().ToString(' ')).EndBlock().NewLine();
    if (lastThrowItem && lastThrowItem != base->lastThrowItem)
        writer.WriteKeywordBlock(103).WriteString(lastThrowItem->IdentityTags().ToString(' ')).EndBlock().NewLine();
    if (runningSpeed != base->runningSpeed)
        writer.WriteKeywordBlock(101).WriteFloat(runningSpeed).EndBlock().NewLine();
    if ((humanFlags & KEEP_KNOCKDOWN_REACHED) && knockdownEnd != 0)
    {
        const float left = std::fmax(float(knockdownEnd - Core::CurrentQuant()) / 1000.0f, 0.0f);
        writer.WriteKeywordBlock(109).WriteFloat(left).EndBlock().NewLine();
    }
    if (!lastDyingAnimation.IsEmpty() && lastDyingAnimation != base->lastDyingAnimation)
        writer.WriteKeywordBlock(110).WriteString(lastDyingAnimation.ToString()).EndBlock().NewLine();
    if ((humanFlags & STAND_FROM_LIE_BACK) && !(base->humanFlags & STAND_FROM_LIE_BACK))
        writer.WriteKeywordBlock(111).EndBlock().NewLine();
    WriteFsmState(writer);
    if (!skin.empty() && skin != base->skin)
        writer.WriteKeywordBlock(108).WriteString(skin.c_str()).EndBlock().NewLine();
    writer.PopKeywords();
}

void eHuman::Sync(eSyncer& syncer) const
{
    const char* source = "eHuman";
    eActor::Sync(syncer);
    syncer.SyncInt("knockdown_end", &knockdownEnd, source, 1);
    syncer.SyncInt("weapon_dispose_at", &weaponDisposeAt, source, 2);
    syncer.SyncInt("next_mine_check", &nextMineCheck, source, 3);
    syncer.SyncUInt("human_flags", &humanFlags, source, 4);
    syncer.SyncUInt("kill_flags", &killFlags, source, 5);
    syncer.SyncInt("name_first", &nameId.first, source, 6);
    syncer.SyncInt("name_last", &nameId.last, source, 7);
    syncer.SyncUInt8("name_unique", &nameId.unique, source, 8);
    syncer.SyncInt("aim_mode", &aimMode, source, 9);
    syncer.SyncInt("lost_weapon", &lostWeaponId, source, 10);
    syncer.SyncUInt("pending_breed", &pendingBreedFlags, source, 11);
    if (const Human::eFsmHandler* handler = Human::HandlerOf(*this))
        handler->Sync(syncer);
    syncer.SyncText("breed", breedName.View(), source, 12);
    // The name generator's own sequence picks the next soldier's name on every machine; it runs only
    // once a scene has loaded the name lists.
    if (const Human::eNameGenerator& names = Human::eNameGenerator::Instance(); names.Loaded())
    {
        const uint32_t state = names.GeneratorState();
        syncer.SyncUInt("name_generator", &state, source, 13);
    }
}
