#pragma once
// The chassis: how one actor moves. Orders, the brain and the player's direct control all drive
// the actor through it; each kind of mover (foot, wheel, track, ...) is a subclass that answers the
// operations below, and a chassis without movement answers them with "cannot": no speed, no path,
// a stopped move. An actor that defines no chassis points to one process-wide generic chassis that
// has no owner; every caller tests the owner before it drives a chassis.
//
// Movement requests follow one rule everywhere: an ordinary client of the server process changes a
// chassis only when the master's command brings the change (forced); the master applies it and
// sends the command; single player applies it and sends nothing.
//
// An actor's step drives its chassis in a fixed order: BeginStateQuant, the actor's own parts, the
// chassis's Quant (when it has an owner), the brain whose orders call PerformMove and friends, the
// weaponry, then NotifyStateChanges, which tells the owner which state bits changed this step.
//
// Everything runs on the thread that steps the scene, except reading, writing and copying, which
// run where definitions and scenes are loaded and saved.

#include <cstdint>
#include <vector>

#include "actor/actor_parts.h"
#include "actor/crew_places.h"
#include "actor/locomotion/locomotion_path.h"
#include "geometry/matrix.h"
#include "text/tag.h"

class eActor;
class eSyncer;
namespace IO
{
    class eStream;
}
namespace Pather
{
    class eCollisionTrack;
}

namespace Actor
{
    class eTracks;

    // What a move order hands its chassis every step: where it stands on its plan, and the sideways
    // offset it keeps from the plan (the foot chassis halves it rather than step on a blocked point).
    struct eMoveProgress
    {
        Locomotion::ePathCursor cursor;
        GenericVec2 offset;
    };

    // What a rotate order hands its chassis: the point to face, the angle that counts as facing it,
    // and whether it plays the turning animation (decided by the chassis on the first step).
    struct eRotateProgress
    {
        GenericVec3 target;
        float tolerance = 0.0f;
        uint8_t turnAnimation = 0;
    };

    // A direct-control command of the player: its id (8-14, 22, 23) and its flags word, whose bit 17
    // is the key state (1 pressed).
    struct eManualCommand
    {
        static constexpr uint32_t kPressed = 1u << 17;
        int32_t id = 0;
        uint32_t flags = 0;
    };

    class eChassis : public ePart
    {
    public:
        // The flags word.
        enum : uint32_t
        {
            Broken = 0x1,
            IgnorePatherBounds = 0x2,
            IgnorePatherBoundsAI = 0x4,
            CollisionTrackInserted = 0x8,
            CrushMode = 0x10,
            OrderFlag = 0x20,
            DisableForward = 0x40,
            DisableBackward = 0x80,
            FootStrafeLimited = 0x100,
            FootStrafeFree = 0x200,
            Contact = 0x400,
            DisableMoveWhileFiring = 0x800,
            // An order places the actor from outside (on a bone of another entity).
            ExternalPlacement = 0x1000,
            OrderActive = 0x2000,
        };

        // State bits of a step, reported to the owner as notification 23 with a sub-index.
        enum : uint32_t
        {
            StateTurnClockwise = 0x1,
            StateTurnCounterClockwise = 0x2,
            StateOwn4 = 0x4,
            StateOwn8 = 0x8,
            StateMoving = 0x10,
            StateBackward = 0x20,
            StateConsuming = 0x40,
        };

        // Direct-control input bits (manual commands 8-14, 22, 23).
        enum : uint32_t
        {
            InputForward = 0x1,
            InputBackward = 0x2,
            InputLeft = 0x4,
            InputRight = 0x8,
            InputUp = 0x10,
            InputDown = 0x20,
            InputBoost = 0x40,
            InputCommand22 = 0x80,
            InputCommand23 = 0x100,
            InputMovement = 0x3F,
        };

        // Direct-control modes.
        enum : int32_t
        {
            ManualOff = 0,
            ManualDirect = 1,
            ManualThirdPerson = 2,
        };

        // Answers of PerformMove and PerformRotate, and their phases.
        enum : int32_t
        {
            MoveRunning = 3,
            MoveStopped = 5,
            MoveFinished = 6,
            PhaseFirst = 0,
            PhaseStop = 1,
            PhaseHold = 2,
            PhaseNext = 3,
            PhaseHoldCollision = 4,
        };

        // The extra flag of placements the chassis makes itself (the owner does not pass them back).
        static constexpr uint32_t kOwnPlacement = 2;

        // Kinds of chassis.
        enum : int32_t
        {
            KindGeneric = 0,
            KindFoot = 1,
            KindWheel = 2,
            KindTrack = 3,
            KindRailway = 4,
            KindWater = 5,
            KindAirborne = 6,
            KindHelicopter = 7,
            KindHumanCarrier = 8,
        };

        // Terrain types the chassis care about.
        enum : int32_t
        {
            TerrainShallowWater = 3,
            TerrainWater = 4,
            TerrainDeepWater = 5,
        };

        // The condition under which the chassis manager makes a chassis current by itself: the
        // terrain under the actor (named types, or every type but those), or leaving the water.
        class eSwitchCondition : public eReferenced
        {
        public:
            void Read(eSDLReader& reader);
            bool Matches(const eActor& actor, bool exitFromWater) const;

            eTags terrains;
            uint8_t negate = 0;
            uint8_t exitFromWater = 0;
        };

        eChassis();
        // A copy holds its own track marks and shares the switch condition.
        eChassis(const eChassis& other);
        eChassis& operator=(const eChassis&) = delete;
        ~eChassis() override;

        // The resource part.
        void Write(eSDLWriter& writer, const eResource* prototype) override;
        void ReadBlock(int32_t phase, eSDLReader& reader) override;
        // Every actor drives a chassis of its own.
        bool NeedsOwnCopy(uint32_t requestFlags) const override { return true; }
        eResource* CreateSameClass() const override;
        void CopyFrom(const eResource& source, uint32_t requestFlags) override;

        // The operations every chassis answers, in their fixed order.
        virtual void OnAttach() {}
        virtual void RequestOwnerRefresh();
        virtual int32_t Kind() const { return KindGeneric; }
        // Feeds the battle state into the step's checksum (and its per-field check).
        virtual void DumpState(eSyncer& syncer) const;
        virtual void Initialize();
        virtual void OnDestroy();
        virtual void SaveState(IO::eStream& stream) const;
        // The bytes SaveState writes (heading x, heading y and speed, then what the class adds).
        virtual uint32_t StateSize() const { return 12; }
        // False, with nothing changed, for a short stream or values that are not finite.
        virtual bool LoadState(IO::eStream& stream);
        virtual void OnLinkChanged(bool linked);
        virtual void OnEnterScene();
        virtual void OnTerrainChanged(uint16_t terrain, bool forced);
        virtual void OnSimulatorStep() {}
        virtual void AddImpulse(const GenericVec3& at, const GenericVec3& impulse, float factor) {}
        virtual float GetMaxSpeed() const { return 0.0f; }
        virtual float GetTurnRate() const { return 0.0f; }
        virtual float GetSteerLimit() const { return 0.0f; }
        virtual void SetReverse(int32_t value) {}
        virtual bool IsReverse() const { return false; }
        virtual float GetSteerLimitFor(float a, float b, float c) const { return GetSteerLimit(); }
        virtual void ComputePlacement(Matrix4x3& out, const GenericVec3* position, const GenericVec3* direction) const {}
        virtual void Quant() {}
        virtual bool NeedsUpdate() const { return false; }
        virtual bool CanMove() const;
        virtual bool CanDrive() const;
        virtual bool IsOperable() const;
        virtual bool IsUpright() const { return true; }
        virtual void GetManualCapabilities(uint8_t& bits) const {}
        virtual void OnManualCommand(const eManualCommand& command);
        virtual float GetSpeedForMode(int32_t mode, int32_t type) const { return 0.0f; }
        virtual int32_t GetMovementMode() const { return currentMovementMode; }
        virtual int32_t GetMovementModeLimit() const { return movementModeLimit; }
        int32_t GetMovementType() const { return movementType; }
        float GetMovementSpeed() const { return movementSpeed; }
        virtual void SetMaxSpeed(float value) {}
        virtual void SetMovementSpeed(float value, bool forced);
        virtual void SetMovementMode(int32_t mode, bool forced);
        virtual void SetMovementType(int32_t type, bool forced) {}
        virtual void SetMovementModeLimit(int32_t limit, bool forced);
        virtual void SetManualHeading(float angle) {}
        virtual void OnMovementTypeRequestReset() {}
        virtual void OnMovementTypeChange(int32_t type) {}
        virtual void OnMovementStateUpdate() {}
        virtual void OnMatrixChanged(uint32_t changes, int32_t flags) {}
        virtual void ResetMotion() { motion = {}; }
        virtual bool IsInWater() const { return false; }
        virtual bool IsFlying() const { return false; }
        virtual bool AllowsBoarding() const { return true; }
        virtual bool CanEnterTerrainAt(const GenericVec3& position) const;
        virtual bool IsBoosting() const { return false; }
        // Declares the chassis's reflected properties (in the group its caller opened).
        virtual void Properties() {}
        virtual void OnNotify(int32_t kind, uint64_t p1, uint64_t p2);
        virtual void InheritState(const eChassis& previous);
        virtual void OnDeactivate();
        virtual void OnStop() {}
        virtual void OnManualModeChanged();
        virtual float EvaluatePath(const Locomotion::ePathStats& stats) const { return 0.0f; }
        // The plan from the planner's route (goal first).
        virtual void CreateLocomotionPath(const std::vector<GenericVec3>& points, Locomotion::ePath& path, bool flag);
        virtual int32_t PerformMove(eMoveProgress& move, int32_t phase);
        virtual int32_t PerformRotate(eRotateProgress& rotate, int32_t phase);
        virtual void InsertCollisionTrack(const Locomotion::ePathCursor& cursor, uint8_t flag);
        virtual void ManualSimulation() {}
        virtual void RemoveCollisionTrack();

        // Shared operations.
        bool IsManual() const { return manualMode != ManualOff; }
        bool IsThirdPerson() const { return manualMode == ManualThirdPerson; }
        void SetManual(int32_t mode);
        bool HasManualInput() const { return (manualInput & InputMovement) != 0; }
        bool HasManualCommand22() const { return (manualInput & InputCommand22) != 0; }
        uint32_t& ManualInputBits() { return manualInput; }
        void EngageCrew(bool engage);
        void SetCrewPlaces(const eCrewPlaces& places);
        void BeginStateQuant() { quantState = 0; }
        void OnOwnerInactiveChanged(bool inactive);
        void NotifyStateChanges();
        void SendMovementSpeed();
        void SendMovementMode();
        void SendMovementType();
        void SendMovementModeLimit();
        void SendStaminaMovementModeLimit();
        void RegisterCollisionTrack(const Pather::eCollisionTrack& track);
        void SetOrderActive(bool active);
        void ClampToPatherBounds(GenericVec2& position, const GenericVec2& previous) const;
        bool IgnoresPatherBounds() const;
        // Chooses the cheapest candidate that may be driven and is not blocked; false (the path
        // unchanged) when none is left.
        bool SelectLocomotionPath(Locomotion::ePath& path, std::vector<Locomotion::ePath>& candidates,
                                  const GenericVec2& startHeading, bool skipPassCheck);
        bool MatchesSwitchCondition(bool exitFromWater) const;
        // Counts the step while another body presses on the actor; true once a second has passed.
        bool ContactTimerElapsed();
        void WarnUnsupported(const char* operation) const;
        bool HasFlag(uint32_t bit) const { return (flags & bit) != 0; }
        // Places the owner at the position (its own when null) facing the direction (the heading
        // when null), as ComputePlacement gives it; the owner does not hand it back to the chassis.
        void PlaceOwner(const GenericVec3& position, const GenericVec2* direction);

        static bool IsHelicopter(const eActor& actor);

        // The fields after the owner (ePart), in their fixed order.
        int32_t manualMode = ManualOff;
        uint32_t manualInput = 0;
        GenericVec3 motion;
        int32_t movementType = 0;
        int32_t requestedMovementType = 0;
        float movementSpeed = 0.0f;
        float terrainSpeedFactor = 1.0f;
        int32_t movementMode = 1;
        int32_t movementModeLimit = 2;
        int32_t currentMovementMode = 1;
        uint32_t reportedState = 0;
        uint32_t quantState = 0;
        eTracks* tracks = nullptr;   // owned
        float contactTimer = 0.0f;
        GenericVec2 heading{1.0f, 0.0f};
        // Kept by the move order: 0 idle, 2 following, 3 stopped by a collision, 4 waiting after it.
        int32_t patherState = 0;
        float lookAhead = 100.0f;
        GenericVec2 facing{1.0f, 0.0f};
        eSwitchCondition* switchCondition = nullptr;   // one reference
        eCrewPlaces crewPlaces;
        int32_t terrainType = 0;
        uint32_t flags = 0;
        eTag name;
    };

    // The chassis classes by name ("foot", "wheel", ...): later registrations are found first and
    // names compare without regard to case.
    using eChassisFactory = eChassis* (*)();
    class eChassisRegistration
    {
    public:
        eChassisRegistration(const char* name, eChassisFactory factory);
        const char* name;
        eChassisFactory factory;
        eChassisRegistration* next = nullptr;
    };
    // A new chassis (one reference for the caller) with its class defaults and the registered
    // name; null for a name nobody registered.
    eChassis* CreateChassis(const char* name);
    bool IsRegisteredChassis(const char* name);
}
