#pragma once
// The shield extender: raises or lowers a shield part of a game entity (the armour plate of a gun).
// Every volume whose name begins with "shield" is shown or hidden together with its bone and stops
// or lets through bullets, thrown objects, contacts and, unless "no_blast" is set, blast waves.
//
// The state is the reflected property "on", applied at once when a property operation sets it, and
// saved per entity against the definition. It is applied again at spawn completion and whenever
// the entity's "cut_parts" interaction event is raised, since cutting parts rebuilds the volumes'
// flags. Runs on the thread that runs the owner's extender events.

#include "entity/extender.h"

namespace Entity
{
    class eShieldExtender : public eExtender
    {
    public:
        eShieldExtender();
        const char* GetClassName() const override { return "eShieldExtender"; }
        void Properties() override;
        void OnEvent(const eExtenderEventRecord& record) override;
        void OnInteraction(uint16_t eventId, Interaction::eInfo& info) override;
        void ReadBlock(int32_t phase, eSDLReader& reader) override;
        void Write(eSDLWriter& writer, const eResource* prototype) override;
        eResource* CreateSameClass() const override;
        void CopyFrom(const eResource& source, uint32_t mode) override;
        void Sync(eSyncer& syncer) const override;

        // Puts the on and no blast settings onto the owner's shield volumes.
        void Apply();

        bool on = false;
        bool noBlast = false;
    };

    // The entity's "shield" extender, or null.
    eShieldExtender* FindShield(const eGameEntity& entity);
}
