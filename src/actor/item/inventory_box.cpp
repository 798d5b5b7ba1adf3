#include "actor/item/inventory_box.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "actor/damage/component.h"
#include "actor/damage/linear_table.h"
#include "actor/item/holder.h"
#include "actor/item/inventory_manager.h"
#include "actor/item/stuff.h"
#include "base/syncer.h"
#include "core/console_variable.h"
#include "text/format.h"
#include "core/report.h"
#include "data/sdl_keyword.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "entity/command/command_encoding.h"
#include "entity/entity_network.h"
#include "entity/entity_spawn.h"
#include "entity/game_entity.h"
#include "entity/interaction/interaction_action.h"
#include "geometry/bounding_object.h"
#include "io/stream.h"
#include "scene/registrator.h"
#include "scene/scene_manager.h"
#include "text/randomizer.h"

namespace InventoryBoxDetail
{
    enum : int32_t
    {
        kBItem = 799, kBSize, kBWeight, kBCell, kBUser, kBClear,
    };
    eSDLKeyword* kBoxKeywords = nullptr;
    eSDLKeyword kw799(kBoxKeywords, "item", kBItem);
    eSDLKeyword kw800(kBoxKeywords, "size", kBSize);
    eSDLKeyword kw801(kBoxKeywords, "weight", kBWeight);
    eSDLKeyword kw802(kBoxKeywords, "cell", kBCell);
    eSDLKeyword kw803(kBoxKeywords, "user", kBUser);
    eSDLKeyword kw804(kBoxKeywords, "clear", kBClear);

    constexpr const char* kBoxSource = "eInventoryBox";
    constexpr uint16_t kKickCommand = 19;
    constexpr uint16_t kArrangeCommand = 22;
    // More entries than cells cannot come from a box of signed-byte sides.
    constexpr uint32_t kMaxArrangeEntries = 128 * 128;

    Core::eConsoleInt maxSpreadItems("g_max_spread_items", 7);

    struct eFootprint
    {
        int32_t w = 0;
        int32_t h = 0;
    };
    eFootprint Footprint(const Inventory::eItem& item)
    {
        const eStuff* stuff = item.Stuff();
        return stuff ? eFootprint{stuff->width, stuff->height} : eFootprint{};
    }

    bool Covers(const Inventory::eItem& item, Inventory::eCell cell)
    {
        const eFootprint f = Footprint(item);
        const Inventory::eCell at = item.Cell();
        return cell.x >= at.x && cell.y >= at.y && cell.x < at.x + f.w && cell.y < at.y + f.h;
    }

    // A value read for a cell coordinate that a signed byte holds, else none.
    Inventory::eCell CellOf(int32_t x, int32_t y)
    {
        if (x < -128 || x > 127 || y < -128 || y > 127)
            return Inventory::eCell::None();
        return {int8_t(x), int8_t(y)};
    }

    void SkipInnerBlocks(eSDLReader& reader)
    {
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            reader.SkipBlock(false);
        }
    }

    // Frees an item nobody holds any more, its world entity with it.
    void Destroy(Inventory::eItem* item)
    {
        if (!item)
            return;
        item->DeleteEntity();
        delete item;
    }
}

using namespace InventoryBoxDetail;

namespace Inventory
{
    std::vector<ePlanEntry>& eBox::Plan()
    {
        // One list per thread: the quant workers re-pack the boxes of different owners side by side.
        thread_local std::vector<ePlanEntry> plan;
        return plan;
    }

    eBox::~eBox()
    {
        std::vector<eItem*> gone;
        gone.swap(items);
        for (eItem* item : gone)
        {
            item->SetBoxCell(nullptr, eCell::None());
            delete item;
        }
    }

    eResource* eBox::CreateSameClass() const { return eReferenced::New<eBox>(); }

    void eBox::CopyFrom(const eResource& source, uint32_t requestFlags)
    {
        eResource::CopyFrom(source, requestFlags);
        if (const auto* other = dynamic_cast<const eBox*>(&source))
            CopyBox(*other, requestFlags);
    }

    void eBox::CopyBox(const eBox& other, uint32_t mode)
    {
        Clear();
        width = other.width;
        height = other.height;
        weight = other.weight;
        if (mode & 8)
            return;
        for (const eItem* from : other.items)
        {
            auto* copy = const_cast<eItem*>(from)->Clone(true);
            copy->user = from->user;
            copy->SetBoxCell(this, from->Cell());
            copy->SetCharge(from->Charge());
            items.push_back(copy);
        }
    }

    void eBox::Notify()
    {
        if (!quiet && owner)
            owner->Notify({17, 0, 0});
    }

    size_t eBox::Find(eCell cell) const
    {
        if (!IsValidCell(cell))
            return items.size();
        for (size_t i = 0; i < items.size(); ++i)
            if (Covers(*items[i], cell))
                return i;
        return items.size();
    }

    eItem* eBox::ItemAt(eCell cell) const
    {
        const size_t at = Find(cell);
        return at < items.size() ? items[at] : nullptr;
    }

    eItem* eBox::ItemByIndex(int32_t index) const
    {
        return index >= 0 && size_t(index) < items.size() ? items[size_t(index)] : nullptr;
    }

    int32_t eBox::StackLimit(const eStuff* stuff) const
    {
        const double unit = stuff ? stuff->weight : 1.0;
        if (!(unit > 0.0) || !(weight > 0.0f))
            return 0;
        return int32_t(std::min(std::trunc(double(weight) / unit), double(INT32_MAX)));
    }

    int32_t eBox::CanPlaceAt(const eItem& item, eCell cell) const
    {
        if (!IsValidCell(cell))
            return 0;
        const eItem* under = ItemAt(cell);
        const int32_t limit = StackLimit(item.Stuff());
        int64_t room = limit;
        if (under)
        {
            if (under->Reserved())
                return 0;
            room = int64_t(limit) - under->Amount();
        }
        const int32_t result = int32_t(std::clamp<int64_t>(std::min<int64_t>(room, item.Amount()), INT32_MIN, INT32_MAX));
        const eFootprint f = Footprint(item);
        if (f.h == 0)
            return result;
        for (int32_t y = cell.y; y < cell.y + f.h; ++y)
            for (int32_t x = cell.x; x < cell.x + f.w; ++x)
            {
                const eCell at = CellOf(x, y);
                if (!IsValidCell(at) || ItemAt(at) != under)
                    return 0;
            }
        if (under && !under->StuffObject().IsEmpty() && (under->Reserved() || !item.CanStackWith(*under)))
            return 0;
        return result;
    }

    // CanPlaceAt's answer for a cell the other item covers, once the footprint is known to lie on it.
    int32_t eBox::RoomOn(const eItem& item, const eItem& under, int32_t limit)
    {
        if (under.Reserved())
            return 0;
        if (!under.StuffObject().IsEmpty() && !item.CanStackWith(under))
            return 0;
        return int32_t(std::clamp<int64_t>(std::min<int64_t>(int64_t(limit) - under.Amount(), item.Amount()), INT32_MIN, INT32_MAX));
    }

    bool eBox::IsFreeFor(const eItem& item, eCell cell) const
    {
        const eFootprint f = Footprint(item);
        for (int32_t y = cell.y; y < cell.y + f.h; ++y)
            for (int32_t x = cell.x; x < cell.x + f.w; ++x)
            {
                const eCell at = CellOf(x, y);
                if (!IsValidCell(at))
                    return false;
                const eItem* under = ItemAt(at);
                if (under && under != &item)
                    return false;
            }
        return true;
    }

    int32_t eBox::FindFreeCell(const eItem& item, eCell& cell, bool allowArrangement)
    {
        if (allowArrangement)
            Plan().clear();
        const eFootprint f = Footprint(item);
        if (f.w > 0 && f.h > 0)
        {
            // The scan asks every cell what CanPlaceAt would answer, from a map of the cells to the
            // first item covering each (kBlocked where that item takes nothing of the new one).
            constexpr int32_t kFree = -1, kBlocked = -2;
            thread_local std::vector<int32_t> owners;
            owners.assign(size_t(width) * size_t(height), kFree);
            const int32_t limit = StackLimit(item.Stuff());
            for (size_t i = items.size(); i-- > 0;)
            {
                const eItem& other = *items[i];
                const eFootprint g = Footprint(other);
                const eCell at = other.Cell();
                // Only a stack of the same stuff can take more of it.
                const bool blocked = other.Reserved() || (!other.StuffObject().IsEmpty() && other.Stuff() != item.Stuff());
                const int32_t mark = blocked ? kBlocked : int32_t(i);
                const int32_t x1 = std::clamp<int32_t>(at.x + g.w, 0, width), x0 = std::clamp<int32_t>(at.x, 0, x1);
                for (int32_t y = std::max<int32_t>(at.y, 0); y < std::min<int32_t>(at.y + g.h, height); ++y)
                    std::fill(owners.begin() + std::ptrdiff_t(y * width + x0), owners.begin() + std::ptrdiff_t(y * width + x1), mark);
            }
            const int32_t freeRoom = int32_t(std::clamp<int64_t>(std::min<int64_t>(limit, item.Amount()), INT32_MIN, INT32_MAX));
            for (int32_t y = 0; y <= height - f.h; ++y)
                for (int32_t x = 0; x <= width - f.w; ++x)
                {
                    const int32_t under = owners[size_t(y * width + x)];
                    if (under == kBlocked)
                        continue;
                    // Only a positive count is room: a stack over its limit (from an old save)
                    // answers less than nothing.
                    const int32_t n = under == kFree ? freeRoom : RoomOn(item, *items[size_t(under)], limit);
                    if (n <= 0)
                        continue;
                    bool fits = true;
                    for (int32_t v = y; v < y + f.h && fits; ++v)
                        for (int32_t u = x; u < x + f.w && fits; ++u)
                            fits = owners[size_t(v * width + u)] == under;
                    if (fits)
                    {
                        cell = {int8_t(x), int8_t(y)};
                        return n;
                    }
                }
        }
        else
            for (int32_t y = 0; y <= height - f.h; ++y)
                for (int32_t x = 0; x <= width - f.w; ++x)
                    if (const int32_t n = CanPlaceAt(item, {int8_t(x), int8_t(y)}); n > 0)
                    {
                        cell = {int8_t(x), int8_t(y)};
                        return n;
                    }
        if (allowArrangement && PlanArrangement(item))
            for (const ePlanEntry& entry : Plan())
                if (!entry.item)
                {
                    cell = entry.cell;
                    return entry.amount;
                }
        return 0;
    }

    eItem* eBox::PutAt(eItem* item, eCell cell, int32_t amount)
    {
        if (!item)
            return nullptr;
        eItem* target = ItemAt(cell);
        eItem* moving = item;
        eItem* leftOver = nullptr;
        if (amount < item->Amount())
        {
            moving = item->Split(amount);
            leftOver = item;
            if (!moving)
                return leftOver;
        }
        eItem* result = leftOver;
        if (target && target != moving)
        {
            moving->MoveAmountTo(*target, amount);
            if (moving != item && moving->StuffObject().IsEmpty())
                Destroy(moving);
            else if (!leftOver)
                result = moving;
        }
        else if (std::find(items.begin(), items.end(), moving) == items.end())
        {
            moving->SetBoxCell(this, cell);
            if (!moving->IsHeld())
                moving->Store();
            items.push_back(moving);
        }
        Notify();
        return result;
    }

    eItem* eBox::Take(eCell cell, int32_t amount)
    {
        const size_t at = Find(cell);
        if (at == items.size())
            return nullptr;
        eItem* source = items[at];
        const int32_t k = std::min(amount, source->Amount());
        eItem* taken = nullptr;
        if (k == source->Amount())
        {
            items.erase(items.begin() + ptrdiff_t(at));
            if (source->IsStored())
                source->Leave();
            source->SetBoxCell(nullptr, eCell::None());
            taken = source;
        }
        else
            taken = source->Split(k);
        Notify();
        return taken;
    }

    void eBox::Remove(eItem* item)
    {
        const auto it = std::find(items.begin(), items.end(), item);
        if (it == items.end())
            return;
        items.erase(it);
        Notify();
    }

    void eBox::Clear()
    {
        if (owner && owner->HasFlag(eEntity::DELETED) && !owner->HasFlag(eEntity::DELETE_MODE1))
            SpreadItems();
        std::vector<eItem*> gone;
        gone.swap(items);
        for (eItem* item : gone)
        {
            item->DeleteEntity();
            delete item;
        }
        Notify();
    }

    void eBox::ShowItem(eItem& item, bool shown)
    {
        // Showing stored items on the owner's model takes the link requests of placement and
        // boarding; until they join, a stored item is only hidden from the world.
        (void)item;
        (void)shown;
    }

    void eBox::RebindHolders()
    {
        const std::vector<eItem*> current = items;
        for (eItem* item : current)
            item->HolderBox(*this);
    }

    float eBox::Weight() const
    {
        float sum = 0.0f;
        for (const eItem* item : items)
            sum += item->Weight();
        return sum;
    }

    bool eBox::ReserveCell(const eSharedObject::eOwner& by, eCell cell)
    {
        eItem* item = ItemAt(cell);
        if (!item)
            return false;
        item->Reserve(by, true);
        return true;
    }

    bool eBox::ReserveCellFor(const eSharedObject::eOwner& by, const eItem& item, eCell cell)
    {
        if (!IsValidCell(cell))
            return false;
        if (eItem* under = ItemAt(cell))
        {
            under->Reserve(by, true);
            return true;
        }
        eItem* placeholder = item.EmptyCopy();
        placeholder->SetBoxCell(this, cell);
        items.push_back(placeholder);
        placeholder->Reserve(by, true);
        return true;
    }

    void eBox::UnreserveCell(const eSharedObject::eOwner& by, eCell cell)
    {
        eItem* item = ItemAt(cell);
        if (!item)
            return;
        item->Reserve(by, false);
        if (!item->Reserved() && item->StuffObject().IsEmpty())
        {
            items.erase(std::find(items.begin(), items.end(), item));
            Destroy(item);
        }
    }

    bool eBox::PlanArrangement(const eItem& added)
    {
        std::vector<ePlanEntry>& plan = Plan();
        plan.clear();
        for (const eItem* item : items)
            if (item->Reserved())
                return false;
        eBox* trial = eReferenced::New<eBox>();
        trial->quiet = true;
        trial->width = width;
        trial->height = height;
        trial->weight = weight;

        std::vector<const eItem*> order(items.begin(), items.end());
        order.push_back(&added);
        const bool wide = width > height;
        std::stable_sort(order.begin(), order.end(), [wide](const eItem* a, const eItem* b) {
            const eFootprint fa = Footprint(*a), fb = Footprint(*b);
            const int32_t areaA = fa.w * fa.h, areaB = fb.w * fb.h;
            if (areaA != areaB)
                return areaA > areaB;
            if (!wide)
                return false;
            if (fa.h != fb.h)
                return fa.h > fb.h;
            const int32_t sa = a->Stuff() ? a->Stuff()->serial : -1, sb = b->Stuff() ? b->Stuff()->serial : -1;
            return sa > sb;
        });

        int64_t total = 0, placed = 0;
        bool ok = true;
        for (const eItem* item : order)
        {
            total += std::max(item->Amount(), 0);
            int32_t remaining = item->Amount();
            while (ok && remaining > 0)
            {
                eStuffObject part = item->StuffObject();
                part.amount = remaining;
                eItem probe(part);
                probe.SetHolderLink(item->Holder());
                eCell cell = eCell::None();
                const int32_t n = trial->FindFreeCell(probe, cell, false);
                probe.SetHolderLink(nullptr);
                if (n <= 0)
                {
                    ok = false;
                    break;
                }
                plan.push_back({item == &added ? nullptr : const_cast<eItem*>(item), cell, n});
                part.amount = n;
                auto* copy = new eItem(part);
                copy->SetHolderLink(item->Holder());
                Destroy(trial->PutAt(copy, cell, n));
                remaining -= n;
                placed += n;
            }
            if (!ok)
                break;
        }
        for (eItem* copy : trial->items)
            copy->SetHolderLink(nullptr);
        trial->Release();
        if (!ok || placed != total)
        {
            plan.clear();
            return false;
        }
        return true;
    }

    void eBox::ApplyArrangement()
    {
        std::vector<ePlanEntry>& plan = Plan();
        if (plan.empty())
            return;
        if (Entity::IsServerProcessMaster())
            SendArrangement(plan);
        const std::vector<ePlanEntry> list = plan;
        plan.clear();
        ApplyArrangementList(list);
    }

    void eBox::ApplyArrangementList(const std::vector<ePlanEntry>& list)
    {
        items.clear();
        for (const ePlanEntry& entry : list)
        {
            eItem* item = entry.item;
            if (!item)
                continue;
            if (eItem* target = ItemAt(entry.cell); target && target != item)
            {
                item->MoveAmountTo(*target, entry.amount);
                if (item->StuffObject().IsEmpty())
                {
                    item->SetBoxCell(nullptr, eCell::None());
                    Destroy(item);
                }
                continue;
            }
            eItem* placed = item;
            if (entry.amount != item->Amount())
                placed = item->Split(entry.amount);
            if (!placed)
                continue;
            placed->SetBoxCell(this, entry.cell);
            if (!placed->IsHeld())
                placed->SetPlaceKind(eItem::STORED);
            items.push_back(placed);
        }
        Notify();
    }

    void eBox::SendArrangement(const std::vector<ePlanEntry>& plan) const
    {
        if (!owner)
            return;
        IO::eMemoryStream stream;
        stream.WriteValue<uint32_t>(owner->id);
        int32_t count = 0;
        for (const ePlanEntry& entry : plan)
            count += entry.item ? 1 : 0;
        stream.WriteValue<int32_t>(count);
        for (const ePlanEntry& entry : plan)
            if (entry.item)
            {
                stream.WriteValue<uint8_t>(uint8_t(entry.item->Cell().x));
                stream.WriteValue<uint8_t>(uint8_t(entry.item->Cell().y));
                stream.WriteValue<uint8_t>(uint8_t(entry.cell.x));
                stream.WriteValue<uint8_t>(uint8_t(entry.cell.y));
                stream.WriteValue<int32_t>(entry.amount);
            }
        Entity::eCommand command;
        command.id = kArrangeCommand;
        const std::string bytes = stream.Content();
        command.payload.assign(bytes.begin(), bytes.end());
        Entity::SendCommand(command);
    }

    bool eBox::ApplyReceivedArrangement(const std::vector<eMove>& moves)
    {
        // Every unit of every item must find a valid cell, or nothing moves: a partial list would
        // drop the items it leaves out.
        std::vector<ePlanEntry> list;
        std::vector<int64_t> covered(items.size(), 0);
        for (const eMove& move : moves)
        {
            const size_t at = Find(move.from);
            if (at == items.size() || !IsValidCell(move.to) || move.amount < 1)
                return false;
            covered[at] += move.amount;
            list.push_back({items[at], move.to, move.amount});
        }
        for (size_t i = 0; i < items.size(); ++i)
            if (covered[i] != std::max(items[i]->Amount(), 0))
                return false;
        ApplyArrangementList(list);
        return true;
    }

    void eBox::SpreadItems()
    {
        if (!owner)
            return;
        const bool human = (owner->ClassBits() & eEntity::CLASS_HUMAN) != 0;
        if (!human && !owner->tags.Contains(eTag("spread_items")))
            return;
        struct eSpread
        {
            eItem* item;
        };
        std::vector<eSpread> collected;
        std::vector<std::pair<const eStuff*, int32_t>> counters;
        auto counterOf = [&counters](const eStuff* stuff) -> int32_t& {
            for (auto& c : counters)
                if (c.first == stuff)
                    return c.second;
            counters.push_back({stuff, 0});
            return counters.back().second;
        };
        int32_t count = 0;
        const int32_t cap = std::max(maxSpreadItems.value, 0);
        for (eItem* item : items)
        {
            if (human)
            {
                if (item->IsHeld() || !item->IsPlain())
                {
                    collected.push_back({item});
                    counterOf(item->Stuff()) = std::max(item->Amount(), 0);
                    ++count;
                }
                continue;
            }
            if (item->IsPlain() && (!item->Stuff() || item->Stuff()->entity.empty()))
                continue;
            collected.push_back({item});
            if (item->Stuff() && item->Stuff()->IsStackable())
            {
                ++count;
                continue;
            }
            int32_t& counter = counterOf(item->Stuff());
            const int32_t grown = std::min(cap, counter + std::max(item->Amount(), 0)) - counter;
            if (grown > 0)
            {
                counter += grown;
                count += grown;
            }
        }
        static const Interaction::eLinearTable kRadius = {{10.0f, 2.0f}, {100.0f, 5.0f}, {1000.0f, 20.0f}};
        const float radius = Interaction::LinearTableValue(kRadius, float(count)) * 20.0f;
        const GenericVec3 centre = owner->placement.o;
        const eBoundingCircle2 circle({centre.x, centre.y}, radius);
        XRnd::eRandomizer& random = XRnd::CurrentRandomizer();
        const bool client = Entity::IsServerProcessClient();
        for (const eSpread& spread : collected)
        {
            eItem* item = spread.item;
            eStuff* stuff = item->Stuff();
            if (item->Amount() != 1 && stuff && !stuff->IsStackable())
            {
                int32_t& counter = counterOf(stuff);
                const int32_t spawns = std::min(item->Amount(), counter);
                for (int32_t i = 0; i < spawns; ++i)
                {
                    --counter;
                    const float r = random.Unit() * radius;
                    const GenericVec2 point = circle.RandomPoint();
                    const GenericVec3 at{point.x, point.y, centre.z + 20.0f + r};
                    // The draws are made on every machine; a client leaves the spawn to the master.
                    if (client || stuff->entity.empty())
                        continue;
                    eEntity* made = eEntitySpawnInfo().SetDefinition(stuff->entity).SetSource(owner, true).SpawnGameEntity();
                    auto* entity = made && (made->ClassBits() & eEntity::CLASS_GAME_ENTITY) ? static_cast<eGameEntity*>(made) : nullptr;
                    if (!entity)
                        continue;
                    PlaceSpreadEntity(*entity, at);
                    if (Entity::IsServerProcessMaster())
                    {
                        IO::eMemoryStream stream;
                        stream.WriteValue<uint32_t>(owner->id);
                        Entity::WriteText(stream, stuff->entity);
                        stream.WriteValue<float>(at.x);
                        stream.WriteValue<float>(at.y);
                        stream.WriteValue<float>(at.z);
                        stream.WriteValue<uint32_t>(entity->id);
                        stream.WriteValue<uint16_t>(entity->actorId);
                        Entity::eCommand command;
                        command.id = kKickCommand;
                        const std::string bytes = stream.Content();
                        command.payload.assign(bytes.begin(), bytes.end());
                        Entity::SendCommand(command);
                    }
                }
                continue;
            }
            if (eGameEntity* entity = item->SpawnEntity(owner))
                PlaceSpreadEntity(*entity, centre);
        }
    }

    void PlaceSpreadEntity(eGameEntity& entity, const GenericVec3& position)
    {
        Matrix4x3 placement = entity.placement;
        placement.o = position;
        entity.SetPlacement(placement, 0);
        entity.RaiseInteraction(eTag("crush_container"));
    }

    void eBox::FitAmounts(std::vector<eStuffObject>& objects) const
    {
        std::vector<eCell> chosen;
        for (eStuffObject& object : objects)
        {
            eItem probe(object);
            int32_t left = object.amount;
            const eFootprint f = Footprint(probe);
            for (int32_t y = 0; y <= height - f.h && left > 0; ++y)
                for (int32_t x = 0; x <= width - f.w && left > 0; ++x)
                {
                    const eCell cell{int8_t(x), int8_t(y)};
                    if (std::find(chosen.begin(), chosen.end(), cell) != chosen.end())
                        continue;
                    probe.SetAmount(left);
                    const int32_t n = CanPlaceAt(probe, cell);
                    if (n > 0)
                    {
                        left -= n;
                        chosen.push_back(cell);
                    }
                }
            object.amount -= std::max(left, 0);
        }
    }

    void eBox::Sync(eSyncer& syncer) const
    {
        for (const eItem* item : items)
        {
            syncer.SyncText("it->StuffObject().Id()", item->StuffObject().Id(), kBoxSource, 1);
            const int8_t cell[2] = {item->Cell().x, item->Cell().y};
            syncer.SyncRaw("it->Cell()", cell, 2, kBoxSource, 2);
            const int32_t amount = item->Amount();
            syncer.SyncInt("it->Amount()", &amount, kBoxSource, 3);
            const bool reserved = item->Reserved();
            syncer.SyncBool("it->Reserved()", &reserved, kBoxSource, 4);
        }
    }

    // --- Block text ---

    void eBox::ReadBlock(int32_t phase, eSDLReader& reader)
    {
        // Items read with the body are not announced one by one.
        if (phase < 0)
            quiet = phase == -1;
        switch (Actor::BodyKeyword(phase, reader, kBoxKeywords))
        {
        case kBItem: ReadItem(reader); break;
        case kBSize:
        {
            const int32_t w = reader.ReadInteger();
            const int32_t h = reader.ReadInteger();
            // Cells are signed bytes; items already placed would end up outside a smaller box.
            if (w < 0 || w > 127 || h < 0 || h > 127 || !items.empty())
                reader.ReportError(kBoxSource, 0, "bad box size");
            width = int8_t(w);
            height = int8_t(h);
            break;
        }
        case kBWeight:
        {
            const float value = ReadFiniteNumber(reader, kBoxSource);
            // A lower limit after the items would leave stacks over it.
            if (value < 0.0f || !items.empty())
                reader.ReportError(kBoxSource, 0, "bad box weight");
            weight = value;
            break;
        }
        case kBClear: Clear(); break;
        default: eResource::ReadBlock(phase, reader); break;
        }
    }

    void eBox::ReadItem(eSDLReader& reader)
    {
        eItem* item = nullptr;
        if (reader.Peek(TOKEN_NUMBER))
        {
            uint32_t id = uint32_t(reader.ReadInteger());
            Scene::RemapEntityId(id);
            eEntity* found = Entity::FindRegisteredEntity(id);
            // A loose world object is carried by the stuff extender, which has not joined yet: no
            // entity can hand its item over.
            if (!found)
                WarningString(eReportPlace{kBoxSource, 0}, eFormat("box owner entity %1% not found").Arg(DescribeEntity(nullptr)).Text());
            else
                WarningString(eReportPlace{kBoxSource, 0}, eFormat("box owner entity %1% has no holder").Arg(DescribeEntity(found)).Text());
            SkipInnerBlocks(reader);
            return;
        }
        eStuffObject object;
        object.Read(reader);
        if (!object.stuff)
        {
            SkipInnerBlocks(reader);
            return;
        }
        if (object.stuff->allTags.Contains(eTag("dummy")) && Scene::IsCampaignScene())
        {
            WarningString(eReportPlace{kBoxSource, 0}, "Skipping unknown item: " + object.stuff->allTags.ToString(' '));
            SkipInnerBlocks(reader);
            return;
        }
        // An item of no units (or fewer) would stand for nothing and count as negative room.
        if (object.amount < 1)
            reader.ReportError(kBoxSource, 0, "bad item amount");
        eCell cell = eCell::None();
        bool hasCell = false;
        eTag user;
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            switch (Actor::ReadKeywordOf(reader, kBoxKeywords))
            {
            case kBCell:
            {
                const int32_t x = reader.ReadInteger();
                const int32_t y = reader.ReadInteger();
                cell = CellOf(x, y);
                hasCell = true;
                break;
            }
            case kBUser:
                user = eTag(reader.ReadString());
                if (object.amount != 1 && !object.stuff->IsStackable())
                    WarningString(eReportPlace{kBoxSource, 0},
                                  eFormat("Invalid amount for non-stack item in holder box (%d, must be 1)").Arg(object.amount).Text());
                break;
            default: Actor::UnexpectedToken(reader, kBoxSource);
            }
            reader.ReadBlockEnd();
        }
        item = new eItem(object);
        if (Scene::IsCampaignScene() && object.stuff->allTags.Contains(eTag("weapon")) &&
            (user == eTag("hand_right") || user == eTag("hand_left")))
            user = eTag();
        item->user = user;
        if (!hasCell || CanPlaceAt(*item, cell) != item->Amount())
        {
            Destroy(PutAnywhere(item));
            return;
        }
        item->SetBoxCell(this, cell);
        items.push_back(item);
    }

    eItem* eBox::PutAnywhere(eItem* item)
    {
        int32_t left = item->Amount();
        for (size_t i = 0; i < items.size() && left > 0 && item; ++i)
        {
            const int32_t n = CanPlaceAt(*item, items[i]->Cell());
            if (n > 0)
            {
                item = PutAt(item, items[i]->Cell(), n);
                left -= n;
            }
        }
        while (left > 0 && item)
        {
            eCell cell = eCell::None();
            const int32_t n = FindFreeCell(*item, cell, false);
            if (n <= 0)
                break;
            item = PutAt(item, cell, n);
            left -= n;
        }
        if (item && item->StuffObject().IsEmpty())
        {
            Destroy(item);
            return nullptr;
        }
        return item;
    }

    void eBox::Write(eSDLWriter& writer, const eResource* prototype)
    {
        const auto* base = dynamic_cast<const eBox*>(prototype);
        const bool human = owner && (owner->ClassBits() & eEntity::CLASS_HUMAN);
        if (!human && base && base->items.size() == items.size())
        {
            bool same = true;
            for (const eItem* item : items)
            {
                const eItem* other = base->ItemAt(item->Cell());
                const eTag mine = item->Holder() ? item->Holder()->name : eTag();
                const eTag theirs = other && other->Holder() ? other->Holder()->name : eTag();
                if (!other || mine != theirs || item->Entity() || !(item->StuffObject() == other->StuffObject()))
                {
                    same = false;
                    break;
                }
            }
            if (same)
                return;
        }
        writer.PushKeywords(kBoxKeywords);
        writer.WriteKeywordBlock(kBClear).EndBlock().NewLine();
        for (const eItem* item : items)
        {
            if (item->StuffObject().IsEmpty())
                continue;
            writer.WriteKeywordBlock(kBItem);
            item->StuffObject().Write(writer);
            writer.WriteKeywordBlock(kBCell).WriteInt32(item->Cell().x).WriteInt32(item->Cell().y).EndBlock();
            if (item->Holder())
                writer.WriteKeywordBlock(kBUser).WriteString(item->Holder()->name.ToString()).EndBlock();
            writer.EndBlock().NewLine();
        }
        writer.PopKeywords();
    }

    std::string DescribeStuff(const eStuff* stuff)
    {
        if (!stuff)
            return "null";
        return stuff->type.ToString() + ", ID={" + stuff->IdentityTags().ToString(' ') + "}";
    }
}
