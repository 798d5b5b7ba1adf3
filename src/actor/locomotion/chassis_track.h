#pragma once
// The tracked chassis: machines that steer by turning their body rather than their wheels. On the
// vehicle's speed model it adds a turn speed that grows and decays, arcs under direct control,
// paths scored for tracks (reverse is dearer, turning costs), the veering of an uncontrolled run by
// its tracks, road wheels ("roller_%02d" with their "_joint") that follow the ground, and following
// a towing host as a trailer within 45 degrees of its hitch.
//
// The human carrier is a tracked chassis carried by soldiers: its height and pitch come from the
// ground under the two who hold it, it is never handed to physics, and every change of its matrix
// places the carrying soldiers at the bones they hold.
//
// Everything runs on the "quant" thread inside the owner's step.

#include <cstdint>
#include <vector>

#include "actor/locomotion/chassis_vehicle.h"

class eRevoluteBone;

namespace Actor
{
    struct eRollerEntry
    {
        float radius = 0.0f;
        eBone* bone = nullptr;
        eRevoluteBone* joint = nullptr;
    };

    class eChassisTrack : public eChassisVehicle
    {
    public:
        eChassisTrack();
        const char* ChassisName() const override { return "track"; }
        eResource* CreateSameClass() const override { return eReferenced::New<eChassisTrack>(); }
        void CopyFrom(const eResource& source, uint32_t requestFlags) override;
        int32_t Kind() const override { return KindTrack; }
        float GetSteerLimit() const override { return 45.0f; }
        void SetReverse(int32_t value) override { reverseSelector = value; }
        bool IsReverse() const override { return reverseSelector != 0; }
        void Quant() override;
        bool CanMove() const override;
        bool CanDrive() const override;
        // 0.15 a forward metre, 0.19 a reverse metre, 2 a change of direction, 2.7 a full turn.
        float EvaluatePath(const Locomotion::ePathStats& stats) const override;
        void CreateLocomotionPath(const std::vector<GenericVec3>& points, Locomotion::ePath& path, bool flag) override;
        int32_t PerformMove(eMoveProgress& move, int32_t phase) override;
        int32_t PerformRotate(eRotateProgress& rotate, int32_t phase) override;
        void ManualSimulation() override;
        void SetLocomotion(const eLocomotionParams& params) override;
        void ApplyUncontrolledInput() override;
        // Turns with a turn speed that accelerates and brakes in time to stop at the direction.
        bool TurnTowards(const GenericVec3& direction) override;
        void SetupFromSkeleton(eBone* root = nullptr) override;
        void DumpState(eSyncer& syncer) const override;

        // A trailer's step: placed behind its host's hitch bone, at most 45 degrees off its axis.
        void FollowHost();
        void UpdateRollers();

        float turnAcceleration = (30.0f * 3.14159265f / 180000.0f) / 2000.0f;
        float turnDeceleration = (30.0f * 3.14159265f / 180000.0f) / 1000.0f;
        std::vector<eRollerEntry> rollers;
        GenericVec3 lastHostPoint;
        GenericVec3 lastHitchPoint;
        int32_t reverseSelector = 0;
    };

    class eChassisHumanCarrier : public eChassisTrack
    {
    public:
        // A soldier who carries and the bone of the carrier he holds.
        struct eCarrierPair
        {
            eActor* soldier = nullptr;
            eBone* bone = nullptr;
        };

        const char* ChassisName() const override { return "human_carrier"; }
        eResource* CreateSameClass() const override { return eReferenced::New<eChassisHumanCarrier>(); }
        void CopyFrom(const eResource& source, uint32_t requestFlags) override;
        void ReadBlock(int32_t phase, eSDLReader& reader) override;
        int32_t Kind() const override { return KindHumanCarrier; }
        void ComputePlacement(Matrix4x3& out, const GenericVec3* position, const GenericVec3* direction) const override;
        void Quant() override;
        bool StartPhysics() override { return false; }
        void UpdateSlope() override;

        // The pairs in the order of the places; a place without occupant or a missing bone drops
        // only its own pair. The list is the calling thread's own.
        const std::vector<eCarrierPair>& CarrierPairs() const;

        uint16_t lastMatrixCount = 0;
        eTags carrierPlaces;
        eTags carrierBones;
    };

    // Who sits in a place of an entity (the placer answers once it exists; until then the soldier
    // linked to the entity at the bone of the place's name).
    eActor* PlaceOccupant(const eActor& owner, const eTag& place);
}
