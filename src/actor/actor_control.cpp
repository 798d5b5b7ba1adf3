// What the interface and the orders ask of an actor: who may command, crew or enter it, whether
// the local player sees it and in which colour its markers show, and the accuracy its gunners give
// a vehicle's weapons.

#include "actor/actor.h"

#include "actor/squad/squad.h"
#include "actor/vitality.h"
#include "actor/weapon/weaponry.h"
#include "base/debug_stack.h"
#include "scene/difficulty.h"
#include "scene/scene_manager.h"
#include "scene/scene_players.h"
#include "scene/statistics.h"

#include <algorithm>
#include <cmath>

namespace Actor
{
    namespace
    {
        bool HasTag(const eActor& actor, const char* tag) { return actor.generic && actor.generic->genericTags.Contains(eTag(tag)); }

        bool IsDeadOrSenseless(const eActor& actor)
        {
            const eVitalityExtender* vitality = Vitality(actor);
            return vitality && (vitality->IsDead() || vitality->IsDown());
        }

        const struct eEnemyHitRegistration
        {
            eEnemyHitRegistration() { Scene::Stats::SetEnemyHitReporter(&eActor::ReportEnemyHit); }
        } enemyHitRegistration;

        // An actor of the player sits in one of the actor's occupied places.
        bool CrewedByPlayer(const eActor& actor, uint8_t player)
        {
            for (int32_t place = 0; place < actor.PlaceCount(); ++place)
                if (const Scene::eRegisteredEntity* occupant = actor.ScenePlaceOccupant(place))
                    if (occupant->isActor && occupant->Player() == player)
                        return true;
            return false;
        }
    }

    eGunnerPerkQuery gunnerPerkQuery = nullptr;
    void SetGunnerPerkQuery(eGunnerPerkQuery query) { gunnerPerkQuery = query; }

    eActor*& ManualControlActor()
    {
        static eActor* actor = nullptr;
        return actor;
    }

    std::vector<eActor*>& SelectionList()
    {
        static std::vector<eActor*> selection;
        return selection;
    }

    eControlQueries& ControlQueries()
    {
        static eControlQueries queries;
        return queries;
    }

    bool IsEnemyOfLocalPlayer(const eActor* actor)
    {
        return actor && Scene::PlayerRelation(actor->Player(), Scene::CurrentPlayer()) == 1;
    }

    bool IsAllyOfLocalPlayer(const eActor* actor)
    {
        return actor && Scene::PlayerRelation(actor->Player(), Scene::CurrentPlayer()) == 2;
    }

    bool IsCommandableBy(const eActor* actor, uint8_t player)
    {
        if (!actor || actor->HasFlag(eEntity::DELETED))
            return false;
        if (Scene::IsInGameMode() && !actor->ables.Test(eActor::AbleSelect()))
            return false;
        if (actor->IsHuman())
            if (const eVitalityExtender* vitality = Vitality(*actor); vitality && vitality->IsDead())
                return false;
        return actor->Player() == player || CrewedByPlayer(*actor, player);
    }

    bool IsSelectableByLocalPlayer(const eActor* actor) { return IsCommandableBy(actor, Scene::CurrentPlayer()); }

    bool CanBeCrewedByActor(const eActor& actor, const eActor& other) { return CanBeCrewedBy(actor, other.Player()); }

    bool IsUpright(const eActor& actor)
    {
        if (!actor.IsVehicle())
            return true;
        const GenericVec3& up = actor.placement.z;
        const float length = std::sqrt(up.x * up.x + up.y * up.y + up.z * up.z);
        if (!(length > 0.0f))
            return false;
        return std::acos(std::clamp(up.z / length, -1.0f, 1.0f)) <= 1.2217305f;
    }

    bool CanEnterForWork(const eActor& actor, const eActor& other) { return CanBeCrewedByActor(actor, other) && IsUpright(actor); }

    bool IsTurnableGun(const eActor& actor) { return !actor.IsLinked() && (HasTag(actor, "cannon") || HasTag(actor, "turn_over")); }

    bool CanEnterAsPlayer(const eActor& actor, uint8_t player)
    {
        if (!CanBeCrewedBy(actor, player))
            return false;
        if (IsTurnableGun(actor))
            return true;
        return IsUpright(actor);
    }

    bool IsActiveSoldier(const eActor& actor)
    {
        if (!actor.IsHuman() || IsDeadOrSenseless(actor) || actor.HasFlag(eEntity::INACTIVE))
            return false;
        return !actor.IsLinked() || actor.LinkState() == 5;
    }

    bool IsUnderManualControl(const eActor& actor) { return actor.Chassis().IsManual() || actor.Weaponry().IsManual(); }

    bool IsInSelection(const eActor& actor)
    {
        const std::vector<eActor*>& selection = SelectionList();
        auto selected = [&](const eActor* a) { return a && std::find(selection.begin(), selection.end(), a) != selection.end(); };
        if (selected(&actor) || actor.HasActorState(eActor::SELECTED))
            return true;
        const eBrain* brain = actor.Brain();
        const eActor* leader = brain && brain->Squad() ? brain->Squad()->commander : nullptr;
        return leader && (leader == CurrentUnit() || selected(leader));
    }

    float VisibilityToLocalPlayer(const eActor& actor)
    {
        const uint8_t local = Scene::CurrentPlayer();
        if (actor.Player() == local || Scene::PlayerRelation(actor.Player(), local) == 2)
            return 1.0f;
        return const_cast<eActorObservation&>(actor.observation).Factor(local);
    }

    bool IsVisibleToLocalPlayer(const eActor& actor) { return VisibilityToLocalPlayer(actor) != 0.0f; }

    void SetMaskPlayer(eActor& actor, uint8_t player) { actor.maskPlayer = player; }
}

bool eActor::IsHidden() const
{
    if (Scene::PlayerRelationToActor(Scene::CurrentPlayer(), this, true) == 2 || HasActorState(NEVER_FOGGED))
        return false;
    return !Actor::IsVisibleToLocalPlayer(*this);
}

uint32_t eActor::MarkerColor() const
{
    const Actor::eControlQueries& control = Actor::ControlQueries();
    if (!control.sceneViewActive || !control.sceneViewActive() || (control.cameraPathPlaying && control.cameraPathPlaying()))
        return 0;
    const Actor::eVitalityExtender* vitality = Actor::Vitality(*this);
    const bool alive = !(vitality && vitality->IsDead());
    const bool coloured = IsVehicle() ? HasActorState(OPERATABLE) : IsHuman() && alive && !tags.Contains(eTag("bleeding"));
    if (!coloured)
        return 0;
    const uint8_t local = Scene::CurrentPlayer();
    if (Actor::IsOwnedByLocalPlayer(this) && Actor::IsSelectableByLocalPlayer(this))
        return HasActorState(SELECTED) || (control.brainMarked && control.brainMarked(*this)) ? 0xFFFFFFFFu : 0xFF0000FFu;
    const int relation = Scene::PlayerRelation(player, local);
    if (relation == 1)
        return Actor::IsVisibleToLocalPlayer(*this) ? 0xFFFF0000u : 0u;
    if (relation == 2)
    {
        const bool flagged = control.playerFlagged && control.playerFlagged(player);
        return Actor::IsAiControlled(this) && !flagged ? 0u : 0xFF00FF00u;
    }
    return 0;
}

void eActor::UpdateWeaponAccuracy(int32_t weapon)
{
    if (!IsVehicle())
        return;
    Core::eScope scope("actor:update_accuracy");
    const int32_t count = weaponry->WeaponCount();
    for (int32_t index = 0; index < count; ++index)
    {
        if (weapon >= 0 && index != weapon)
            continue;
        const eTags* tags = weaponry->WeaponTags(index);
        if (!weaponry->IsUsable(index) || !tags || !(tags->Contains(eTag("bullet")) || tags->Contains(eTag("rocketlauncher"))))
            continue;
        // The best gunner sets accuracy and sway, the steadiest hand the sway control; the
        // difficulty scales what is left.
        Actor::eWeaponAccuracy accuracy;
        for (int32_t place = 0; place < PlaceCount(); ++place)
        {
            const uint32_t placeFlags = PlaceFlags(place);
            auto* gunner = dynamic_cast<const eActor*>(ScenePlaceOccupant(place));
            if ((placeFlags & PLACE_EXCLUDED) || !(placeFlags & PLACE_GUNNER) || !gunner || !gunner->IsHuman())
                continue;
            Actor::eWeaponAbility ability;
            if (!Actor::gunnerPerkQuery || !Actor::gunnerPerkQuery(*gunner, *tags, ability))
                continue;
            accuracy.accuracy = std::max(accuracy.accuracy, ability.accuracy);
            accuracy.sway = std::max(accuracy.sway, ability.sway);
            accuracy.swayControl = std::min(accuracy.swayControl, ability.swayControl * ability.last);
        }
        ApplyModifiers(Scene::DF_ACCURACY, accuracy.accuracy);
        ApplyModifiers(Scene::DF_RECOIL, accuracy.recoil);
        weaponry->SetAccuracy(index, accuracy);
    }
}

void eActor::UpdateVisible()
{
    if (brain && HasActorState(OPERATABLE))
    {
        const bool allied = Scene::PlayerRelationToActor(Scene::CurrentPlayer(), this, true) == 2;
        flags = allied ? (flags & ~FOG_TRACKED) : (flags | FOG_TRACKED);
        return;
    }
    eGameEntity::UpdateVisible();
}

void eActor::ReportEnemyHit(Scene::eRegisteredEntity* hitting, const Scene::eUnitRef& hit, const Scene::StatsEvent& data)
{
    const Actor::eControlQueries& control = Actor::ControlQueries();
    eActor* manual = Actor::ManualControlActor();
    if (!hitting || !manual || !control.outlineSetting || !control.outlineSetting(3))
        return;
    auto* hitter = dynamic_cast<eActor*>(hitting);
    if (hitter == manual && (hitter->IsHuman() || hitter->IsVehicle() || hitter->HasGenericTagText("airborne")) &&
        control.showHitFeedback)
        control.showHitFeedback(hit);
    if (!control.manualHighlighting || !control.manualHighlighting() || !manual->IsHuman())
        return;
    const Actor::eSquad* squad = manual->Brain() ? manual->Brain()->Squad() : nullptr;
    const Actor::eSquad* hitterSquad = hitter && hitter->Brain() ? hitter->Brain()->Squad() : nullptr;
    Scene::eRegisteredEntity* target = hit.Unit();
    if (!squad || hitterSquad != squad || !target || target == manual)
        return;
    const uint8_t local = Scene::CurrentPlayer();
    if (hit.player == local || Scene::PlayerRelation(hit.player, local) == 2)
        return;
    if (control.isOutlined && control.isOutlined(*target))
        return;
    if (control.outline)
        control.outline(*target, 3);
}
