#pragma once
// Inventory locations and transfers. A location names where an item is or is to go: a cell of an
// entity's box, a holder, a loose world object, a free-standing item, or nothing (the ground).
// Operations run from one location to another; the interface, orders and brains build locations
// to say what they want moved, and entity commands carry them. A location is a value; one that
// holds a free-standing item reserves it and keeps it alive.
//
// A transfer asks for a named operation between two locations; running it starts the operation on
// the entity's inventory manager and, on the master, replicates the request (command 16).
//
// Simulation thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "actor/item/inventory_item.h"
#include "core/referenced.h"
#include "text/parameters.h"
#include "text/tag.h"

class eGameEntity;
class eActor;
namespace IO
{
    class eStream;
}
namespace Entity
{
    struct eCommand;
}

namespace Inventory
{
    class eBox;
    class eHolder;
    class eOperation;

    class eLocation
    {
    public:
        enum eKind : int32_t
        {
            NONE = 0,
            ENTITY = 1,
            BOX = 2,
            HOLDER = 3,
            ITEM = 4,
        };
        using ePredicate = std::function<bool(const eItem&)>;

        eLocation() = default;
        eLocation(const eLocation& other) { CopyFrom(other); }
        eLocation& operator=(const eLocation& other)
        {
            if (this != &other)
                CopyFrom(other);
            return *this;
        }
        ~eLocation();

        static eLocation OfEntity(eGameEntity* entity);
        static eLocation OfBox(eBox& box);
        static eLocation OfBoxCell(eBox& box, eCell cell, int32_t amount);
        static eLocation OfHolder(eHolder& holder);
        static eLocation OfItem(eItem& item);

        void CopyFrom(const eLocation& other);
        void SetItem(eItem* item);
        void ResetIteration();

        eItem* Item() const;
        const eStuffObject& Stuff() const;
        bool IsEmpty() const;
        bool IsLoose() const { return !owner && heldItem; }
        bool IsInBox() const { return owner && box && !holder; }
        bool IsHand() const;
        bool IsLeftHand() const;
        bool IsRightHand() const;
        bool IsBusy() const;
        bool CanPut(const eItem& item) const;
        bool CanPlaceExactly(const eItem& item) const;
        bool HasFreeItem() const;
        bool IsWholeBox() const { return owner && box && !holder && cell.IsNone(); }
        bool IsBoxCell() const { return owner && box && !cell.IsNone(); }
        bool IsArmorOrWeaponHolder() const;
        bool IsNothing() const { return !owner && !heldItem; }
        std::string ToString() const;

        bool NextMatching(const eTags& tags, int32_t mode, const ePredicate& predicate);
        // The rest that did not fit (none when everything went in or the item was consumed).
        eItem* Put(eItem* item, bool* done = nullptr);
        void PutItem(eItem* item);
        eItem* Take();
        eItem* Expend(eStuff* stuff, int32_t amount);
        bool Reserve(const eSharedObject::eOwner& by, const eItem* item);
        void Unreserve(const eSharedObject::eOwner& by);
        void Observe(const eSharedObject::eOwner& by, bool on);

        // The stream form: kind byte, flags byte, then the flagged fields. Read takes a peer's
        // bytes: a short form, an owner id that finds nothing, a holder name the owner lacks or
        // tags that name no definition refuse it (false; the location is left as it was).
        void Write(IO::eStream& stream) const;
        bool Read(IO::eStream& stream);

        eGameEntity* Owner() const { return owner; }

        int32_t kind = NONE;
        eHolder* holder = nullptr;
        eBox* box = nullptr;
        eCell cell = eCell::None();
        int32_t amount = -1;
        int32_t index = 0;

    private:
        // The owner is followed through its delivery list: when it goes, the location names nothing
        // of it any more.
        void SetOwner(eGameEntity* entity);
        eGameEntity* owner = nullptr;
        int32_t ownerHandle = 0;
        eItem* heldItem = nullptr;
    };

    class eParams : public eReferenced, public eParameters
    {
    };

    class eTransfer
    {
    public:
        explicit eTransfer(const char* operationName);
        // A transfer read from a peer's stream (see Read); IsValid tells whether it read.
        explicit eTransfer(IO::eStream& stream);
        ~eTransfer();
        eTransfer(const eTransfer&) = delete;
        eTransfer& operator=(const eTransfer&) = delete;

        int32_t Execute();
        void Write(IO::eStream& stream) const;
        // False for a short form, an entity that is not found, locations that do not read or a
        // parameter text that does not parse.
        bool Read(IO::eStream& stream);
        bool IsValid() const { return valid; }

        eLocation source;
        eLocation destination;
        eGameEntity* entity = nullptr;
        std::string operation;
        eParams* params = nullptr;
        std::string interaction;
        bool force = false;

        // The operation factory, by name: none for a name nobody registered. The operations
        // register theirs when they join. Gives back the factory it replaces (none: the name was
        // free); a null factory frees the name.
        using eFactory = std::unique_ptr<eOperation> (*)(eTransfer& transfer);
        static eFactory RegisterOperation(const char* name, eFactory factory);

    private:
        bool valid = true;
    };

    // A walk over the boxes of an actor and the squad mates near it.
    class eSquadSearch
    {
    public:
        explicit eSquadSearch(eActor& actor, bool withSquadMates);
        bool Next(const eTags& tags, const eLocation::ePredicate& predicate = nullptr);
        const eLocation& Current() const { return current; }

    private:
        std::vector<eGameEntity*> entities;
        size_t at = 0;
        eLocation current;
    };

    // A soldier puts away what his hands hold ("FreeHands"; with putByFsm the operation knows that
    // the state machine asked), remembering the right hand's stuff, and later takes the first box
    // item of that stuff into the right hand again ("TakeToRight"). Only for a human with both
    // hands; the operation id, or -1 when nothing was started.
    int32_t PutLastItem(eGameEntity* entity, bool putByFsm);
    int32_t TakeLastItem(eGameEntity* entity);

    // Receivers of the replicated transfer (16), arrangement (22) and kick (19) commands.
    bool ExecuteTransferCommand(const Entity::eCommand& command);
    bool ExecuteArrangeCommand(const Entity::eCommand& command);
    bool ExecuteKickCommand(const Entity::eCommand& command);
    void InstallInventoryCommandHandlers();
}
