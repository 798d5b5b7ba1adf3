// Chassis blocks of actor definitions on hostile bytes, as mods and saves bring them: an actor
// definition whose first "Chassis" block (foot, wheel or an unknown name) holds the input's first
// part and whose other blocks are the second part (more chassis, a "ChassisManager" block, anything
// else), loaded through the raw-entity cache in its exception mode. A definition that loads is
// copied for an actor, its foot chassis asked for every gait and stance and a strafe path (a
// vehicle for its speed steps and placement), and the copy is written against the prototype (as a
// scene save when the first byte says so) and read back over a fresh copy. A malformed definition is a data error; a fatal report, a crash, undefined
// arithmetic, a hang, unbounded memory, a speed that is not finite or a written actor that does not
// read back is a finding. An owned vehicle also drives a short path and reads a state record cut
// from the chassis block's bytes.
//
// Input: the first byte picks the chassis name and the save mode; the rest is cut at a NUL byte
// into the chassis block's content and the rest of the actor block.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "actor/actor.h"
#include "actor/locomotion/chassis_foot.h"
#include "actor/locomotion/chassis_manager.h"
#include "actor/locomotion/chassis_vehicle.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "entity/entity_raw.h"
#include "entity_fuzz_support.h"
#include "fuzz_support.h"
#include "io/resource_name.h"
#include "io/stream.h"
#include "scene/scene_files.h"
#include "scene/terrain_type.h"

namespace
{
    const char* const kNames[] = {"foot", "wheel", "Foot", "hovercraft"};

    // The speed model and the ground placement of a vehicle read from the input: a few path and
    // hand steps on level ground and tilted, then a placement; everything stays finite.
    void ExerciseVehicle(Actor::eChassisVehicle& vehicle)
    {
        vehicle.movementSpeed = vehicle.maxSpeed;
        for (const bool slope : {false, true})
        {
            vehicle.dontUseSlope = slope ? 0 : 1;
            for (int32_t i = 0; i < 8; ++i)
            {
                vehicle.StepPathSpeed(i < 6 ? 1e6f : 0.0f, 30.0f);
                KV_FUZZ_CHECK(std::isfinite(vehicle.currentSpeed));
                vehicle.manualInput = (i & 1) ? Actor::eChassis::InputBackward : Actor::eChassis::InputForward;
                vehicle.ManualSpeedStep(i < 5, 0.5f, 30.0f);
                KV_FUZZ_CHECK(std::isfinite(vehicle.currentSpeed));
            }
            KV_FUZZ_CHECK(std::isfinite(vehicle.SlopeFactor()));
        }
        Matrix4x3 placement;
        const GenericVec3 at{10.0f, 20.0f, 0.0f};
        vehicle.ComputePlacement(placement, &at, nullptr);
        KV_FUZZ_CHECK(IsValid(placement));
        KV_FUZZ_CHECK(vehicle.fuel.remain >= 0.0f && std::isfinite(vehicle.fuel.rate));
    }

    // An owned vehicle drives a short path with a turn first and a reverse leg, turns on the spot
    // and runs its own steps; its placement and speed stay finite. Then a state record made of the
    // input's bytes is either refused or leaves finite values.
    void DriveVehicle(eActor& actor, Actor::eChassisVehicle& vehicle, const std::string& bytes)
    {
        actor.actorState |= eActor::OPERATABLE;
        vehicle.dontUseSlope = 0;
        vehicle.currentSpeed = 0.0f;
        vehicle.movementSpeed = vehicle.normalSpeed;
        Locomotion::ePath path;
        path.AddLine(0, {0, 0}, {60, 20});
        path.AddLine(0, {60, 20}, {20, 20});
        path[1].segment->directionMode = 1;
        path.MarkStops();
        Actor::eMoveProgress move;
        move.cursor.Reset(&path);
        vehicle.patherState = 2;
        for (int32_t i = 0; i < 40; ++i)
        {
            if (vehicle.PerformMove(move, i == 0 ? Actor::eChassis::PhaseFirst : Actor::eChassis::PhaseNext) != Actor::eChassis::MoveRunning)
                break;
            KV_FUZZ_CHECK(std::isfinite(vehicle.currentSpeed) && IsValid(actor.placement));
        }
        vehicle.patherState = 0;
        vehicle.ApplyRotate(0.3f);
        vehicle.Quant();
        KV_FUZZ_CHECK(std::isfinite(vehicle.currentSpeed) && IsValid(actor.placement));
        IO::eMemoryStream record;
        record.Write(bytes.data(), uint32_t(bytes.size()));
        record.Seek(0);
        if (vehicle.LoadState(record))
            KV_FUZZ_CHECK(std::isfinite(vehicle.currentSpeed) && std::isfinite(vehicle.heading.x) && std::isfinite(vehicle.currentTurnSpeed));
    }

    void Exercise(eActor& actor, const std::string& record)
    {
        if (auto* vehicle = dynamic_cast<Actor::eChassisVehicle*>(&actor.Chassis()))
        {
            ExerciseVehicle(*vehicle);
            if (vehicle->owner)
                DriveVehicle(actor, *vehicle, record);
        }
        auto* foot = dynamic_cast<Actor::eChassisFoot*>(&actor.Chassis());
        if (!foot)
            return;
        for (int32_t type = -1; type <= 4; ++type)
            for (int32_t mode = -1; mode <= 8; ++mode)
            {
                foot->requestedMovementType = type;
                foot->selectedMode = mode;
                foot->speedIsExplicit = mode & 1;
                foot->requestedSpeed = float(mode) * 0.01f;
                const Actor::eChassisFoot::eModeRequest r = foot->ComputeRequestedMode();
                KV_FUZZ_CHECK(std::isfinite(r.speed));
            }
        foot->requestedMovementType = foot->movementType = 0;
        Locomotion::ePath path;
        foot->flags |= Actor::eChassis::FootStrafeFree;
        foot->CreateLocomotionPath({{100, 10, 0}, {0, 0, 0}}, path, false);
        KV_FUZZ_CHECK(path.Size() == 1);
        KV_FUZZ_CHECK(std::isfinite(foot->GetMaxSpeed()) && std::isfinite(foot->GetTurnRate()));
    }

    void ReadBack(eEntity& prototype, bool save, const std::string& record)
    {
        auto* copy = dynamic_cast<eActor*>(static_cast<eEntity*>(prototype.Instantiate(2)));
        KV_FUZZ_CHECK(copy != nullptr);
        Exercise(*copy, record);
        KvFuzz::CheckReadsBack(prototype, *copy, save ? 0x20 : 0);
        copy->Release();
    }

    void SetUp()
    {
        Scene::LoadBuiltInTerrainTypes();
        KvFuzz::PutFile("/entity/fuzz.def", "");
        AddDefinition(eResourceName("/entity/fuzz.def"));
        KvFuzz::RemoveFiles();
    }

    void FuzzInput(const uint8_t* data, size_t size)
    {
        const char* name = kNames[data[0] % std::size(kNames)];
        const bool save = (data[0] & 0x10) != 0;
        auto parts = KvFuzz::SplitParts(data + 1, size - 1, 2);
        const std::string block = KvFuzz::PartOrEmpty(parts, 0);
        const std::string rest = KvFuzz::PartOrEmpty(parts, 1);
        KvFuzz::PutFile("/entity/fuzz.def", "{actor {Chassis \"" + std::string(name) + "\" " + block + "}\n" + rest + "\n}");
        if (eEntity* prototype = LoadRawEntity("fuzz"))
            ReadBack(*prototype, save, block.substr(0, 21));
        ReleaseRawEntities(false);
    }
}

const KvFuzz::eProgram KvFuzz::program = {.minimumSize = 1, .setUp = &SetUp, .run = &FuzzInput};
