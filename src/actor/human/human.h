#pragma once
// The human actor: every soldier and civilian. An actor with what only people have: a breed, a
// generated name, veterancy, aim bones driven by inverse kinematics, a knock-down, the items it
// last held, the mine-detector display and the kill flags that interaction conditions read.
//
// Its step (Quant, in the scope "scene:quant:human") runs after the actor's: crushed while riding,
// a stuck hand reservation, aim bones at rest, disposal of an empty single-use weapon, the
// knock-down timer, mine detection, a pending breed, the animation handler, the weapon holdback.
// Entity notifications reach it through Notify, after the actor's. Everything runs on the "quant"
// thread; what must agree between machines uses game time and the synchronised generator, and what
// changes other machines is done only by the master.
//
// Services the human leans on whose owners are not on this engine yet (dropping an item to the
// ground, inventory operations by name, the breed and skin, the mine extender) are reached through
// HumanServices(); unanswered, they do nothing. Notifications 45 and 46 (the hand operations) carry
// the item's stuff in their first value.

#include <cstdint>
#include <functional>
#include <string>

#include "actor/actor.h"
#include "io/resource_name.h"
#include "text/tag.h"

class eHuman;
class eRevoluteBone;
class eStuff;
namespace Inventory
{
    class eHolder;
    class eItem;
}

namespace Human
{
    class eBreed;
    class eAbilities;

    // Knock-down reasons carried by notification 36.
    enum eKnockReason : int32_t
    {
        KNOCK_PLAIN = 0,
        KNOCK_THROWN = 1,
        KNOCK_MELEE = 2,
        KNOCK_INTERACTION = 3,
        KNOCK_SILENT = 4,
    };

    struct eHumanServices
    {
        // Drops the holder's item to the ground.
        std::function<void(eHuman& human, Inventory::eHolder& holder)> dropToGround;
        // Runs an inventory operation ("TakeToRight", "DropToGround", "UseItem") on an item or a
        // holder of the human; false when it could not start.
        std::function<bool(eHuman& human, const char* operation, Inventory::eItem* item, Inventory::eHolder* holder)> inventoryOperation;
        // Applies a skin resource to the human (the skins' loader).
        std::function<void(eHuman& human, const eResourceName& skin)> applySkin;
        // Applies the named breed with application flags; false when there is no such breed.
        std::function<bool(eHuman& human, const eTag& breed, uint32_t flags)> applyBreed;
        // Reveals the hidden enemy mines around the human (within the radius, three dimensions);
        // the number revealed.
        std::function<int32_t(eHuman& human, float radius)> revealMines;
        // Shows or hides the mine-detection decal; false when the view is missing.
        std::function<bool(eHuman& human, bool shown)> showMineDecal;
        // The cover the human is in: its state (0 none, 2 in place) and the place's kind, sector
        // flag and index.
        std::function<int32_t(const eHuman& human)> coverState;
        std::function<void(const eHuman& human, int32_t& kind, uint8_t& flag, int32_t& index)> coverPlace;
        // Whether the first weapon's ammunition needs a reload.
        std::function<bool(const eHuman& human)> firstWeaponNeedsReload;
    };
    eHumanServices& HumanServices();
}

class eHuman : public eActor
{
public:
    // humanFlags
    static constexpr uint32_t AIM_DRIVEN = 0x04;
    static constexpr uint32_t AIM_SETTLE = 0x08;
    static constexpr uint32_t KEEP_KNOCKDOWN_REACHED = 0x10;
    static constexpr uint32_t HIDDEN = 0x20;
    static constexpr uint32_t STAND_FROM_LIE_BACK = 0x40;

    static constexpr float kHandReservationWarnSeconds = 130.0f;
    static constexpr float kWeaponDisposeSeconds = 0.6f;
    static constexpr float kMineCheckSeconds = 0.5f;
    static constexpr float kMineRadius = 200.0f;

    struct eNameId
    {
        int32_t first = -1;
        int32_t last = -1;
        uint8_t unique = 1;
    };

    eHuman();
    ~eHuman() override;

    eResource* CreateSameClass() const override { return eReferenced::New<eHuman>(); }
    void CopyFrom(const eResource& source, uint32_t requestFlags) override;
    const char* GetClassName() const override { return "human"; }
    const char* ClassWord() const override { return "human"; }
    void ReadBlock(int32_t phase, eSDLReader& reader) override;
    void Write(eSDLWriter& writer, const eResource* prototype) override;
    void Sync(eSyncer& syncer) const override;
    void Quant() override;
    bool NeedsUpdate() const override;
    void UpdateDiscovered() override;
    void Notify(const eNotification& notification) override;
    float ApplyModifiers(int32_t kind, float& value) const override;

    // The perk and veterancy sets of the breed (shared empty sets without one).
    const Human::eAbilities& Perks() const;
    const Human::eAbilities& Veterancy() const;
    // Entries of the veterancy set whose condition holds (each is tested).
    uint32_t VeterancyLevel() const;
    // Level 0 gives 0, level n the n-th entry's value; beyond the set nothing changes.
    void SetVeterancy(int32_t level);
    // The hands kind the animation handler holds (9 is "itemin1hand"); 0 without one.
    int32_t HandsKind() const;
    // Aim-bone mode 0..3.
    void SetAimMode(int32_t mode);
    // Whether a straight move between the points is passable for a human; `heightDifference`
    // (when given) receives to.z - from.z, else more than 6 units of it fails at once.
    bool IsReachable(const GenericVec3& from, const GenericVec3& to, float* heightDifference = nullptr) const;
    // On a server-process client true and nothing else; else ends a knock-down at once or clears
    // the down state.
    bool WakeUp();
    // Drops the holder's item, remembering a dropped weapon for the brain to take up again.
    void DropHandItem(Inventory::eHolder* holder);
    eTag DyingAnimation() const;
    // Percent of the maximum health healed (at most what is missing); the percent applied.
    float HealPercent(float percent);
    // Reacts to being knocked down or thrown (notification 36) with the stuff in the right hand:
    // true when both hand items were dropped.
    bool OnKnocked(int32_t reason, const eStuff* right);
    // Ends the running knock-down and clears the down state (the knock-down and throw-off code
    // replaces this part).
    void EndKnockDown(bool standUp, bool fromNetwork);

    eStuff* lostWeaponStuff = nullptr;
    int32_t lostWeaponId = -1;
    Inventory::eItem* healStoredItem = nullptr;
    uint8_t healMarkers[2] = {0, 0};
    uint8_t medicMarker = 0;
    int32_t thrownFromGunId = -1;
    int32_t deathCoverKind = 0;
    uint8_t deathCoverFlag = 0;
    int32_t deathCoverIndex = -1;
    eTag lastDyingAnimation;
    eTag breedName;
    const Human::eBreed* breed = nullptr;
    // The breed's perk and veterancy sets (not owned; they live as long as the loaded breeds).
    const Human::eAbilities* perkSet = nullptr;
    const Human::eAbilities* veterancySet = nullptr;
    eNameId nameId;
    // The nationality whose name lists the name comes from (the breed's).
    eTag nationality;
    float runningSpeed = 6.0f;
    int32_t nextMineCheck = 0;
    bool mineDecalShown = false;
    const eStuff* lastItem = nullptr;
    const eStuff* lastThrowItem = nullptr;
    uint32_t killFlags = 0;
    int32_t CoverState() const;
    int32_t knockdownEnd = 0;
    int32_t weaponDisposeAt = 0;
    int32_t aimMode = 4;
    eRevoluteBone* basisBone = nullptr;
    eRevoluteBone* ikLeftRightBone = nullptr;
    eRevoluteBone* ikLngBone = nullptr;
    eRevoluteBone* ikLatBone = nullptr;
    eBone* ikSocketBone = nullptr;
    eRevoluteBone* foresightBone = nullptr;
    uint32_t humanFlags = 0;
    // The throw-off record's mode (0 none, 1 flying, 2 sliding); the throw-off code owns the rest.
    int32_t throwOffMode = 0;
    uint32_t pendingBreedFlags = 0;
    eResourceName skin;
    // The hand reservation already reported as stuck (its stamp; -1 none).
    int32_t reportedReservation = -1;

private:
    void FindAimBones();
    bool FirstWeaponLocked() const;
    void RememberThrowable();
    void UpdateWeaponParameters();
    void StepCrushedWhileRiding(bool& ended);
    void StepHandReservation();
    void StepAimBonesAtRest();
    void StepWeaponDisposal();
    void StepKnockDown();
    void StepMineDetection();
    void StepPendingBreed();
    void WriteFsmState(eSDLWriter& writer) const;
    void ReadFsmState(eSDLReader& reader);
};

namespace Interaction
{
    template <>
    struct eEntityKind<eHuman>
    {
        static constexpr uint8_t kBit = eEntity::CLASS_HUMAN;
    };
}

// The human when the entity is one (by its kind flag), else null.
eHuman* AsHuman(eEntity* entity);
const eHuman* AsHuman(const eEntity* entity);
