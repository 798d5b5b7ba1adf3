#pragma once
// Shared pieces of the actor tests: definitions of a tank and a soldier-like actor, recording
// stand-ins for the parts an actor drives, and the scopes the step pushed while a part ran.

#include <string>
#include <vector>

#include "actor/actor.h"
#include "actor/brain/brain.h"
#include "actor/locomotion/chassis.h"
#include "actor/locomotion/chassis_foot.h"
#include "actor/squad/squad.h"
#include "actor/vitality.h"
#include "actor/weapon/weaponry.h"
#include "base/debug_stack.h"
#include "data/sdl_parser.h"
#include "data/sdl_reader.h"
#include "entity/bone.h"
#include "entity/entity_scene.h"
#include "entity/entity_test_support.h"
#include "entity/interaction/interaction_action.h"
#include "entity/interaction/interaction_info.h"
#include "entity/interaction/interaction_table.h"
#include "scene/scene_services.h"
#include "text/randomizer.h"

namespace KvActorTest
{
    using KvEntityTest::eHeld;

    // A model's bone: named, at a local position under its parent, with the model's parameters
    // ("radius=0.5") when given.
    inline eBone* AddBone(eBone* bone, const char* name, const GenericVec3& at, eBone* parent, const char* params = nullptr)
    {
        bone->name = eTag(name);
        Matrix4x3 local;
        local.o = at;
        bone->SetTransform(local);
        if (params)
        {
            bone->params = eReferenced::New<Bone::eParams>();
            bone->params->Parse(params);
        }
        eBone::AttachTo(bone, parent);
        return bone;
    }

    // A tank with two components: an engine with its own pools and a track from a category.
    inline const char* kTank = R"({actor {Props "vehicle" "tank"}
        {Volume "hull" {Box 40 20 10}} {Volume "engine_box" {Box 10 10 10}}
        {Extender vitality {Health {max 200} {current 200}}}
        {Perks {component "Engine" {health {hp 20} {hp_broken 50}}} {component tag "track" {category "light"}}
               {blastwave_modifier 0.5}}
        {Component "engine" {RepairTime 10} {RepairOrder 2}}
        {Component "left_track" {Tags "track"}}
        {Component "body"}})";

    // The innermost scope on the calling thread's debug stack.
    inline std::string TopScope()
    {
        const auto& entries = ThreadDebugStack().Entries();
        if (entries.empty())
            return {};
        const eDebugStack::eEntry& top = entries.back();
        return top.staticText ? top.staticText : top.ownedText;
    }

    inline std::vector<std::string>& Calls()
    {
        static std::vector<std::string> calls;
        return calls;
    }

    inline void Note(const std::string& what) { Calls().push_back(what + "@" + TopScope()); }

    // The test action: notes its label and the info's component (or "-") each time it runs.
    struct eTally : Interaction::eAction
    {
        std::string label;
        void Read(eSDLReader& reader) override { label = reader.ReadString(); }
        void Do(Interaction::eInfo& info) override
        {
            Calls().push_back("tally " + label + " " + (info.component ? info.componentName.ToString() : std::string("-")));
        }
    };

    inline Interaction::eActionRegistration tallyRegistration("tally", []() -> Interaction::eAction* { return new eTally; });

    // Reactions of the tank for the tests: every component state and the damage slots.
    inline const char* kTankReactions = R"({entities
        {"tank" {on break {tally "break"}} {on destroy {tally "destroy"}} {on repair {tally "repair"}}
                {on "hit" {tally "hit"}} {on "scratch" {tally "scratch"}} {on "wound" {tally "wound"}}
                {on "death" {tally "death"}} {on "torn" {tally "torn"}} {on "thrown" {tally "thrown"}}
                {on "flung" {tally "flung"}}}
    })";

    // Notes its step with the state bits it found (cleared by the actor first), then moves.
    struct eRecordingChassis : Actor::eChassis
    {
        void Quant() override
        {
            Note("chassis.step " + std::to_string(quantState));
            quantState |= StateMoving;
        }
    };
    struct eRecordingSensor : Actor::eSensor
    {
        bool changed = false;
        bool Step() override
        {
            Note("sensor.step");
            return changed;
        }
    };
    struct eRecordingWeaponry : Actor::eWeaponry
    {
        bool HasWeapons() const override { return true; }
        void Step() override { Note("weaponry.step"); }
    };
    struct eRecordingBrain : Actor::eBrain
    {
        void UpdateSituation() override { Note("brain.situation"); }
        void Quant() override { Note("brain.quant"); }
    };
    struct eNamedOrder : Order::eOrder
    {
        explicit eNamedOrder(int* stops) : stops(stops) {}
        const char* Name() const override { return "move"; }
        void Stop() override { ++*stops; }
        int* stops;
    };

    // A soldier on foot: every few steps a draw picks a goal, a gait or a stance, and the chassis
    // follows its path step by step, as a move order drives it.
    struct eFootBrain : Actor::eBrain
    {
        void Quant() override
        {
            eActor& actor = *owner;
            auto* foot = dynamic_cast<Actor::eChassisFoot*>(&actor.Chassis());
            if (!foot)
                return;
            const uint32_t roll = XRnd::CurrentRandomizer().Index(100);
            if (roll < 4)
                foot->SetMovementMode(int32_t(roll % 8), false);
            else if (roll < 6)
                foot->SetMovementType(int32_t(roll % 3), false);
            else if (roll < 8)
                foot->OnMovementTypeChange(foot->requestedMovementType);
            if (path.Empty())
            {
                const GenericVec3 at = actor.placement.o;
                const GenericVec3 goal{at.x + float(roll % 41) - 20.0f, at.y + float(roll % 29) - 14.0f, 0.0f};
                foot->CreateLocomotionPath({goal, at}, path, false);
                move.cursor.Reset(&path);
                move.offset = {float(roll % 3), 0.0f};
                phase = Actor::eChassis::PhaseFirst;
                foot->patherState = 2;
                if (path.Empty())
                    return;
            }
            const int32_t result = foot->PerformMove(move, phase);
            phase = Actor::eChassis::PhaseNext;
            if (result != Actor::eChassis::MoveRunning)
            {
                foot->PerformMove(move, Actor::eChassis::PhaseStop);
                foot->patherState = 0;
                path.Clear();
            }
        }
        Locomotion::ePath path;
        Actor::eMoveProgress move;
        int32_t phase = 0;
    };

    class eActorFixture : public KvEntityTest::eEntityFixture
    {
    protected:
        void SetUp() override
        {
            eEntityFixture::SetUp();
            Calls().clear();
            data.Resource("set/component.set", R"({components {category "light" {hp 30} {hp_broken 5}}})");
            Actor::LoadComponentCategories();
            Define("vehicles/tank.def", kTank);
            data.Resource("set/interaction_entity/entity.set", kTankReactions);
            Interaction::Load();
        }
        void TearDown() override
        {
            Interaction::Unload();
            Actor::ClearComponentCategories();
            Actor::CurrentUnit() = nullptr;
            eEntityFixture::TearDown();
        }
        // The services a battle of actors steps with (the scene's entities and the squads), a
        // soldier-like actor "soldier" and the squads' placer settings.
        void InstallBattleServices()
        {
            Scene::ClearServiceHooks();
            Entity::InstallSceneServices();
            Actor::InstallSquadServices();
            Define("units/soldier.def", R"({actor {Volume "body" {Box 4 4 18}} {Extender vitality {Health {current 100}}}})");
            data.Resource("set/squads.set", R"({squads {cooperative {placermin 1} {placermax 6} {placerradius 8} {placercommanderahead 1}}
                                                      {competitive {placermin 2}}})");
        }
        // A new actor copied from a definition, as a spawn makes it.
        static eActor* Copy(const std::string& definition)
        {
            eEntity* prototype = LoadRawEntity(definition);
            return prototype ? dynamic_cast<eActor*>(static_cast<eEntity*>(prototype->Instantiate(2))) : nullptr;
        }
    };
}
