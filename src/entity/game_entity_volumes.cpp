#include "entity/game_entity_volumes.h"

#include <cmath>

#include "core/console_variable.h"
#include "core/report.h"
#include "entity/entity_material.h"
#include "entity/game_entity.h"
#include "entity/volume.h"
#include "entity/volume_generic.h"
#include "geometry/trace_volume.h"
#include "text/format.h"

namespace GameEntityVolumesDetail
{
    Core::eConsoleBool v_volumes("v_volumes", false);
    Core::eConsoleInt v_volumeMode("v_volumeMode", 0);
    Core::eConsoleBool v_volumeNames("v_volumeNames", false);

    constexpr uint32_t kBlack = 0xFF000000u;

    // Modes 1 to 11 show one flag each, in this colour.
    struct eModeFlag
    {
        uint32_t flag;
        uint32_t colour;
    };
    constexpr eModeFlag kModes[] = {
        {Entity::VOLUME_VISIBLE, 0xFF0000FFu},   {Entity::VOLUME_BULLET, 0xFFFFFF00u},  {Entity::VOLUME_BLAST, 0xFFFF00FFu},
        {Entity::VOLUME_OVERLAP, 0xFF00FFFFu},   {Entity::VOLUME_CONTACT, 0xFFFFFFFFu}, {Entity::VOLUME_CONTACT_GROUND, 0xFF7F7F7Fu},
        {Entity::VOLUME_SELECT, 0xFFFF0000u},    {Entity::VOLUME_OBSTACLE, 0xFF00FF00u}, {Entity::VOLUME_FLOAT, 0xFF007F00u},
        {Entity::VOLUME_TOUCH, 0xFF00007Fu},     {Entity::VOLUME_WINDOW, 0xFF7F007Fu},
    };

    // The names whose tag, first in this order among an entity's definition tags, chooses its
    // volumes' default material.
    const eTags& MaterialNames()
    {
        static const eTags names = [] {
            eTags made;
            for (const char* each : {"flesh", "steel", "wood", "concrete", "sand", "ice", "straw", "misc"})
                made.Add(eTag(each));
            return made;
        }();
        return names;
    }

    bool EndsAtFirst(const std::string& text, const char* suffix)
    {
        const size_t at = text.find(suffix);
        return at != std::string::npos && at + std::char_traits<char>::length(suffix) == text.size();
    }
}

namespace Entity
{
    uint32_t VolumeDebugColour(const eVolume& volume, int32_t mode)
    {
        using namespace GameEntityVolumesDetail;
        if (!volume.IsOn())
            return kBlack;
        const uint32_t flags = volume.flags;
        if (mode == 0)
        {
            if (flags & VOLUME_CONTACT)
                return 0xFFFFFFFFu;
            if (flags & VOLUME_OVERLAP)
                return 0xFF00FFFFu;
            if (flags & VOLUME_BLAST)
                return 0xFFFF00FFu;
            if (flags & VOLUME_CONTACT_GROUND)
                return 0xFF7F7F7Fu;
            return 0xFF00FF00u;
        }
        if (mode < 1 || mode > 11)
            return kBlack;
        const eModeFlag& shown = kModes[mode - 1];
        return (flags & shown.flag) ? shown.colour : kBlack;
    }

    bool MaterialWarningExempt(const std::string& entityName)
    {
        return GameEntityVolumesDetail::EndsAtFirst(entityName, "_xx") || GameEntityVolumesDetail::EndsAtFirst(entityName, "_x");
    }

    eGameEntityVolumes::eGameEntityVolumes(const eGameEntityVolumes& other)
        : defaultMaterial(other.defaultMaterial), statesPending(other.statesPending), owner(other.owner), items(other.items),
          sceneItems(other.sceneItems), shared(true)
    {
    }

    eGameEntityVolumes::~eGameEntityVolumes()
    {
        if (shared)
            return;
        Release();
        PurgeRetired();
    }

    void eGameEntityVolumes::SyncScene()
    {
        sceneItems.assign(items.begin(), items.end());
    }

    eVolume& eGameEntityVolumes::Add(eVolume* volume)
    {
        items.push_back(volume);
        SyncScene();
        return *volume;
    }

    eVolume* eGameEntityVolumes::FindVolume(const eTag& volumeName) const
    {
        for (eVolume* volume : items)
            if (volume && volume->Definition() && !volume->Definition()->tags.empty() && volume->Definition()->tags[0] == volumeName)
                return volume;
        return nullptr;
    }

    void eGameEntityVolumes::CopyFrom(const eGameEntityVolumes& prototype)
    {
        Release();
        for (eVolume* volume : prototype.items)
            if (volume)
                items.push_back(new eVolume(*volume));
        defaultMaterial = prototype.defaultMaterial;
        SyncScene();
    }

    void eGameEntityVolumes::Attach(eGameEntity& entity)
    {
        owner = &entity;
        for (eVolume* volume : items)
            if (volume && volume->owner != &entity)
            {
                volume->owner = &entity;
                volume->Bind();
            }
        AssignMaterials(entity);
    }

    void eGameEntityVolumes::AssignMaterials(eGameEntity& entity)
    {
        if (!defaultMaterial && entity.generic)
            for (const eTag& candidate : GameEntityVolumesDetail::MaterialNames())
                if (entity.generic->genericTags.Contains(candidate))
                {
                    defaultMaterial = ::FindMaterial(candidate);
                    break;
                }
        const eGameEntityMaterial* fallback = &DefaultMaterial();
        if (!defaultMaterial)
            defaultMaterial = fallback;
        bool given = false;
        for (eVolume* volume : items)
        {
            eVolumeGeneric* definition = volume ? volume->Definition() : nullptr;
            if (!definition || (definition->material && definition->material != fallback))
                continue;
            definition->material = defaultMaterial;
            given = true;
        }
        if (given && defaultMaterial == fallback && !MaterialWarningExempt(entity.resourceId.Part(eResourceName::Title).Path()))
            WarningString(eReportPlace{"eGameEntityVolumes", 0},
                          eFormat("Undefined material for entity : %1%").Arg(DescribeEntity(&entity)).Text());
    }

    void eGameEntityVolumes::DropUnbound()
    {
        for (eVolume*& volume : items)
            if (volume && !volume->BindToBone())
            {
                Retire(volume);
                volume = nullptr;
            }
        Compact();
    }

    void eGameEntityVolumes::DropShapeless()
    {
        for (eVolume*& volume : items)
            if (volume && !volume->shape)
            {
                Retire(volume);
                volume = nullptr;
            }
        Compact();
    }

    void eGameEntityVolumes::Validate(eGameEntity& entity)
    {
        for (eVolume* volume : items)
            if (volume && !volume->shape)
                WarningString(eReportPlace{"eGameEntityVolumes", 0}, eFormat("Invalid volume \"%1%\" in %2%")
                                                                         .Arg(volume->Name().ToString())
                                                                         .Arg(DescribeEntity(&entity))
                                                                         .Text());
        DropShapeless();
    }

    void eGameEntityVolumes::CheckThickness() const
    {
        if (items.empty() || !items.back() || !items.back()->owner)
            return;
        const eGameEntity* entity = items.back()->owner;
        for (const eVolume* volume : items)
        {
            const eVolumeGeneric* definition = volume ? volume->Definition() : nullptr;
            if (!definition || !volume->IsOn() || !(volume->flags & (VOLUME_BULLET | VOLUME_BLAST)))
                continue;
            for (float side : definition->thickness)
                if (std::fabs(side) < 1e-5f)
                {
                    WarningString(eReportPlace{"eGameEntityVolumes", 0}, eFormat("Incorrect thickness for volume \"%s\" in entity %s")
                                                                             .Arg(volume->Name().ToString())
                                                                             .Arg(DescribeEntity(entity))
                                                                             .Text());
                    break;
                }
        }
    }

    void eGameEntityVolumes::UpdateContacts()
    {
        if (!statesPending)
            return;
        statesPending = false;
        for (eVolume* volume : items)
            if (volume && volume->HasState(eVolume::IN_CONTACT | eVolume::TOUCHED))
                volume->UpdateContact();
    }

    void eGameEntityVolumes::MarkStatesPending()
    {
        if (statesPending)
            return;
        statesPending = true;
        if (owner && !owner->HasFlag(eEntity::ACTIVE))
            eEntity::UpdateActive(owner);
    }

    void eGameEntityVolumes::PurgeRetired()
    {
        for (eVolume* volume : retired)
            delete volume;
        retired.clear();
    }

    void eGameEntityVolumes::Prepare()
    {
        for (eVolume* volume : items)
            if (volume)
            {
                volume->UpdatePosition();
                if (volume->shape)
                    volume->shape->SamplePoints();
            }
    }

    void eGameEntityVolumes::Replace(eVolume* old, eVolume* made)
    {
        for (eVolume*& volume : items)
            if (volume == old)
            {
                volume = made;
                Retire(old);
                SyncScene();
                return;
            }
    }

    void eGameEntityVolumes::Retire(eVolume* volume)
    {
        if (volume)
            retired.push_back(volume);
    }

    void eGameEntityVolumes::Compact()
    {
        std::erase(items, nullptr);
        SyncScene();
    }

    void eGameEntityVolumes::Release()
    {
        for (eVolume* volume : items)
            Retire(volume);
        items.clear();
        sceneItems.clear();
    }

    void eGameEntityVolumes::DrawVolumes(eDebugLineSink* lines)
    {
        using namespace GameEntityVolumesDetail;
        if (!v_volumes)
            return;
        for (eVolume* volume : items)
        {
            if (!volume || !volume->shape)
                continue;
            volume->UpdatePosition();
            volume->shape->DebugPaint(volume->World(), lines, VolumeDebugColour(*volume, v_volumeMode));
        }
    }
}
