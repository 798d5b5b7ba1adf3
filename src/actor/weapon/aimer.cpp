#include "actor/weapon/aimer.h"

#include <atomic>
#include <cmath>
#include <strings.h>

#include "actor/actor.h"
#include "actor/weapon/weapon.h"
#include "actor/weapon/weapon_place.h"
#include "actor/weapon/weapon_stuff.h"
#include "core/report.h"
#include "entity/bone.h"
#include "entity/skeleton.h"
#include "text/format.h"

namespace Actor::Weapon
{
    namespace
    {
        std::atomic<int32_t> requesterCounter{1};
        constexpr const char* kAimerKinds[] = {"sniper", "prepare", "weapon_bullet", "weapon_throwing", "weapon_bombing",
                                               "weapon_launcher"};
    }

    int32_t NextAimerRequesterId()
    {
        int32_t id = requesterCounter.fetch_add(1);
        // 0 means "any owner" to the chains, so it is skipped when the counter wraps.
        while (id == 0)
            id = requesterCounter.fetch_add(1);
        return id;
    }

    eAimer::eAimer(const eTag& name) : name(name), requesterId(NextAimerRequesterId()) {}

    eAimer::~eAimer() = default;

    eTag eAimer::ForesightBoneName() const
    {
        if (weapon && weapon->place && !weapon->place->Foresight.IsEmpty())
            return weapon->place->Foresight;
        const eStuffWeapon* stuff = weapon ? weapon->Definition() : nullptr;
        return stuff ? stuff->foresight : eTag();
    }

    eTag eAimer::AimBoneName() const
    {
        if (weapon && weapon->place && !weapon->place->AimBone.IsEmpty())
            return weapon->place->AimBone;
        return ForesightBoneName();
    }

    void eAimer::BindBones() {}

    void eAimer::Reset(int32_t mode)
    {
        if (mode == 2)
            heldBack = false;
        chainHeld = false;
        if (mode != 0)
            state = NO_TARGET;
        waiting = false;
    }

    int32_t eAimer::Aim()
    {
        if (!weapon || !MuzzleBone())
            return NOT_READY;
        aimPoint = weapon->lookAt ? weapon->lookAtPoint : weapon->target.Position();
        const GenericVec3 muzzle = MuzzlePosition();
        const float dx = aimPoint.x - muzzle.x, dy = aimPoint.y - muzzle.y, dz = aimPoint.z - muzzle.z;
        const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
        // A target at the muzzle gives no direction to fire in.
        if (!(length > 1e-3f))
            return CANNOT_AIM;
        lastDirection = {dx / length, dy / length, dz / length};
        return AIMED;
    }

    eBone* eAimer::FindOnActor(const eTag& boneName) const
    {
        eActor* actor = weapon ? weapon->Actor() : nullptr;
        if (!actor || !actor->skeleton || boneName.IsEmpty())
            return nullptr;
        // Under the link bone first: two places may carry bones of one name.
        if (weapon->place && !weapon->place->LinkBone.IsEmpty())
            if (eBone* link = actor->skeleton->FindBone(weapon->place->LinkBone))
                if (eBone* bone = link->FindBone(boneName))
                    return bone;
        return actor->skeleton->FindBone(boneName);
    }

    eBone* eAimer::MuzzleBone() const { return FindOnActor(ForesightBoneName()); }

    eBone* eAimer::AimBone() const { return FindOnActor(AimBoneName()); }

    bool eAimer::HasBones() const { return MuzzleBone() && AimBone(); }

    GenericVec3 eAimer::MuzzlePosition() const
    {
        eBone* bone = MuzzleBone();
        if (!bone)
            return {};
        return bone->WorldMatrix().o;
    }

    eAimer* CreateAimer(eWeapon* weapon, const eTag& name)
    {
        for (const char* kind : kAimerKinds)
            if (strcasecmp(kind, name.Text()) == 0)
            {
                auto* aimer = new eAimer(eTag(kind));
                if (weapon)
                    aimer->SetWeapon(weapon);
                return aimer;
            }
        FatalErrorString(eReportPlace{"eAimer", 0}, eFormat("Unknown aimer %1%").Arg(name.ToString()).Text(), APP_ERROR);
    }
}
