#pragma once
// What the scene's bookkeeping (id registrators, scene files, players, statistics) needs of an
// entity, a unit and an actor. The entity model sits above the scene and derives its game entities
// from eRegisteredEntity, filling the class bits and overriding the setters; until then these
// defaults are the whole entity, so scene files, ids and statistics can be driven by plain objects.
//
// A unit keeps a list of the unit references that point at it (soft links): when it goes away every
// reference loses its link but keeps the facts it copied. The list has its own lock because
// references are re-targeted from several threads.

#include "scene/scene_entity.h"
#include "scene/unit_ref.h"
#include "text/tag.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace Scene
{
    constexpr uint32_t kNoEntityId = 0xFFFFFFFFu;
    constexpr uint32_t ENTITY_SAVED_WITH_SCENE = 1u << 17;

    class eRegisteredEntity : public eSceneEntity
    {
    public:
        eRegisteredEntity() { id = kNoEntityId; }
        ~eRegisteredEntity() override;

        // Origin: the two low bits of the flag word (1 loaded with the map, 2 with the mission, 0 game).
        int Origin() const { return int(flags & 3u); }
        void SetOrigin(int origin) { flags = (flags & ~3u) | (uint32_t(origin) & 3u); }

        // The scene's view of the class bits and the player, from the fields below.
        uint32_t ClassBits() const override { return (isActor ? 2u : 0u) | (isHuman ? 4u : 0u) | (isVehicle ? 8u : 0u); }
        uint8_t Player() const override { return player; }

        // Setting an id also seeds the entity's own generator in the entity model.
        virtual void SetEntityId(uint32_t value) { id = value; }
        virtual void SetActorId(uint16_t value) { actorId = value; }

        // Class bits.
        bool isGameEntity = true;
        bool isActor = false;
        bool isHuman = false;
        bool isVehicle = false;
        // Actor facts.
        uint16_t actorId = 0;
        bool recycleActorId = false;
        uint8_t player = 255;
        uint8_t maskPlayer = 255;
        // The skeleton asks for the scene-wide skeleton pass.
        bool skeletonPass = false;
        bool activeListed = false;
        // Unit facts copied by references.
        eTag name;
        std::string displayName;
        GenericVec3 position{};
        // Kill statistics of an actor (the actor model keeps them).
        int32_t infantryKills = 0, tankKills = 0;
        float score = 0;
        // Load phase of the scene file that brought the entity (1 map, 2 mission, 0 game).
        int loadPhase = 0;
        std::string originLabel;
        // The last attack the unit received (the actor model keeps it current).
        eAttackRef lastAttack;
        // An item that stands for its owner (thrown or placed): the owner's reference kept by its
        // stuff extender, null for anything else.
        virtual const eUnitRef* StuffOwner() const { return nullptr; }
        // While the unit burns: whoever set it on fire (the burning extender answers).
        virtual const eUnitRef* BurningAttacker() const { return nullptr; }
        // Places of the entity's placer (the placement subsystem answers; their number is the
        // scene entity's PlaceCount): the index of a named place (-1 when none), a place's occupant.
        virtual int ScenePlaceIndex(const eTag& place) const { return -1; }
        virtual eRegisteredEntity* ScenePlaceOccupant(int place) const { return nullptr; }
        // Links another entity into one of this entity's places; false when it cannot.
        virtual bool LinkIntoScenePlace(eRegisteredEntity* entity, int place) { return false; }
        // Whether a place takes a link: no flag 4 or 20, no occupant or second occupant, no pending
        // link, its companion present.
        virtual bool ScenePlaceFree(int place) const { return false; }
        // A place of a host that has not spawned remembers who links in when it does.
        virtual void RememberPendingLink(int place, uint32_t entityId) {}
        // The tags a scene file gives the entity, and those it writes back.
        virtual void ApplySceneTags(const eTags& tags) {}
        virtual eTags SceneTags() const { return {}; }
        // Morale changes reach the unit's brain (none here).
        virtual void ChangeMorale(float amount) {}
        // The brain holds its morale at or below the unit's health percentage (none here).
        virtual void CapMoraleByHealth() {}
        // The unit destroyed an enemy: it counts the kill in its kill statistics (the actor model
        // adds its score rule).
        virtual void OnKilled(eRegisteredEntity* victim) { (victim && victim->isVehicle ? tankKills : infantryKills) += 1; }
        // Points for a destroyed victim, given by the multiplayer game.
        virtual void AddScore(eRegisteredEntity* victim, float points) { score += points; }
        // An enemy damaged the unit; the in-game control marks the attacker of the unit the user
        // steers (nothing here).
        virtual void ReportHostileDamage(const eUnitRef& attacker) {}
        // The definition's tags (the statistics name vehicles, tanks and guns by them).
        virtual bool HasDefinitionTag(const eTag& tag) const { return false; }
        // A human's breed: the icon resource and the nationality text; false without a breed.
        virtual bool BreedFacts(std::string& icon, std::string& nationality) const { return false; }
        // A human's portrait picture (the message history shows it beside the speaker's lines).
        virtual std::string Portrait() const { return {}; }
        // The scene tears the entity down: it leaves the registrators.
        void Destroy() override;

        // Soft links of unit references.
        void Link(eUnitRef* ref);
        void Unlink(eUnitRef* ref);

    private:
        std::mutex linkLock;
        std::vector<eUnitRef*> links;
    };
}
