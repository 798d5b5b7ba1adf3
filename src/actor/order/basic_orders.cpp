// The wait order.

#include "actor/order/basic_orders.h"

#include "actor/actor.h"
#include "actor/brain/brain.h"
#include "actor/order/order_registry.h"
#include "base/quant_control.h"
#include "base/syncer.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "text/format.h"

namespace Order
{
    namespace
    {
        eOrderRegistration waitRegistration("eWait", []() -> eOrder* { return new eWait; });
        eOrderRegistration brainUpdateRegistration("eBrainUpdate", []() -> eOrder* { return new eBrainUpdate; });
        // A wait read from a save lasts at most a day of game time.
        constexpr int32_t kMaxWait = 24 * 3600 * 1000;
    }

    void eWait::BindOwner(eOrdered* newOwner)
    {
        if (!dynamic_cast<eActor*>(newOwner))
            owner = nullptr;
    }

    int32_t eWait::Exec(int32_t mode)
    {
        if (mode == 2)
            return 1;
        // A saved wait resumes with what was left: the start takes the remainder, not the whole.
        if (mode == 0 && remaining <= 0)
            remaining = duration;
        remaining -= Core::QuantControl().Step();
        return remaining <= 0 ? 1 : 0;
    }

    void eWait::Read(eSDLReader& reader)
    {
        const int32_t quants = reader.ReadInteger();
        duration = remaining = quants < 0 ? 0 : (quants > kMaxWait ? kMaxWait : quants);
    }

    void eWait::Write(eSDLWriter& writer) const { writer.WriteInt32(remaining > 0 ? remaining : 0); }

    void eWait::Describe(std::string& text) const { text += eFormat("%1% [%2%]").Arg(remaining).Arg(duration).Text(); }

    void eWait::DumpState(eSyncer& syncer) const
    {
        eSingleOrder::DumpState(syncer);
        syncer.SyncInt("remaining", &remaining, "eWait", 1);
    }

    eOrder* MakeWaitOrder(float seconds) { return new eWait(int32_t(seconds * 1000.0f)); }

    void eBrainUpdate::BindOwner(eOrdered* newOwner)
    {
        if (!dynamic_cast<eActor*>(newOwner))
            owner = nullptr;
    }

    int32_t eBrainUpdate::Exec(int32_t mode)
    {
        if (mode == 0)
            if (auto* actor = dynamic_cast<eActor*>(owner); actor && actor->Brain())
                actor->Brain()->flags |= Actor::eBrain::FLAG_SITUATION;
        return 1;
    }

    eOrder* MakeBrainUpdateOrder() { return new eBrainUpdate; }
}
