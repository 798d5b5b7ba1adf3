#pragma once
// Battle statistics: every noteworthy happening of a battle (a shot, damage, a unit destroyed,
// healed, spawned or bought, the scene or the multiplayer game starting and ending) is one
// StatsEvent, posted through StatsEvent::Post and handed by the collector to its processors in
// order. The processors count kills and losses per player, keep per-player unit and purchase lists
// and apply the morale effects of losses and wounds. The collector belongs to the scene manager;
// SceneStatsCollector finds it (none without a manager).
//
// No lock: events come from the simulation step, the scene's initialisation and tear-down and the
// multiplayer game, one at a time.

#include "data/dda/server.h"
#include "scene/unit_ref.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace IO
{
    class eStream;
}

namespace Scene
{
    class eRegisteredEntity;

    enum StatsEventKind : int32_t
    {
        kStatsNone = 0,
        kStatsShot = 1,
        kStatsDamage = 2,
        kStatsDestroy = 3,
        kStatsHeal = 4,
        kStatsHealthChange = 5,
        kStatsNotify = 6,
        kStatsGameStart = 7,
        kStatsUnitSpawned = 8,
        kStatsGameStop = 9,
        kStatsSceneStart = 10,
        kStatsSceneEnd = 11,
        kStatsUnitBought = 12,
    };

    // What a bought unit of the multiplayer game tells the statistics.
    struct eBoughtUnit
    {
        std::string name;
        std::string displayName;
        float cost = 0;
    };

    struct StatsEvent
    {
        StatsEvent();
        explicit StatsEvent(int32_t kind);
        // Fills victim, killer and seconds of a destroy event from its subject and attacker.
        static StatsEvent Destroy(eRegisteredEntity* victim, const eAttackRef& attack, uint8_t flag = 0);
        static StatsEvent HealthChange(eRegisteredEntity* subject, float value, const eAttackRef& attack);
        static StatsEvent Bought(uint8_t buyer, const eBoughtUnit* unit, const eTag& budgetKind);

        // Hands the event to the collector's processors.
        static void Post(StatsEvent& event, bool fromCommand = false);

        int32_t kind = 0;
        int32_t damageKind = 0;
        int32_t time = 0;
        eRegisteredEntity* subject = nullptr;
        const eStuff* weapon = nullptr;
        const eStuff* ammunition = nullptr;
        eUnitRef attacker;
        eTag tag;
        float value = 0;
        uint8_t player = 255;
        eUnitRef victim;
        eUnitRef killer;
        int32_t seconds = 0;
        const eBoughtUnit* unit = nullptr;
        eTag budgetKind;
    };

    namespace Stats
    {
        class eProcessor : public DDA::eServer
        {
        public:
            // False stops the dispatch of the event.
            virtual bool Process(StatsEvent& event) { return true; }
            virtual std::string Describe() const { return {}; }
        };

        enum eCasualtyCounter
        {
            kEnemy,
            kAlly,
            kOwn,
            kLost,
            kShot,
            kBlast,
            kBurn,
            kMelee,
            kCrush,
            kCounterCount
        };
        const char* CasualtyCounterName(int counter);

        class eCasualtyProcessor : public eProcessor
        {
        public:
            explicit eCasualtyProcessor(int player) : player(player) {}
            const char* GetClassName() const override { return "Stats casualties"; }
            void Properties() override;
            bool Process(StatsEvent& event) override;
            std::string Describe() const override;

            int32_t player;
            int32_t men[kCounterCount] = {};
            int32_t vehicles[kCounterCount] = {};
        };

        struct SpawnEntry
        {
            std::string unitName, displayName, budgetKind;
            float cost = 0;
            int32_t time = 0;
            float regularTotal = 0, specialTotal = 0;
        };

        class eSpawnProcessor : public eProcessor
        {
        public:
            explicit eSpawnProcessor(int player) : player(player) {}
            bool Process(StatsEvent& event) override;
            int32_t player;
            // Newest first; one entry per whole second.
            std::vector<SpawnEntry> entries;
        };

        struct UnitsEntry
        {
            uint16_t number = 0;
            int32_t playerId = 0;
            std::string typeName, statsName;
            int32_t infantryKills = 0, tankKills = 0;
            float score = 0, cost = 0;
            int32_t count = 1;

            // The byte form the multiplayer outcome sends.
            void WriteStream(IO::eStream& stream) const;
            void ReadStream(IO::eStream& stream);
        };

        // The name a unit is listed under: "icon(nationality)" for a human with a breed, the
        // entity's name for a vehicle, tank or gun, "stub" for anything else.
        std::string UnitStatsName(const eRegisteredEntity* unit);

        // Told when a unit of a processor's player damages a unit of an enemy player, with the hitting
        // unit (or null), the hit unit and the damage event; the actors install it for the hit
        // feedback of direct control. None: nobody is told.
        using eEnemyHitReporter = void (*)(eRegisteredEntity* hitting, const eUnitRef& hit, const StatsEvent& event);
        void SetEnemyHitReporter(eEnemyHitReporter reporter);

        class eUnitsProcessor : public eProcessor
        {
        public:
            explicit eUnitsProcessor(int player) : player(player) {}
            bool Process(StatsEvent& event) override;
            // Lists the unit anew from its current state; for a destroy with a victim outside
            // cooperative games the unit first scores the points.
            void RecordUnit(int32_t kind, eRegisteredEntity* unit, eRegisteredEntity* victim, float points);
            int32_t player;
            // Descending score; equal scores in recording order.
            std::vector<UnitsEntry> entries;
        };

        class eMoraleProcessor : public eProcessor
        {
        public:
            bool Process(StatsEvent& event) override;
        };

        class eCollector : public DDA::eServer
        {
        public:
            eCollector();
            ~eCollector() override;
            const char* GetClassName() const override { return "Stats collector"; }
            void Properties() override;

            void Init();
            void Clear();
            eProcessor* Push(eProcessor* processor);
            eCasualtyProcessor* CasualtyOf(int player) const;
            eSpawnProcessor* SpawnOf(int player) const;
            eUnitsProcessor* UnitsOf(int player) const;
            void SaveAttack(uint64_t key, const eAttackRef& attack);
            bool LoadAttack(uint64_t key, eAttackRef& destination) const;
            void Dispatch(StatsEvent& event);
            const std::vector<eProcessor*>& Processors() const { return processors; }

        private:
            std::vector<eProcessor*> processors;
            eProcessor* table[54] = {};
            std::map<uint64_t, eAttackRef> attacks;
        };

        // The scene manager installs its collector here.
        void SetSceneCollector(eCollector* collector);
        // Init of the installed collector, when there is one.
        void InitSceneCollector();
        // The morale radius: 20 length units of 20 world units.
        constexpr float kMoraleRadius = 400.0f;
        // Shares the amount among the units near the given one; the sensor subsystem lists them.
        using eNeighbourQuery = std::vector<eRegisteredEntity*> (*)(eRegisteredEntity* unit);
        void SetNeighbourQuery(eNeighbourQuery query);
        void SpreadMorale(eRegisteredEntity* unit, float radius, float amount);
    }

    Stats::eCollector* SceneStatsCollector();
}
