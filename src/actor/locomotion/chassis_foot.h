#pragma once
// The chassis of everything that walks. It turns movement requests (type = stance, mode = gait,
// speed, limits) into requests to the actor's animation state machine and only advances while the
// machine reports the matching state reached; the animation side tells it back when a stance is
// reached (OnMovementTypeChange) or a gait change is done (OnMovementStateUpdate).
//
// Stance: requested type and type in force differ while a change is pending; gait changes asked
// meanwhile are remembered (requested mode) and applied once the stance is reached. Gait: the mode
// in force, the speed and the turn rate change only through SetModeSynced; on clients only by the
// master's command 30.
//
// Speeds are world units per millisecond (km/h / 180), turn rates radians per millisecond; the
// definition gives km/h, degrees per second and metres.

#include <array>
#include <cstdint>

#include "actor/locomotion/chassis.h"
#include "core/console_variable.h"

namespace Actor
{
    class eChassisFoot : public eChassis
    {
    public:
        // The speed table: upright walk, spot, sneak, bow; run slow, normal, fast; crawl slow,
        // normal, fast; swim slow, normal, fast.
        enum : int32_t
        {
            UprightWalk = 0,
            UprightSpot,
            UprightSneak,
            UprightBow,
            RunSlow,
            RunNormal,
            RunFast,
            CrawlSlow,
            CrawlNormal,
            CrawlFast,
            SwimSlow,
            SwimNormal,
            SwimFast,
            SpeedEntries,
        };
        static constexpr int32_t kMaxStrafeMotions = 6;

        // Movement types.
        enum : int32_t
        {
            TypeNormal = 0,
            TypeCrawl = 1,
            TypeSquat = 2,
            TypeSwim = 3,
        };

        struct eModeSpeed
        {
            float speed = 0.0f;            // units per ms
            float animationSpeed = 1.0f;   // units per ms
            float turnRate = 0.0f;         // radians per ms
        };

        // A short run played as an animation pair instead of the gait.
        struct eStrafeMotion
        {
            uint8_t direction = 0;        // 0 forth, 1 back, 2 left, 3 right
            uint8_t periodPhase = 0;      // period in the low four bits, phase in the high four
            float maxDistance = 0.0f;     // units
            float speed = 0.0f;           // units per ms
            float blendTime = 0.0f;
            eTag first;
            eTag second;

            int32_t Period() const { return periodPhase & 0xF; }
            int32_t Phase() const { return periodPhase >> 4; }
        };

        eChassisFoot();

        void ReadBlock(int32_t phase, eSDLReader& reader) override;
        eResource* CreateSameClass() const override;
        void CopyFrom(const eResource& source, uint32_t requestFlags) override;

        int32_t Kind() const override { return KindFoot; }
        void DumpState(eSyncer& syncer) const override;
        void Initialize() override;
        void OnTerrainChanged(uint16_t terrain, bool forced) override;
        float GetMaxSpeed() const override { return maxSpeed; }
        float GetTurnRate() const override { return maxTurnRate; }
        void ComputePlacement(Matrix4x3& out, const GenericVec3* position, const GenericVec3* direction) const override;
        void Quant() override;
        bool NeedsUpdate() const override;
        void GetManualCapabilities(uint8_t& bits) const override { bits |= 0x8F; }
        float GetSpeedForMode(int32_t mode, int32_t type) const override { return SpeedEntry(mode, type).speed; }
        int32_t GetMovementMode() const override { return selectedMode; }
        int32_t GetMovementModeLimit() const override;
        void SetMovementSpeed(float value, bool forced) override;
        void SetMovementMode(int32_t mode, bool forced) override;
        void SetMovementType(int32_t type, bool forced) override;
        void SetMovementModeLimit(int32_t limit, bool forced) override;
        void SetManualHeading(float angle) override;
        void OnMovementTypeRequestReset() override;
        void OnMovementTypeChange(int32_t type) override;
        void OnMovementStateUpdate() override { ApplyRequestedMode(); }
        void OnMatrixChanged(uint32_t changes, int32_t flags) override;
        bool IsInWater() const override { return movementType == TypeSwim; }
        bool IsBoosting() const override;
        void OnManualModeChanged() override;
        void CreateLocomotionPath(const std::vector<GenericVec3>& points, Locomotion::ePath& path, bool flag) override;
        int32_t PerformMove(eMoveProgress& move, int32_t phase) override;
        int32_t PerformRotate(eRotateProgress& rotate, int32_t phase) override;
        void InsertCollisionTrack(const Locomotion::ePathCursor& cursor, uint8_t flag) override;
        void ManualSimulation() override;
        // Its own two.
        virtual void SetCameraHeading(float angle);
        virtual void SetModelHeading(float angle);

        virtual void SetStaminaMovementModeLimit(int32_t limit, bool forced);
        virtual void SetModeSynced(int32_t mode, float speed, float rate);
        void RequestMode();
        int32_t ModeForSpeed(float speed, int32_t type) const;
        float GetAnimationAdjustment() const;
        // The entry of a mode for a type, scaled for the soldier (injured, perks).
        eModeSpeed SpeedEntry(int32_t mode, int32_t type) const;
        struct eModeRequest
        {
            int32_t mode;
            float speed;
        };
        eModeRequest ComputeRequestedMode() const;
        void ApplyRequestedMode();
        // The signed angle from the heading to the direction, in [-pi, pi].
        float AngleTo(const GenericVec2& direction) const;
        void PlaceFacing(const GenericVec3& position, const GenericVec2& direction);
        GenericVec2 CollisionPushOut(const GenericVec2& position) const;

        // The mode a selected mode gives under a combined limit.
        static int32_t LimitedMode(int32_t limit, int32_t selected);
        static int32_t CombinedLimit(int32_t a, int32_t b);

        float maxSpeed = 0.0f;
        float maxTurnRate = 0.0f;
        float rotateTolerance;
        float turnRate;
        int32_t staminaModeLimit = 2;
        int32_t swimReturnType = 0;
        float swimHeight = 1e38f;
        uint8_t abortNextMove = 0;
        uint8_t startedInWater = 0;
        GenericVec2 manualHeading{1.0f, 0.0f};
        GenericVec2 cameraHeading{1.0f, 0.0f};
        int32_t selectedMode = 1;
        float requestedSpeed = 0.0f;
        int32_t speedIsExplicit = 0;
        std::array<eModeSpeed, SpeedEntries> modeSpeeds;
        int32_t strafeMotionCount = 0;
        int32_t strafeCounter = 0;
        int32_t currentStrafeMotion = 0;
        std::array<eStrafeMotion, kMaxStrafeMotions> strafeMotions;
        float injuredFactor = 1.0f;

    private:
        bool CanSwimHere() const;
        bool OnClientWithoutCommand(bool forced) const;
        float StepLength() const;
        void ReadSpeedBlock(eSDLReader& reader, int32_t block);
        void ReadStrafeBlock(eSDLReader& reader);
        void RecomputeMaxima();
        float GroundHeight(float x, float y) const;
        float WaterLevel() const;
        bool OwnerDead() const;
        bool OnWater(bool shallowToo) const;
    };

    extern Core::eConsoleValue<int32_t> g_strafeDirection;
    extern Core::eConsoleValue<bool> log_humanMovementChange;
}
