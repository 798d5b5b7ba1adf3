#pragma once
// The "animal" handler kind. Its real work (turning state and part changes into animations and
// waiting for them) belongs to the animal code, which is not built yet; until then it records what
// the machine asks of it, in order, so that the machine can be driven and watched without it.

#include <vector>

#include "actor/fsm/fsm_handler.h"
#include "text/tag.h"

namespace Actor::Fsm
{
    class eRecordingHandler : public eHandler
    {
    public:
        struct eCall
        {
            int32_t part;
            eTag tag;
            bool enter;
        };

        void OnActorChanged() override { ++actorChanges; }
        void OnNotify(int32_t type, uint64_t a, uint64_t b) override { notifications.push_back(int32_t(a)); }
        bool OnState(int32_t part, const eTag& tag, bool enter) override
        {
            calls.push_back({part, tag, enter});
            return false;
        }

        std::vector<eCall> calls;
        std::vector<int32_t> notifications;
        int32_t actorChanges = 0;
    };
}

namespace Actor
{
    class eAnimalFsmHandler final : public Fsm::eRecordingHandler
    {
    };
}
