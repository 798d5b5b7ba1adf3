#pragma once
// The grid box of an entity's inventory: a rectangle of cells in which every item covers the
// footprint its definition gives it, items of one kind stack in a footprint up to the box's weight
// limit, and free room is found by a fixed row-major scan. The inventory manager owns one box per
// entity and reads it from definitions and saves; locations and operations put items in and take
// them out; the box re-packs itself when a new item does not fit and spreads its items around the
// owner when the owner goes. The box owns its items.
//
// Simulation thread only (the quant workers, each with its own owners); the arrangement plan is one
// list per thread, so planning and applying never interleave between boxes.

#include <cstdint>
#include <string>
#include <vector>

#include "actor/item/inventory_item.h"
#include "data/resource.h"

class eGameEntity;
class eSyncer;
class eStuff;
struct GenericVec3;

namespace Inventory
{
    struct ePlanEntry
    {
        eItem* item = nullptr;   // none for the item being added
        eCell cell;
        int32_t amount = 0;
    };

    class eBox : public eResource
    {
    public:
        eBox() = default;
        ~eBox() override;

        void ReadBlock(int32_t phase, eSDLReader& reader) override;
        void Write(eSDLWriter& writer, const eResource* prototype) override;
        eResource* CreateSameClass() const override;
        void CopyFrom(const eResource& source, uint32_t requestFlags) override;

        bool IsValidCell(eCell cell) const { return cell.x >= 0 && cell.y >= 0 && cell.x < width && cell.y < height; }
        // The list position of the first item covering the cell; the list's size when none does.
        size_t Find(eCell cell) const;
        eItem* ItemAt(eCell cell) const;
        eItem* ItemByIndex(int32_t index) const;
        int32_t ItemCount() const { return int32_t(items.size()); }
        const std::vector<eItem*>& Items() const { return items; }

        int32_t StackLimit(const eStuff* stuff) const;
        int32_t CanPlaceAt(const eItem& item, eCell cell) const;
        bool IsFreeFor(const eItem& item, eCell cell) const;
        int32_t FindFreeCell(const eItem& item, eCell& cell, bool allowArrangement);
        // The left-over of the item (or the emptied moved part); what to do with it is the caller's.
        eItem* PutAt(eItem* item, eCell cell, int32_t amount);
        eItem* Take(eCell cell, int32_t amount);
        // Tops up the stacks the item can join in list order, then fills free cells; the rest that
        // found no room, none when everything went in.
        eItem* PutAnywhere(eItem* item);
        void Remove(eItem* item);
        void Clear();
        void ShowItem(eItem& item, bool shown);
        void RebindHolders();
        float Weight() const;

        bool ReserveCell(const eSharedObject::eOwner& owner, eCell cell);
        bool ReserveCellFor(const eSharedObject::eOwner& owner, const eItem& item, eCell cell);
        void UnreserveCell(const eSharedObject::eOwner& owner, eCell cell);

        bool PlanArrangement(const eItem& added);
        void ApplyArrangement();
        void ApplyArrangementList(const std::vector<ePlanEntry>& list);
        void SpreadItems();
        void FitAmounts(std::vector<eStuffObject>& objects) const;
        void CopyBox(const eBox& other, uint32_t mode);
        void Sync(eSyncer& syncer) const;

        // Carries the box's arrangement to the other machines (command 22): its entries of known
        // items, each {current cell, target cell, amount}.
        void SendArrangement(const std::vector<ePlanEntry>& plan) const;
        // A received arrangement: the entries' items by their current cells; false (nothing
        // changed) for entries that name cells outside the box or amounts below 1.
        struct eMove
        {
            eCell from;
            eCell to;
            int32_t amount = 0;
        };
        bool ApplyReceivedArrangement(const std::vector<eMove>& moves);

        static std::vector<ePlanEntry>& Plan();

        int8_t width = 0;
        int8_t height = 0;
        float weight = 0.0f;
        bool quiet = false;
        eGameEntity* owner = nullptr;

    private:
        // What the item may put onto a cell that the other item covers (before the footprint).
        static int32_t RoomOn(const eItem& item, const eItem& under, int32_t limit);
        void Notify();
        void ReadItem(eSDLReader& reader);
        std::vector<eItem*> items;
    };

    // Puts an entity spawned by the spreading at a position and raises "crush_container" on it.
    void PlaceSpreadEntity(eGameEntity& entity, const GenericVec3& position);
    std::string DescribeStuff(const eStuff* stuff);
}
