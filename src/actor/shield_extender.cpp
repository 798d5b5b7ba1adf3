#include "actor/shield_extender.h"

#include <cstring>

#include "base/syncer.h"
#include "data/dda/accessors.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "entity/bone.h"
#include "entity/game_entity.h"
#include "entity/skeleton.h"

namespace ShieldDetail
{
    Entity::eExtender* CreateShield() { return eReferenced::New<Entity::eShieldExtender>(); }

    Entity::eExtenderRegistration registration("shield", &CreateShield);

    constexpr char kPrefix[] = "shield";
    constexpr size_t kPrefixLength = sizeof(kPrefix) - 1;

    // What a raised shield stops; "blast" is decided by no_blast.
    constexpr uint32_t kStopped = Entity::VOLUME_VISIBLE | Entity::VOLUME_BULLET | Entity::VOLUME_THROWING |
                                  Entity::VOLUME_CONTACT | Entity::VOLUME_CONTACT_GROUND;

    bool IsShieldVolume(const Entity::eVolume& volume)
    {
        const std::string name = volume.Name().ToString();
        return name.size() >= kPrefixLength && std::memcmp(name.data(), kPrefix, kPrefixLength) == 0;
    }

    // The entity's part of that name: its bone and the volumes on that bone.
    void SwitchPart(eGameEntity& entity, const eTag& name, bool enabled)
    {
        eBone* bone = entity.skeleton ? entity.skeleton->FindBone(name) : nullptr;
        if (!bone)
            return;
        bone->SetMovable(enabled);
        bone->SetVisible(enabled);
        for (Entity::eVolume& volume : entity.volumes)
            if (volume.bone == bone)
                volume.SetDisabled(!enabled);
    }
}

namespace Entity
{
    eShieldExtender::eShieldExtender()
    {
        name = eTag("shield");
        flags |= EXT_SAVED | EXT_PROPERTIES;
        Subscribe(EE_PLACED, true);
    }

    eResource* eShieldExtender::CreateSameClass() const { return eReferenced::New<eShieldExtender>(); }

    void eShieldExtender::CopyFrom(const eResource& source, uint32_t mode)
    {
        eExtender::CopyFrom(source, mode);
        if (const auto* shield = dynamic_cast<const eShieldExtender*>(&source))
        {
            on = shield->on;
            noBlast = shield->noBlast;
        }
    }

    void eShieldExtender::Properties()
    {
        if (DDA::Property("on", on).Assigned())
            Apply();
    }

    void eShieldExtender::OnEvent(const eExtenderEventRecord& record)
    {
        if (record.id != EE_PLACED)
            return;
        HookInteraction(eTag("cut_parts"));
        Apply();
    }

    void eShieldExtender::OnInteraction(uint16_t, Interaction::eInfo&)
    {
        // Only "cut_parts" is hooked: cutting rebuilt the volumes' flags.
        Apply();
    }

    void eShieldExtender::Apply()
    {
        if (!owner)
            return;
        for (eVolume& volume : owner->volumes)
        {
            if (!ShieldDetail::IsShieldVolume(volume))
                continue;
            ShieldDetail::SwitchPart(*owner, volume.Name(), on);
            if (on)
            {
                volume.flags |= ShieldDetail::kStopped;
                if (noBlast)
                    volume.flags &= ~uint32_t(VOLUME_BLAST);
                else
                    volume.flags |= VOLUME_BLAST;
            }
            else
                volume.flags &= ~(ShieldDetail::kStopped | VOLUME_BLAST);
        }
    }

    void eShieldExtender::ReadBlock(int32_t phase, eSDLReader& reader)
    {
        if (phase < 0)
            return;
        const std::string word = reader.ReadIdentifier(true);
        if (word == "on")
            on = true;
        else if (word == "off")
            on = false;
        else if (word == "no_blast")
            noBlast = true;
        else
            reader.ReportError("eActorShield", 144, "unexpected token");
    }

    void eShieldExtender::Write(eSDLWriter& writer, const eResource* prototype)
    {
        const auto* base = dynamic_cast<const eShieldExtender*>(prototype);
        if (base && base->on == on)
            return;
        writer.BeginBlock().WriteWord(on ? "on" : "off").EndBlock().NewLine();
    }

    void eShieldExtender::Sync(eSyncer& syncer) const
    {
        syncer.SyncBool("shield.on", &on, "eShieldExtender", 1);
        syncer.SyncBool("shield.no_blast", &noBlast, "eShieldExtender", 2);
    }

    eShieldExtender* FindShield(const eGameEntity& entity)
    {
        return dynamic_cast<eShieldExtender*>(entity.FindExtender(eTag("shield")));
    }
}
