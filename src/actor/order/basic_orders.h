#pragma once
// Small orders the brain, its states, the player's actions and mission scripts give: the wait,
// which holds the actor idle for a time and, when saved, resumes with what was left; moving into a
// cover place and hiding in cover nearby with the squad; picking an item up; examining another
// entity (the inventory exchange screen); coupling and uncoupling a trailer; riding on a bone of
// another entity; and the brain update, which asks the brain to weigh its situation again.
//
// Entities are held by soft links, so one that is gone reads as none and fails the order on its
// next step. On the master the examine, the examine failure's phrase and the couplings go to the
// other machines as entity commands 93, 56, 57 and 58; their receivers are installed with
// InstallBasicOrderCommandHandlers.

#include <cstdint>
#include <string>
#include <vector>

#include "actor/order/cover_place.h"
#include "actor/order/order.h"
#include "core/soft_link.h"
#include "text/tag.h"

class eActor;
class eGameEntity;
namespace Entity
{
    struct eCommand;
}

namespace Order
{
    // A single order that acts on an actor: any other owner is dropped.
    class eActorOrder : public eSingleOrder
    {
    public:
        void BindOwner(eOrdered* newOwner) override;

    protected:
        eActor* actor = nullptr;
    };

    class eWait : public eActorOrder
    {
    public:
        eWait() = default;
        explicit eWait(int32_t quants) : duration(quants), remaining(quants) {}
        const char* Name() const override { return "eWait"; }
        int32_t Exec(int32_t mode) override;
        void Read(eSDLReader& reader) override;
        void Write(eSDLWriter& writer) const override;
        void Describe(std::string& text) const override;
        void DumpState(eSyncer& syncer) const override;

        int32_t Duration() const { return duration; }
        int32_t Remaining() const { return remaining; }

    private:
        int32_t duration = 0;
        int32_t remaining = 0;
    };

    // Asks the actor's brain to weigh its situation again on its next update.
    class eBrainUpdate : public eActorOrder
    {
    public:
        const char* Name() const override { return "eBrainUpdate"; }
        int32_t Exec(int32_t mode) override;
    };

    class eMoveToCover : public eActorOrder
    {
    public:
        eMoveToCover() = default;
        explicit eMoveToCover(const Cover::eSector& place) : place(place) {}
        const char* Name() const override { return "eMoveToCover"; }
        int32_t Exec(int32_t mode) override;
        void Read(eSDLReader& reader) override;
        void Write(eSDLWriter& writer) const override;
        void DumpState(eSyncer& syncer) const override;

        const Cover::eSector& Place() const { return place; }
        bool Reserved() const { return reserved; }

    private:
        Cover::eSector place;
        bool reserved = false;
        bool search = false;
        GenericVec2 searchPoint;
    };

    class eHideout : public eActorOrder
    {
    public:
        // Passed on to the cover search; the squad hides too; the centre is given.
        static constexpr int32_t HIDE = 0x1;
        static constexpr int32_t SQUAD = 0x2;
        static constexpr int32_t CENTRE = 0x4;

        eHideout() = default;
        eHideout(float radius, int32_t flags, const GenericVec2& centre) : centre(centre), radius(radius), hideFlags(flags) {}
        const char* Name() const override { return "eHideout"; }
        int32_t Exec(int32_t mode) override;
        void Read(eSDLReader& reader) override;
        void Write(eSDLWriter& writer) const override;

    private:
        GenericVec2 centre;
        float radius = 0.0f;
        int32_t hideFlags = 0;
    };

    class eCollect : public eActorOrder
    {
    public:
        enum : uint8_t { STAGE_APPROACH = 0, STAGE_TRANSFER = 1 };

        eCollect() = default;
        eCollect(eGameEntity* item, bool direct);
        const char* Name() const override { return "eCollect"; }
        int32_t Exec(int32_t mode) override;
        void Read(eSDLReader& reader) override;
        void Write(eSDLWriter& writer) const override;
        void DumpState(eSyncer& syncer) const override;

        eGameEntity* Item() const;
        uint8_t Stage() const { return stage; }

    private:
        Core::SoftLink<eGameEntity> item;
        int32_t operation = -1;
        int32_t direct = 0;
        uint8_t stage = STAGE_APPROACH;
    };

    class eExamine : public eActorOrder
    {
    public:
        enum : int32_t { STAGE_START = 0, STAGE_TURN = 1, STAGE_APPROACH = 2, STAGE_READY = 3 };

        eExamine() = default;
        eExamine(eGameEntity* entity, bool direct);
        const char* Name() const override { return "eExamine"; }
        int32_t Exec(int32_t mode) override;
        void Read(eSDLReader& reader) override;
        void Write(eSDLWriter& writer) const override;
        void DumpState(eSyncer& syncer) const override;

        int32_t Stage() const { return stage; }

    private:
        int32_t Fail();
        int32_t Open();

        int32_t stage = STAGE_START;
        Core::SoftLink<eGameEntity> entity;
        bool direct = false;
        bool isMaster = false;
    };

    class eAttach : public eActorOrder
    {
    public:
        // Closer than this between the two link bones, the two couple.
        static constexpr float kCoupleDistance = 12.0f * 20.0f;

        eAttach() = default;
        explicit eAttach(eGameEntity* entity);
        const char* Name() const override { return "eAttach"; }
        int32_t Exec(int32_t mode) override;
        void Read(eSDLReader& reader) override;
        void Write(eSDLWriter& writer) const override;

    private:
        Core::SoftLink<eGameEntity> target;
        Core::SoftLink<eGameEntity> trailer;
        Core::SoftLink<eGameEntity> host;
        bool isMaster = false;
    };

    class eDetach : public eActorOrder
    {
    public:
        const char* Name() const override { return "eDetach"; }
        int32_t Exec(int32_t mode) override;

    private:
        bool isMaster = false;
    };

    // Places the actor on a bone of another entity every step, until stopped.
    class eFollowAnimation : public eActorOrder
    {
    public:
        eFollowAnimation() = default;
        eFollowAnimation(int32_t entityId, const std::string& bone) : entityId(entityId), bone(bone) {}
        const char* Name() const override { return "eFollowAnimation"; }
        int32_t Exec(int32_t mode) override;
        void Read(eSDLReader& reader) override;
        void Write(eSDLWriter& writer) const override;

        int32_t EntityId() const { return entityId; }
        const std::string& Bone() const { return bone; }

    private:
        int32_t entityId = -1;
        std::string bone;
    };

    eOrder* MakeWaitOrder(float seconds);
    eOrder* MakeBrainUpdateOrder();
    eOrder* MakeMoveToCoverOrder(const Cover::eSector& place);
    // A centre (not null) adds eHideout::CENTRE.
    eOrder* MakeHideoutOrder(float radius, int32_t flags, const GenericVec2* centre);
    eOrder* MakeCollectOrder(eGameEntity* item, bool direct);
    eOrder* MakeExamineOrder(eGameEntity* entity, bool direct);
    eOrder* MakeAttachOrder(eGameEntity* entity);
    eOrder* MakeDetachOrder();
    eOrder* MakeFollowAnimationOrder(int32_t entityId, const std::string& bone);

    // The commands of these orders, as the master sends them. Decode checks each payload within its
    // bytes and refuses a short one, a trailing remainder or a flag byte above 1.
    constexpr uint16_t kActorTalkCommand = 56;
    constexpr uint16_t kAttachCommand = 57;
    constexpr uint16_t kDetachCommand = 58;
    constexpr uint16_t kExamineBeginCommand = 93;
    struct eExaminePayload
    {
        uint32_t examiner = 0;
        uint32_t examined = 0;
        bool inside = false;
        bool direct = false;
    };
    struct eTalkPayload
    {
        uint32_t actor = 0;
        std::string phrase;
    };
    struct eAttachPayload
    {
        uint32_t host = 0;
        uint16_t trailerActorId = 0;
    };
    Entity::eCommand EncodeExamineBegin(const eExaminePayload& payload);
    Entity::eCommand EncodeActorTalk(const eTalkPayload& payload);
    Entity::eCommand EncodeAttach(const eAttachPayload& payload);
    Entity::eCommand EncodeDetach(uint32_t actor);
    bool DecodeExamineBegin(const Entity::eCommand& command, eExaminePayload& payload);
    bool DecodeActorTalk(const Entity::eCommand& command, eTalkPayload& payload);
    bool DecodeAttach(const Entity::eCommand& command, eAttachPayload& payload);
    bool DecodeDetach(const Entity::eCommand& command, uint32_t& actor);
    void InstallBasicOrderCommandHandlers();
}
