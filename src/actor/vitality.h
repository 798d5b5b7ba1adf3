#pragma once
// The vitality extender: an actor's health and stamina with their maxima, the regeneration that
// runs every 0.3 s, the gait limit that stamina puts on a soldier's foot chassis, the damage
// factors of its definition, and the states that end a life: down (unconscious), wounded (a
// "personage" soldier bleeding out for a dying time, who can still be saved) and dead.
//
// Damage code decides that a hit kills and calls Die; zero health alone kills nobody. On a
// server-process game only the master computes: it sends values with entity command 78 and state
// changes with command 79, and a client only applies what arrives (the receiving side calls the
// same operations with `local` set, which neither refuses nor sends). Everything runs on the
// "quant" thread.
//
// Values are stored in base units; the accessors scale them by the actor's modifiers and the
// human's abilities, and the setters divide by the same chain. The extender sits in the direct
// slot 0 of the actor's extender set, so callers find it without a search.

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <string_view>
#include <vector>

#include "entity/game_entity.h"

class eActor;

namespace Actor
{
    // A quant count that is not set (dying time, its override).
    constexpr int32_t kNoQuants = std::numeric_limits<int32_t>::min();

    // Movement kinds by their case-insensitive names ("slow" 0 ... "spot" 7); -1 for anything else.
    int32_t MovementKindByName(std::string_view name);

    struct eHealthParams
    {
        float max = 100.0f;
        float current = 100.0f;
        // Regeneration per second.
        float inc = 0.5f;
    };

    // The gait `kind` is allowed while stamina lies at or above `high`, and kept down to `low`
    // while it is the limit in force.
    struct eMovementLimit
    {
        int32_t kind = 0;
        float low = 0.0f;
        float high = 0.0f;
    };

    struct eStaminaParams
    {
        // Rows of the regeneration table, one value per load level (stamina per second).
        enum eRow : int32_t { RowRest = 0, RowWalk = 1, RowSlow = 2, RowNormal = 3, RowFast = 4, kRows = 5 };

        float max = 100.0f;
        float current = 100.0f;
        int32_t movementLimit = 1;
        float loadThresholds[4] = {0.0f, 20.0f, 40.0f, 60.0f};
        float rows[kRows][4] = {};
        // Sorted by kind.
        std::vector<eMovementLimit> movementLimits;
    };

    class eVitalityExtender : public Entity::eExtender
    {
    public:
        // The life flags word.
        static constexpr uint32_t DEAD = 0x1;
        static constexpr uint32_t DOWN = 0x2;
        static constexpr uint32_t DYING = 0x4;
        static constexpr uint32_t DEAD_AT_LOAD = 0x8;
        static constexpr uint32_t DYING_AT_LOAD = 0x10;

        // Interface events, sent only for the unit the game control shows.
        static constexpr uint32_t cmAEC_Health = 3017;
        static constexpr uint32_t cmAEC_Stamina = 3022;
        static constexpr uint32_t cmAEC_Props = 3016;

        static constexpr int32_t kMaxVeterancy = 8;
        // Kinds of the state sync (command 79).
        enum eStateKind : uint8_t { StateDeath = 0, StatePersonage = 1, StateWounded = 2, StateBlinded = 3, StateDown = 4 };

        eVitalityExtender();
        int32_t DirectIndex() const override { return 0; }
        void OnAttach() override;
        void OnEvent(const Entity::eExtenderEventRecord& record) override;
        void Properties() override;
        void ReadBlock(int32_t phase, eSDLReader& reader) override;
        void Write(eSDLWriter& writer, const eResource* prototype) override;
        eResource* CreateSameClass() const override;
        void CopyFrom(const eResource& source, uint32_t mode) override;
        void Sync(eSyncer& syncer) const override;

        // Scaled values; the maxima are never below 1e-5, so ratios stay finite.
        float Health() const;
        float MaxHealth() const;
        float Stamina() const;
        float MaxStamina() const;
        // Store value / chain(1); a change raises cmAEC_Health (counted) or cmAEC_Stamina.
        void SetHealth(float value);
        void SetStamina(float value);
        void RestoreHealth() { SetHealth(MaxHealth()); }
        // "+n" adds to the maximum, "-n" subtracts, "n" sets it; the current value follows. Empty
        // texts change nothing; anything but a whole number is refused.
        bool SetMaximums(std::string_view healthText, std::string_view staminaText);
        float HealthRegenerationRate() const;
        float StaminaRegenerationRate() const;
        // The gait limit stamina gives now (0 slow ... 3 walk); the foot chassis takes it.
        int32_t StaminaMovementLimit() const;
        // Factor of a damage name (1 when the name is not listed); blast takes damageBlast.
        float DamageFactor(const eTag& damageName, bool tableFlag, bool attackerManual, bool blast) const;
        int32_t DyingTimeLeft() const;
        bool IsBlinded() const;
        float BlindProgress() const;

        // The states. Without `local` a server-process client does nothing and the master sends
        // the state sync first; with it nothing is sent.
        void Die(bool local);
        void SyncPersonageState(int32_t state);
        void SetPersonageState(int32_t state);
        void SetWounded(bool on, bool local);
        // kNoQuants ends a blind time.
        void SetBlinded(int32_t duration, bool local);
        void SetBlindedState(bool on);
        void SetDown(bool down, bool dying, bool local);
        // Command 78 arriving: -1 leaves a value; `quiet` false also tells the extenders of a
        // health change (a medic's heal shows the health bar).
        void ApplyValueSync(float health, float stamina, bool quiet);
        void SetVeterancy(int32_t level);

        bool IsDead() const { return (vitalityFlags & DEAD) != 0; }
        bool IsDown() const { return (vitalityFlags & DOWN) != 0; }
        bool IsDying() const { return (vitalityFlags & DYING) != 0; }

        int32_t personageState = 0;
        int32_t dyingStart = 0;
        int32_t dyingTime = kNoQuants;
        int32_t blindStart = 0;
        int32_t blindEnd = 0;
        eStaminaParams stamina;
        eHealthParams health;
        std::map<eTag, float> damage;
        std::map<eTag, float> damageTPC;
        float damageBlast = 1.0f;
        int32_t veterancy = 0;
        int32_t nextUpdate = 0;
        int32_t dyingTimeOverride = kNoQuants;
        // Life flags (DEAD ... DYING_AT_LOAD); the extender base keeps its own subscription flags.
        uint32_t vitalityFlags = 0;
        float syncedHealth = 0.0f;
        float syncedStamina = 0.0f;
        // How many health changes the actor was told of.
        int32_t healthEvents = 0;

    private:
        eActor* OwnerActor() const;
        float HealthChain(float x) const;
        float RegenerationChain(float x) const;
        float StaminaChain(float x) const;
        void Update();
        void OnDie();
        void PostCasualty(int32_t kind);
        void StartDyingTime();
        void UpdatePersonageAble();
        void UpdatePersonageMarker();
        void SendState(uint8_t kind, uint8_t value, uint8_t dying = 0) const;
        void Raise(uint32_t eventId) const;
    };

    // What the dying time asks of the soldiers around: whether another soldier carries the actor,
    // and whether a medic treats it. The carrying and healing orders answer once they join; empty:
    // neither.
    struct eVitalityQueries
    {
        std::function<bool(const eActor&)> isCarried;
        std::function<bool(const eActor&)> isBeingHealed;
    };
    eVitalityQueries& VitalityQueries();

    // The actor's vitality extender (slot 0), or null.
    eVitalityExtender* Vitality(const eGameEntity& entity);

    // True when the value moved by 1 % of the maximum since `last`, or reached the maximum.
    bool IsVitalitySyncDue(float last, float value, float maximum);

    constexpr uint16_t kVitalitySyncCommand = 78;
    constexpr uint16_t kVitalityStateSyncCommand = 79;
}
