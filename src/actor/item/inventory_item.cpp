#include "actor/item/inventory_item.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "actor/damage/component.h"
#include "actor/item/holder.h"
#include "actor/item/inventory_box.h"
#include "actor/item/inventory_manager.h"
#include "actor/item/stuff.h"
#include "text/format.h"
#include "core/report.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "entity/bone.h"
#include "entity/command/command_encoding.h"
#include "entity/entity_spawn.h"
#include "entity/game_entity.h"
#include "io/stream.h"

namespace InventoryItemDetail
{
    constexpr const char* kItemSource = "eInventoryItem";
    // The impregnability level lives in these bits of the game entity's state word.
    constexpr uint32_t kImpregnabilityMask = 0x3u << 15;

    eStuff* Lookup(const eTags& tags) { return eStuffs::GetByTags(tags); }

    void ReadPart(eSDLReader& reader, eStuff*& stuff, int32_t& amount)
    {
        eTags tags;
        tags.Read(reader, true);
        stuff = Lookup(tags);
        amount = reader.Peek(TOKEN_NUMBER) ? reader.ReadInteger() : 1;
    }

    void WriteRecord(IO::eStream& stream, const eStuff* stuff, int32_t amount)
    {
        if (!stuff || amount == 0)
        {
            Entity::WriteText(stream, std::string());
            return;
        }
        Entity::WriteText(stream, stuff->IdentityTags().ToString(' '));
        stream.WriteValue(uint16_t(amount));
    }

    bool ReadRecord(IO::eStream& stream, eStuff*& stuff, int32_t& amount)
    {
        std::string text;
        if (!Entity::ReadText(stream, text, eStuffObject::kMaxStreamTags))
            return false;
        if (text.empty())
        {
            stuff = nullptr;
            amount = 0;
            return true;
        }
        uint16_t count = 0;
        if (!Entity::ReadPlain(stream, count))
            return false;
        // A peer names only definitions that exist; a substitute would be registered for it.
        stuff = eStuffs::FindByTags(eTags(text.c_str(), ' '), false);
        amount = count;
        return stuff != nullptr;
    }

    std::atomic<int32_t> itemCounter{0};
}

using namespace InventoryItemDetail;

// --- eStuffObject ---

void eStuffObject::Read(eSDLReader& reader)
{
    ReadPart(reader, stuff, amount);
    if (reader.Peek(TOKEN_IDENTIFIER))
    {
        const std::string word = reader.ReadIdentifier(true);
        if (word == "filling")
            ReadPart(reader, filling, fillingAmount);
        else if (word == "filled")
        {
            filling = stuff ? Lookup(stuff->fillingTags) : nullptr;
            fillingAmount = stuff ? stuff->fillingSize : 0;
        }
        else
            reader.ReportError("eStuffObject", 0, "unexpected token");
    }
    else if (stuff && !stuff->fillingTags.empty())
        filling = Lookup(stuff->fillingTags);
}

void eStuffObject::Write(eSDLWriter& writer) const
{
    if (stuff)
        stuff->IdentityTags().Write(writer);
    if (amount != 1)
        writer.WriteInt32(amount);
    if (!HasFilling() || !stuff)
        return;
    if (fillingAmount == stuff->fillingSize && eStuffs::FindByTags(stuff->fillingTags, false) == filling)
    {
        writer.WriteWord("filled");
        return;
    }
    writer.WriteWord("filling");
    filling->IdentityTags().Write(writer);
    if (fillingAmount != 1)
        writer.WriteInt32(fillingAmount);
}

void eStuffObject::WriteStream(IO::eStream& stream) const
{
    WriteRecord(stream, stuff, amount);
    WriteRecord(stream, filling, fillingAmount);
}

bool eStuffObject::ReadStream(IO::eStream& stream)
{
    eStuffObject read;
    if (!ReadRecord(stream, read.stuff, read.amount) || !ReadRecord(stream, read.filling, read.fillingAmount))
        return false;
    *this = read;
    return true;
}

void eStuffObject::ResolveFilling()
{
    if (!stuff)
        return;
    filling = Lookup(stuff->fillingTags);
    if (stuff->preloaded)
        fillingAmount = stuff->fillingLimit;
}

std::string eStuffObject::Id() const
{
    if (!stuff)
        return std::string();
    std::string id = stuff->IdentityTags().ToString(' ');
    if (filling)
        id += eFormat(" [%1% %2%]").Arg(filling->IdentityTags().ToString(' ')).Arg(fillingAmount).Text();
    return id;
}

bool eStuffObject::operator==(const eStuffObject& other) const
{
    if (stuff != other.stuff || amount != other.amount)
        return false;
    if (!HasFilling() && !other.HasFilling())
        return true;
    return HasFilling() && other.HasFilling() && filling == other.filling && fillingAmount == other.fillingAmount;
}

float eStuffObject::Weight() const
{
    if (IsEmpty())
        return 0.0f;
    const float fillingMass = HasFilling() ? float(fillingAmount) * filling->mass : 0.0f;
    return float(amount) * (stuff->mass + fillingMass);
}

std::string eStuffObject::DisplayText() const { return stuff ? stuff->DisplayText() : std::string(); }

// --- Inventory::eItem ---

namespace Inventory
{
    int32_t NextItemId() { return itemCounter.fetch_add(1); }

    eItem::eItem(const eStuffObject& stuffObject, eGameEntity* worldEntity, int32_t startCharge)
        : cell{0, 0}, object(stuffObject), id(NextItemId())
    {
        SetEntity(worldEntity);
        if (startCharge != 0)
            charge = std::max(startCharge, 0);
        else if (object.stuff && object.stuff->preloaded)
            charge = object.stuff->fillingSize;
    }

    eItem::~eItem()
    {
        LeavePlace();
        place = NOT_PLACED;
        DetachEntity();
        if (Reserved())
            WarningString(eReportPlace{kItemSource, 0}, eFormat("Shared object still reserved by %1%").Arg(Describe()).Text());
    }

    eItem* eItem::EmptyCopy() const
    {
        eStuffObject empty = object;
        empty.amount = 0;
        return new eItem(empty);
    }

    eGameEntity* eItem::CloneEntity()
    {
        PushSpawnName(eFormat("iic-%1%-%2%-%3%").Arg(int32_t(cell.x)).Arg(int32_t(cell.y)).Arg(count++).Text());
        eEntity* made = eEntitySpawnInfo().SetPrototype(entity).SetPosition(entity->placement.o).SpawnGameEntity();
        PopSpawnName();
        auto* clone = made && (made->ClassBits() & eEntity::CLASS_GAME_ENTITY) ? static_cast<eGameEntity*>(made) : nullptr;
        if (clone)
            eEntity::SetInactive(clone, true);
        return clone;
    }

    eItem* eItem::Clone(bool withEntity)
    {
        auto* copy = new eItem(object);
        if (withEntity && entity && !IsPlain())
            copy->SetEntity(CloneEntity());
        return copy;
    }

    eItem* eItem::Split(int32_t n)
    {
        if (n < 1)
            return nullptr;
        if (n >= object.amount)
        {
            Release();
            return this;
        }
        eStuffObject part = object;
        part.amount = n;
        auto* split = new eItem(part);
        if (entity && !IsPlain())
            split->SetEntity(CloneEntity());
        object.amount -= n;
        return split;
    }

    void eItem::MoveAmountTo(eItem& other, int32_t n)
    {
        if (entity && !entity->IsLinked())
        {
            if (IsPlain())
                DeleteEntity();
            else
                eEntity::SetInactive(entity, true);
        }
        const int32_t moved = std::max(0, std::min(n, object.amount));
        object.amount -= moved;
        other.object.amount += moved;
    }

    bool eItem::CanStackWith(const eItem& other) const
    {
        if (holder || other.holder)
            return false;
        if (other.object.IsEmpty())
            return true;
        return object.stuff == other.object.stuff && object.filling == other.object.filling &&
               object.fillingAmount == other.object.fillingAmount && IsPlain() && other.IsPlain();
    }

    bool eItem::IsPlain() const
    {
        if (!entity)
            return true;
        static const eTag keep("keepentity");
        if (object.stuff && object.stuff->allTags.Contains(keep))
            return false;
        if ((entity->state & kImpregnabilityMask) != 0 || !entity->tags.empty())
            return false;
        return !(entity->ClassBits() & eEntity::CLASS_ACTOR);
    }

    void eItem::SetEntity(eGameEntity* worldEntity)
    {
        if (worldEntity == entity)
            return;
        if (entity)
            entity->Remove(entityHandle);
        entity = worldEntity;
        entityHandle = 0;
        if (entity)
            entityHandle = entity->Add(1u << Entity::Delivery::DESTROYED, [this](uint32_t) { OnEntityDestroyed(); });
    }

    void eItem::DetachEntity() { SetEntity(nullptr); }

    void eItem::DeleteEntity()
    {
        if (!entity)
            return;
        eGameEntity* gone = entity;
        DetachEntity();
        eEntity::Delete(gone, 0);
    }

    void eItem::StowEntity()
    {
        if (!entity || entity->IsLinked())
            return;
        if (!IsPlain())
            eEntity::SetInactive(entity, true);
        else
            DeleteEntity();
    }

    eGameEntity* eItem::WorldEntity(eGameEntity* owner)
    {
        PushSpawnName(eFormat("%1%ii-%2%-%3%").Arg(owner ? owner->name : std::string()).Arg(int32_t(cell.x)).Arg(int32_t(cell.y)).Text());
        if (entity)
        {
            entity->FinishSpawn();
            eEntity::SetInactive(entity, false);
        }
        else if (object.stuff && !object.stuff->entity.empty())
        {
            eEntitySpawnInfo info;
            info.SetDefinition(object.stuff->entity);
            if (owner)
                info.SetSource(owner, true);
            eEntity* made = info.SpawnGameEntity();
            if (made && (made->ClassBits() & eEntity::CLASS_GAME_ENTITY))
            {
                SetEntity(static_cast<eGameEntity*>(made));
                // Items in the world are carried by the stuff extender, which comes with the
                // extender framework; until then the spawned entity stands alone.
                WarningString(eReportPlace{"eInventoryItem", 0},
                              eFormat("Entity %1% does not have eStuffExtender!").Arg(DescribeEntity(made)).Text());
            }
        }
        PopSpawnName();
        return entity;
    }

    eGameEntity* eItem::SpawnEntity(eGameEntity* owner)
    {
        eGameEntity* made = WorldEntity(owner);
        Release();
        return made;
    }

    void eItem::LeavePlace()
    {
        if (place == HELD && holder)
            holder->OnItemHeld(*this, false);
        else if (place == STORED && box)
            box->ShowItem(*this, false);
    }

    void eItem::MoveToHolder(eHolderGeneric* newHolder)
    {
        if (newHolder)
        {
            if (newHolder == holder)
                return;
            LeavePlace();
            place = HELD;
            holder = newHolder;
            newHolder->OnItemHeld(*this, true);
            StowEntity();
            return;
        }
        LeavePlace();
        place = NOT_PLACED;
        holder = nullptr;
    }

    void eItem::Store()
    {
        if (!box)
            return;
        LeavePlace();
        place = STORED;
        holder = nullptr;
        box->ShowItem(*this, true);
        StowEntity();
    }

    void eItem::Leave()
    {
        LeavePlace();
        place = NOT_PLACED;
        holder = nullptr;
    }

    void eItem::Release()
    {
        Leave();
        if (box)
            box->Remove(this);
        box = nullptr;
        cell = eCell::None();
    }

    void eItem::HolderBox(eBox& inBox)
    {
        if (!user.IsEmpty())
        {
            eHolder* found = GetHolder(inBox.owner, user);
            if (found && found != holder)
            {
                LeavePlace();
                place = HELD;
                holder = found;
                found->OnItemHeld(*this, true);
                StowEntity();
            }
            else if (!found)
                WarningString(eReportPlace{kItemSource, 0}, eFormat("HolderBox: item user \"%s\"not found for entity %s")
                                                            .Arg(user.ToString())
                                                            .Arg(DescribeEntity(inBox.owner))
                                                            .Text());
        }
        if (!holder && box)
        {
            if (place == STORED)
                box->ShowItem(*this, false);
            place = STORED;
            box->ShowItem(*this, true);
            StowEntity();
        }
    }

    void eItem::SetFilling(eStuff* fillingStuff, int32_t amount)
    {
        if (!object.stuff)
        {
            Warning(eReportPlace{kItemSource, 0}, "Inventory Item filling: failed, item has no stuff");
            return;
        }
        if (fillingStuff && !fillingStuff->allTags.ContainsAll(object.stuff->fillingTags))
        {
            Warning(eReportPlace{kItemSource, 0}, "Inventory Item filling: wrong filling stuff");
            return;
        }
        object.filling = fillingStuff;
        object.fillingAmount = std::min(amount, object.stuff->fillingLimit);
    }

    float eItem::Weight() const
    {
        if (entity)
            if (eBox* own = GetInventoryBox(entity))
                return entity->ownMass + own->Weight();
        return object.Weight();
    }

    std::string eItem::Describe() const
    {
        std::string text = eFormat("%d %s").Arg(object.amount).Arg(object.Id()).Text();
        if (entity)
            text += " E:" + DescribeEntity(entity);
        if (holder)
            text += " U:" + holder->name.ToString();
        if (box)
            text += eFormat(" B(%d, %d)").Arg(int32_t(cell.x)).Arg(int32_t(cell.y)).Text();
        return text;
    }

    void eItem::OnEntityDestroyed()
    {
        eGameEntity* gone = entity;
        if (box)
            box->Remove(this);
        if (holder)
            holder->OnItemTaken(*this);
        if (gone == entity)
            DetachEntity();
    }
}

namespace InventoryItemDetail
{
    // The filling bone of slot i of a stuff whose filling is shown bone by bone.
    eBone* FillingBone(eBone* root, const eStuff& stuff, int32_t slot)
    {
        const int32_t n = stuff.fillingSize;
        if (n < 2)
            return root->FindBone(eTag(stuff.fillingVisible));
        char name[16];
        std::snprintf(name, sizeof name, "%02d", int32_t(((int64_t(slot) % n) + n) % n));
        return root->FindBone(eTag(stuff.fillingVisible + name));
    }
}

void ShowFillingBones(eBone* root, const eStuffObject& object, int32_t offset)
{
    const eStuff* stuff = object.stuff;
    if (!root || !stuff || stuff->fillingVisible.empty())
        return;
    for (int32_t i = stuff->fillingSize - 1; i >= 0; --i)
        if (eBone* bone = InventoryItemDetail::FillingBone(root, *stuff, int32_t(int64_t(offset) + i)))
            bone->SetMovable(i < object.fillingAmount);
}

void ShowFillingBone(eBone* root, const eStuff* stuff, int32_t index, bool shown)
{
    if (!root || !stuff || stuff->fillingVisible.empty())
        return;
    if (eBone* bone = InventoryItemDetail::FillingBone(root, *stuff, index))
        bone->SetMovable(shown);
}
