#pragma once
// Small orders the brain, its states, the player's actions and mission scripts give: the wait,
// which holds the actor idle for a time and, when saved, resumes with what was left, and the brain
// update, which asks the brain to weigh its situation again.

#include <cstdint>

#include "actor/order/order.h"

namespace Order
{
    class eWait : public eSingleOrder
    {
    public:
        eWait() = default;
        explicit eWait(int32_t quants) : duration(quants), remaining(quants) {}
        const char* Name() const override { return "eWait"; }
        void BindOwner(eOrdered* newOwner) override;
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
    class eBrainUpdate : public eSingleOrder
    {
    public:
        const char* Name() const override { return "eBrainUpdate"; }
        void BindOwner(eOrdered* newOwner) override;
        int32_t Exec(int32_t mode) override;
    };

    eOrder* MakeWaitOrder(float seconds);
    eOrder* MakeBrainUpdateOrder();
}
