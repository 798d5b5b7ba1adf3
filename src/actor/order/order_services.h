#pragma once
// What the basic orders ask of subsystems that are not built yet: the placement's carrying, the
// item stuff's busy state, the game control's examine screen and interface action, the talk
// extender, towing and the cannon extender. Each is a hook its owner installs when it joins; an
// empty hook gives the answer noted beside it, so an order over a missing subsystem fails or does
// nothing instead of pretending.
//
// The functions below the table are what the orders and the command receivers call.
//
// Simulation thread only.

#include <cstdint>
#include <functional>
#include <string>

class eActor;
class eGameEntity;

namespace Order
{
    class eOrder;

    struct eOrderServices
    {
        // The entity that carries this one inside it (none).
        std::function<eGameEntity*(const eGameEntity& entity)> hostOf;
        // The item is in an operation of its stuff and has a holder (false).
        std::function<bool(const eGameEntity& item)> itemBusy;
        // The game control drops its "collect" action (nothing).
        std::function<void()> resetCollectAction;
        // The player has an examine screen open (false).
        std::function<bool(uint8_t player)> playerIsExamining;
        // The entity takes part in an open examine (false).
        std::function<bool(const eGameEntity& entity)> isInExamine;
        // The game control runs a scenario dialog (false).
        std::function<bool()> inScenario;
        // Opens the examine screen (nothing).
        std::function<void(eActor& examiner, eGameEntity& entity, bool inside, bool direct)> beginExamine;
        // The actor says a phrase through its talk extender (nothing).
        std::function<void(eActor& actor, const std::string& phrase)> talk;
        // Towing: whether the host can tow the trailer (false), coupling, uncoupling (nothing) and
        // whether the actor tows anything (false).
        std::function<bool(eActor& host, eActor& trailer)> canTow;
        std::function<void(eActor& host, eActor& trailer)> couple;
        std::function<void(eActor& actor)> uncouple;
        std::function<bool(const eActor& actor)> isTowing;
        // The cannon extender's gun state (-1: no extender), its busy flag (false) and the order
        // that switches the gun state (none).
        std::function<int32_t(const eActor& actor)> cannonState;
        std::function<bool(const eActor& actor)> cannonBusy;
        std::function<eOrder*(int32_t state)> makeCannonStateOrder;
    };

    eOrderServices& OrderServices();

    // The entity is the carrier or carried (at any depth) inside it.
    bool IsCarriedBy(const eGameEntity& entity, const eGameEntity& carrier);
    void ActorTalk(eActor& actor, const std::string& phrase);
    bool CanTow(eActor& host, eActor& trailer);
    void CoupleTrailer(eActor& host, eActor& trailer);
    void UncoupleTrailers(eActor& actor);
    bool IsTowing(const eActor& actor);
}
