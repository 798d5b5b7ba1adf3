#include "actor/decoy_extenders.h"

#include <algorithm>

#include "actor/actor.h"
#include "actor/item/inventory_location.h"
#include "actor/item/inventory_manager.h"
#include "actor/item/stuff.h"
#include "actor/weapon/weaponry.h"
#include "base/quant_control.h"
#include "base/syncer.h"
#include "data/sdl_keyword.h"
#include "data/sdl_parser.h"
#include "data/sdl_reader.h"
#include "entity/bone.h"
#include "entity/command/command_encoding.h"
#include "entity/command/entity_command.h"
#include "entity/entity_network.h"
#include "entity/entity_spawn.h"
#include "entity/game_entity.h"
#include "entity/interaction/interaction_generic.h"
#include "entity/placer.h"
#include "entity/skeleton.h"
#include "io/stream.h"
#include "scene/scene.h"

namespace DecoyDetail
{
    eSDLKeyword* baseKeywords = nullptr;
    eSDLKeyword kCooldown(baseKeywords, "Cooldown", 66);
    eSDLKeyword* smokeKeywords = nullptr;
    eSDLKeyword kItemTags(smokeKeywords, "ItemTags", 142);
    eSDLKeyword* flareKeywords = nullptr;
    eSDLKeyword kBones(flareKeywords, "Bones", 278);

    Entity::eExtender* CreateSmokeScreen()
    {
        auto* made = eReferenced::New<Entity::eSmokeScreenExtender>();
        made->readyAt = uint32_t(Core::CurrentQuant());
        return made;
    }
    Entity::eExtender* CreateFlare()
    {
        auto* made = eReferenced::New<Entity::eFlareExtender>();
        made->readyAt = uint32_t(Core::CurrentQuant());
        return made;
    }

    Entity::eExtenderRegistration smokeRegistration("smokescreen", &CreateSmokeScreen);
    Entity::eExtenderRegistration flareRegistration("flare", &CreateFlare);

    // Seconds from a file, refused when not finite, negative or beyond the cap.
    int32_t ReadSeconds(eSDLReader& reader, float cap)
    {
        const float seconds = ReadFiniteNumber(reader, "eActorDecoy");
        if (seconds < 0.0f || seconds > cap)
            reader.ReportError("eActorDecoy", reader.CurrentLine(), "time out of range");
        return Core::SecondsToQuants(seconds);
    }

    eBone* FindBoneOf(eGameEntity& entity, const std::string& name)
    {
        return entity.skeleton ? entity.skeleton->FindBone(eTag(name.c_str())) : nullptr;
    }

    eEntity* SpawnAtBone(eGameEntity& launcher, const std::string& definition, eBone* bone, int32_t requestedId)
    {
        eEntitySpawnInfo spawn;
        spawn.SetDefinition(definition).SetSource(&launcher, true);
        if (bone)
            spawn.AttachToBone(bone, 0);
        if (requestedId != 0)
            spawn.SetRequestedId(requestedId);
        return spawn.Spawn();
    }

    // Outside a battle nothing owns what was spawned.
    void LetGoOutsideScene(eEntity* spawned)
    {
        if (spawned && !Scene::CurrentScene())
        {
            Entity::UnregisterEntity(spawned);
            spawned->Release();
        }
    }

    class eFlareSpawnCommand : public Entity::eEntityCommand<eGameEntity, Entity::kFlareSpawnCommand>
    {
    public:
        std::string entity;
        uint32_t id = 0;
        std::string bone;

    protected:
        void WriteFields(IO::eStream& stream) const override
        {
            Entity::WriteText(stream, entity);
            stream.WriteValue(id);
            Entity::WriteText(stream, bone);
        }
        bool ReadFields(IO::eStream& stream) override
        {
            return Entity::ReadText(stream, entity) && Entity::ReadPlain(stream, id) && Entity::ReadText(stream, bone) &&
                   Interaction::IsDefinitionOfEntityTree(entity) && id != 0 && id != 0xFFFFFFFFu && !Entity::FindRegisteredEntity(id);
        }
        bool ExecuteOn(eGameEntity& launcher) override
        {
            LetGoOutsideScene(SpawnAtBone(launcher, entity, FindBoneOf(launcher, bone), int32_t(id)));
            return true;
        }
    };

    KV_ENTITY_COMMAND(eFlareSpawnCommand);
}

namespace Entity
{
    eActorDecoyExtender::eActorDecoyExtender(const char* kind) : kindTag(kind), itemLocation(std::make_unique<Inventory::eLocation>())
    {
        name = kindTag;
    }

    eActorDecoyExtender::~eActorDecoyExtender() = default;

    void eActorDecoyExtender::CopyFrom(const eResource& source, uint32_t mode)
    {
        eExtender::CopyFrom(source, mode);
        if (const auto* decoy = dynamic_cast<const eActorDecoyExtender*>(&source))
        {
            cooldown = decoy->cooldown;
            readyAt = decoy->readyAt;
        }
    }

    void eActorDecoyExtender::ReadBlock(int32_t phase, eSDLReader& reader)
    {
        if (phase < 0)
            return;
        reader.PushKeywords(DecoyDetail::baseKeywords);
        if (!reader.Peek(TOKEN_KEYWORD, 66))
        {
            reader.PopKeywords();
            eExtender::ReadBlock(phase, reader);
            return;
        }
        reader.ReadKeyword();
        cooldown = DecoyDetail::ReadSeconds(reader, kMaxCooldownSeconds);
        reader.PopKeywords();
    }

    void eActorDecoyExtender::Sync(eSyncer& syncer) const
    {
        syncer.SyncUInt("decoy.readyAt", &readyAt, "eActorDecoyExtender", 1);
    }

    eTags eActorDecoyExtender::ItemTags() const
    {
        eTags tags(kindTag.ToString().c_str(), ' ');
        tags.Add(eTag("decoy"));
        tags.Add(eTag("grenade"));
        return tags;
    }

    bool eActorDecoyExtender::BaseReady()
    {
        Inventory::eBox* box = owner ? GetInventoryBox(owner) : nullptr;
        if (!box)
            return false;
        *itemLocation = Inventory::eLocation::OfBox(*box);
        if (!itemLocation->NextMatching(ItemTags(), 0, nullptr))
            return false;
        return readyAt == 0 || int32_t(readyAt - uint32_t(Core::CurrentQuant())) <= 0;
    }

    bool eActorDecoyExtender::IsReady() { return BaseReady(); }

    bool eActorDecoyExtender::Launch()
    {
        Restart();
        return true;
    }

    void eActorDecoyExtender::ExpendItem()
    {
        Inventory::eItem* item = itemLocation->Item();
        delete itemLocation->Expend(item ? item->Stuff() : nullptr, 1);
    }

    void eActorDecoyExtender::Restart() { readyAt = uint32_t(Core::CurrentQuant() + cooldown); }

    int32_t eActorDecoyExtender::RemainingCooldown() const
    {
        if (readyAt == 0)
            return 0;
        return std::max(int32_t(readyAt - uint32_t(Core::CurrentQuant())), 0);
    }

    // ---- smoke screen ----------------------------------------------------------------------------

    eSmokeScreenExtender::eSmokeScreenExtender() : eActorDecoyExtender("smokescreen") {}

    eResource* eSmokeScreenExtender::CreateSameClass() const { return eReferenced::New<eSmokeScreenExtender>(); }

    void eSmokeScreenExtender::CopyFrom(const eResource& source, uint32_t mode)
    {
        eActorDecoyExtender::CopyFrom(source, mode);
        if (const auto* smoke = dynamic_cast<const eSmokeScreenExtender*>(&source))
            itemTags = smoke->itemTags;
    }

    void eSmokeScreenExtender::ReadBlock(int32_t phase, eSDLReader& reader)
    {
        if (phase < 0)
            return;
        reader.PushKeywords(DecoyDetail::smokeKeywords);
        if (!reader.Peek(TOKEN_KEYWORD, 142))
        {
            reader.PopKeywords();
            eActorDecoyExtender::ReadBlock(phase, reader);
            return;
        }
        reader.ReadKeyword();
        itemTags = eTags();
        itemTags.Parse(reader.ReadString().c_str(), ' ');
        reader.PopKeywords();
    }

    eTags eSmokeScreenExtender::ItemTags() const { return itemTags.empty() ? eActorDecoyExtender::ItemTags() : itemTags; }

    bool eSmokeScreenExtender::IsReady()
    {
        const auto* actor = dynamic_cast<const eActor*>(owner);
        if (!actor || !actor->Weaponry().MainWeapon() || !owner->placer)
            return false;
        bool occupied = false;
        for (int32_t i = 0; i < int32_t(owner->placer->Count()) && !occupied; ++i)
            occupied = owner->placer->At(i)->IsOccupied();
        return occupied && BaseReady();
    }

    bool eSmokeScreenExtender::Launch()
    {
        if (!IsReady())
            return false;
        ExpendItem();
        owner->RaiseInteraction(eTag("deploy_smoke"));
        Restart();
        return true;
    }

    // ---- flares ----------------------------------------------------------------------------------

    eFlareExtender::eFlareExtender() : eActorDecoyExtender("flare") {}

    eResource* eFlareExtender::CreateSameClass() const { return eReferenced::New<eFlareExtender>(); }

    void eFlareExtender::CopyFrom(const eResource& source, uint32_t mode)
    {
        eActorDecoyExtender::CopyFrom(source, mode);
        if (const auto* flare = dynamic_cast<const eFlareExtender*>(&source))
            records = flare->records;
    }

    void eFlareExtender::ReadBlock(int32_t phase, eSDLReader& reader)
    {
        if (phase < 0)
            return;
        reader.PushKeywords(DecoyDetail::flareKeywords);
        if (!reader.Peek(TOKEN_KEYWORD, 278))
        {
            reader.PopKeywords();
            eActorDecoyExtender::ReadBlock(phase, reader);
            return;
        }
        reader.ReadKeyword();
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            if (records.size() >= kMaxRecords)
                reader.ReportError("eActorDecoy", reader.CurrentLine(), "too many flare bones");
            reader.ReadBlockStart();
            eFlareRecord record;
            record.bone = reader.ReadString();
            record.entity = reader.ReadString();
            if (reader.Peek(TOKEN_INTEGER))
            {
                record.count = reader.ReadInteger();
                if (record.count < 0 || record.count > kMaxCount)
                    reader.ReportError("eActorDecoy", reader.CurrentLine(), "flare count out of range");
                // Only a real number is an interval; an integer here is left for the block's end to refuse.
                if (reader.Peek(TOKEN_FLOAT))
                    record.interval = DecoyDetail::ReadSeconds(reader, kMaxIntervalSeconds);
            }
            reader.ReadBlockEnd();
            records.push_back(std::move(record));
        }
        reader.PopKeywords();
    }

    void eFlareExtender::Sync(eSyncer& syncer) const
    {
        eActorDecoyExtender::Sync(syncer);
        for (const eScheduled& entry : schedule)
        {
            const uint32_t record = uint32_t(entry.record);
            syncer.SyncUInt("flare.due", &entry.due, "eFlareExtender", 1);
            syncer.SyncUInt("flare.record", &record, "eFlareExtender", 2);
        }
    }

    bool eFlareExtender::Launch()
    {
        if (!BaseReady())
            return false;
        ExpendItem();
        const uint32_t now = uint32_t(Core::CurrentQuant());
        for (size_t r = 0; r < records.size(); ++r)
            for (int32_t i = 0; i < records[r].count; ++i)
                schedule.push_back({now + uint32_t(records[r].interval) * uint32_t(i), r});
        SetUpdate(true);
        Restart();
        return true;
    }

    void eFlareExtender::OnEvent(const eExtenderEventRecord& record)
    {
        if (record.id != EE_UPDATE)
            return;
        const uint32_t now = uint32_t(Core::CurrentQuant());
        // Spawning may reach back here through the new entity's events: walk a taken list.
        std::vector<eScheduled> pending;
        pending.swap(schedule);
        std::vector<eScheduled> kept;
        for (const eScheduled& entry : pending)
        {
            if (int32_t(now - entry.due) < 0)
                kept.push_back(entry);
            else if (entry.record < records.size())
                SpawnFlare(records[entry.record]);
        }
        kept.insert(kept.end(), schedule.begin(), schedule.end());
        schedule = std::move(kept);
        if (schedule.empty())
            SetUpdate(false);
    }

    void eFlareExtender::SpawnFlare(const eFlareRecord& flare)
    {
        if (!owner || Entity::IsServerProcessClient())
            return;
        eEntity* spawned = DecoyDetail::SpawnAtBone(*owner, flare.entity, DecoyDetail::FindBoneOf(*owner, flare.bone), 0);
        if (spawned && (spawned->classBits & eEntity::CLASS_GAME_ENTITY) && Entity::IsServerProcessMaster())
        {
            DecoyDetail::eFlareSpawnCommand command;
            command.SetTarget(owner);
            command.entity = flare.entity;
            command.id = spawned->id;
            command.bone = flare.bone;
            command.Send();
        }
        DecoyDetail::LetGoOutsideScene(spawned);
    }

    eActorDecoyExtender* FindDecoy(const eGameEntity& entity)
    {
        if (auto* smoke = dynamic_cast<eActorDecoyExtender*>(entity.FindExtender(eTag("smokescreen"))))
            return smoke;
        return dynamic_cast<eActorDecoyExtender*>(entity.FindExtender(eTag("flare")));
    }
}
