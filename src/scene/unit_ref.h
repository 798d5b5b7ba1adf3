#pragma once
// References to units that outlive the units: who fired, who destroyed, who healed. A unit
// reference keeps a soft link to the unit (cleared when the unit goes) and copies of its player,
// actor id, name and display name; an attack reference adds the weapon and ammunition items and the
// damage kind. Both have a block text form and a byte-stream form; reading passes actor ids through
// the actor registrator's remap table.
//
// Items are named by their tags. Definitions find them through eStuffs::GetByTags (which may
// register a substitute); texts read from saves and peers only find items that exist
// (eStuffs::FindByTags), so outside data cannot grow the registry.

#include "text/tag.h"

#include <cstdint>
#include <string>

class eSDLReader;
class eSDLWriter;
namespace IO
{
    class eStream;
}

namespace Scene
{
    class eRegisteredEntity;

    enum DamageKind : int32_t
    {
        kDamageNone = 0,
        kDamageBullet = 1,
        kDamageBlast = 2,
        kDamageBlow = 3,
        kDamageCrush = 4,
        kDamageFire = 5,
    };
    // "bullet", "blast", "blow", "crush", "fire"; "??" for anything else.
    const char* DamageKindName(int32_t kind);

    // What the layers below the actors know of an item definition: its identity tags. Every one
    // is an item definition of the actor layer's registry (actor/item/stuff.h), which installs the
    // lookups below; without it nothing is found.
    struct eStuff
    {
        eTags tags;
    };
    struct eStuffLookup
    {
        // The registered definition whose identity tags hold all the tags (no patterns), or null.
        const eStuff* (*find)(const eTags& tags) = nullptr;
        // The same, else a registered substitute (with a warning); null when none can be made.
        const eStuff* (*get)(const eTags& tags) = nullptr;
    };
    void SetStuffLookup(const eStuffLookup& lookup);
    namespace eStuffs
    {
        // For definitions: the item of these tags (blank separated), else a substitute; null for
        // an empty text. Any thread.
        const eStuff* GetByTags(const std::string& text);
        // For saves and peers: the existing item of these tags; null for an empty text, and null
        // with a warning naming the source for a text no item has (outside data cannot grow the
        // registry).
        const eStuff* FindByTags(const std::string& text, const std::string& source);
    }

    class eUnitRef
    {
    public:
        eUnitRef() = default;
        eUnitRef(const eUnitRef& other);
        eUnitRef& operator=(const eUnitRef& other);
        ~eUnitRef();

        void Set(eRegisteredEntity* unit);
        // An item stands for its owner; a game entity for itself; anything else clears.
        void SetFromItem(eRegisteredEntity* entity);
        void Clear();
        void CopyBase(const eUnitRef& other);
        // The attacker of the unit's last attack, when that has a player; otherwise unchanged.
        void FromLastAttacker(const eRegisteredEntity* unit);
        bool HasPlayer() const { return player < 18; }
        std::string ToString() const;
        eRegisteredEntity* Unit() const { return link; }
        // Called by the unit when it goes away.
        void DropLink() { link = nullptr; }

        void ReadText(eSDLReader& reader);
        void WriteText(eSDLWriter& writer) const;

        uint8_t player = 255;
        uint16_t number = 0;
        eTag name;
        uint8_t human = 0;
        std::string displayName;

    protected:
        void Retarget(eRegisteredEntity* unit);
        eRegisteredEntity* link = nullptr;
    };

    class eAttackRef : public eUnitRef
    {
    public:
        bool HasKind() const { return damageKind != 0; }
        void Reset();
        // The attack to blame for what happens to the unit now: the current damage command's
        // attack, else whoever set the unit on fire, overridden by the unit's own last attack.
        static eAttackRef FromCurrent(const eRegisteredEntity* unit);

        void ReadText(eSDLReader& reader);
        void WriteText(eSDLWriter& writer) const;
        void ReadStream(IO::eStream& stream);
        void WriteStream(IO::eStream& stream) const;

        const eStuff* weapon = nullptr;
        const eStuff* ammunition = nullptr;
        int32_t damageKind = 0;
    };

    // The attack being applied by the damage command of the moment.
    eAttackRef& CurrentAttack();
}
