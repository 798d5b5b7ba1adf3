// The human's step after the actor's, in its fixed order.

#include <cmath>
#include <typeinfo>

#include "actor/human/fsm_handler.h"
#include "actor/human/human.h"
#include "actor/item/holder.h"
#include "actor/item/inventory_box.h"
#include "actor/item/inventory_item.h"
#include "actor/item/inventory_manager.h"
#include "actor/item/stuff.h"
#include "actor/vitality.h"
#include "actor/weapon/weapon.h"
#include "base/debug_stack.h"
#include "base/quant_control.h"
#include "core/report.h"
#include "entity/entity_network.h"
#include "entity/interaction/revolute_bone.h"
#include "text/format.h"

namespace HumanQuantDetail
{
    bool Has(const eStuff* stuff, const char* tag) { return stuff && stuff->allTags.Contains(eTag(tag)); }

    // Turns a bone toward angle 0 at its own speed; true once it is there.
    bool TurnToRest(eRevoluteBone* bone)
    {
        if (!bone)
            return true;
        const float step = bone->turnSpeed;
        if (std::fabs(bone->angle) <= step || step <= 0.0f)
            bone->angle = 0.0f;
        else
            bone->angle -= std::copysign(step, bone->angle);
        return std::fabs(bone->angle) < 1e-5f;
    }
}

using namespace HumanQuantDetail;

void eHuman::Quant()
{
    Core::eScope whole("scene:quant:human");
    eActor::Quant();
    if (HasFlag(DELETED) || HasFlag(INACTIVE))
        return;
    StepHandReservation();
    StepAimBonesAtRest();
    StepWeaponDisposal();
    StepKnockDown();
    StepMineDetection();
    StepPendingBreed();
    if (Human::eFsmHandler* handler = Human::HandlerOf(*this))
        handler->Quant();
}

void eHuman::StepHandReservation()
{
    const Inventory::eHolder* right = GetRightHandHolder(this);
    if (!right)
        return;
    const std::optional<eSharedObject::eReservation> oldest = right->OldestReservation();
    if (!oldest || oldest->stamp == reportedReservation)
        return;
    if (Core::CurrentQuant() - oldest->stamp <= Core::SecondsToQuants(kHandReservationWarnSeconds))
        return;
    reportedReservation = oldest->stamp;
    const char* reserver = oldest->ownerClass ? oldest->ownerClass->name() : "";
    WarningString(eReportPlace{"eHuman", 3},
                  eFormat("Flashing hand bug detected in %1% (reserver \"%2%\")!\n").Arg(DescribeEntity(this)).Arg(reserver).Text());
}

void eHuman::StepAimBonesAtRest()
{
    if (!(humanFlags & (AIM_DRIVEN | AIM_SETTLE)))
        return;
    const Actor::eWeapon* weapon = Weaponry().CurrentWeapon();
    const bool ready = weapon && weapon->Item() && weapon->CanFire() && weapon->target.IsSet();
    if (ready)
        return;
    // The skeleton's inverse kinematics settles within the step until the animation system
    // reports otherwise.
    humanFlags &= ~AIM_SETTLE;
    if (humanFlags & AIM_DRIVEN)
        if (TurnToRest(basisBone))
            TurnToRest(ikLeftRightBone);
}

void eHuman::StepWeaponDisposal()
{
    if (weaponDisposeAt == 0 || Core::CurrentQuant() < weaponDisposeAt)
        return;
    weaponDisposeAt = 0;
    if (Entity::IsServerProcessClient())
        return;
    Human::eHumanServices& services = Human::HumanServices();
    if (!FirstWeaponLocked() || !(services.firstWeaponNeedsReload && services.firstWeaponNeedsReload(*this)) || HasHandCarriedItem(this))
        return;
    const Inventory::eItem* first = Weaponry().Weapons().front()->Item();
    Inventory::eHolder* right = GetRightHandHolder(this);
    if (Has(first->Stuff(), "rocketlauncher"))
    {
        if (right && services.dropToGround)
            services.dropToGround(*this, *right);
        Inventory::eItem* next = nullptr;
        if (Inventory::eBox* box = GetInventoryBox(this))
            for (int32_t i = 0; i < box->ItemCount() && !next; ++i)
                if (Inventory::eItem* item = box->ItemByIndex(i); item && Has(item->Stuff(), "weapon"))
                    next = item;
        const bool taken = next && services.inventoryOperation && services.inventoryOperation(*this, "TakeToRight", next, nullptr);
        if (!taken)
            if (Human::eFsmHandler* handler = Human::HandlerOf(*this))
            {
                handler->flags |= Human::eFsmHandler::POSE_PENDING;
                handler->RequestIdle();
            }
    }
    else if (right && services.inventoryOperation)
        services.inventoryOperation(*this, "DropToGround", nullptr, right);
}

void eHuman::StepKnockDown()
{
    const Actor::eVitalityExtender* vitality = Actor::Vitality(*this);
    if (knockdownEnd == 0 || (vitality && vitality->IsDead()))
        return;
    if (!(humanFlags & KEEP_KNOCKDOWN_REACHED) && Fsm()->RequestStatus(eTag("keep-knock-down")) == 3)
        humanFlags |= KEEP_KNOCKDOWN_REACHED;
    if (Core::CurrentQuant() < knockdownEnd)
        return;
    knockdownEnd = 0;
    if (!Entity::IsServerProcessClient())
        EndKnockDown(false, false);
}

void eHuman::StepMineDetection()
{
    const int32_t now = Core::CurrentQuant();
    if (nextMineCheck != 0 && now < nextMineCheck)
        return;
    nextMineCheck = (nextMineCheck == 0 ? now : nextMineCheck) + Core::SecondsToQuants(kMineCheckSeconds);
    Human::eHumanServices& services = Human::HumanServices();
    const bool detector = HandsKind() == 9 && Has(GetRightHandStuff(this), "mine_detector");
    if (detector && services.revealMines)
        services.revealMines(*this, kMineRadius);
    if (detector == mineDecalShown)
        return;
    if (!services.showMineDecal || !services.showMineDecal(*this, detector))
    {
        if (detector)
            Warning(eReportPlace{"eHuman", 7}, "Couldn't find view mineDetectionDecal.");
        return;
    }
    mineDecalShown = detector;
}

void eHuman::StepPendingBreed()
{
    if (pendingBreedFlags == 0 || GetRightHandStuff(this) || HasHandCarriedItem(this))
        return;
    const uint32_t flags = pendingBreedFlags;
    pendingBreedFlags = 0;
    if (Human::HumanServices().applyBreed)
        Human::HumanServices().applyBreed(*this, breedName, flags);
}
