#include "scene/unit_ref.h"

#include "data/sdl_reader.h"
#include "base/fatal_error.h"
#include "data/sdl_writer.h"
#include "io/stream.h"
#include "scene/registered_entity.h"
#include "scene/registrator.h"
#include "text/format.h"

#include <atomic>

namespace Scene
{
namespace UnitRefDetail
{
    std::string TagsText(const eStuff* stuff)
    {
        return stuff ? stuff->tags.ToString(' ') : std::string();
    }

    std::atomic<const eStuff* (*)(const eTags&)> findStuff{nullptr};
    std::atomic<const eStuff* (*)(const eTags&)> getStuff{nullptr};

    std::string ReaderSource(eSDLReader& reader)
    {
        const std::string file = reader.FileName().Path();
        return file.empty() ? std::string("A text") : "\"" + file + "\"";
    }
}

const char* DamageKindName(int32_t kind)
{
    static const char* const names[] = {"bullet", "blast", "blow", "crush", "fire"};
    return kind >= 1 && kind <= 5 ? names[kind - 1] : "??";
}

void SetStuffLookup(const eStuffLookup& lookup)
{
    UnitRefDetail::findStuff.store(lookup.find);
    UnitRefDetail::getStuff.store(lookup.get);
}

const eStuff* eStuffs::GetByTags(const std::string& text)
{
    const auto get = UnitRefDetail::getStuff.load();
    if (text.empty() || !get)
        return nullptr;
    return get(eTags(text.c_str(), ' '));
}

const eStuff* eStuffs::FindByTags(const std::string& text, const std::string& source)
{
    if (text.empty())
        return nullptr;
    const auto find = UnitRefDetail::findStuff.load();
    if (const eStuff* found = find ? find(eTags(text.c_str(), ' ')) : nullptr)
        return found;
    KV_WARNING(eFormat("%1% names the unknown item \"%2%\"; it is left out").Arg(source).Arg(text).Text());
    return nullptr;
}

eUnitRef::eUnitRef(const eUnitRef& other)
{
    CopyBase(other);
}

eUnitRef& eUnitRef::operator=(const eUnitRef& other)
{
    if (this != &other)
        CopyBase(other);
    return *this;
}

eUnitRef::~eUnitRef()
{
    Retarget(nullptr);
}

void eUnitRef::Retarget(eRegisteredEntity* unit)
{
    if (link == unit)
        return;
    if (link)
        link->Unlink(this);
    link = unit;
    if (link)
        link->Link(this);
}

void eUnitRef::Set(eRegisteredEntity* unit)
{
    if (!unit)
    {
        Clear();
        return;
    }
    Retarget(unit);
    player = unit->player;
    number = unit->actorId;
    name = unit->name;
    human = unit->isHuman ? 1 : 0;
    displayName = unit->displayName;
}

void eUnitRef::SetFromItem(eRegisteredEntity* entity)
{
    if (entity)
        if (const eUnitRef* owner = entity->StuffOwner())
        {
            CopyBase(*owner);
            return;
        }
    if (entity && entity->isGameEntity)
        Set(entity);
    else
        Clear();
}

void eUnitRef::Clear()
{
    Retarget(nullptr);
    player = 255;
    number = 0;
    name = eTag();
    human = 0;
    displayName.clear();
}

void eUnitRef::CopyBase(const eUnitRef& other)
{
    Retarget(other.link);
    player = other.player;
    number = other.number;
    name = other.name;
    human = other.human;
    displayName = other.displayName;
}

void eUnitRef::FromLastAttacker(const eRegisteredEntity* unit)
{
    if (unit && unit->lastAttack.HasPlayer())
        CopyBase(unit->lastAttack);
}

eAttackRef eAttackRef::FromCurrent(const eRegisteredEntity* unit)
{
    eAttackRef result = CurrentAttack();
    if (result.damageKind != 0 || !unit)
        return result;
    if (const eUnitRef* burner = unit->BurningAttacker())
    {
        result.CopyBase(*burner);
        result.damageKind = kDamageFire;
    }
    if (unit->lastAttack.damageKind != 0)
        result = unit->lastAttack;
    return result;
}

std::string eUnitRef::ToString() const
{
    if (!HasPlayer())
        return "?";
    return name.ToString() + " " + std::to_string(number) + " " + std::to_string(player);
}

void eUnitRef::ReadText(eSDLReader& reader)
{
    uint16_t id = uint16_t(reader.ReadInteger());
    RemapActorId(id);
    number = id;
    player = uint8_t(reader.ReadInteger());
    name = eTag(reader.ReadString());
}

void eUnitRef::WriteText(eSDLWriter& writer) const
{
    writer.WriteInt32(number).WriteInt32(player).WriteString(name.ToString());
}

void eAttackRef::Reset()
{
    Clear();
    weapon = nullptr;
    ammunition = nullptr;
    damageKind = 0;
}

void eAttackRef::ReadText(eSDLReader& reader)
{
    eUnitRef::ReadText(reader);
    damageKind = reader.ReadInteger();
    weapon = nullptr;
    ammunition = nullptr;
    if (reader.Peek(TOKEN_STRING))
        weapon = eStuffs::FindByTags(reader.ReadString(), UnitRefDetail::ReaderSource(reader));
    if (reader.Peek(TOKEN_STRING))
        ammunition = eStuffs::FindByTags(reader.ReadString(), UnitRefDetail::ReaderSource(reader));
}

void eAttackRef::WriteText(eSDLWriter& writer) const
{
    eUnitRef::WriteText(writer);
    writer.WriteInt32(damageKind);
    if (weapon)
        writer.WriteString(UnitRefDetail::TagsText(weapon));
    if (ammunition)
        writer.WriteString(UnitRefDetail::TagsText(ammunition));
}

void eAttackRef::ReadStream(IO::eStream& stream)
{
    uint16_t id = uint16_t(stream.ReadValue<int16_t>());
    player = stream.ReadValue<uint8_t>();
    human = stream.ReadValue<uint8_t>();
    name = eTag(stream.ReadStdString());
    displayName = stream.ReadStdString();
    damageKind = stream.ReadValue<int32_t>();
    const uint8_t present = stream.ReadValue<uint8_t>();
    weapon = (present & 1) ? eStuffs::FindByTags(stream.ReadStdString(), "Streamed attack data") : nullptr;
    ammunition = (present & 2) ? eStuffs::FindByTags(stream.ReadStdString(), "Streamed attack data") : nullptr;
    number = id;
    Retarget(FindActorById(id));
}

void eAttackRef::WriteStream(IO::eStream& stream) const
{
    stream.WriteValue<int16_t>(int16_t(number));
    stream.WriteValue<uint8_t>(player);
    stream.WriteValue<uint8_t>(human);
    stream.WriteStdString(name.ToString());
    stream.WriteStdString(displayName);
    stream.WriteValue<int32_t>(damageKind);
    stream.WriteValue<uint8_t>(uint8_t((weapon ? 1 : 0) | (ammunition ? 2 : 0)));
    if (weapon)
        stream.WriteStdString(UnitRefDetail::TagsText(weapon));
    if (ammunition)
        stream.WriteStdString(UnitRefDetail::TagsText(ammunition));
}

eAttackRef& CurrentAttack()
{
    static eAttackRef attack;
    return attack;
}
}
