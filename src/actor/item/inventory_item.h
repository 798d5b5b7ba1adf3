#pragma once
// Inventory items: an amount of one item definition that an entity carries (five grenades, one
// rifle, a magazine with its rounds). What an item is, wherever it lies, is an eStuffObject
// {stuff, amount, filling stuff, filling amount}; data files, saves and entity commands describe
// contents with it. An item belongs to the grid box of its entity and is stored there or put into
// one of the entity's holders (hands, armour, weapons); dropped or held, it may have a world
// entity spawned from its definition that stands for it in the scene.
//
// Simulation thread only. The box owns its items; a location owns a free-standing item it holds.

#include <cstdint>
#include <string>

#include "base/client_data.h"
#include "text/tag.h"

class eStuff;
class eGameEntity;
class eSDLReader;
class eSDLWriter;
namespace IO
{
    class eStream;
}

class eStuffObject
{
public:
    eStuffObject() = default;
    eStuffObject(eStuff* stuff, int32_t amount) : stuff(stuff), amount(amount) {}

    // A filling counts only with a filling stuff and a non-zero filling amount.
    bool HasFilling() const { return filling && fillingAmount != 0; }
    bool IsEmpty() const { return !stuff || amount == 0; }

    // The text form: the tags (each through the scene's item remap), an optional amount (1), then
    // "filling" and a second part, or "filled" (the definition's own filling, full). Errors are the
    // reader's, in its mode.
    void Read(eSDLReader& reader);
    void Write(eSDLWriter& writer) const;
    // Two records, main then filling: the identity tags joined with blanks as a stream text, and
    // behind a non-empty text the amount as 16 bits. ReadStream takes a peer's bytes: a short or
    // oversized record or tags that name no definition refuse the whole object (false).
    void WriteStream(IO::eStream& stream) const;
    bool ReadStream(IO::eStream& stream);
    void ResolveFilling();
    std::string Id() const;
    bool operator==(const eStuffObject& other) const;
    float Weight() const;
    std::string DisplayText() const;

    eStuff* stuff = nullptr;
    int32_t amount = 0;
    eStuff* filling = nullptr;
    int32_t fillingAmount = 0;

    // The longest tag text of a record a peer may send.
    static constexpr uint32_t kMaxStreamTags = 1024;
};

class eBone;

// The bones of a model that show the filling one by one (a belt's rounds, a rack's shells): the
// definition's "FillingVisible" name, numbered "%s%02d" from (offset + i) modulo the filling size
// when the size is 2 or more; bone i is shown (with its subtree) while i is below the filling
// amount. Nothing without a "FillingVisible" name.
void ShowFillingBones(eBone* root, const eStuffObject& object, int32_t offset);
// One such bone of the stuff, numbered index modulo the filling size, shown or hidden as asked.
void ShowFillingBone(eBone* root, const eStuff* stuff, int32_t index, bool shown);

namespace Inventory
{
    class eBox;
    class eHolderGeneric;

    // The reservable part of items and holders.
    class eShared : public eSharedObject
    {
    public:
        bool Reserved() const { return !Reservations().empty(); }
    };

    struct eCell
    {
        int8_t x = 0;
        int8_t y = 0;
        bool operator==(const eCell& other) const = default;
        bool IsNone() const { return x == -1 && y == -1; }
        static constexpr eCell None() { return {-1, -1}; }
    };

    class eItem : public eShared
    {
    public:
        enum ePlace : int32_t
        {
            NOT_PLACED = 0,
            STORED = 1,
            HELD = 2,
        };

        // A negative charge gives 0; 0 gives the filling size of a preloaded definition.
        explicit eItem(const eStuffObject& object, eGameEntity* entity = nullptr, int32_t charge = 0);
        ~eItem() override;
        eItem(const eItem&) = delete;
        eItem& operator=(const eItem&) = delete;

        eItem* EmptyCopy() const;
        eItem* Clone(bool withEntity);
        // n units as an item of their own (the item itself for its whole amount, released from its
        // box); n below 1 gives none and n above the amount is the whole amount.
        eItem* Split(int32_t n);
        void MoveAmountTo(eItem& other, int32_t n);
        bool CanStackWith(const eItem& other) const;
        bool IsPlain() const;

        void SetEntity(eGameEntity* entity);
        void DetachEntity();
        void DeleteEntity();
        void StowEntity();
        // The world entity, spawned from the definition for the owner when there is none.
        eGameEntity* WorldEntity(eGameEntity* owner);
        eGameEntity* SpawnEntity(eGameEntity* owner);

        void MoveToHolder(eHolderGeneric* holder);
        void Store();
        void Leave();
        void Release();
        void HolderBox(eBox& box);
        void SetBoxCell(eBox* box, eCell cell)
        {
            this->box = box;
            this->cell = cell;
        }
        void SetFilling(eStuff* stuff, int32_t amount);
        void SetFillingAmount(int32_t amount) { object.fillingAmount = amount; }
        void SetCharge(int32_t value) { charge = value; }
        int32_t Charge() const { return charge; }
        void SetAmount(int32_t value) { object.amount = value; }

        bool IsStored() const { return box && !holder; }
        bool IsHeld() const { return holder != nullptr; }
        float Weight() const;
        std::string Describe() const;
        // The world entity is being destroyed.
        void OnEntityDestroyed();

        const eStuffObject& StuffObject() const { return object; }
        eStuff* Stuff() const { return object.stuff; }
        int32_t Amount() const { return object.amount; }
        eCell Cell() const { return cell; }
        eBox* Box() const { return box; }
        eHolderGeneric* Holder() const { return holder; }
        eGameEntity* Entity() const { return entity; }
        int32_t Id() const { return id; }
        int32_t PlaceKind() const { return place; }
        void SetPlaceKind(int32_t value) { place = value; }
        void SetHolderLink(eHolderGeneric* value) { holder = value; }

        eTag user;

    private:
        void LeavePlace();
        eGameEntity* CloneEntity();

        eCell cell;
        eBox* box = nullptr;
        eHolderGeneric* holder = nullptr;
        eStuffObject object;
        eGameEntity* entity = nullptr;
        int32_t entityHandle = 0;
        int32_t id;
        int32_t place = NOT_PLACED;
        int32_t charge = 0;
        int32_t count = 0;
    };

    // The process-wide counter the item ids come from.
    int32_t NextItemId();
}
