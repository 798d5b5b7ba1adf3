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
#include <vector>

#include "actor/human/human_vocabulary.h"

class eHuman;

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

    // The veterancy block, all zero when the asking code builds it; the first value is the one
    // the human's statistics keep.
    struct eParams_Veterancy : eAbilityParams
    {
        static constexpr int32_t kValues = 11;
        float values[kValues] = {};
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
    };

    class eAbilityInfo
    {
    public:
        virtual ~eAbilityInfo() = default;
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

    private:
        std::vector<std::unique_ptr<eAbilityInfo>> entries;
    };

    // The set of a soldier without a breed.
    const eAbilities& EmptyAbilities();

    inline bool ApplyAbility(const eAbilities& set, eAbilityKind kind, const eHuman& human, eAbilityParams& params)
    {
        return set.Apply(kind, human, params);
    }
}
