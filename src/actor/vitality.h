#pragma once
// The vitality extender as the actor and the damage code see it: the actor's health and maximum,
// the dead, out-of-action and dying bits, the veterancy level and blinding. The vitality subsystem
// proper (healing, death handling, statistics, per-volume scales) is later work; this extender
// holds the values and answers the calls in the order the callers make them.
//
// It sits in the direct slot 0 of the actor's extender set, so callers find it without a search.

#include <cstdint>

#include "entity/game_entity.h"

class eActor;

namespace Actor
{
    class eVitalityExtender : public Entity::eExtender
    {
    public:
        static constexpr uint32_t DEAD = 0x1;
        static constexpr uint32_t OUT_OF_ACTION = 0x2;
        static constexpr uint32_t DYING = 0x4;
        // The interface event sent on every health change.
        static constexpr uint32_t cmAEC_Health = 3017;

        eVitalityExtender();
        int32_t DirectIndex() const override { return 0; }
        void Read(eSDLReader& reader) override;
        eResource* CreateSameClass() const override;
        void CopyFrom(const eResource& source, uint32_t mode) override;

        // Scaled by the health modifier; the maximum is never below 0.00001.
        float Health() const { return health * modifier; }
        float MaxHealth() const;
        // Stores the health divided by the modifier and always tells the actor (cmAEC_Health).
        void SetHealth(float value);
        // The scale of a hit; 1 without per-volume scales.
        float DamageScale() const { return 1.0f; }
        void Die(uint32_t flag);

        bool IsDead() const { return (state & DEAD) != 0; }
        bool IsOutOfAction() const { return (state & OUT_OF_ACTION) != 0; }
        bool IsBlinded() const { return blinded; }

        float health = 100.0f;
        float maxHealth = 100.0f;
        float modifier = 1.0f;
        uint32_t state = 0;
        int32_t veterancy = 0;
        bool blinded = false;
        // How many health changes the actor was told of.
        int32_t healthEvents = 0;
    };

    // The actor's vitality extender (slot 0), or null.
    eVitalityExtender* Vitality(const eGameEntity& entity);
}
