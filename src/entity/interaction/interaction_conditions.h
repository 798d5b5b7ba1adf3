#pragma once
// Branching in reactions: the action "if" and the keyword conditions it tests.
//
//     {if not volume "turret" {tally "hull"} else "burning" {tally "again"} else {tally "rest"}}
//
// A branch is an optional "not", an optional condition (a registered keyword with its parameters,
// or a quoted interaction flag name) and its action blocks; "else" starts the next branch. The
// first branch whose test differs from its "not" runs, later branches are not tested. Conditions
// read their parameters once with the definitions and then only look: the two that draw ("rand",
// and "tex_mod" through an alias with several targets) use the current generator, which the
// entity's reactions made the entity's, so every machine draws alike.
//
// The conditions of the game entity, the scene and the interaction info live here; those of actors
// and humans join from the actor subsystem through the same registry. Facts owned by subsystems
// that are not built yet come through eConditionServices; an empty slot answers "no".

#include <cstdint>
#include <memory>
#include <vector>

#include "entity/interaction/interaction_action.h"
#include "text/tag.h"

class eSDLReader;
class eGameEntity;

namespace Interaction
{
    class eComplexAction;

    class eAction_If : public eAction
    {
    public:
        struct eBranch
        {
            bool negate = false;
            std::unique_ptr<eCondition> condition;
            std::unique_ptr<eComplexAction> actions;
        };

        void Read(eSDLReader& reader) override;
        void Do(eInfo& info) override;
        const std::vector<eBranch>& Branches() const { return branches; }

    private:
        std::vector<eBranch> branches;
    };

    // A quoted name: the entity interaction flag of that name is set in the entity's handler.
    class eCondition_Flag : public eCondition
    {
    public:
        void Read(eSDLReader& reader) override;
        bool Test(const eInfo& info) override;
        int32_t Bit() const { return bit; }

    private:
        int32_t bit = -1;
    };

    // A threshold on the info's data value ("min_energy").
    class eCondition_Value : public eCondition
    {
    public:
        void Read(eSDLReader& reader) override;
        bool Test(const eInfo& info) override;
        float Threshold() const { return threshold; }

    protected:
        float threshold = 0.0f;
    };

    // A speed read in km/h, kept in world units per millisecond, against the info's data value
    // either way ("min_speed" and its kin).
    class eCondition_Velocity : public eCondition_Value
    {
    public:
        void Read(eSDLReader& reader) override;
        bool Test(const eInfo& info) override;
    };

    // An optional tag list the effector's definition must carry ("effector", "mine_effector").
    class eCondition_Effector : public eCondition
    {
    public:
        void Read(eSDLReader& reader) override;
        bool Test(const eInfo& info) override;

    protected:
        eTags tags;
    };

    // Value tables of the conditions, looked up case-insensitively: -1 for an unknown side or
    // cannon state, 0 ("none") for an unknown cover type.
    int32_t HitSideByName(const std::string& name);
    int32_t CoverTypeByName(const std::string& name);
    int32_t CannonStateByName(const std::string& name);
    int32_t KillFlagByName(const std::string& name);

    // km/h to world units per millisecond, metres to world units.
    constexpr float kKmhToWorldPerMs = 1.0f / 180.0f;
    constexpr float kMetresToWorld = 20.0f;

    // The local x coordinate of a world point in the entity's frame; false when the frame is
    // degenerate (its rotation's determinant below 1e-10 in magnitude).
    bool LocalXOf(const eGameEntity& entity, const GenericVec3& point, float& localX);

    // What the conditions read of subsystems that are not built yet (perception, environment,
    // multiplayer cards, placement, mines, fires, inventory, control). Empty slots: the
    // fact is absent (false, no name, no entity).
    struct eConditionServices
    {
        bool (*mined)(const eGameEntity& entity) = nullptr;
        // The player of the mine the entity carries, -1 for none.
        int32_t (*minePlayer)(const eGameEntity& entity) = nullptr;
        bool (*burned)(const eGameEntity& entity) = nullptr;
        bool (*stuffFilled)(const eGameEntity& entity, const eTag& tag, int32_t count) = nullptr;
        bool (*stuffActivated)(const eGameEntity& entity) = nullptr;
        float (*explosiveCharge)(const eGameEntity& entity) = nullptr;
        float (*wornArmour)(const eGameEntity& entity, const eTag& volumeName) = nullptr;
        int32_t (*fogMode)() = nullptr;
        bool (*hiddenByFog)(const eGameEntity& entity) = nullptr;
        bool (*inSectorFog)(const GenericVec3& point) = nullptr;
        // The "cannon" extender's state number, -1 without one.
        int32_t (*cannonState)(const eGameEntity& entity) = nullptr;
        bool (*hasPlace)(const eGameEntity& entity, const eTag& place) = nullptr;
        bool (*crewInPlace)(const eGameEntity& entity, const eTag& place) = nullptr;
        eTag (*occupiedPlace)(const eGameEntity& entity) = nullptr;
        bool (*weaponrySealed)(const eGameEntity& entity) = nullptr;
        eGameEntity* (*activeActor)() = nullptr;
        // The holder an entity is linked into, or null.
        eGameEntity* (*holder)(const eGameEntity& entity) = nullptr;
        bool (*canCrush)(const eGameEntity& effector, const eGameEntity& entity) = nullptr;
        eTag (*difficulty)() = nullptr;
        eTag (*gameMode)() = nullptr;
        eTag (*season)() = nullptr;
        bool (*floraRegenerate)() = nullptr;
        bool (*sunlight)() = nullptr;
        bool (*raining)() = nullptr;
    };
    eConditionServices& ConditionServices();
}
