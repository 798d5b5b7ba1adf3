// The actor's work in one simulation step: the pre-update pass, the fixed order of its parts in
// the update, the capability mask and the order entry.

#include <string>

#include "actor/actor.h"
#include "actor/brain/brain.h"
#include "actor/locomotion/chassis.h"
#include "actor/vitality.h"
#include "base/debug_stack.h"
#include "base/quant_control.h"
#include "core/report.h"
#include "entity/entity_network.h"
#include "scene/scene.h"
#include "text/format.h"

namespace ActorUpdateDetail
{
    constexpr float kInventoryPeriodSeconds = 0.5f;

    // Capability bits.
    constexpr uint64_t Bit(int32_t index) { return uint64_t(1) << index; }
    constexpr int32_t kVeterancyShift = 35;
    constexpr uint64_t kInventoryBits = Bit(2) | Bit(3) | Bit(4) | Bit(5) | Bit(6) | (((Bit(24) - 1) >> 9) << 9);

    bool Stopped(const eActor& actor) { return actor.HasFlag(eEntity::DELETED) || actor.HasFlag(eEntity::INACTIVE); }

    int32_t VeterancyOf(const eActor& actor)
    {
        const Actor::eVitalityExtender* vitality = Actor::Vitality(actor);
        return vitality ? std::clamp(vitality->veterancy, 0, 15) : 0;
    }
}

using namespace ActorUpdateDetail;

void eActor::PreQuant()
{
    eGameEntity::PreQuant();
    if (Stopped(*this))
        return;
    // Check re-arms the task when it is due and uses up one pending skip.
    const bool due = inventoryTask.Check(kInventoryPeriodSeconds, kInventoryPeriodSeconds);
    // The deferred capability update runs in the sequential main pass of this step.
    capabilityUpdate = due ? 2 : 1;
    if (HasRealSensor())
    {
        sensor->PreQuant();
        if (brain)
            brain->PreQuant();
    }
}

void eActor::MainUpdate()
{
    if (capabilityUpdate == 0)
        return;
    const bool inventoryPart = capabilityUpdate == 2;
    capabilityUpdate = 0;
    UpdateCapabilities(inventoryPart);
}

void eActor::UpdateComponents()
{
    if (!components.updatePending)
        return;
    components.updatePending = false;
    components.damaged = false;
    components.firstFlag = false;
    for (Actor::eComponent& component : components.components)
    {
        if (component.viewChangePending)
            component.UpdateView();
        components.damaged = components.damaged || (component.state == Actor::COMPONENT_BROKEN && component.ShownHitPoints() > 0.0f);
        components.firstFlag = components.firstFlag || component.firstFlag;
    }
}

void eActor::Quant()
{
    Core::eScope whole("scene:quant:actor");
    chassis->BeginStateQuant();
    if (Stopped(*this))
        return;
    if (observation.Update() && Entity::IsServerProcessMaster())
        if (Scene::eScene* scene = Scene::CurrentScene())
        {
            observationChanged = true;
            scene->MarkStateChanged(this);
        }
    {
        Core::eScope scope("scene:quant:actor:cmp");
        UpdateComponents();
    }
    {
        Core::eScope scope("scene:quant:actor:fsm");
        StepFsm();
    }
    {
        Core::eScope scope("scene:quant:actor:chs");
        if (chassis->owner)
            chassis->Quant();
    }
    {
        Core::eScope scope("scene:quant:actor:sen");
        const bool changed = HasRealSensor() && sensor->Step();
        if (brain && (changed || (brain->flags & Actor::eBrain::FLAG_SITUATION)))
        {
            Core::eScope situation("scene:quant:actor:bup");
            brain->Refresh();
        }
    }
    {
        Core::eScope scope("scene:quant:actor:buq");
        if (brain)
            brain->Quant();
    }
    {
        Core::eScope scope("scene:quant:actor:wpn");
        if (weaponry->HasWeapons())
            weaponry->Step();
    }
    actorState &= ~OUTLINE_REFRESH;
    if (Stopped(*this))
        return;
    eGameEntity::Quant();
    {
        Core::eScope scope("scene:quant:actor:chs-note");
        chassis->flags &= ~Actor::eChassis::Contact;
        chassis->NotifyStateChanges();
    }
}

void eActor::UpdateCapabilities(bool inventoryPart)
{
    if (!brain)
    {
        capabilities = 0;
        return;
    }
    uint64_t mask = 0;
    if (brain->flags & Actor::eBrain::FLAG_CAPABILITY0)
        mask |= Bit(0);
    if (brain->flags & Actor::eBrain::FLAG_CAPABILITY1)
        mask |= Bit(1);
    if (cover->HoldsCoverObject())
        mask |= Bit(24);
    mask |= brain->FireMode() != 0 ? Bit(25) : Bit(26);
    mask |= brain->HoldMode() != 0 ? Bit(27) : Bit(28);
    if (IsHuman())
        mask |= uint64_t(VeterancyOf(*this)) << kVeterancyShift;
    else if (IsVehicle())
    {
        if (components.damaged)
            mask |= Bit(29);
        if (components.firstFlag)
            mask |= Bit(30);
        if (!HasActorState(OPERATABLE))
            mask |= Bit(32);
        int32_t best = 0;
        for (int32_t place = 0; place < PlaceCount(); ++place)
            if (auto* seated = dynamic_cast<eActor*>(ScenePlaceOccupant(place)))
                best = std::max(best, VeterancyOf(*seated));
        mask |= uint64_t(best) << kVeterancyShift;
        // No supply-zone extender yet: bit 39 stays clear, so bit 40 holds.
        mask |= Bit(40);
    }
    // The inventory part keeps its last values between the task's runs; the inventory itself
    // answers once it joins.
    if (inventoryPart)
        inventoryCapabilities = 0;
    mask |= inventoryCapabilities & kInventoryBits;
    if (chassis->IsManual())
        mask |= Bit(33);
    if (brain->Control() == Actor::eBrain::CONTROL_AI)
        mask |= Bit(34);
    capabilities = mask;
}

Order::eOrder* eActor::AddOrder(Order::eOrder* order, const Order::eOrderFlags& flags)
{
    const Actor::eVitalityExtender* vitality = Actor::Vitality(*this);
    if (brain && !(vitality && (vitality->IsDead() || vitality->IsDown())))
    {
        const bool boarded = IsLinked() && LinkState() == 5;
        if (!HasFlag(INACTIVE) && ((flags.flags & Order::eOrderFlags::FORCE) != 0 || !IsLinked() || boarded))
        {
            brain->AddOrder(order, flags);
            return order;
        }
        WarningString(eReportPlace{"eActor", 1143}, eFormat("Attempt add order %s to linked or inactive entity \"%s\"")
                                                        .Arg(order ? order->Name() : "null")
                                                        .Arg(DescribeEntity(this))
                                                        .Text());
    }
    if (order)
    {
        order->Stop();
        delete order;
    }
    return nullptr;
}
