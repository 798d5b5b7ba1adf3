#pragma once
// Orders: everything an actor is told to do. An order is a small object that carries one action of
// one actor out step by step until it succeeds, fails or is stopped; the brain runs them on the
// "quant" thread inside the scene update.
//
// - eOrder is the common interface: the owner (the actor's eOrdered part), an optional report the
//   giver watches, and the flags word (retries in the low 16 bits, life-cycle bits above).
// - eSingleOrder performs one action through Exec (0 start, 1 step, 2 stop), may own one child
//   order and restarts itself after a failure while retries remain, waiting longer each time.
// - eComplexOrder is a layered stack: the front runs, the others wait; a push onto a layer may
//   interrupt the order beneath. Removals and stops asked for while the stack processes are
//   deferred to the end of its Process, so an order may give orders to its own actor.
//
// Report codes: 0 running, 1 done, 2 failed. The holder calls SetOwner before the first Process,
// Process once per step until it returns non-zero, and Stop before deleting a started order.
// Programming errors (pushing a started order, a lost layer) are fatal; an unknown order name in
// data is a warning and the block is skipped.

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

class eOrdered;
struct GenericVec2;
class eSDLReader;
namespace Locomotion
{
    class ePath;
}
class eSDLWriter;
class eSyncer;
struct ePaintContext;

namespace Order
{
    class eOrder;

    // What the giver of an order watches: the order's report code while the order lives.
    struct eOrderReport
    {
        eOrder* order = nullptr;
        int32_t result = 0;
    };

    // A question put to an order tree. Kind 5 asks for an order by name; kind 2 for the movement
    // path and where on it the actor is (its segment and parameter, and a further distance along it
    // worth looking at); kind 3 counts the orders it passes; kind 4 asks a binding order for its
    // candidate spots. Other kinds belong to the orders that answer them.
    struct eQuery
    {
        static constexpr int32_t MOVEMENT_PATH = 2;
        static constexpr int32_t COUNT = 3;
        static constexpr int32_t BIND_POINTS = 4;
        static constexpr int32_t BY_NAME = 5;
        int32_t kind = 0;
        const char* name = nullptr;
        int32_t counter = 0;
        int32_t segment = -1;
        float parameter = 0.0f;
        float distance = 0.0f;
        float sideOffset[2] = {0.0f, 0.0f};
        Locomotion::ePath* path = nullptr;
        const std::vector<GenericVec2>* points = nullptr;
    };

    // The record that comes with an order given to an actor.
    struct eOrderFlags
    {
        // Added at the bottom of the stack: it runs after everything else.
        static constexpr uint32_t BOTTOM = 0x1;
        // Put on top: the running order keeps its state and resumes afterwards.
        static constexpr uint32_t TOP = 0x2;
        // Replaces everything the brain holds (or is folded into the running order of its class).
        static constexpr uint32_t REPLACE = 0x4;
        // Accepted even by an actor that is locked for orders.
        static constexpr uint32_t FORCE = 0x8;
        uint32_t flags = 0;
        // Quants to wait before the order applies.
        uint32_t delay = 0;
    };

    class eOrder
    {
    public:
        static constexpr uint32_t RETRIES_MASK = 0xFFFF;
        static constexpr uint32_t STARTED = 0x10000;
        static constexpr uint32_t FINISHED = 0x20000;
        static constexpr uint32_t STOP_NEEDED = 0x40000;
        static constexpr uint32_t STOP_PENDING = 0x80000;
        static constexpr uint32_t RETRY_WAIT = 0x100000;
        static constexpr uint32_t DROP_AFTER_RUN = 0x400000;

        eOrder() = default;
        eOrder(const eOrder&) = delete;
        eOrder& operator=(const eOrder&) = delete;
        virtual ~eOrder();

        // A copy through the text form: parameters only, no owner, report, child or run state.
        virtual eOrder* Clone(bool squadOnly) const;
        virtual int32_t Process() { return 1; }
        virtual void Stop() {}
        virtual const char* Name() const { return "eGenericOrder"; }
        virtual void DumpState(eSyncer& syncer) const {}
        virtual bool IsRegistered() const;
        virtual bool IsSquadOrder() const { return false; }
        virtual void Read(eSDLReader& reader) {}
        virtual void Write(eSDLWriter& writer) const {}
        virtual bool Query(eQuery& query) const;
        virtual void Paint(ePaintContext& context) {}
        virtual bool CanUpdateFrom(const eOrder& order) const { return false; }
        virtual void UpdateFrom(eOrder& order);
        virtual void SetReport(eOrderReport* newReport);
        virtual void BindOwner(eOrdered* newOwner) {}
        virtual void DescribeTree(std::string& text, int32_t indent) const;
        virtual void Describe(std::string& text) const {}

        void SetOwner(eOrdered* newOwner)
        {
            owner = newOwner;
            BindOwner(newOwner);
        }
        eOrdered* Owner() const { return owner; }
        eOrderReport* Report() const { return report; }
        std::string ToText() const;

        bool Has(uint32_t bits) const { return (flags & bits) != 0; }
        uint32_t Retries() const { return flags & RETRIES_MASK; }
        void SetRetries(uint32_t count) { flags = (flags & ~RETRIES_MASK) | (count & RETRIES_MASK); }

        uint32_t flags = 0;

    protected:
        eOrdered* owner = nullptr;
        eOrderReport* report = nullptr;
    };

    class eSingleOrder : public eOrder
    {
    public:
        ~eSingleOrder() override;

        int32_t Process() override;
        void Stop() override;
        const char* Name() const override { return "eSingleOrder"; }
        void DumpState(eSyncer& syncer) const override;
        bool Query(eQuery& query) const override;
        void Paint(ePaintContext& context) override;
        void SetReport(eOrderReport* newReport) override;
        void DescribeTree(std::string& text, int32_t indent) const override;

        // 0 start, 1 step, 2 stop; modes 0 and 1 answer the report code.
        virtual int32_t Exec(int32_t mode) { return 1; }

        void SetResult(int32_t code);
        // Stops and deletes the old child; the new one gets this order's owner.
        void SetChild(eOrder* order);
        void DropChild();
        // Steps the child: 1 without one; else its report, and once it has ended it is stopped and
        // deleted.
        int32_t RunChild();
        eOrder* Child() const { return child; }
        int32_t Result() const { return result; }
        int32_t RetryDelay() const { return retryDelay; }
        int32_t RetryCountdown() const { return retryCountdown; }

    protected:
        int32_t result = 0;
        int32_t retryCountdown = 0;
        int32_t retryDelay = 0;
        eOrder* child = nullptr;
    };

    class eComplexOrder : public eOrder
    {
    public:
        // Orders read into one stack from a save or mod: past these the rest is skipped.
        static constexpr size_t kMaxReadOrders = 256;
        // Stacks inside stacks read from data.
        static constexpr int32_t kMaxReadDepth = 8;

        eComplexOrder() { flags |= STOP_NEEDED; }
        ~eComplexOrder() override;

        eOrder* Clone(bool squadOnly) const override;
        int32_t Process() override;
        void Stop() override;
        const char* Name() const override { return "eComplexOrder"; }
        void DumpState(eSyncer& syncer) const override;
        bool IsSquadOrder() const override;
        void Read(eSDLReader& reader) override;
        void Write(eSDLWriter& writer) const override;
        bool Query(eQuery& query) const override;
        void Paint(ePaintContext& context) override;
        void BindOwner(eOrdered* newOwner) override;
        void DescribeTree(std::string& text, int32_t indent) const override;

        // Takes the order over; `layer` orders lie beneath it afterwards.
        void Push(eOrder* order, int32_t layer, bool stopBelow);
        void PopAbove(int32_t keep);
        void PopTop();
        eOrder* Top() const { return orders.empty() ? nullptr : orders.front(); }
        size_t Size() const { return orders.size(); }
        bool Empty() const { return orders.empty(); }
        // Front (running) first.
        const std::deque<eOrder*>& Orders() const { return orders; }
        eOrder* Interrupted() const { return interrupted; }

    private:
        static constexpr uint32_t PROCESSING = 0x1;
        static constexpr uint32_t POP_REQUESTED = 0x2;
        static constexpr uint32_t STOP_REQUESTED = 0x4;
        static constexpr uint32_t KEEP_SHIFT = 3;
        static constexpr uint32_t KEEP_MASK = 0xFFFFu << KEEP_SHIFT;

        uint32_t KeptLayer() const { return (processing & KEEP_MASK) >> KEEP_SHIFT; }
        void SetKeptLayer(size_t layer)
        {
            processing = (processing & ~KEEP_MASK) | ((uint32_t(layer) & 0xFFFFu) << KEEP_SHIFT);
        }
        void WriteOrders(eSDLWriter& writer, bool squadOnly) const;

        uint32_t processing = 0;
        std::deque<eOrder*> orders;
        eOrder* interrupted = nullptr;
    };

    // Stops and deletes an order the caller holds (null is fine).
    void Discard(eOrder* order);
    // A coordinate or length from a save or mod: a finite number within the battlefield, else a
    // data error in the reader's mode.
    float ReadCoordinate(eSDLReader& reader, const char* source);
}
