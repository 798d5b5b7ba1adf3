#include "actor/item/inventory_location.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>

#include "actor/actor.h"
#include "actor/brain/brain.h"
#include "actor/item/holder.h"
#include "actor/item/inventory_box.h"
#include "actor/item/inventory_manager.h"
#include "actor/item/stuff.h"
#include "actor/squad/squad.h"
#include "actor/vitality.h"
#include "text/format.h"
#include "core/report.h"
#include "entity/command/command_encoding.h"
#include "entity/entity_network.h"
#include "entity/entity_spawn.h"
#include "entity/game_entity.h"
#include "entity/interaction/interaction_action.h"
#include "entity/interaction/interaction_info.h"
#include "io/stream.h"

namespace InventoryLocationDetail
{
    constexpr const char* kLocationSource = "eInventoryLocation";
    constexpr uint16_t kTransferCommand = 16;

    enum : uint8_t
    {
        kOwner = 0x01, kItem = 0x02, kItemEntity = 0x04, kHolder = 0x08, kCell = 0x10, kAmount = 0x20, kBox = 0x40,
    };

    // The longest operation name, holder name, parameter text or interaction name a peer may send.
    constexpr uint32_t kMaxName = 256;
    constexpr uint32_t kMaxParams = 1024;

    std::map<std::string, Inventory::eTransfer::eFactory>& Factories()
    {
        static std::map<std::string, Inventory::eTransfer::eFactory> factories;
        return factories;
    }

    eGameEntity* GameEntityById(uint32_t id)
    {
        eEntity* found = Entity::FindRegisteredEntity(id);
        return found && (found->ClassBits() & eEntity::CLASS_GAME_ENTITY) ? static_cast<eGameEntity*>(found) : nullptr;
    }

    eSharedObject::eOwner OwnerOf(const Inventory::eLocation* location) { return eSharedObject::eOwner::Of(location); }
}

using namespace InventoryLocationDetail;

namespace Inventory
{
    // --- Construction ---

    eLocation::~eLocation()
    {
        SetItem(nullptr);
        SetOwner(nullptr);
    }

    void eLocation::SetOwner(eGameEntity* entity)
    {
        if (entity == owner)
            return;
        if (owner)
            owner->Remove(ownerHandle);
        owner = entity;
        ownerHandle = 0;
        if (owner)
            ownerHandle = owner->Add(1u << Entity::Delivery::DESTROYED, [this](uint32_t) {
                // The owner's box and holders go with it.
                owner->Remove(ownerHandle);
                owner = nullptr;
                ownerHandle = 0;
                box = nullptr;
                holder = nullptr;
            });
    }

    eLocation eLocation::OfEntity(eGameEntity* entity)
    {
        eLocation l;
        l.kind = ENTITY;
        l.SetOwner(entity);
        return l;
    }

    eLocation eLocation::OfBox(eBox& inBox)
    {
        eLocation l;
        l.kind = BOX;
        l.SetOwner(inBox.owner);
        l.box = &inBox;
        return l;
    }

    eLocation eLocation::OfBoxCell(eBox& inBox, eCell at, int32_t units)
    {
        eLocation l = OfBox(inBox);
        l.cell = at;
        l.amount = units;
        if (eItem* there = inBox.ItemAt(at))
        {
            if (l.amount < 0)
                l.amount = there->Amount();
            if (auto* h = dynamic_cast<eHolder*>(there->Holder()))
                l.holder = h;
        }
        return l;
    }

    eLocation eLocation::OfHolder(eHolder& inHolder)
    {
        eLocation l;
        l.kind = HOLDER;
        l.SetOwner(inHolder.owner);
        l.holder = &inHolder;
        if (eItem* held = inHolder.Item(); held && held->Box())
        {
            l.box = held->Box();
            l.cell = held->Cell();
        }
        return l;
    }

    eLocation eLocation::OfItem(eItem& item)
    {
        eLocation l;
        l.kind = ITEM;
        if (item.Box())
        {
            l.SetOwner(item.Box()->owner);
            l.box = item.Box();
            l.cell = item.Cell();
            l.amount = item.Amount();
            l.holder = dynamic_cast<eHolder*>(item.Holder());
        }
        else
            l.SetItem(&item);
        return l;
    }

    void eLocation::CopyFrom(const eLocation& other)
    {
        kind = other.kind;
        SetOwner(other.owner);
        SetItem(other.heldItem);
        holder = other.holder;
        box = other.box;
        cell = other.cell;
        amount = other.amount;
        index = other.index;
    }

    void eLocation::SetItem(eItem* item)
    {
        if (item == heldItem)
            return;
        if (heldItem)
        {
            eItem* old = heldItem;
            heldItem = nullptr;
            old->Reserve(OwnerOf(this), false);
            if (!old->Reserved() && !old->Box() && !old->Holder() && !old->Entity())
                delete old;
        }
        heldItem = item;
        if (heldItem)
            heldItem->Reserve(OwnerOf(this), true);
    }

    void eLocation::ResetIteration()
    {
        index = 0;
        cell = eCell::None();
        amount = -1;
    }

    // --- Queries ---

    eItem* eLocation::Item() const
    {
        if (heldItem)
            return heldItem;
        if (!owner)
            return nullptr;
        if (box)
            return box->ItemAt(cell);
        if (holder)
            return holder->IsEmpty() ? nullptr : holder->Item();
        return nullptr;
    }

    const eStuffObject& eLocation::Stuff() const
    {
        static const eStuffObject empty;
        if (const eItem* item = Item())
            return item->StuffObject();
        WarningString(eReportPlace{kLocationSource, 0}, eFormat("No item in %1%").Arg(ToString()).Text());
        return empty;
    }

    bool eLocation::IsEmpty() const
    {
        const eItem* item = Item();
        return !item || item->StuffObject().IsEmpty();
    }

    bool eLocation::IsHand() const { return IsLeftHand() || IsRightHand(); }
    bool eLocation::IsLeftHand() const { return owner && holder && holder->name == eTag("hand_left"); }
    bool eLocation::IsRightHand() const { return owner && holder && holder->name == eTag("hand_right"); }

    bool eLocation::IsArmorOrWeaponHolder() const
    {
        if (!holder || !holder->TypeWord())
            return false;
        const std::string word = holder->TypeWord();
        return word == "armor" || word == "weapon";
    }

    bool eLocation::IsBusy() const
    {
        if (!owner)
            return false;
        if (holder)
            return holder->IsBusy();
        const eItem* item = box ? box->ItemAt(cell) : nullptr;
        return item && item->Reserved();
    }

    bool eLocation::CanPut(const eItem& item) const
    {
        if (heldItem)
            return true;
        if (!owner || !box)
            return false;
        if (cell.IsNone())
        {
            eCell free = eCell::None();
            return box->FindFreeCell(item, free, false) > 0;
        }
        return box->CanPlaceAt(item, cell) > 0;
    }

    bool eLocation::CanPlaceExactly(const eItem& item) const
    {
        if (!owner || !box)
            return false;
        int32_t fits = 0;
        if (cell.IsNone())
        {
            eCell free = eCell::None();
            fits = box->FindFreeCell(item, free, false);
        }
        else
            fits = box->CanPlaceAt(item, cell);
        return fits == (amount < 0 ? 1 : amount);
    }

    bool eLocation::HasFreeItem() const
    {
        if (heldItem)
            return true;
        const eItem* item = owner && box ? box->ItemAt(cell) : nullptr;
        return item && !item->Reserved();
    }

    std::string eLocation::ToString() const
    {
        if (owner && box)
            return eFormat("Box[%d, %d] x %d").Arg(int32_t(cell.x)).Arg(int32_t(cell.y)).Arg(amount).Text();
        if (holder)
            return eFormat("Holder(%s:%s)").Arg(holder->name.ToString()).Arg(holder->TypeWord() ? holder->TypeWord() : "").Text();
        if (heldItem)
            return eFormat("Item(%s) x %d").Arg(heldItem->Describe()).Arg(amount).Text();
        if (owner)
            return "entity(" + DescribeEntity(owner) + ")";
        return "ground";
    }

    // --- Moving things ---

    bool eLocation::NextMatching(const eTags& tags, int32_t mode, const ePredicate& predicate)
    {
        if (!owner || !box)
            return false;
        while (index <= box->ItemCount())
        {
            eItem* item = box->ItemByIndex(index);
            if (!item)
            {
                index = INT32_MAX;
                cell = eCell::None();
                amount = -1;
                return false;
            }
            ++index;
            if (!tags.empty())
            {
                if (!item->Stuff())
                {
                    Warning(eReportPlace{kLocationSource, 0}, "An item without Stuff can't be matched");
                    continue;
                }
                const eTags& all = item->Stuff()->allTags;
                const bool match = mode == 0 ? all.ContainsAll(tags) : mode == 1 ? all.ContainsAny(tags) : false;
                if (!match)
                    continue;
            }
            if (predicate && !predicate(*item))
                continue;
            cell = item->Cell();
            amount = item->Amount();
            return true;
        }
        return false;
    }

    eItem* eLocation::Put(eItem* item, bool* done)
    {
        if (done)
            *done = false;
        if (!item)
            return nullptr;
        if (heldItem)
        {
            item->DeleteEntity();
            delete item;
            if (done)
                *done = true;
            return nullptr;
        }
        if (!owner || !box)
            return item;
        eItem* rest = nullptr;
        if (!cell.IsNone())
        {
            // Only what fits goes onto the cell: a stack never grows past its limit.
            const int32_t fits = box->CanPlaceAt(*item, cell);
            if (fits <= 0)
                return item;
            rest = box->PutAt(item, cell, fits);
        }
        else
            rest = box->PutAnywhere(item);
        if (!rest)
        {
            if (done)
                *done = true;
            return nullptr;
        }
        if (rest->StuffObject().IsEmpty() && !rest->Box())
        {
            rest->DeleteEntity();
            delete rest;
            if (done)
                *done = true;
            return nullptr;
        }
        return rest;
    }

    void eLocation::PutItem(eItem* item)
    {
        eItem* rest = Put(item);
        if (rest && !rest->Entity() && !rest->Box())
            delete rest;
    }

    eItem* eLocation::Take()
    {
        const int32_t units = amount < 0 ? 1 : amount;
        if (heldItem)
        {
            eStuffObject object = heldItem->StuffObject();
            // The item holds what it holds: no more can come out of it.
            object.amount = std::min(units, object.amount);
            eItem* old = heldItem;
            heldItem = nullptr;
            old->Reserve(OwnerOf(this), false);
            const int32_t left = old->Amount() - object.amount;
            if (left > 0)
            {
                old->SetAmount(left);
                heldItem = old;
                old->Reserve(OwnerOf(this), true);
            }
            else if (!old->Reserved())
            {
                old->DeleteEntity();
                delete old;
            }
            return new eItem(object);
        }
        if (!owner)
            return nullptr;
        if (box)
            return box->Take(cell, units);
        if (holder)
            return holder->IsEmpty() ? nullptr : holder->Item();
        return nullptr;
    }

    eItem* eLocation::Expend(eStuff* stuff, int32_t wanted)
    {
        int32_t taken = 0;
        // Each round takes at least one unit or ends the walk; the cap stops a box whose items
        // keep matching without giving anything.
        for (int32_t rounds = 0; rounds <= (box ? box->ItemCount() : 0) + 1; ++rounds)
        {
            if (!cell.IsNone())
            {
                amount = wanted - taken;
                if (eItem* took = Take())
                {
                    taken += took->Amount();
                    took->DeleteEntity();
                    if (!took->Box())
                        delete took;
                }
            }
            ResetIteration();
            if (taken >= wanted || !stuff)
                break;
            if (!NextMatching(stuff->IdentityTags(), 0, nullptr))
                break;
        }
        return new eItem(eStuffObject(stuff, taken));
    }

    bool eLocation::Reserve(const eSharedObject::eOwner& by, const eItem* item)
    {
        if (heldItem)
        {
            heldItem->Reserve(by, true);
            return true;
        }
        if (!owner)
            return false;
        if (holder)
        {
            if (item)
            {
                if (!box)
                    return false;
                eCell at = cell;
                const int32_t fits = cell.IsNone() ? box->FindFreeCell(*item, at, false) : box->CanPlaceAt(*item, cell);
                if (fits != (amount < 0 ? 1 : amount))
                    return false;
            }
            holder->Reserve(by, true);
            return true;
        }
        if (!box)
            return false;
        if (!item)
            return !cell.IsNone() && box->ReserveCell(by, cell);
        bool fits = false;
        if (cell.IsNone())
        {
            eCell free = eCell::None();
            if (box->FindFreeCell(*item, free, false) >= item->Amount())
            {
                cell = free;
                fits = true;
            }
        }
        if (!fits && (cell.IsNone() || box->CanPlaceAt(*item, cell) < item->Amount()))
            return false;
        return box->ReserveCellFor(by, *item, cell);
    }

    void eLocation::Unreserve(const eSharedObject::eOwner& by)
    {
        if (heldItem)
            heldItem->Reserve(by, false);
        else if (holder)
            holder->Reserve(by, false);
        else if (box)
            box->UnreserveCell(by, cell);
    }

    void eLocation::Observe(const eSharedObject::eOwner& by, bool on)
    {
        if (!on)
        {
            Unreserve(by);
            return;
        }
        if (heldItem)
            heldItem->Reserve(by, true);
        else if (holder)
            holder->Reserve(by, true);
        else if (box && !cell.IsNone())
            box->ReserveCell(by, cell);
    }

    // --- Stream form ---

    void eLocation::Write(IO::eStream& stream) const
    {
        uint8_t flags = 0;
        if (owner)
            flags |= kOwner;
        if (heldItem)
            flags |= kItem;
        if (heldItem && heldItem->Entity())
            flags |= kItemEntity;
        if (holder)
            flags |= kHolder;
        if (!cell.IsNone())
            flags |= kCell;
        if (amount >= 0)
            flags |= kAmount;
        if (owner && box)
            flags |= kBox;
        stream.WriteValue<uint8_t>(uint8_t(kind));
        stream.WriteValue<uint8_t>(flags);
        if (flags & kOwner)
            stream.WriteValue<int32_t>(int32_t(owner->id));
        if ((flags & kItem) && (flags & kItemEntity))
            stream.WriteValue<int32_t>(int32_t(heldItem->Entity()->id));
        if (flags & kItem)
            heldItem->StuffObject().WriteStream(stream);
        if (flags & kHolder)
            Entity::WriteText(stream, holder->name.ToString());
        if (flags & kCell)
        {
            stream.WriteValue<int8_t>(cell.x);
            stream.WriteValue<int8_t>(cell.y);
        }
        if (flags & kAmount)
            stream.WriteValue<uint16_t>(uint16_t(amount));
    }

    bool eLocation::Read(IO::eStream& stream)
    {
        uint8_t readKind = 0, flags = 0;
        if (!Entity::ReadPlain(stream, readKind) || !Entity::ReadPlain(stream, flags) || (flags & 0x80))
            return false;
        eGameEntity* newOwner = owner;
        if (flags & kOwner)
        {
            int32_t id = 0;
            if (!Entity::ReadPlain(stream, id) || !(newOwner = GameEntityById(uint32_t(id))))
                return false;
        }
        eGameEntity* itemEntity = nullptr;
        eStuffObject object;
        if (flags & kItem)
        {
            if (flags & kItemEntity)
            {
                int32_t id = 0;
                if (!Entity::ReadPlain(stream, id))
                    return false;
                itemEntity = GameEntityById(uint32_t(id));
            }
            if (!object.ReadStream(stream))
                return false;
        }
        eHolder* newHolder = holder;
        if (flags & kHolder)
        {
            std::string holderName;
            if (!Entity::ReadText(stream, holderName, kMaxName) || !newOwner || !(newHolder = GetHolder(newOwner, eTag(holderName))))
                return false;
        }
        eCell newCell = cell;
        if (flags & kCell)
        {
            int8_t x = 0, y = 0;
            if (!Entity::ReadPlain(stream, x) || !Entity::ReadPlain(stream, y))
                return false;
            newCell = {x, y};
        }
        int32_t newAmount = amount;
        if (flags & kAmount)
        {
            uint16_t units = 0;
            if (!Entity::ReadPlain(stream, units))
                return false;
            newAmount = units;
        }
        eBox* newBox = box;
        if (flags & kBox)
            if (!newOwner || !(newBox = GetInventoryBox(newOwner)))
                return false;
        kind = readKind;
        SetOwner(newOwner);
        if (flags & kItem)
            SetItem(new eItem(object, itemEntity));
        holder = newHolder;
        cell = newCell;
        amount = newAmount;
        box = newBox;
        return true;
    }

    // --- Transfers ---

    eTransfer::eTransfer(const char* operationName) : operation(operationName ? operationName : "") {}

    eTransfer::eTransfer(IO::eStream& stream) { valid = Read(stream); }

    eTransfer::~eTransfer()
    {
        if (valid)
            Execute();
        if (params)
            params->Release();
    }

    eTransfer::eFactory eTransfer::RegisterOperation(const char* name, eFactory factory)
    {
        auto& factories = Factories();
        const auto it = factories.find(name);
        const eFactory previous = it == factories.end() ? nullptr : it->second;
        if (factory)
            factories[name] = factory;
        else if (it != factories.end())
            factories.erase(it);
        return previous;
    }

    int32_t eTransfer::Execute()
    {
        if (operation.empty() || (Entity::IsServerProcessClient() && !force))
            return -1;
        if (!interaction.empty() && destination.Owner() && destination.box && destination.box->owner)
            destination.box->owner->RaiseInteraction(eTag(interaction));
        std::unique_ptr<eOperation> made;
        const auto it = Factories().find(operation);
        if (it != Factories().end())
            made = it->second(*this);
        // The operation works for the transfer's entity or, without one, for the owner of what it
        // moves (a box item taken into its owner's hand).
        eGameEntity* worker = entity ? entity : source.Owner();
        const int32_t id = GetInventoryManager(worker).AddOperation(std::move(made));
        if (id != -1 && Entity::IsServerProcessMaster() && worker)
        {
            IO::eMemoryStream stream;
            stream.WriteValue<uint32_t>(worker->id);
            stream.WriteValue<int32_t>(id);
            Write(stream);
            Entity::eCommand command;
            command.id = kTransferCommand;
            const std::string bytes = stream.Content();
            command.payload.assign(bytes.begin(), bytes.end());
            Entity::SendCommand(command);
        }
        operation.clear();
        return id;
    }

    void eTransfer::Write(IO::eStream& stream) const
    {
        Entity::WriteText(stream, operation);
        stream.WriteValue<int32_t>(entity ? int32_t(entity->id) : -1);
        source.Write(stream);
        destination.Write(stream);
        Entity::WriteText(stream, params ? params->ToString() : std::string());
        Entity::WriteText(stream, interaction);
    }

    bool eTransfer::Read(IO::eStream& stream)
    {
        std::string name, parameters, event;
        int32_t entityId = -1;
        if (!Entity::ReadText(stream, name, kMaxName) || !Entity::ReadPlain(stream, entityId))
            return false;
        eGameEntity* found = entityId == -1 ? nullptr : GameEntityById(uint32_t(entityId));
        if (entityId != -1 && !found)
            return false;
        if (!source.Read(stream) || !destination.Read(stream) || !Entity::ReadText(stream, parameters, kMaxParams) ||
            !Entity::ReadText(stream, event, kMaxName))
            return false;
        eParams* read = nullptr;
        if (!parameters.empty())
        {
            read = eReferenced::New<eParams>();
            if (!read->Parse(parameters, false))
            {
                read->Release();
                return false;
            }
        }
        operation = name;
        entity = found;
        if (params)
            params->Release();
        params = read;
        interaction = event;
        return true;
    }

    // --- Squad search ---

    eSquadSearch::eSquadSearch(eActor& actor, bool withSquadMates)
    {
        entities.push_back(&actor);
        if (withSquadMates && actor.Brain())
            if (const Actor::eSquad* squad = actor.Brain()->Squad())
            {
                const float reach = 2.0f * squad->RangeRadius();
                for (eActor* mate : squad->members)
                {
                    if (!mate || mate == &actor || !(mate->ClassBits() & eEntity::CLASS_HUMAN) || mate->HasFlag(eEntity::INACTIVE))
                        continue;
                    if (const Actor::eVitalityExtender* vitality = Actor::Vitality(*mate); vitality && (vitality->vitalityFlags & 0x3))
                        continue;
                    const GenericVec3 d = mate->placement.o - actor.placement.o;
                    if (d.x * d.x + d.y * d.y + d.z * d.z < reach * reach)
                        entities.push_back(mate);
                }
            }
        if (eBox* box = GetInventoryBox(entities.front()))
            current = eLocation::OfBox(*box);
    }

    bool eSquadSearch::Next(const eTags& tags, const eLocation::ePredicate& predicate)
    {
        while (at < entities.size())
        {
            if (current.box && current.NextMatching(tags, 0, predicate))
                return true;
            if (++at >= entities.size())
                return false;
            eBox* box = GetInventoryBox(entities[at]);
            current = box ? eLocation::OfBox(*box) : eLocation();
        }
        return false;
    }

    // --- Commands ---

    int32_t PutLastItem(eGameEntity* entity, bool putByFsm)
    {
        if (!entity || !(entity->ClassBits() & eEntity::CLASS_HUMAN))
            return -1;
        eHolder* left = GetLeftHandHolder(entity);
        eHolder* right = GetRightHandHolder(entity);
        if (!left || !right)
            return -1;
        if (left->IsEmpty() && !left->Reserved() && right->IsEmpty() && !right->Reserved())
            return -1;
        if (const eItem* held = right->Item(); held && held->Stuff() && held->Amount() != 0)
            GetInventoryManager(entity).lastItem = held->Stuff();
        eTransfer transfer("FreeHands");
        transfer.entity = entity;
        transfer.params = eReferenced::New<eParams>();
        if (putByFsm)
            AssignCString((*transfer.params)[eTag("put_by_fsm")], "1");
        return transfer.Execute();
    }

    int32_t TakeLastItem(eGameEntity* entity)
    {
        if (!entity || !(entity->ClassBits() & eEntity::CLASS_HUMAN))
            return -1;
        eManager& manager = GetInventoryManager(entity);
        eStuff* last = manager.lastItem;
        if (!last)
            return -1;
        manager.lastItem = nullptr;
        eBox* box = GetInventoryBox(entity);
        eLocation found = box ? eLocation::OfBox(*box) : eLocation();
        if (!box || !found.NextMatching(last->allTags, 0, nullptr))
        {
            Warning(eReportPlace{"eInventoryTypes", 0}, "human->LastItem() != nullptr but there is no suitable weapon found!");
            return -1;
        }
        eTransfer transfer("TakeToRight");
        transfer.source = found;
        return transfer.Execute();
    }

    bool ExecuteTransferCommand(const Entity::eCommand& command)
    {
        IO::eBufferStream stream(command.payload.data(), command.payload.size());
        uint32_t target = 0;
        int32_t id = 0;
        if (!Entity::ReadPlain(stream, target) || !Entity::ReadPlain(stream, id) || !GameEntityById(target))
            return Interaction::RefuseCommand(command, "no such entity");
        eTransfer transfer(stream);
        if (!transfer.IsValid() || stream.Remaining() != 0)
        {
            transfer.operation.clear();
            return Interaction::RefuseCommand(command, "malformed payload");
        }
        transfer.force = true;
        transfer.Execute();
        return true;
    }

    bool ExecuteArrangeCommand(const Entity::eCommand& command)
    {
        IO::eBufferStream stream(command.payload.data(), command.payload.size());
        uint32_t target = 0;
        uint32_t count = 0;
        if (!Entity::ReadPlain(stream, target))
            return Interaction::RefuseCommand(command, "malformed payload");
        eGameEntity* owner = GameEntityById(target);
        eBox* box = GetInventoryBox(owner);
        if (!box)
            return Interaction::RefuseCommand(command, "no such box");
        if (!Entity::ReadCount32(stream, count, 8, 128 * 128))
            return Interaction::RefuseCommand(command, "malformed payload");
        std::vector<eBox::eMove> moves;
        moves.reserve(count);
        for (uint32_t i = 0; i < count; ++i)
        {
            uint8_t fx = 0, fy = 0, tx = 0, ty = 0;
            int32_t units = 0;
            if (!Entity::ReadPlain(stream, fx) || !Entity::ReadPlain(stream, fy) || !Entity::ReadPlain(stream, tx) ||
                !Entity::ReadPlain(stream, ty) || !Entity::ReadPlain(stream, units))
                return Interaction::RefuseCommand(command, "malformed payload");
            moves.push_back({{int8_t(fx), int8_t(fy)}, {int8_t(tx), int8_t(ty)}, units});
        }
        if (stream.Remaining() != 0)
            return Interaction::RefuseCommand(command, "malformed payload");
        if (!box->ApplyReceivedArrangement(moves))
            return Interaction::RefuseCommand(command, "arrangement does not fit the box");
        return true;
    }

    bool ExecuteKickCommand(const Entity::eCommand& command)
    {
        IO::eBufferStream stream(command.payload.data(), command.payload.size());
        uint32_t target = 0, id = 0;
        uint16_t actorNumber = 0;
        std::string definition;
        GenericVec3 at;
        if (!Entity::ReadPlain(stream, target) || !Entity::ReadText(stream, definition, kMaxName) || !Entity::ReadPlain(stream, at.x) ||
            !Entity::ReadPlain(stream, at.y) || !Entity::ReadPlain(stream, at.z) || !Entity::ReadPlain(stream, id) ||
            !Entity::ReadPlain(stream, actorNumber) || stream.Remaining() != 0)
            return Interaction::RefuseCommand(command, "malformed payload");
        if (!std::isfinite(at.x) || !std::isfinite(at.y) || !std::isfinite(at.z))
            return Interaction::RefuseCommand(command, "value out of range");
        if (!Entity::IsCommandResourceName(definition))
            return Interaction::RefuseCommand(command, "spawn name outside /entity/");
        eGameEntity* owner = GameEntityById(target);
        if (!owner)
            return Interaction::RefuseCommand(command, "no such entity");
        eEntitySpawnInfo info;
        info.SetDefinition(definition).SetSource(owner, true).SetRequestedId(int32_t(id));
        if (actorNumber)
            info.SetActorNumber(actorNumber);
        eEntity* made = info.SpawnGameEntity();
        if (made && (made->ClassBits() & eEntity::CLASS_GAME_ENTITY))
            PlaceSpreadEntity(*static_cast<eGameEntity*>(made), at);
        return true;
    }

    void InstallInventoryCommandHandlers()
    {
        Entity::SetCommandHandler(kTransferCommand, &ExecuteTransferCommand);
        Entity::SetCommandHandler(22, &ExecuteArrangeCommand);
        Entity::SetCommandHandler(19, &ExecuteKickCommand);
    }
}
