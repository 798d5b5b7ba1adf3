#include "actor/human/human.h"

#include <algorithm>
#include <cmath>

#include "actor/human/abilities/abilities.h"
#include "actor/human/fsm_handler.h"
#include "actor/human/human_vocabulary.h"
#include "actor/human/soldier_names.h"
#include "actor/item/holder.h"
#include "actor/item/inventory_item.h"
#include "actor/item/inventory_manager.h"
#include "actor/item/stuff.h"
#include "actor/pather/path_request.h"
#include "actor/pather/pather_profiles.h"
#include "actor/vitality.h"
#include "actor/locomotion/chassis.h"
#include "actor/weapon/weapon.h"
#include "entity/linker.h"
#include "base/quant_control.h"
#include "text/randomizer.h"
#include "core/report.h"
#include "entity/entity_network.h"
#include "entity/entity_raw.h"
#include "entity/interaction/revolute_bone.h"
#include "entity/skeleton.h"
#include "scene/scene.h"
#include "text/format.h"

namespace HumanDetail
{
    eEntity* CreateHuman() { return eReferenced::New<eHuman>(); }
    Entity::eTypeRegistration humanType("human", &CreateHuman);

    // Whether the stuff's tags hold the tag.
    bool StuffHas(const eStuff* stuff, const char* tag) { return stuff && stuff->allTags.Contains(eTag(tag)); }
}

using namespace HumanDetail;

Human::eHumanServices& Human::HumanServices()
{
    static eHumanServices services;
    return services;
}

eHuman* AsHuman(eEntity* entity)
{
    return entity && (entity->ClassBits() & eEntity::CLASS_HUMAN) ? static_cast<eHuman*>(entity) : nullptr;
}

const eHuman* AsHuman(const eEntity* entity)
{
    return entity && (entity->ClassBits() & eEntity::CLASS_HUMAN) ? static_cast<const eHuman*>(entity) : nullptr;
}

eHuman::eHuman()
{
    classBits |= CLASS_HUMAN;
    isHuman = true;
}

eHuman::~eHuman() = default;

void eHuman::CopyFrom(const eResource& source, uint32_t requestFlags)
{
    eActor::CopyFrom(source, requestFlags);
    const auto* other = dynamic_cast<const eHuman*>(&source);
    if (!other)
        return;
    lastItem = other->lastItem;
    lastThrowItem = other->lastThrowItem;
    breedName = other->breedName;
    breed = other->breed;
    perkSet = other->perkSet;
    veterancySet = other->veterancySet;
    throwOffMode = other->throwOffMode;
    runningSpeed = other->runningSpeed;
    if (other != this)
        skin = other->skin;
}

const Human::eAbilities& eHuman::Perks() const { return perkSet ? *perkSet : Human::EmptyAbilities(); }
const Human::eAbilities& eHuman::Veterancy() const { return veterancySet ? *veterancySet : Human::EmptyAbilities(); }

uint32_t eHuman::VeterancyLevel() const
{
    const Human::eAbilities& levels = Veterancy();
    uint32_t holding = 0;
    for (size_t i = 0; i < levels.Size(); ++i)
    {
        const Human::eAbilityInfo& entry = levels.At(i);
        holding += entry.ability && entry.ability->CheckCondition(*this, entry, nullptr) ? 1 : 0;
    }
    return holding;
}

int32_t eHuman::CoverState() const
{
    const Human::eHumanServices& services = Human::HumanServices();
    return services.coverState ? services.coverState(*this) : 0;
}

void eHuman::SetVeterancy(int32_t level)
{
    const Human::eAbilities& levels = Veterancy();
    if (level < 0 || size_t(level) > levels.Size())
        return;
    // The score of the level's threshold, without asking the level's condition.
    Human::eParams_Veterancy block;
    if (level > 0)
        if (const Human::eAbilityInfo& entry = levels.At(size_t(level) - 1); entry.ability)
            entry.ability->Apply(*this, block, entry);
    if (killStatistics)
        killStatistics->score = float(block.threshold);
    if (Actor::eVitalityExtender* vitality = Actor::Vitality(*this))
        vitality->veterancy = std::clamp(level, 0, Actor::eVitalityExtender::kMaxVeterancy);
    DispatchToExtenders(Entity::EE_VETERANCY);
    Actor::SendActiveUnitEvent(*this, cmAEC_Veterancy);
    UpdateCapabilities(false);
}

void eHuman::UpdateDiscovered()
{
    eActor::UpdateDiscovered();
    if (&Cover() == &Actor::SharedCover())
        SetCover(eReferenced::New<Actor::eCover>());
    Human::eHumanServices& services = Human::HumanServices();
    if (Human::eFsmHandler* handler = Human::HandlerOf(*this))
        handler->OnSpawn();
    if (!breedName.IsEmpty())
    {
        if (services.applyBreed)
            services.applyBreed(*this, breedName, 13);
    }
    else if (Scene::SceneStage() == Scene::Loading)
    {
        WarningString(eReportPlace{"eHuman", 0}, eFormat("no breed found for the %1%").Arg(DescribeEntity(this)).Text());
        if (services.applySkin)
            services.applySkin(*this, eResourceName("skeleton"));
    }
    UpdateWeaponParameters();
    if (knockdownEnd != 0)
    {
        humanFlags &= ~KEEP_KNOCKDOWN_REACHED;
        if (knockdownEnd <= Core::CurrentQuant())
        {
            Fsm()->MakeRequest(eTag("kick"), 0, "eHuman::KnockDown");
            Fsm()->MakeRequest(eTag("stop-move"), 0, "eHuman::KnockDown");
        }
        else
        {
            Fsm()->MakeRequest(eTag("knock-down"), 0, "eHuman::KnockDown");
            if (Actor::eVitalityExtender* vitality = Actor::Vitality(*this))
                vitality->SetDown(true, false, true);
        }
    }
    SetVeterancy(int32_t(VeterancyLevel()));
}

bool eHuman::NeedsUpdate() const
{
    const Actor::eVitalityExtender* vitality = Actor::Vitality(*this);
    if (!vitality || !vitality->IsDead())
        return eActor::NeedsUpdate();
    return (Fsm() && Fsm()->Running() && Fsm()->IsBusy()) || (HasRealChassis() && Chassis().NeedsUpdate()) ||
           GetInventoryManager(this).OperationCount() != 0;
}

float eHuman::ApplyModifiers(int32_t kind, float& value) const
{
    const float result = eActor::ApplyModifiers(kind, value);
    if (StuffHas(GetRightHandStuff(this), "mgun") && CoverState() == 2)
    {
        const int32_t second = kind == 4 ? 18 : kind == 6 ? 19 : kind == 12 ? 20 : -1;
        if (second >= 0)
            return eActor::ApplyModifiers(second, value);
    }
    return result;
}

void eHuman::RememberThrowable()
{
    const eStuff* right = GetRightHandStuff(this);
    if (StuffHas(right, "throwable"))
        lastThrowItem = right;
}

void eHuman::UpdateWeaponParameters()
{
    // The weapon's factors come from the "Weapon" ability and the modifiers; the weapon engineer's
    // shooter and sway models take them once they are on this engine.
    UpdateWeaponAccuracy(-1);
}

void eHuman::FindAimBones()
{
    eSkeleton* bones = skeleton;
    auto revolute = [bones](const char* name) -> eRevoluteBone* {
        return bones ? dynamic_cast<eRevoluteBone*>(bones->FindBone(eTag(name))) : nullptr;
    };
    basisBone = revolute("basis");
    ikLeftRightBone = revolute("ik_leftright");
    ikLngBone = revolute("ik_lng");
    ikLatBone = revolute("ik_lat");
    foresightBone = revolute("foresight2rot");
    ikSocketBone = bones ? bones->FindBone(eTag("ik_socket")) : nullptr;
}

void eHuman::Notify(const eNotification& notification)
{
    eActor::Notify(notification);
    Human::eHumanServices& services = Human::HumanServices();
    Human::eFsmHandler* handler = Human::HandlerOf(*this);
    auto toHandler = [&] {
        if (handler)
            handler->OnNotify(notification.type, notification.a, notification.b);
    };
    switch (notification.type)
    {
    case 0:
        ables.Set(eActorAbles::BitIndex(eTag("talk")));
        ables.Set(eActorAbles::BitIndex(eTag("repair")));
        break;
    case 4:
        if (nameId.first >= 0 || nameId.last >= 0)
            Human::NameRelease(*this);
        break;
    case 7:
        FindAimBones();
        if (handler)
            handler->FindBasisBone();
        break;
    case 12:
    case 17:
    case 30:
    case 33:
    case 34:
    case 45:
    case 46: toHandler(); break;
    case 16: UpdateWeaponParameters(); break;
    case 18:
        Notify({NOTIFY_PLAYER_CHANGED, 0, 0});
        if (reinterpret_cast<const Inventory::eHolder*>(notification.a) == GetRightHandHolder(this))
        {
            RememberThrowable();
            UpdateWeaponParameters();
            if (handler)
            {
                const eStuff* right = GetRightHandStuff(this);
                handler->SetHandsItem(right ? right->allTags : eTags());
            }
        }
        break;
    case 21:
        if (handler)
            handler->UpdateStrapFlag();
        break;
    case 23:
        if (notification.a == 6)
            UpdateWeaponParameters();
        else if (notification.a == 7 && handler)
            handler->UpdateMovementSpeed();
        break;
    case 27:
        RememberThrowable();
        UpdateWeaponParameters();
        break;
    case 28:
        if (FirstWeaponLocked() && services.firstWeaponNeedsReload && services.firstWeaponNeedsReload(*this))
            weaponDisposeAt = Core::QuantAfterSeconds(kWeaponDisposeSeconds);
        break;
    case 32: UpdateWeaponParameters(); break;
    case 36: OnKnocked(int32_t(notification.a), GetRightHandStuff(this)); break;
    case 38:
    case 47:
        if (CoverState() != 0 && services.coverPlace)
            services.coverPlace(*this, deathCoverKind, deathCoverFlag, deathCoverIndex);
        else
        {
            deathCoverKind = 0;
            deathCoverFlag = 0;
            deathCoverIndex = -1;
        }
        GetInventoryManager(this).StopAllOperations();
        break;
    default: break;
    }
}

void eHuman::DropHandItem(Inventory::eHolder* holder)
{
    if (!holder || holder->IsEmpty() || !holder->Item())
        return;
    Inventory::eItem* item = holder->Item();
    const eStuff* stuff = item->Stuff();
    eGameEntity* carried = item->Entity();
    if (StuffHas(stuff, "weapon"))
    {
        lostWeaponStuff = const_cast<eStuff*>(stuff);
        lostWeaponId = carried && carried->id != Scene::kNoEntityId ? int32_t(carried->id) : -1;
    }
    if (Human::HumanServices().dropToGround)
        Human::HumanServices().dropToGround(*this, *holder);
    if (eHuman* body = AsHuman(carried))
        body->Fsm()->SwitchState(eTag("dead"));
}

bool eHuman::OnKnocked(int32_t reason, const eStuff* right)
{
    Inventory::eManager& inventory = GetInventoryManager(this);
    const bool armed = StuffHas(right, "weapon") || StuffHas(right, "throwable");
    bool drop = true;
    if (armed && StuffHas(right, "rocketlauncher"))
        drop = reason == Human::KNOCK_PLAIN || reason == Human::KNOCK_THROWN || reason == Human::KNOCK_INTERACTION;
    else if (armed)
    {
        drop = false;
        if (reason == Human::KNOCK_PLAIN && !ables.Test(eActorAbles::BitIndex(eTag("personage"))))
        {
            Human::eParams_Avoidance avoidance;
            Human::ApplyAbility(Perks(), Human::ABILITY_AVOIDANCE, *this, avoidance);
            drop = XRnd::CurrentRandomizer().Unit() > avoidance.dropWeapon;
        }
    }
    inventory.StopAllOperations();
    if (drop)
    {
        DropHandItem(GetRightHandHolder(this));
        DropHandItem(GetLeftHandHolder(this));
    }
    if (Linker().IsLinked())
        OwnLinker().Unlink();
    return drop;
}

eTag eHuman::DyingAnimation() const
{
    return lastDyingAnimation.IsEmpty() ? eTag("stand_die_back_2") : lastDyingAnimation;
}

float eHuman::HealPercent(float percent)
{
    Actor::eVitalityExtender* vitality = Actor::Vitality(*this);
    if (!vitality)
        return 0.0f;
    const float health = vitality->Health(), maximum = vitality->MaxHealth();
    const float missing = (maximum - health) / (maximum / 100.0f);
    const float applied = std::min(percent, missing);
    vitality->SetHealth(maximum / 100.0f * applied + health);
    DispatchToExtenders(Entity::EE_HEALTH);
    return applied;
}

bool eHuman::WakeUp()
{
    if (Entity::IsServerProcessClient())
        return true;
    if (knockdownEnd != 0)
        EndKnockDown(true, false);
    else if (Actor::eVitalityExtender* vitality = Actor::Vitality(*this))
        vitality->SetDown(false, false, false);
    return true;
}

void eHuman::EndKnockDown(bool standUp, bool fromNetwork)
{
    knockdownEnd = 0;
    humanFlags &= ~KEEP_KNOCKDOWN_REACHED;
    Actor::eVitalityExtender* vitality = Actor::Vitality(*this);
    if (vitality && vitality->IsDown())
        vitality->SetDown(false, false, fromNetwork);
}

int32_t eHuman::HandsKind() const
{
    const Human::eFsmHandler* handler = Human::HandlerOf(*this);
    return handler ? handler->handsKind : 0;
}

void eHuman::SetAimMode(int32_t mode)
{
    if (foresightBone)
    {
        const bool narrow = mode == 0 && HandsKind() == 8 &&
                            CoverState() == 0 && StuffHas(GetRightHandStuff(this), "throwable");
        const float limit = (narrow ? 5.0f : 20.0f) * float(M_PI) / 180.0f;
        foresightBone->minAngle = -limit;
        foresightBone->maxAngle = limit;
    }
    if (mode == aimMode || mode < 0 || mode > 3 || !basisBone || !ikLeftRightBone || !ikLngBone || !ikLatBone || !ikSocketBone)
        return;
    aimMode = mode;
    auto set = [](eRevoluteBone* bone, int32_t control, bool reset) {
        bone->controlMode = control;
        if (reset)
            bone->angle = bone->goal = 0.0f;
    };
    const float basis = (mode <= 1 ? 30.0f : mode == 2 ? 10.0f : 0.0f) * float(M_PI) / 180.0f;
    basisBone->controlMode = 0;
    basisBone->minAngle = -basis;
    basisBone->maxAngle = basis;
    auto* socket = dynamic_cast<eRevoluteBone*>(ikSocketBone);
    switch (mode)
    {
    case 0:
    case 1:
        set(ikLeftRightBone, 0, false);
        if (socket)
        {
            set(socket, 0, false);
            socket->maxAngle = 65.0f * float(M_PI) / 180.0f;
        }
        set(ikLngBone, 2, true);
        set(ikLatBone, 2, true);
        break;
    case 2:
        set(ikLeftRightBone, 2, true);
        if (socket)
            set(socket, 2, true);
        set(ikLngBone, 0, false);
        set(ikLatBone, 0, false);
        break;
    default:
        set(ikLeftRightBone, 2, true);
        if (socket)
            set(socket, 2, true);
        set(ikLngBone, 2, true);
        set(ikLatBone, 2, true);
        break;
    }
}

bool eHuman::IsReachable(const GenericVec3& from, const GenericVec3& to, float* heightDifference) const
{
    const float d = to.z - from.z;
    if (heightDifference)
        *heightDifference = d;
    else if (std::fabs(d) > 6.0f)
        return false;
    ePathRequest request = ePathRequest::FromActor(*this);
    const bool passable = !request.IsBlocked({from.x, from.y});
    const uint8_t flying = Pather::FindPatherProfile("human_flying");
    if (flying != 255)
        request.SetProfile(flying);
    const ePathSegment segment(request, {from.x, from.y}, {to.x, to.y});
    ePathBlocker blocker;
    float cost = segment.Cost(&blocker);
    if (passable && blocker.reason == ePathBlocker::Obstacle && blocker.entity)
        if (auto* obstacle = dynamic_cast<eGameEntity*>(blocker.entity))
        {
            obstacle->SwitchAllAreas(false, false);
            cost = segment.Cost();
            obstacle->SwitchAllAreas(true, false);
        }
    return cost < 100000.0f;
}

bool eHuman::FirstWeaponLocked() const
{
    const std::vector<Actor::eWeapon*>& weapons = Weaponry().Weapons();
    const Inventory::eItem* item = weapons.empty() || !weapons.front() ? nullptr : weapons.front()->Item();
    return item && StuffHas(item->Stuff(), "ammolocked");
}
