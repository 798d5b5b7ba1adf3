#pragma once
// Decoys a unit launches: a smoke screen, which the unit's interaction definitions make when it
// raises "deploy_smoke", or flares, entities spawned at chosen bones one after another. Both share
// a cooldown and the rule that every launch uses up one item of the unit's box carrying the
// decoy's item tags; the player's decoy action launches, the HUD asks IsReady and the cooldown.
//
// Runs on the simulation thread. On a client of a server process the flare schedule runs out
// without spawning: the master's flares arrive by entity command 62.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "entity/extender.h"
#include "text/tag.h"

namespace Inventory
{
    class eLocation;
}

namespace Entity
{
    class eActorDecoyExtender : public eExtender
    {
    public:
        // Longer cooldowns are a broken or hostile file.
        static constexpr float kMaxCooldownSeconds = 3600.0f;

        explicit eActorDecoyExtender(const char* kind);
        ~eActorDecoyExtender() override;
        void ReadBlock(int32_t phase, eSDLReader& reader) override;
        void CopyFrom(const eResource& source, uint32_t mode) override;
        void Sync(eSyncer& syncer) const override;

        // Whether a launch would go now; remembers where the item it would use lies.
        virtual bool IsReady();
        virtual bool Launch();
        virtual eTags ItemTags() const;

        // Quants until the next launch may go; 0 for a decoy that never launched.
        int32_t RemainingCooldown() const;
        int32_t Cooldown() const { return cooldown; }
        const Inventory::eLocation& ItemLocation() const { return *itemLocation; }

        eTag kindTag;
        int32_t cooldown = 0;
        uint32_t readyAt = 0;

    protected:
        bool BaseReady();
        // Uses up one unit of the item found by the last IsReady.
        void ExpendItem();
        void Restart();

        std::unique_ptr<Inventory::eLocation> itemLocation;
    };

    class eSmokeScreenExtender : public eActorDecoyExtender
    {
    public:
        eSmokeScreenExtender();
        void ReadBlock(int32_t phase, eSDLReader& reader) override;
        eResource* CreateSameClass() const override;
        void CopyFrom(const eResource& source, uint32_t mode) override;
        bool IsReady() override;
        bool Launch() override;
        eTags ItemTags() const override;

        eTags itemTags;
    };

    class eFlareExtender : public eActorDecoyExtender
    {
    public:
        // Records and flares of one launch a definition may ask for; more is a broken file.
        static constexpr size_t kMaxRecords = 64;
        static constexpr int32_t kMaxCount = 64;
        static constexpr float kMaxIntervalSeconds = 60.0f;

        struct eFlareRecord
        {
            int32_t count = 1;
            int32_t interval = 200;
            std::string bone;
            std::string entity;
        };
        struct eScheduled
        {
            uint32_t due = 0;
            size_t record = 0;
        };

        eFlareExtender();
        void ReadBlock(int32_t phase, eSDLReader& reader) override;
        eResource* CreateSameClass() const override;
        void CopyFrom(const eResource& source, uint32_t mode) override;
        void OnEvent(const eExtenderEventRecord& record) override;
        void Sync(eSyncer& syncer) const override;
        bool Launch() override;

        std::vector<eFlareRecord> records;
        std::vector<eScheduled> schedule;

    private:
        void SpawnFlare(const eFlareRecord& record);
    };

    // The entity's smoke screen, else its flares; null when it has neither.
    eActorDecoyExtender* FindDecoy(const eGameEntity& entity);

    // Entity command 62: a flare the master spawned at a bone of the launcher.
    constexpr uint16_t kFlareSpawnCommand = 62;
}
