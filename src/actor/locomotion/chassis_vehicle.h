#pragma once
// The vehicle chassis: the base of every machine that drives on the ground or stands on it (the
// wheeled chassis, and through it aircraft). It does not follow paths itself; it gives its
// subclasses what they share:
//   - the speed model: three mode speeds and a top speed, acceleration scaled by the gear table's
//     factor S = sum (r_i - r_{i-1}) r_i, braking and stopping decelerations, automatic shifting,
//     climbing that weakens from exponent 4 in the first gear to 2 in the top gear, gravity along
//     the path, the mass of what it pushes, and the caps after crushing or being blocked;
//   - laying the body on the terrain: a least-squares plane (in double precision) through the
//     terrain heights under its support points, or under a default grid of 3 to 5 stations a side;
//   - the fuel bag, burnt at the rate of the top speed whenever the vehicle moves under a player;
//   - the uncontrolled run of a vehicle that loses its driver or breaks down while moving.
// Everything runs on the "quant" thread; the random draws of the uncontrolled run come from the
// current (synchronised) generator. Speeds are units per ms, times ms, angles radians.
//
// The wheeled chassis still drives by its own path and hand steering; the hooks below (UpdateSpeed,
// ManualSpeed) give it the speed model once the chassis has an owner to drive, and leave an
// ownerless chassis's speed as its caller set it.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "actor/locomotion/chassis.h"
#include "text/tag.h"

class eBone;
class eSDLReader;
class eSDLWriter;
class eSyncer;
namespace IO
{
    class eStream;
}

namespace Scene
{
    class PlaneFit;
}

namespace Actor
{
    // Input bits of a chassis.
    enum : uint32_t
    {
        kInputForward = 0x1,
        kInputBackward = 0x2,
        kInputSteerRight = 0x4,
        kInputSteerLeft = 0x8,
    };

    // Move-step answers read by the move order.
    enum : int32_t
    {
        kMoveGoing = 3,
        kMoveCannot = 5,
        kMoveFinished = 6,
    };

    // Fractions of the top speed, strictly ascending.
    struct eGearTable
    {
        static constexpr int32_t kMaxGears = 5;
        int32_t count = 5;
        float ratios[kMaxGears] = {0.2f, 0.3f, 0.5f, 0.7f, 1.0f};

        // S = sum over the gears of (r_i - r_{i-1}) r_i with r_{-1} = 0: 0.61 for the default table.
        float AccelerationFactor() const;
    };

    // What a "Locomotion" block gives; SetLocomotion consumes it.
    struct eLocomotionParams
    {
        float maxSpeed = 25.0f / 180.0f;
        float startTime = 1000.0f;
        float brakeTime = 500.0f;
        float stopTime = 1000.0f;
        float turnTime = 1000.0f;
        float turnStart = 1000.0f;
        float turnStop = 500.0f;
        float steerOn = 80.0f * 3.14159265f / 180000.0f;
        float steerOff = 80.0f * 3.14159265f / 180000.0f;
        float splineRadius = 40.0f;
    };

    // The fuel bag. It exists only when it accepts some fuel kind.
    class eFuel
    {
    public:
        virtual ~eFuel() = default;
        bool Exists() const { return !kinds.empty(); }
        // Each returns the amount moved (or the new remain) and calls onChanged.
        float Add(float amount);
        float Take(float amount);
        float SetRemain(float value);

        float remain = 0.0f;
        // Per world unit driven at top speed.
        float rate = 0.0f;
        float volume = 1.0f;
        eTags kinds;
        std::function<void()> onChanged;
    };

    // Receives the samples that lay a body on the ground: the horizontal offset {dx, dy} from the
    // body's reference point and the height the terrain there implies for it.
    class eSupportPointsProcessor
    {
    public:
        virtual ~eSupportPointsProcessor() = default;
        virtual void Process(float dx, float dy, float h) {}
    };

    class eSPP_Height : public eSupportPointsProcessor
    {
    public:
        explicit eSPP_Height(Scene::PlaneFit& fitter) : fitter(fitter) {}
        void Process(float dx, float dy, float h) override;

        Scene::PlaneFit& fitter;
    };

    // A wheel bone of the model with its radius (units) and the extra drop of its contact point.
    struct eWheelEntry
    {
        eBone* bone = nullptr;
        eBone* suspension = nullptr;
        float radius = 0.0f;
        float offset = 0.0f;
    };

    // A driverless vehicle rolling on: how long it holds its course and when it starts to weave.
    struct eRunawayState
    {
        float duration = 0.0f;   // ms
        float elapsed = 0.0f;    // ms
        bool coin = false;       // weaves the other way first
        uint8_t steer = 0;       // bit 0 steer right, bit 1 steer left
    };

    class eChassisVehicle : public eChassis
    {
    public:
        // Bits of driveState.
        static constexpr uint32_t DriveUncontrolled = 0x1;
        static constexpr uint32_t DriveVeerLeft = 0x2;
        static constexpr uint32_t DriveVeerRight = 0x4;
        static constexpr uint32_t DriveRandomSide = 0x8;
        static constexpr uint32_t DriveCrewLost = 0x10;
        static constexpr int32_t DriveDurationShift = 5;
        // 70 degrees: beyond it the vehicle is overturned.
        static constexpr float kOverturnAngle = 1.2217305f;
        // The interface events of the active actor.
        static constexpr uint32_t cmAEC_Fuel = 3019;
        static constexpr uint32_t cmAEC_Speed = 3020;

        eChassisVehicle();
        ~eChassisVehicle() override = default;
        // The chassis name tag ("wheel", ...).
        virtual const char* ChassisName() const { return "vehicle"; }
        eResource* CreateSameClass() const override { return eReferenced::New<eChassisVehicle>(); }
        void ReadBlock(int32_t phase, eSDLReader& reader) override;
        void Write(eSDLWriter& writer, const eResource* prototype) override;
        void CopyFrom(const eResource& source, uint32_t requestFlags) override;
        void Properties() override;
        float GetMaxSpeed() const override;
        float GetTurnRate() const override;
        float GetSpeedForMode(int32_t mode, int32_t type) const override;
        void SetMaxSpeed(float value) override { maxSpeed = value; }
        void SetMovementSpeed(float value, bool forced) override;
        void SetMovementMode(int32_t mode, bool forced) override;
        void SetMovementModeLimit(int32_t limit, bool forced) override;
        bool IsOperable() const override;
        bool IsUpright() const override { return !IsOverturned(); }
        bool IsBoosting() const override;
        void GetManualCapabilities(uint8_t& bits) const override { bits |= 0x0F; }
        void ComputePlacement(Matrix4x3& out, const GenericVec3* point, const GenericVec3* direction) const override;
        bool NeedsUpdate() const override;
        void AddImpulse(const GenericVec3& at, const GenericVec3& impulse, float factor) override;
        void OnAttach() override;
        void OnNotify(int32_t kind, uint64_t p1, uint64_t p2) override;
        void Initialize() override;
        void OnEnterScene() override;
        void OnLinkChanged(bool linked) override;
        void OnMatrixChanged(uint32_t changes, int32_t mode) override;
        void OnStop() override;
        void OnManualModeChanged() override;
        void OnManualCommand(const eManualCommand& command) override;
        void InheritState(const eChassis& previous) override;
        void SaveState(IO::eStream& stream) const override;
        uint32_t StateSize() const override { return eChassis::StateSize() + 9; }
        bool LoadState(IO::eStream& stream) override;
        void Quant() override;
        // A plain vehicle neither steers by hand nor follows a body: its subclasses do.
        void ManualSimulation() override;
        void DumpState(eSyncer& syncer) const override;
        void InsertCollisionTrack(const Locomotion::ePathCursor& cursor, uint8_t flag) override;
        void RemoveCollisionTrack() override;

        // The vehicle's own operations, in their order.
        // Turns the saved input bits of an uncontrolled run into this step's input.
        virtual void ApplyUncontrolledInput() {}
        virtual void RotateWheels(float distance);
        // Places the body at the point facing the direction after a move of distance units, unless
        // a terrain step ahead or a push holds it back this step.
        virtual void ApplyMove(const GenericVec3& point, const GenericVec3& direction, float distance);
        // Turns on the spot: a positive angle turns clockwise.
        virtual void ApplyRotate(float angle);
        // Turns toward the direction by at most the turn rate; true once within 0.005 rad.
        virtual bool TurnTowards(const GenericVec3& direction);
        virtual bool CanSettleOnGround() const { return !IsOverturned(); }
        // Hands the body to physics on a slope beyond fallSlope (after 320 ms of moving there).
        virtual bool StartPhysics();
        virtual void FollowBody();
        // The common first step of a move: 5 cannot move, 6 done, 3 still turning (or holding),
        // 7 go on with the move.
        int32_t PrepareMove(const Locomotion::ePathCursor& cursor, int32_t kind);
        // The suspension bones toward the terrain under their wheels.
        void SettleSuspension();
        // One step of easing the body toward its ground placement; true while it changed anything.
        bool EaseToPlacement();
        void PlaceOnGround(const GenericVec3& point, const GenericVec3& direction, bool ease);
        // Takes the placement as the owner's own (the owner does not hand it back).
        void CommitPlacement(const Matrix4x3& placement);
        bool OwnerSimulating() const;
        // Short collision tracks of hand driving, at most every 300 ms: ten points along the
        // heading, or round the centre of an arc.
        void MarkStraightTrack(float speed);
        void MarkArcTrack(float speed, const GenericVec3& centre, float radius);
        // The owner's damage component of that name is present and working (a broken track is not).
        bool IsPartIntact(const char* part) const;

        // The vehicle's prologue of a move step: kMoveGoing to go on.
        virtual int32_t BeginMoveStep(int32_t mode) { return kMoveGoing; }
        // The speed step of path following, toward a stop distanceLeft units ahead; true when the
        // vehicle must hold this step.
        virtual bool UpdateSpeed(float distanceLeft);
        // The speed step under direct control (steer -1..1).
        virtual void ManualSpeed(bool throttle, float steer);
        // An owned vehicle goes through ApplyMove; a chassis on its own only keeps the numbers.
        virtual void MoveBody(const GenericVec2& position, const GenericVec2& heading, float distance);
        virtual void SetLocomotion(const eLocomotionParams& params);

        // The speed model (also callable by subclasses and tests on their own).
        bool SetGearDirection(bool rear);
        void ShiftGears();
        virtual void UpdateSlope();
        float SlopeFactor() const;
        float GravityAlongPath() const;
        void StepPathSpeed(float distanceLeft, float step);
        void ManualSpeedStep(bool throttle, float steer, float step);
        // The uncontrolled run: starts when the vehicle rolls on without a crew able to drive it
        // or broken; its length is drawn from the current generator.
        void UpdateDriveState(float step, bool crewless);
        void OnMoved(float step);
        bool IsOverturned() const;
        // Hands every support sample to the processor: the support points when there are more than
        // two, otherwise the default grid.
        void LayOnSupportPoints(eSupportPointsProcessor& processor, const GenericVec3& forward, const GenericVec3& left,
                                const GenericVec3& origin) const;
        // The wheels and support points of the model under `root` (the owner's skeleton when null);
        // a model without bones leaves them as they are. The model's "wheelradius" (metres) is the
        // default radius; a wheel's own "radius" below 1e-5 in size is warned about and takes it.
        virtual void SetupFromSkeleton(eBone* root = nullptr);
        // Stations a side of the default grid, less one: 2..4.
        int32_t GridIntervals() const;
        const eGearTable& CurrentTable() const { return currentGearDir == 1 ? rearGears : gears; }
        void Sync(eSyncer& syncer) const;

        // Movement.
        float currentSpeed = 0.0f;   // units per ms, along the gear direction
        // +1 forward, -1 rear, 0 none; the wheeled chassis drives forward until it chooses.
        int32_t gearSign = 1;
        GenericVec2 position;
        float forwardZ = 0.0f;   // z of the owner's forward axis
        bool hold = false;
        bool drivable = true;
        bool runaway = false;
        float turnValue = 0.0f;
        uint32_t input = 0;
        uint32_t movement = 0;   // state bits: 1 moving, 2 reversing, 4 stopped, 8 starting
        std::string description;
        bool disableForward = false;
        bool disableBackward = false;
        bool broken = false;
        eRunawayState runawayState;

        // The speed model's parameters.
        eFuel fuel;
        float slowSpeed = 5.0f / 180.0f;
        float normalSpeed = 10.0f / 180.0f;
        float fastSpeed = 20.0f / 180.0f;
        float maxSpeed = 25.0f / 180.0f;
        float maxSpeedAtMaxTurn = 10.0f / 180.0f;
        float acceleration = (25.0f / 180.0f) / 2000.0f;
        float brakeDeceleration = (25.0f / 180.0f) / 500.0f;
        float stopDeceleration = (25.0f / 180.0f) / 2000.0f;
        float gearSwitchDelay = 0.0f;   // seconds
        float turnRate = 30.0f * 3.14159265f / 180000.0f;
        float turnRadius = 100.0f;
        float wheelRadius = 0.00001f;
        float maxSlope = 30.0f * 3.14159265f / 180.0f;
        float fallSlope = 45.0f * 3.14159265f / 180.0f;
        eGearTable gears;
        eGearTable rearGears;
        int32_t currentGear = 0;
        int32_t currentGearDir = 2;   // 0 forward table, 1 rear table, 2 none yet
        float tilt = 0.0f;
        float slopeAngle = 0.0f;
        float pitch = 0.0f;
        float currentTurnSpeed = 0.0f;
        uint32_t crushUntil = 0;
        uint32_t recoverUntil = 0;
        uint32_t gearSwitchUntil = 0;
        int32_t slopeTimer = 0;
        uint8_t pushPending = 0;
        GenericVec3 pushAccumulator;
        std::vector<eWheelEntry> wheels;
        std::vector<GenericVec3> supportPoints;   // body coordinates: x forward, y left, z up
        float rearExtent = -35.0f;
        float frontExtent = 35.0f;
        float halfWidth = 17.0f;
        uint8_t coastUncontrolled = 0;
        uint8_t capByMovementSpeed = 0;
        uint8_t dontUseSlope = 0;
        uint32_t driveState = 0;
        uint16_t uncontrolledElapsed = 0;
        // Movement of an owned vehicle.
        uint8_t aligning = 0;          // turning to the segment's direction before driving it
        uint8_t easing = 0;            // the body is being eased onto its ground placement
        uint32_t trackMarkUntil = 0;
        uint32_t suspensionUntil = 0;
        GenericVec3 quantStartPosition;
        GenericVec3 lastPosition;
        GenericVec2 lastHeading{1.0f, 0.0f};
        uint32_t motionStart = 0;
        // What the speed model asks of the owner: the mass it pushes this step and what it weighs.
        float pushedMass = 0.0f;
        float totalMass = 1000.0f;   // the owner's mass and what it carries

        // What the runaway asks of the owner entity: an interaction event, its tags, starting its
        // physical simulation, forces on its rigid body, where it is.
        virtual void FireInteraction(const char* event) {}
        virtual bool OwnerHasTag(const char* tag) const { return false; }
        virtual bool StartSimulation(const char* reason) { return false; }
        virtual void ApplyForce(const GenericVec3& force, const GenericVec3& at) {}
        // The ground point below the first intact part whose definition name begins with "wheel".
        virtual bool WheelGroundPoint(GenericVec3& out) const { return false; }
        GenericVec3 bodyCentre;

    protected:
        // The step's gains and top speed: gear gain a, gravity gain g, climb factor s and T.
        struct eSpeedLimits
        {
            float a = 0.0f;
            float g = 0.0f;
            float s = 1.0f;
            float top = 0.0f;
        };
        eSpeedLimits ComputeLimits(float step);
        // Sends an interface event of the owner when it is the active actor.
        void SendActiveEvent(uint32_t eventId) const;
    };

    // An angle difference brought into -pi..pi by one turn either way.
    float WrapAngle(float a);

    // Whether a bone's name begins with the lower-case prefix, in any case ("wheel", "steer").
    bool BoneNameStartsWith(const std::string& name, const char* prefix);

    // The ability factor of a vehicle, shown on its bar and used by its weapons: 1 for every one.
    inline float VehicleAbility(const eActor&) { return 1.0f; }
}
