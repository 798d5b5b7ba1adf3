// The commands of the basic orders as a peer sends them (the examine, the examine failure's
// phrase, coupling and uncoupling), on hostile bytes: each decoder reads within the payload and
// refuses what is short, long or out of range; whatever it accepts must encode back to the very
// same bytes. A crash, undefined arithmetic, unbounded memory or an accepted payload that does not
// round trip is a finding.
//
// Input: the first byte picks the command (modulo 4: 56, 57, 58, 93); the rest is its payload.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "actor/order/basic_orders.h"
#include "entity/entity_network.h"
#include "fuzz_support.h"

namespace
{
    void Check(const Entity::eCommand& read, const Entity::eCommand& written)
    {
        if (written.payload != read.payload)
            std::abort();
    }

    void FuzzInput(const uint8_t* data, size_t size)
    {
        if (size == 0)
            return;
        static const uint16_t ids[] = {Order::kActorTalkCommand, Order::kAttachCommand, Order::kDetachCommand,
                                       Order::kExamineBeginCommand};
        Entity::eCommand command;
        command.id = ids[data[0] % 4];
        command.payload.assign(data + 1, data + size);
        switch (command.id)
        {
        case Order::kActorTalkCommand:
        {
            Order::eTalkPayload payload;
            if (Order::DecodeActorTalk(command, payload))
                Check(command, Order::EncodeActorTalk(payload));
            break;
        }
        case Order::kAttachCommand:
        {
            Order::eAttachPayload payload;
            if (Order::DecodeAttach(command, payload))
                Check(command, Order::EncodeAttach(payload));
            break;
        }
        case Order::kDetachCommand:
        {
            uint32_t actor = 0;
            if (Order::DecodeDetach(command, actor))
                Check(command, Order::EncodeDetach(actor));
            break;
        }
        default:
        {
            Order::eExaminePayload payload;
            if (Order::DecodeExamineBegin(command, payload))
                Check(command, Order::EncodeExamineBegin(payload));
            break;
        }
        }
    }
}

const KvFuzz::eProgram KvFuzz::program = {.minimumSize = 1, .run = &FuzzInput};
