#pragma once
// The cannon extender turns a gun actor into a field gun with three states: "fire" (deployed, the
// crew at the firing places), "move" (the crew pushes the gun by hand) and "trailing" (towed by a
// vehicle, the crew riding on it). A change of state moves the crew between the place sets of the
// two states, swaps the gun's obstacle volumes, plays the gun's switch animation forward or back
// and keeps the crew's animations in step with what the gun does.
//
// Who changes the state: the property "state", Order::eCannonState (asked by squad moves, the
// brain and the player), a crew that leaves a moving gun (back to fire), and a link or unlink as a
// trailer. On a server-process game the master alone decides: it sends entity command 92 with the
// new state, and a client applies what arrives. A state from the wire outside 0..2 is ignored.
//
// Everything runs on the "quant" thread. The state and the check times are battle state and enter
// the entity's checksum.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "entity/extender.h"
#include "entity/placer.h"
#include "text/tag.h"

class eActor;
class eGameEntity;
class eRevoluteBone;
class eSDLReader;
class eSDLWriter;
class eSyncer;

namespace Entity
{
    class eCannonExtender : public eExtender
    {
    public:
        enum eState : int32_t { StateFire = 0, StateMove = 1, StateTrailing = 2 };
        static constexpr uint16_t kStateCommand = 92;
        static constexpr bool IsState(int32_t value) { return value >= StateFire && value <= StateTrailing; }
        // More crew animations than places a placer may hold is a mod gone wrong.
        static constexpr size_t kMaxAnimations = 64;

        eCannonExtender();
        void OnEvent(const eExtenderEventRecord& record) override;
        void OnInteraction(uint16_t eventId, Interaction::eInfo& info) override;
        void Properties() override;
        void ReadBlock(int32_t phase, eSDLReader& reader) override;
        void Write(eSDLWriter& writer, const eResource* prototype) override;
        eResource* CreateSameClass() const override;
        void CopyFrom(const eResource& source, uint32_t mode) override;
        void Sync(eSyncer& syncer) const override;

        // Stores the state; a spawned gun then moves its crew, swaps its obstacle and plays the
        // switch animation. The master sends command 92.
        void SetState(int32_t newState);
        bool IsSwitchable() const;
        bool IsSwitchAnimationPlaying() const;
        // "gun"/"mgun" of the definition's event table: the gunners play their fire animations.
        void OnInteractionEvent(uint16_t eventId);

        std::vector<eTag> moveAnimations;
        std::vector<eTag> fireAnimations;
        std::vector<eTag> aimAnimations;
        std::vector<eTag> reloadAnimations;
        eTag switchAnimation{"close"};
        eCrewPlaces fireCrew;
        eTag fireObstacle;
        eCrewPlaces moveCrew;
        eTag moveObstacle;
        eCrewPlaces trailingCrew;
        int32_t state = StateFire;
        float lastSpeed = 0.0f;
        float lastTurn = 0.0f;
        // Crew members whose animation sequence runs; shared with their eAnimationCompleted orders.
        std::shared_ptr<int32_t> runningAnimations = std::make_shared<int32_t>(0);
        int32_t lastSpeedCheck = 0;
        eTag rotateBone{"basis"};
        bool disabled = false;
        // Radians; below 0 the barrel turns freely.
        float rotateLimit = -1.0f;
        // As the block gave it, so that a written gun reads back to the same limit.
        float rotateLimitDegrees = -1.0f;
        bool hasMoved = false;
        int32_t obstacleCheckNext = 0;
        eRevoluteBone* pivotBone = nullptr;   // not counted
        int16_t pivotState = 0;
        int16_t gunEvent = -1;
        int16_t mgunEvent = -1;
        // How often the gun's obstacle was rebuilt after its pivot moved.
        int32_t obstacleRebuilds = 0;

        void ApplyStatePlaces();
        void ApplyStateObstacle();
        void MoveCrew(const eCrewPlaces& from, const eCrewPlaces& to);
        void ApplyRotateLimit();
        void PlayCrewAnimations(const eCrewPlaces& places, const std::vector<eTag>& animations, bool reverse);
        void PlayPushAnimations(bool on);
        void PlayMoveAnimations(bool on);

    private:
        eActor* OwnerActor() const;
        eRevoluteBone* RotateBone() const;
        void Update();
        void OnRegistered();
        void OnLinkChanged();
        void ReadGroup(eSDLReader& reader, const std::string& word);
    };

    // The entity's "cannon" extender, or null (null for no entity).
    eCannonExtender* CannonExtenderOf(const eGameEntity* entity);

    // False when |last - value| <= 1e-5; a value near 0 sets last to 0 and is a change; otherwise
    // a change (last takes the value) only beyond 2 % of the value.
    bool HasChangedNoticeably(float value, float& last);

    // For an actor tagged "cannon": Order::eCannonState (state) at once (add mode 1), or with option
    // bit 2 queued behind the running orders (add mode 2).
    void RequestCannonState(eActor& actor, uint32_t options, int32_t state);

    // Hands the gun's answers to the orders and interaction conditions that ask about cannon
    // states (done at start-up; tests that clear those services call it again).
    void InstallCannonServices();
}
