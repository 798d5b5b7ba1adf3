#include "actor/damage/component.h"

#include <algorithm>
#include <cmath>
#include <strings.h>

#include "actor/actor.h"
#include "core/report.h"
#include "data/sdl_parser.h"
#include "data/sdl_reader.h"
#include "data/sdl_keyword.h"
#include "data/sdl_writer.h"
#include "base/debug_stack.h"
#include "core/console_variable.h"
#include "entity/animation.h"
#include "entity/entity_network.h"
#include "entity/entity_raw.h"
#include "entity/skeleton.h"
#include "entity/view.h"
#include "entity/volume.h"
#include "entity/volume_generic.h"
#include "io/repository.h"
#include "scene/scene.h"
#include "entity/interaction/interaction_info.h"
#include "entity/interaction/interaction_table.h"
#include "text/format.h"

namespace ComponentDetail
{
    std::map<std::string, Actor::eComponentParams>& Categories()
    {
        static std::map<std::string, Actor::eComponentParams> categories;
        return categories;
    }

    Actor::eDamageReportSink damageReportSink = nullptr;
    Actor::eWoundRemoval woundRemoval = nullptr;
    Actor::eComponentControlSink componentControlSink = nullptr;

    eView* MakeSpriteView(const eResourceName& path)
    {
        auto* view = eReferenced::New<eView>(eView::KIND_SPRITE);
        view->name = eTag(path.Path());
        return view;
    }
    Actor::eHudSpriteLoader hudSpriteLoader = &MakeSpriteView;

    Core::eConsoleInt dbg_componentView("dbg_componentView", 0);

    const char* const kStateNames[] = {"work", "broken", "destroyed"};

    std::string Lower(std::string text)
    {
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        return text;
    }

    float ReadFinite(eSDLReader& reader) { return ReadFiniteNumber(reader, "eActorComponent"); }
    [[noreturn]] void Unexpected(eSDLReader& reader) { Actor::UnexpectedToken(reader, "eActorComponent"); }

    // The multiplier of component health: the owner's "vehicle_health" modifier, from 1.
    float HealthModifier(const eActor* owner)
    {
        float m = 1.0f;
        if (owner)
            owner->ApplyModifiers(2, m);
        return m;
    }

    bool NameEquals(const eTag& a, const eTag& b) { return strcasecmp(a.Text(), b.Text()) == 0; }

    // The bone a component's volume names, or else the bone of the volume's own name.
    eTag VolumeBone(const Entity::eVolume& volume)
    {
        const Entity::eVolumeGeneric* definition = volume.Definition();
        return definition && !definition->bone.IsEmpty() ? definition->bone : volume.Name();
    }

    // The bones of the owner's model that show the component (parameter "id") take the mesh views
    // of the damaged model's bone of the same name below the swapped bone.
    void ReplaceComponentViews(eBone& root, eBone& damagedBone, const eTag& component)
    {
        root.ForEachBone([&](eBone& bone) {
            const char* id = bone.FindParam(eTag("id"));
            if (!id || strcasecmp(id, component.Text()) != 0)
                return;
            eBone* source = damagedBone.FindBone(bone.name);
            if (!source)
                return;
            for (eBone::eViewEntry& entry : bone.views)
                if (entry.view && entry.view->Kind() == eView::KIND_MESH)
                {
                    entry.view->bone = nullptr;
                    entry.view->OnBoneSet();
                    entry.view->Release();
                    entry.view = nullptr;
                }
            bone.CompactViews();
            for (const eBone::eViewEntry& entry : source->views)
                if (entry.view && entry.view->Kind() == eView::KIND_MESH)
                {
                    auto* copy = static_cast<eView*>(entry.view->Instantiate(entry.view->CloneFlags() | 2u));
                    bone.AttachView(copy, entry.level, entry.extends, entry.modeMask);
                }
        });
    }

    // The interaction info finds components of actors by name (delayed entries, saves, commands).
    Actor::eComponent* FindByName(eGameEntity& entity, const eTag& name)
    {
        auto* actor = dynamic_cast<eActor*>(&entity);
        return actor ? Actor::FindComponent(actor->components, name) : nullptr;
    }
    eTag NameOf(const Actor::eComponent& component) { return component.Name(); }
    struct eInfoServicesRegistration
    {
        eInfoServicesRegistration()
        {
            Interaction::InfoServices().findComponent = &FindByName;
            Interaction::InfoServices().componentName = &NameOf;
        }
    } infoServices;
}

namespace Actor
{
    using namespace ComponentDetail;

    void UnexpectedToken(eSDLReader& reader, const char* source) { reader.ReportError(source, 0, "unexpected token"); }

    int32_t BodyKeyword(int32_t phase, eSDLReader& reader, const eSDLKeyword* keywords)
    {
        return phase < 0 ? 0 : ReadKeywordOf(reader, keywords);
    }

    int32_t ReadKeywordOf(eSDLReader& reader, const eSDLKeyword* keywords)
    {
        reader.PushKeywords(keywords);
        const int32_t id = reader.Peek(TOKEN_KEYWORD) ? reader.ReadKeyword() : 0;
        reader.PopKeywords();
        return id;
    }

    int32_t ComponentStateByName(const std::string& name)
    {
        for (int32_t i = 0; i < 3; ++i)
            if (strcasecmp(name.c_str(), kStateNames[i]) == 0)
                return i;
        return -1;
    }

    const char* ComponentStateName(int32_t state) { return state >= 0 && state < 3 ? kStateNames[state] : ""; }

    // ---- categories and perks ------------------------------------------------------------------

    void eComponentParams::Read(eSDLReader& reader)
    {
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            const std::string word = reader.ReadIdentifier(true);
            if (word == "category")
            {
                const std::string name = reader.ReadString();
                const eComponentParams* category = FindComponentCategory(name);
                if (!category)
                    reader.ReportError("eActorComponent", 0, "Invalid component category: " + name);
                *this = *category;
            }
            else if (word == "health")
            {
                while (reader.Peek(TOKEN_BLOCK_START))
                {
                    reader.ReadBlockStart();
                    const std::string pool = reader.ReadIdentifier(true);
                    if (pool == "hp")
                        hp = ReadFinite(reader);
                    else if (pool == "hp_broken")
                        hpBroken = ReadFinite(reader);
                    else
                        Unexpected(reader);
                    reader.ReadBlockEnd();
                }
            }
            else if (word == "armor_damage_modifier")
                armorDamageModifier = ReadFinite(reader);
            else
                Unexpected(reader);
            reader.ReadBlockEnd();
        }
    }

    void LoadComponentCategories()
    {
        ClearComponentCategories();
        eSDLReader reader;
        reader.OpenSigned("/set/component.set", "components");
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            const std::string word = reader.ReadIdentifier(true);
            if (word == "category")
            {
                eComponentParams& params = Categories()[reader.ReadString()];
                while (reader.Peek(TOKEN_BLOCK_START))
                {
                    reader.ReadBlockStart();
                    const std::string key = reader.ReadIdentifier(true);
                    if (key == "hp")
                        params.hp = ReadFinite(reader);
                    else if (key == "hp_broken")
                        params.hpBroken = ReadFinite(reader);
                    else if (key == "armor_damage_modifier")
                        params.armorDamageModifier = ReadFinite(reader);
                    else
                        Unexpected(reader);
                    reader.ReadBlockEnd();
                }
            }
            else if (!reader.Peek(TOKEN_BLOCK_END))
                Unexpected(reader);
            reader.ReadBlockEnd();
        }
        reader.Close();
    }

    void ClearComponentCategories() { Categories().clear(); }

    const eComponentParams* FindComponentCategory(const std::string& name)
    {
        auto it = Categories().find(name);
        return it == Categories().end() ? nullptr : &it->second;
    }

    bool HasComponentCategory(const std::string& name) { return FindComponentCategory(name) != nullptr; }

    void eComponentPerks::Read(eSDLReader& reader)
    {
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            const std::string word = reader.ReadIdentifier(true);
            if (word == "component")
            {
                eComponentParams* params = nullptr;
                if (reader.Peek(TOKEN_STRING))
                    params = &byName[Lower(reader.ReadString())];
                else if (reader.ReadIdentifier(true) == "tag")
                    params = &byTag[reader.ReadString()];
                else
                    Unexpected(reader);
                params->Read(reader);
            }
            else if (word == "blastwave_modifier")
                blastwaveModifier = ReadFinite(reader);
            else
                Unexpected(reader);
            reader.ReadBlockEnd();
        }
    }

    const eComponentParams* eComponentPerks::Find(const eComponent& component) const
    {
        auto named = byName.find(Lower(component.Name().Text()));
        if (named != byName.end())
            return &named->second;
        if (component.generic)
            for (const auto& [tag, params] : byTag)
                if (component.generic->tags.Contains(eTag(tag)))
                    return &params;
        return nullptr;
    }

    std::pair<float, float> eComponentPerks::Health(const eComponent& component) const
    {
        const eComponentParams* params = Find(component);
        return params ? std::make_pair(params->hp, params->hpBroken) : std::make_pair(0.0f, 0.0f);
    }

    float eComponentPerks::ArmorDamageModifier(const eComponent& component) const
    {
        const eComponentParams* params = Find(component);
        return params ? params->armorDamageModifier : 1.0f;
    }

    // Raises the state's column on the owner with an info naming the component and its volume.
    void RaiseComponentEvent(eComponent& component, Interaction::eEntityTable::eFixed which, const Interaction::eInfo* given)
    {
        Interaction::eInfo info(component.owner);
        if (given)
        {
            info = *given;
            info.SetEntity(component.owner);
        }
        const bool boundVolume = info.volume && info.Has(Interaction::INFO_VOLUME) &&
                                 component.owner->BoundComponentName(*info.volume) &&
                                 NameEquals(*component.owner->BoundComponentName(*info.volume), component.Name());
        if (!boundVolume)
            info.SetVolume(component.FindBoundVolume());
        info.SetComponent(&component);
        const Interaction::eEntityTable* table = Interaction::TableOf(*component.owner);
        const uint16_t column = table ? table->Fixed(which) : Interaction::kNoColumn;
        if (column != Interaction::kNoColumn && info.entity)
            info.RaiseId(column);
    }

    // ---- one component ---------------------------------------------------------------------------

    const eTag& eComponentGeneric::Name() const
    {
        static const eTag none;
        return tags.empty() ? none : tags[0];
    }

    eComponentGeneric::~eComponentGeneric()
    {
        if (hudView)
            hudView->Release();
    }

    eView* eComponentGeneric::HudView(const eActor& actor, const std::string& folder)
    {
        if (viewLookedUp)
            return hudView;
        viewLookedUp = true;
        std::string path = folder;
        if (path.empty() || path.back() != '/')
            path += '/';
        path += eResourceName::Normalized(Name().ToString()).Path() + ".mtl";
        const eResourceName name(path);
        if (IO::Repository::Exists(name))
            hudView = hudSpriteLoader(name);
        else if (dbg_componentView != 0)
            KV_WARNING(eFormat("No view (%1%) for component \"%2%\" in entity %3%")
                           .Arg(path)
                           .Arg(Name().ToString())
                           .Arg(DescribeEntity(&actor))
                           .Text());
        return hudView;
    }

    eComponent::eComponent(const eComponent& other) { *this = other; }

    eComponent& eComponent::operator=(const eComponent& other)
    {
        if (this == &other)
            return *this;
        if (other.generic)
            other.generic->AddRef();
        if (generic)
            generic->Release();
        generic = other.generic;
        owner = other.owner;
        repairTimeLeft = other.repairTimeLeft;
        health = other.health;
        healthBroken = other.healthBroken;
        maxHealth = other.maxHealth;
        maxHealthBroken = other.maxHealthBroken;
        state = other.state;
        beingRepaired = other.beingRepaired;
        viewChangePending = other.viewChangePending;
        firstFlag = other.firstFlag;
        return *this;
    }

    eComponent::~eComponent()
    {
        if (generic)
            generic->Release();
    }

    const eTag& eComponent::Name() const
    {
        static const eTag none;
        return generic ? generic->Name() : none;
    }

    float eComponent::TakeDamage(float damage)
    {
        float carried = damage;
        if (health > 0.0f)
        {
            const float left = health - damage;
            if (left > 0.0f)
            {
                health = left;
                return left;
            }
            carried = damage - health;
            health = 0.0f;
        }
        const float left = healthBroken - carried;
        healthBroken = std::max(left, 0.0f);
        return left;
    }

    float eComponent::ShownHitPoints() const
    {
        return maxHealthBroken > 0.0f && health < 0.00001f ? healthBroken : health;
    }

    void eComponent::SetState(int32_t newState, const Interaction::eInfo* info)
    {
        beingRepaired = false;
        repairTimeLeft = 0;
        if (newState == state || newState < COMPONENT_WORK || newState > COMPONENT_DESTROYED)
            return;
        if (newState == COMPONENT_DESTROYED && state == COMPONENT_WORK)
            ApplyState(COMPONENT_BROKEN, info);
        if (newState != state)
            ApplyState(newState, info);
    }

    void eComponent::ApplyState(int32_t newState, const Interaction::eInfo* info)
    {
        viewChangePending = true;
        state = newState;
        // A part that works again carries none of the wounds it took while broken.
        if (newState == COMPONENT_WORK && owner && woundRemoval)
            woundRemoval(*owner, *this);
        auto column = Interaction::eEntityTable::REPAIR;
        if (newState == COMPONENT_BROKEN)
        {
            health = 0.0f;
            column = Interaction::eEntityTable::BREAK;
        }
        else if (newState == COMPONENT_DESTROYED)
        {
            health = 0.0f;
            healthBroken = 0.0f;
            column = Interaction::eEntityTable::DESTROY;
        }
        else
            health = maxHealth;
        if (!owner)
            return;
        RaiseComponentEvent(*this, column, info);
        if (!owner->components.updatePending)
        {
            owner->components.updatePending = true;
            TouchComponentOwner(owner->components);
        }
        owner->Notify({eActor::NOTIFY_COMPONENT, reinterpret_cast<uint64_t>(this), uint64_t(newState)});
    }

    int32_t eComponent::RepairTimeNeeded() const
    {
        const int32_t full = generic ? generic->repairTime : 0;
        if (state == COMPONENT_WORK && maxHealth > 0.0f && health < maxHealth)
            return int32_t(float(full) * (1.0f - health / maxHealth));
        return full;
    }

    void eComponent::ScaleHealth(float factor)
    {
        health *= factor;
        healthBroken *= factor;
    }

    void eComponent::SetMaxHealth(float hp, float hpBroken)
    {
        const float m = HealthModifier(owner);
        maxHealth = hp * m;
        maxHealthBroken = hpBroken * m;
        health = maxHealth;
        healthBroken = maxHealthBroken;
    }

    Entity::eVolume* eComponent::FindBoundVolume() const
    {
        if (!owner)
            return nullptr;
        for (Entity::eVolume& volume : owner->volumes)
            if (const eTag* bound = owner->BoundComponentName(volume); bound && NameEquals(*bound, Name()))
                return &volume;
        return nullptr;
    }

    void eComponent::UpdateView()
    {
        viewChangePending = false;
        if (!owner)
            return;
        Core::eScope scope("scene:quant:actor:cmp:up");
        std::string name = owner->resourceId.Path();
        if (name.empty())
            return;
        if (state == COMPONENT_BROKEN)
            name += "_x";
        else if (state == COMPONENT_DESTROYED)
            name += "_xx";
        auto* damaged = LoadRawEntity(eResourceName::Normalized(name).Path());
        const Entity::eVolume* volume = FindBoundVolume();
        if (!damaged || !volume)
            return;
        const eTag boneName = VolumeBone(*volume);
        eSkeleton* skeleton = owner->skeleton;
        eSkeleton* instance = nullptr;
        eBone* ownerBone = skeleton ? skeleton->FindBone(boneName) : nullptr;
        if (skeleton && damaged->skeleton)
        {
            instance = static_cast<eSkeleton*>(damaged->skeleton->Instantiate(2));
            eBone* damagedBone = instance->FindBone(boneName);
            if (!damagedBone)
            {
                instance->Release();
                return;
            }
            instance->SetTexMods(skeleton->texMods, true, false);
            ReplaceComponentViews(*skeleton, *damagedBone, Name());
            if (ownerBone)
                ownerBone->SetAnimationSystem(damagedBone->Animations());
            skeleton->BindViews();
            skeleton->SetDirty(true);
        }
        if (auto* damagedEntity = dynamic_cast<eGameEntity*>(damaged))
            TakeDamagedVolumes(*damagedEntity);
        if (instance)
        {
            {
                Core::eScope release("scene:quant:actor:cmp:ds");
                instance->Release();
            }
            Core::eScope texMods("scene:quant:actor:cmp:in");
            skeleton->ResetTexMods(1);
            if (Scene::SceneStage() == Scene::Running)
                skeleton->PropagateOwnerFlag();
        }
        // The chassis, weaponry and sensor place themselves again on the changed model.
        owner->Notify({eEntity::NOTIFY_CHANGED, 0, 1});
        if (ownerBone)
        {
            const uint32_t flags = Scene::SceneStage() == Scene::Loading ? 1028u : 1u;
            ownerBone->Animations().Play(eTag(state == COMPONENT_WORK ? "repair" : "break"), flags, 1.0f, 0, ANM_ANY_VARIANT);
        }
    }

    void eComponent::TakeDamagedVolumes(eGameEntity& damaged)
    {
        const auto* damagedActor = dynamic_cast<const eActor*>(&damaged);
        // The list is walked on a snapshot: replaced volumes stay valid until the step's end.
        const Entity::eGameEntityVolumes snapshot(owner->volumes);
        for (Entity::eVolume& volume : snapshot)
        {
            const Entity::eVolume* replacement = damaged.FindVolume(volume.Name());
            if (!replacement)
                continue;
            const eTag* damagedBound = damagedActor ? damagedActor->BoundComponentName(*replacement) : owner->BoundComponentName(volume);
            if (!damagedBound || !NameEquals(*damagedBound, Name()))
                continue;
            // The owner's switches of the volume stay; its definition (placement, shape, armour)
            // is the damaged one's.
            auto* taken = new Entity::eVolume(*replacement);
            taken->flags = volume.flags;
            taken->overrides = volume.overrides;
            taken->SetDisabled(!volume.IsOn());
            owner->volumes.Replace(&volume, taken);
            taken->owner = owner;
            taken->Bind();
        }
    }

    // ---- the Component block -----------------------------------------------------------------------

    namespace ComponentKeywords
    {
        eSDLKeyword* componentKeywords = nullptr;
        eSDLKeyword k131(componentKeywords, "RepairTimeLeft", 131);
        eSDLKeyword k132(componentKeywords, "State", 132);
        eSDLKeyword k133(componentKeywords, "RepairTime", 133);
        eSDLKeyword k134(componentKeywords, "RepairOrder", 134);
        eSDLKeyword k135(componentKeywords, "Tags", 135);
        eSDLKeyword k136(componentKeywords, "Health", 136);
        eSDLKeyword k137(componentKeywords, "HealthBroken", 137);

        int32_t ReadQuants(eSDLReader& reader)
        {
            const float seconds = ReadFinite(reader);
            // Beyond about 24 days a count of quants no longer fits.
            if (seconds < 0.0f || seconds > 2.0e6f)
                reader.ReportError("eActorComponent", 0, "bad time");
            return int32_t(seconds * 1000.0f);
        }
    }

    using namespace ComponentKeywords;

    void eComponent::ReadState(eSDLReader& reader)
    {
        reader.PushKeywords(componentKeywords);
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            const int32_t id = reader.ReadKeywordBlock();
            switch (id)
            {
            case 131: repairTimeLeft = ReadQuants(reader); break;
            case 132:
            {
                const int32_t value = ComponentStateByName(reader.ReadIdentifier());
                if (value < 0)
                    reader.ReportError("eActorComponent", 0, "Invalid component state");
                state = value;
                viewChangePending = true;
                break;
            }
            case 133: generic->repairTime = ReadQuants(reader); break;
            case 134: generic->repairOrder = reader.ReadInteger(); break;
            case 135:
            {
                eTags read;
                read.Read(reader, false);
                // The first tag stays the component's name.
                eTags named;
                named.Add(generic->Name());
                named.AddAll(read);
                generic->tags = named;
                break;
            }
            case 136: health = ReadFinite(reader); break;
            case 137: healthBroken = ReadFinite(reader); break;
            default: reader.PopKeywords(); Unexpected(reader);
            }
            reader.ReadBlockEnd();
        }
        reader.PopKeywords();
    }

    void eComponent::WriteState(eSDLWriter& writer, const eComponent* prototype) const
    {
        writer.PushKeywords(componentKeywords);
        if (!prototype || prototype->state != state)
            writer.WriteKeywordBlock(132).WriteWord(ComponentStateName(state)).EndBlock();
        if (repairTimeLeft != 0)
            writer.WriteKeywordBlock(131).WriteFloat(float(repairTimeLeft) / 1000.0f).EndBlock();
        if (health != maxHealth)
            writer.WriteKeywordBlock(136).WriteFloat(health).EndBlock();
        if (maxHealthBroken > 0.0f && healthBroken != maxHealthBroken)
            writer.WriteKeywordBlock(137).WriteFloat(healthBroken).EndBlock();
        writer.PopKeywords();
    }

    // ---- the list --------------------------------------------------------------------------------

    eComponent* FindComponent(eComponentList& list, const eTag& name)
    {
        for (eComponent& component : list.components)
            if (component.Name() == name)
                return &component;
        return nullptr;
    }

    void AddComponent(eComponent& record, const eTag& name)
    {
        record = eComponent();
        record.generic = eReferenced::New<eComponentGeneric>();
        record.generic->tags.Add(name);
    }

    void ClearComponents(eComponentList& list)
    {
        list.updatePending = false;
        list.components.clear();
    }

    void CopyComponents(eComponentList& list, const eComponentList& prototype)
    {
        ClearComponents(list);
        list.components.reserve(prototype.components.size());
        for (const eComponent& from : prototype.components)
        {
            eComponent& copy = list.components.emplace_back(from);
            copy.owner = nullptr;
            copy.repairTimeLeft = 0;
        }
        list.updatePending = prototype.updatePending;
        list.perks = prototype.perks;
    }

    void BindComponents(eComponentList& list, eActor& actor)
    {
        const float m = HealthModifier(&actor);
        for (eComponent& component : list.components)
        {
            component.owner = &actor;
            const auto [hp, hpBroken] = list.perks.Health(component);
            component.maxHealth = std::max(hp, 1.0f) * m;
            component.maxHealthBroken = hpBroken * m;
            component.health = component.maxHealth;
            component.healthBroken = component.maxHealthBroken;
        }
    }

    void TouchComponentOwner(eComponentList& list)
    {
        if (list.components.empty() || !list.components.front().owner)
            return;
        eActor* owner = list.components.front().owner;
        if (!owner->HasFlag(eEntity::ACTIVE))
            eEntity::UpdateActive(owner);
    }

    bool IsComponentExhausted(const eActor* actor, const eTag& name)
    {
        if (!actor || name.IsEmpty())
            return false;
        for (const eComponent& component : actor->components.components)
            if (component.Name() == name)
                return std::fabs(component.health) < 0.00001f && std::fabs(component.healthBroken) < 0.00001f;
        return false;
    }

    ComponentDamageNotice::~ComponentDamageNotice()
    {
        if (!component || !component->owner || component->state != state)
            return;
        if (!IsOwnedByLocalPlayer(component->owner))
            return;
        if (damageReportSink)
            damageReportSink(stuffTags, *component, state);
    }

    void SetDamageReportSink(eDamageReportSink sink) { damageReportSink = sink; }
    void SetWoundRemoval(eWoundRemoval removal) { woundRemoval = removal; }
    void SetHudSpriteLoader(eHudSpriteLoader loader) { hudSpriteLoader = loader ? loader : &MakeSpriteView; }
    void SetComponentControlSink(eComponentControlSink sink) { componentControlSink = sink; }

    void SendComponentControl(const eComponentControl& control)
    {
        if (componentControlSink)
            componentControlSink(control);
    }

    bool ApplyComponentControl(const eComponentControl& control, uint8_t senderPlayer)
    {
        if (control.state < COMPONENT_WORK || control.state > COMPONENT_DESTROYED)
        {
            KV_WARNING(eFormat("component control: state %d refused").Arg(control.state).Text());
            return false;
        }
        bool all = true;
        for (uint32_t id : control.units)
        {
            auto* actor = dynamic_cast<eActor*>(Entity::FindRegisteredEntity(id));
            // A peer acts only on the units its player may command.
            if (!actor || !IsCommandableBy(actor, senderPlayer))
            {
                KV_WARNING(eFormat("component control: unit %d refused for player %d").Arg(int32_t(id)).Arg(int32_t(senderPlayer)).Text());
                all = false;
                continue;
            }
            // Compared as text: a peer's name never enters the tag table.
            for (eComponent& component : actor->components.components)
                if (component.Name().ToString() == control.name)
                {
                    component.SetState(control.state, nullptr);
                    break;
                }
        }
        return all;
    }
}
