// Streams of entity command messages from peers, as a client's game service hands them to the
// command router: message forms parsed from hostile bytes, queued from the master or another peer,
// stamped or not, and executed inside the step against a few entities and actors (one with a
// chassis that reads its synchronised state). A refused message is logged and counted against its
// sender; a fatal report, a crash, undefined arithmetic, a hang, unbounded memory, or a queue not
// emptied by the step is a finding.
//
// Input: the first byte selects the role (bit 0: ordinary client, else single player or master
// by bit 1); then records of [sender byte][length, 16 bits][message bytes]; a sender byte with
// bit 7 set runs the step first.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "actor/actor.h"
#include "actor/locomotion/chassis.h"
#include "actor/actor_parts.h"
#include "actor/command/movement_commands.h"
#include "base/quant_control.h"
#include "entity/command/entity_command.h"
#include "entity/command/network_message.h"
#include "entity/entity.h"
#include "entity/entity_network.h"
#include "fuzz_support.h"
#include "io/stream.h"

namespace
{
    constexpr int32_t kMaster = 1;

    // Orders that look at what a command hands them, as the real ones will.
    struct eCheckingOrders : Actor::eMovementOrders
    {
        bool HasMoveOrder(eActor&) override { return true; }
        bool HasRotateOrder(eActor&) override { return moves++ % 2 == 0; }
        void StartMove(eActor&, Actor::eMovePath& path, Locomotion::ePath& plan, int32_t) override { Check(path, plan); }
        void ReplacePath(eActor&, Actor::eMovePath& path, Locomotion::ePath& plan, int32_t) override { Check(path, plan); }
        void SetMasterProgress(eActor&, const GenericVec2& steer, float distance) override
        {
            KV_FUZZ_CHECK(std::isfinite(steer.x) && std::isfinite(steer.y) && std::isfinite(distance));
        }
        static void Check(const Actor::eMovePath& path, const Locomotion::ePath& plan)
        {
            KV_FUZZ_CHECK(path.points.size() <= Actor::kMaxPathPoints);
            for (const Actor::ePathPoint& p : path.points)
                KV_FUZZ_CHECK(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.remaining));
            KV_FUZZ_CHECK(plan.Size() <= Locomotion::ePath::kMaxRecordTasks);
        }
        uint32_t moves = 0;
    };

    eCheckingOrders orders;

    void SetUp() { Actor::SetMovementOrders(&orders); }

    void Step()
    {
        Core::QuantControl().PushInQuant(true);
        Entity::EntityCommandRouterInstance().ExecuteInbound();
        Core::QuantControl().PopInQuant();
        KV_FUZZ_CHECK(Entity::EntityCommandRouterInstance().InboundCount() == 0);
    }

    void FuzzInput(const uint8_t* data, size_t size)
    {
        KvFuzz::eByteCursor in(data, size);
        const uint8_t role = in.Byte();
        Entity::NetworkRole() = {};
        Entity::NetworkRole().serverProcessClient = (role & 1) != 0;
        Entity::NetworkRole().serverProcessMaster = (role & 3) == 2;
        Entity::NetworkRole().multiplayerStarted = (role & 3) != 0;
        Entity::NetworkRole().masterPeer = kMaster;
        Entity::eEntityCommandRouter& router = Entity::EntityCommandRouterInstance();
        router.DiscardAll();

        std::vector<eEntity*> held;
        for (int i = 0; i < 2; ++i)
        {
            eEntity* entity = eReferenced::New<eEntity>();
            entity->flags &= ~eEntity::RAW;
            Entity::RegisterEntity(entity, false);
            held.push_back(entity);
            eActor* actor = eReferenced::New<eActor>();
            actor->flags &= ~eEntity::RAW;
            // A battle never hands an actor id out twice: two actors per input run the range dry
            // after some thousands of inputs unless each id goes back.
            actor->recycleActorId = true;
            Entity::RegisterEntity(actor, false);
            if (i == 0)
                actor->SetChassis(eReferenced::New<Actor::eChassis>());
            held.push_back(actor);
        }

        while (!in.Empty())
        {
            const uint8_t sender = in.Byte();
            const uint16_t length = uint16_t(in.Byte() | (in.Byte() << 8));
            const std::string bytes = in.Bytes(length);
            if (sender & 0x80)
                Step();
            Multiplayer::eMessage message;
            if (!message.Parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()))
                continue;
            const uint32_t before = router.RefusedFrom(sender & 3);
            const size_t queued = router.InboundCount();
            router.Queue(message, sender & 3);
            KV_FUZZ_CHECK(router.InboundCount() == queued || router.InboundCount() == queued + 1);
            KV_FUZZ_CHECK(router.InboundCount() == queued || (sender & 3) == kMaster);
            KV_FUZZ_CHECK(router.RefusedFrom(sender & 3) >= before);
        }
        Step();
        router.DiscardAll();
        router.ResetRefusals();
        for (eEntity* entity : held)
        {
            Entity::UnregisterEntity(entity);
            if (eActor* actor = dynamic_cast<eActor*>(entity))
                actor->SetChassis(nullptr);
            entity->Release();
        }
        Entity::NetworkRole() = {};
    }
}

const KvFuzz::eProgram KvFuzz::program = {.minimumSize = 1, .setUp = &SetUp, .run = &FuzzInput};
