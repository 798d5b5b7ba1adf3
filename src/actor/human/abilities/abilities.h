#pragma once
// Abilities: the data-defined skills of soldiers. Code that wants to know what a soldier's skill
// gives fills a parameter block of the kind with neutral defaults (factors 1, chances 0, flags
// false) and lets the soldier's ability set apply the kind: the first entry of that kind whose
// condition holds writes its values into the block.
//
//     Human::eParams_Avoidance avoidance;
//     Human::ApplyAbility(human.Perks(), Human::ABILITY_AVOIDANCE, human, avoidance);
//
// A kind is a class with one prototype; an ability is a named instance of a kind with its data; a
// set entry names one ability and carries its own choice. Sets are read as parts of breeds. Apply
// runs on the "quant" thread many times per step: a walk over a few entries, no allocation.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "actor/human/human_vocabulary.h"

class eHuman;
class eSDLReader;

namespace Human
{
    struct eAbilityParams
    {
    };

    struct eParams_Avoidance : eAbilityParams
    {
        float dropWeapon = 0.0f;
        float knockdownMelee = 0.0f;
        float aimedShot = 0.0f;
        float explosive = 0.0f;
        float fire = 0.0f;
    };

    // One factor: the leveled float kinds and the crew kinds.
    struct eParams_Factor : eAbilityParams
    {
        float factor = 1.0f;
    };

    struct eParams_Personage : eAbilityParams
    {
        int32_t level = 0;
    };

    // The veterancy block, all zero when the asking code builds it.
    struct eParams_Veterancy : eAbilityParams
    {
        int32_t threshold = 0;
        float health = 0.0f;
        float healthRegeneration = 0.0f;
        float stamina = 0.0f;
        float staminaRegeneration = 0.0f;
        float tank = 0.0f;
        float vehicle = 0.0f;
        float cannon = 0.0f;
        int32_t weaponSkill = 0;
        float weaponReload = 0.0f;
        float medic = 0.0f;
    };

    class eAbilities;
    class eAbilityInfo;

    class eAbility
    {
    public:
        virtual ~eAbility() = default;
        // Writes this entry's values into the block; false when it has nothing to give.
        virtual bool Apply(const eHuman& human, eAbilityParams& params, const eAbilityInfo& entry) const = 0;
        virtual bool CheckCondition(const eHuman& human, const eAbilityInfo& entry, const eAbilities* set) const { return true; }
        virtual eAbilityKind Kind() const = 0;
        virtual std::unique_ptr<eAbility> Clone() const = 0;
        // A new entry of the kind, bound to this ability.
        virtual std::unique_ptr<eAbilityInfo> CreateInfo() const = 0;
        virtual bool IsEmpty() const { return false; }
        // Leveled kinds: an entry needs a level to start on.
        virtual bool NeedsLevels() const { return false; }
        // One property block of an ability set file, its "{" already read; reads up to its "}".
        virtual void ReadProperty(eSDLReader& reader);
        // The name tag's text, else the kind name in lower case.
        std::string GetName() const;

        eTag name;
    };

    class eAbilityInfo
    {
    public:
        virtual ~eAbilityInfo() = default;
        // Prepares a new entry (a leveled entry takes the first level).
        virtual void Init() {}
        // The entry's values after its key, up to (not including) the entry's "}".
        virtual void ReadValues(eSDLReader& reader);
        // The level shown, out of the count; false for kinds without levels.
        virtual bool GetLevel(const eHuman& human, int32_t& level, int32_t& count) const { return false; }
        const eAbility* ability = nullptr; // not owned
    };

    // An ability set: owned entries in the order they were first read.
    class eAbilities
    {
    public:
        eAbilities() = default;
        eAbilities(const eAbilities&) = delete;
        eAbilities& operator=(const eAbilities&) = delete;

        // The first entry of the kind whose condition holds writes into the block; false (and the
        // block untouched) when none does.
        bool Apply(eAbilityKind kind, const eHuman& human, eAbilityParams& params) const;
        size_t Size() const { return entries.size(); }
        const eAbilityInfo& At(size_t index) const { return *entries[index]; }
        void Add(std::unique_ptr<eAbilityInfo> entry) { entries.push_back(std::move(entry)); }
        void Clear() { entries.clear(); }
        // The set's block content: entries "{name values}" up to the enclosing "}"; an ability
        // named again reads into its entry, an unknown one warns and gives no entry.
        void Read(eSDLReader& reader);

        // The loaded abilities: a clone of every prototype, then the ones the ability set files
        // ("/set/ability*.set", in name order) derive. A file that fails to read is left out whole
        // and reported; the ones before it stand.
        static void Load();
        static void Unload();
        // One file's blocks; in the reader's error mode.
        static void LoadFile(eSDLReader& reader);
        // The errors of the last Load, one line each.
        static const std::vector<std::string>& LoadErrors();

        // More entries than any soldier has is outside data gone wrong.
        static constexpr size_t kMaxEntries = 256;

    private:
        std::vector<std::unique_ptr<eAbilityInfo>> entries;
    };

    // The prototypes in registration order.
    const std::vector<const eAbility*>& AbilityRegistry();
    void RegisterAbility(const eAbility* prototype);
    // The first loaded ability of that exact name; null when none.
    const eAbility* FindAbility(std::string_view name);
    size_t LoadedAbilityCount();

    // The set of a soldier without a breed.
    const eAbilities& EmptyAbilities();

    inline bool ApplyAbility(const eAbilities& set, eAbilityKind kind, const eHuman& human, eAbilityParams& params)
    {
        return set.Apply(kind, human, params);
    }
}
