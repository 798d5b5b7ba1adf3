#include "actor/locomotion/chassis_manager.h"

#include "actor/actor.h"
#include "actor/locomotion/chassis.h"
#include "core/report.h"
#include "data/dda/accessors.h"
#include "data/dda/scope.h"
#include "data/sdl_keyword.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "entity/entity_network.h"
#include "scene/heightmap.h"
#include "scene/territory.h"
#include "text/format.h"

#include <cstring>
#include <limits>

namespace Actor
{
    namespace ChassisManagerDetail
    {
        eSDLKeyword* keywords = nullptr;
        eSDLKeyword k272(keywords, "Chassis", 272);
        eSDLKeyword k273(keywords, "ChassisManager", 273);
        eSDLKeyword k274(keywords, "Current", 274);

        constexpr uint16_t kChassisSwitchCommand = 127;

        Entity::eExtender* Create()
        {
            auto* manager = eReferenced::New<eChassisManager>();
            for (uint32_t code : {1u, 0u, 6u, 8u})
                manager->Subscribe(code, true);
            return manager;
        }

        Entity::eExtenderRegistration registration(eChassisManager::kName, &Create);

        bool IsAirName(const eTag& name) { return name == eTag("airborne") || name == eTag("helicopter"); }

        // The ground under the actor: level 0 of the scene's heightmap, 0 without one.
        float GroundHeight(const eActor& actor)
        {
            Scene::eTerritory* terrain = Scene::SceneTerrain();
            return terrain ? terrain->Heightmap().HeightAt(actor.placement.o.x, actor.placement.o.y, 0) : 0.0f;
        }
    }

    using namespace ChassisManagerDetail;

    const char* MovementModeName(int32_t mode)
    {
        static const char* const names[] = {"slow", "normal", "fast", "walk", "bow", "assault", "sneak", "spot"};
        return mode >= 0 && mode < 8 ? names[mode] : "none";
    }

    const char* MovementTypeName(int32_t type)
    {
        static const char* const names[] = {"normal", "crawl", "squat", "swim"};
        return type >= 0 && type < 4 ? names[type] : "none";
    }

    eChassisManager* GetChassisManager(const eGameEntity& entity)
    {
        return dynamic_cast<eChassisManager*>(entity.FindExtender(eTag(eChassisManager::kName)));
    }

    eChassisManager::eChassisManager() { name = eTag(kName); }

    eChassisManager::~eChassisManager()
    {
        for (eChassis* chassis : chassisList)
            chassis->Release();
    }

    eActor* eChassisManager::Actor() const { return dynamic_cast<eActor*>(owner); }

    eChassis* eChassisManager::CreateChassis(eActor* chassisOwner, const char* chassisName)
    {
        eChassis* chassis = Actor::CreateChassis(chassisName);
        if (!chassis)
            FatalErrorString(eReportPlace{"eChassisManager", 0}, eFormat("Unknown chassis '%1%'").Arg(chassisName).Text(), 1);
        if (chassis->owner != chassisOwner)
        {
            chassis->owner = chassisOwner;
            chassis->OnAttach();
        }
        return chassis;
    }

    eChassis* eChassisManager::GetOrCreateChassis(eActor& actor, const char* chassisName)
    {
        const eTag wanted(chassisName);
        if (actor.Chassis().name == wanted && actor.Chassis().owner)
            return &actor.Chassis();
        eChassisManager* manager = GetChassisManager(actor);
        if (!manager)
        {
            if (!actor.Chassis().owner)
                return CreateChassis(&actor, chassisName);
            if (!actor.FindExtender(eTag(kName)))
                if (Entity::eExtender* made = Entity::CreateExtender(eTag(kName)))
                    actor.AddExtender(made);
            manager = GetChassisManager(actor);
            if (!manager)
                FatalError(eReportPlace{"eChassisManager", 0}, "Can't create chassis manager", 1);
            eChassis& first = actor.Chassis();
            first.AddRef();
            manager->chassisList.insert(manager->chassisList.begin(), &first);
        }
        if (eChassis* found = manager->FindChassis(wanted))
            return found;
        eChassis* chassis = CreateChassis(manager->Actor(), chassisName);
        manager->chassisList.push_back(chassis);
        return chassis;
    }

    eChassis* eChassisManager::FindChassis(const eTag& chassisName) const
    {
        for (eChassis* chassis : chassisList)
            if (chassis->name == chassisName)
                return chassis;
        return nullptr;
    }

    bool eChassisManager::SwitchTo(eChassis* chassis, bool transfer, bool forced)
    {
        eActor* actor = Actor();
        if ((!forced && Entity::IsServerProcessClient()) || !chassis || !actor)
            return false;
        eChassis& current = actor->Chassis();
        if (&current == chassis)
            return false;
        if (!forced && Entity::IsServerProcessMaster())
        {
            Entity::eCommand command;
            command.id = kChassisSwitchCommand;
            Entity::PutU32(command.payload, actor->id);
            Entity::PutString(command.payload, chassis->name.ToString());
            Entity::SendCommand(command);
        }
        if (transfer)
        {
            chassis->InheritState(current);
            current.OnDeactivate();
        }
        chassis->AddRef();
        actor->SetChassis(chassis);
        if (chassis->HasFlag(eChassis::Broken))
            return true;
        chassis->PlaceOwner(actor->placement.o, nullptr);
        actor->Notify({7, 0, 0});
        actor->Notify({22, 0, 0});
        return true;
    }

    void eChassisManager::SwitchForMode()
    {
        eChassis* target = nullptr;
        if (airborneMode)
        {
            target = FindChassis(eTag("airborne"));
            if (!target)
                target = FindChassis(eTag("helicopter"));
        }
        else
            target = FindChassis(eTag("wheel"));
        SwitchTo(target, true, false);
    }

    bool eChassisManager::UpdateAutoSwitch(bool forced)
    {
        eActor* actor = Actor();
        if (!actor)
            return false;
        eChassis* exitCandidate = nullptr;
        eChassis* terrainCandidate = nullptr;
        for (eChassis* chassis : chassisList)
        {
            if (!chassis->switchCondition)
                continue;
            if (exitingWater && !exitCandidate && chassis->switchCondition->Matches(*actor, true))
                exitCandidate = chassis;
            if (!terrainCandidate && chassis->switchCondition->Matches(*actor, false))
                terrainCandidate = chassis;
        }
        if (exitingWater)
        {
            if (exitCandidate == terrainCandidate || GroundHeight(*actor) < waterExitHeight - 2.0f)
            {
                exitingWater = 0;
                SetUpdate(false);
            }
            else if (exitCandidate)
                terrainCandidate = exitCandidate;
        }
        return SwitchTo(terrainCandidate, true, forced);
    }

    float eChassisManager::BeginWaterExit()
    {
        eActor* actor = Actor();
        if (Entity::IsServerProcessClient() || !actor)
            return 0.0f;
        exitingWater = 1;
        waterExitHeight = std::numeric_limits<float>::lowest();
        SetUpdate(true);
        UpdateAutoSwitch(false);
        waterExitHeight = GroundHeight(*actor);
        return waterExitHeight;
    }

    void eChassisManager::OnAttach()
    {
        eActor* actor = Actor();
        if (!actor)
            return;
        for (eChassis* chassis : chassisList)
            if (chassis->owner != actor)
            {
                chassis->owner = actor;
                chassis->OnAttach();
            }
        if (!chassisList.empty() && &actor->Chassis() != chassisList.back())
        {
            chassisList.back()->AddRef();
            actor->SetChassis(chassisList.back());
        }
    }

    void eChassisManager::OnEvent(const Entity::eExtenderEventRecord& record)
    {
        switch (record.id)
        {
        case 0:
            for (eChassis* chassis : chassisList)
                chassis->Initialize();
            if (!currentName.IsEmpty())
            {
                SwitchTo(FindChassis(currentName), false, true);
                const uint8_t mode = IsAirName(currentName) ? 1 : 0;
                if (mode != airborneMode)
                {
                    airborneMode = mode;
                    SwitchForMode();
                }
            }
            else
                UpdateAutoSwitch(true);
            break;
        case 1:
            if (!Actor())
                FatalError(eReportPlace{"eChassisManager", 0}, "Use chassis_manager with eActor", 1);
            break;
        case 6:
            for (eChassis* chassis : chassisList)
                chassis->OnDestroy();
            break;
        case 8:
        case 11:
            if (!Entity::IsServerProcessClient())
                UpdateAutoSwitch(false);
            break;
        default: break;
        }
    }

    void eChassisManager::Read(eSDLReader& reader)
    {
        reader.PushKeywords(ChassisManagerDetail::keywords);
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            if (reader.ReadKeywordBlock() != 274)
                reader.ReportError("eChassisManager", 0, "unexpected token");
            currentName = eTag(reader.ReadString());
            reader.ReadBlockEnd();
        }
        reader.PopKeywords();
    }

    void eChassisManager::WriteChassis(eSDLWriter& writer, const eChassisManager* prototype) const
    {
        writer.PushKeywords(ChassisManagerDetail::keywords);
        const eActor* actor = Actor();
        for (eChassis* chassis : chassisList)
        {
            // Paired with the prototype's chassis of the same name: positions differ once an
            // instance gained a chassis the prototype lacks.
            const eChassis* base = prototype ? prototype->FindChassis(chassis->name) : nullptr;
            eChassis* fallback = nullptr;
            if (!base)
                base = fallback = static_cast<eChassis*>(chassis->CreateSameClass());
            writer.WriteKeywordBlock(272).WriteString(chassis->name.ToString());
            chassis->Write(writer, base);
            writer.EndBlock().NewLine();
            if (fallback)
                fallback->Release();
        }
        if (actor && (HasAirborne() || HasHelicopter()))
        {
            const eTag& current = actor->Chassis().name;
            if (!prototype || current != prototype->currentName)
            {
                writer.WriteKeywordBlock(273);
                writer.WriteKeywordBlock(274).WriteString(current.ToString()).EndBlock();
                writer.EndBlock().NewLine();
            }
        }
        writer.PopKeywords();
    }

    eResource* eChassisManager::CreateSameClass() const { return eReferenced::New<eChassisManager>(); }

    void eChassisManager::CopyFrom(const eResource& source, uint32_t mode)
    {
        Entity::eExtender::CopyFrom(source, mode);
        const auto* from = dynamic_cast<const eChassisManager*>(&source);
        if (!from)
            return;
        const eChassisManager& prototype = *from;
        for (eChassis* chassis : prototype.chassisList)
            chassisList.push_back(static_cast<eChassis*>(chassis->Instantiate(0)));
        currentName = prototype.currentName;
        airborneMode = prototype.airborneMode;
        exitingWater = prototype.exitingWater;
        waterExitHeight = prototype.waterExitHeight;
    }

    const char* eChassisManager::CurrentName() const
    {
        const eActor* actor = Actor();
        return actor ? actor->Chassis().name.Text() : "";
    }

    void eChassisManager::SetCurrentName(const char* value)
    {
        const uint8_t mode = IsAirName(eTag(value)) ? 1 : 0;
        if (mode != airborneMode)
        {
            airborneMode = mode;
            SwitchForMode();
        }
    }

    void eChassisManager::Properties()
    {
        if (HasAirborne() || HasHelicopter())
        {
            static const char* const kCurrentNames[] = {"airborne", "wheel", "helicopter", nullptr};
            int32_t current = -1;
            for (int32_t i = 0; kCurrentNames[i]; ++i)
                if (eTag(kCurrentNames[i]) == eTag(CurrentName()))
                    current = i;
            if (DDA::EnumProperty("current", current, kCurrentNames).Assigned() && current >= 0 && current < 3)
                SetCurrentName(kCurrentNames[current]);
        }
        for (eChassis* chassis : chassisList)
            if (DDA::BeginGroup(chassis->name.Text()))
            {
                chassis->Properties();
                DDA::EndGroup();
            }
    }
}
