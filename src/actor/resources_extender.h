#pragma once
// The resources extender: a pool that soldiers spend on fortifications and that supply zones and
// the campaign refill. It keeps a maximum, the current amount and an income per second, and
// regenerates toward the maximum every 0.3 s on the machines that decide the battle (the master
// sends each change to the clients, whose pools change only by that command).
//
// Everybody outside sees scaled values: the maximum and the current amount times the human's
// "Resources" ability, the income times its "Resources_Regeneration" ability. Spend and refill
// through SetScaledValue; nothing here clamps, callers keep the value within 0 and ScaledMax.

#include <cstdint>

#include "entity/game_entity.h"

class eActor;

namespace Actor
{
    class eResourcesExtender : public Entity::eExtender
    {
    public:
        // The interface event of a change of the current unit's pool.
        static constexpr uint32_t cmAEC_Resources = 3026;
        // Ability factors below this are taken as this: the scaled values are divided by them.
        static constexpr float kMinFactor = 0.00001f;

        eResourcesExtender();
        void OnAttach() override;
        void OnEvent(const Entity::eExtenderEventRecord& record) override;
        void ReadBlock(int32_t phase, eSDLReader& reader) override;
        void Write(eSDLWriter& writer, const eResource* prototype) override;
        eResource* CreateSameClass() const override;
        void CopyFrom(const eResource& source, uint32_t mode) override;
        void Sync(eSyncer& syncer) const override;

        float ResourceScale(float value) const;
        float RegenerationScale(float value) const;
        float ScaledValue() const { return ResourceScale(current); }
        // Never below 0.00001: callers divide by it.
        float ScaledMax() const;
        float ScaledIncome() const { return RegenerationScale(income); }
        void SetScaledValue(float scaled);
        // The master's value arriving on a client.
        void SetCurrent(float value);

        float max = 100.0f;
        float current = 100.0f;
        float income = 0.0f;
        int32_t nextTick = 0;

    private:
        void OnChanged();
        eActor* OwnerActor() const;
    };

    // The entity's "resources" extender, or null.
    eResourcesExtender* FindResources(const eGameEntity& entity);

    // Entity command 80: the master's current amount of an actor's pool.
    constexpr uint16_t kResourceExtenderSyncCommand = 80;
}
