#pragma once
// The keyboard and the mouse. The main window's procedure appends every keyboard and mouse message,
// stamped with the performance counter, to the device's queue on the window thread; "main_loop"
// drains both queues once per frame (PollInputDevices) and turns the messages into input events,
// which go to the GUI desktop through the installed forwarder.
//
// The queue has one producer (the window thread) and one consumer ("main_loop") and takes no lock:
// a linked list whose last taken node stays in the list as the read cursor, a pending count (the
// producer's count of appended records less the consumer's count of taken ones), and the producer
// frees (here: keeps for reuse) only the nodes behind the consumer. A poll handles exactly the records that were complete when it began.

#include "base/event.h"
#include "device/input/input_event.h"
#include "platform/window_backend.h"

#include <atomic>
#include <cstdint>
#include <functional>

namespace Device::Input
{
    // Where the devices send their events (the GUI desktop installs itself; nothing before that).
    using eInputForwarder = void (*)(const eInputEvent& event);
    void SetInputForwarder(eInputForwarder forwarder);
    void ForwardInput(const eInputEvent& event);

    class eGeneric
    {
    public:
        eGeneric();
        virtual ~eGeneric();
        eGeneric(const eGeneric&) = delete;
        eGeneric& operator=(const eGeneric&) = delete;

        virtual void OnButton(int32_t code, int32_t state, int64_t time);
        virtual void OnKey(int32_t code, int32_t state, int64_t time, bool repeat);
        virtual void Poll();
        virtual bool HandleMessage(const eWindowMessage& message) = 0;

        // Producer side: the window thread only. Inline: a burst of records is a run of stores.
        void Push(const eWindowMessage& message)
        {
            if (writeIndex == kBlockRecords)
                StartBlock();
            writeBlock->records[writeIndex++] = message;
            pushed.store(pushed.load(std::memory_order_relaxed) + 1, std::memory_order_release);
        }
        void DispatchKey(int32_t kind, int32_t code, int32_t state, int64_t time, bool repeat);

        // Records appended and not yet taken.
        int32_t Pending() const
        {
            return int32_t(pushed.load(std::memory_order_acquire) - taken.load(std::memory_order_acquire));
        }
        // The double-click interval in milliseconds (500: there is no portable way to ask the system).
        uint32_t DoubleClickTime() const { return doubleClickTime; }
        void SetDoubleClickTime(uint32_t milliseconds) { doubleClickTime = milliseconds; }

    protected:
        // Takes up to n complete records; with handle false they are dropped.
        void Drain(int32_t n, bool handle);

        int32_t lastCode = 0;
        int64_t lastPressTime = 0;
        uint32_t doubleClickTime = 500;

    private:
        // Records live in blocks filled in order, so that a burst is written and read as one run
        // of memory and the producer links or recycles memory once per block, not per record.
        static constexpr int32_t kBlockRecords = 64;
        struct eBlock
        {
            eWindowMessage records[kBlockRecords];
            eBlock* next = nullptr;
        };
        eBlock* NewBlock();
        // The link is published with the first record of the new block (the count), and the
        // consumer follows it only for a record it counts.
        void StartBlock();

        // Producer's side (window thread), on its own cache line: the block being filled and its
        // next free slot, the oldest block still linked, and drained blocks kept for reuse.
        alignas(64) eBlock* writeBlock;
        int32_t writeIndex = 0;
        eBlock* oldest;
        eBlock* spare = nullptr;
        int32_t spareCount = 0;
        // Consumer's side ("main_loop"): the block being read (the producer reuses only the blocks
        // before it) and the next slot to read in it.
        alignas(64) std::atomic<eBlock*> readBlock;
        int32_t readIndex = 0;
        // The pending count as two counters, each written by one side only, so that neither side
        // needs a locked read-modify-write. A record is complete once `pushed` counts it.
        std::atomic<uint32_t> taken{0};
        alignas(64) std::atomic<uint32_t> pushed{0};
    };

    class eKeyboard : public eGeneric, public eEventable
    {
    public:
        eKeyboard();
        ~eKeyboard() override;

        void Poll() override;
        bool HandleMessage(const eWindowMessage& message) override;
        void OnEvent(eEvent& event) override;

        // Every held key gets a key-up; with dropQueued the input queued so far is dropped. On
        // "main_loop" (the consumer) the key-ups go out at once; on any other thread the keys are
        // only marked, and the next poll sends the key-ups before it handles anything else.
        void ReleaseAllKeys(bool dropQueued);
        // The next character message after the key just handled becomes a character event.
        void AcceptCharacter() { acceptCharacter = true; }

        bool IsDown(int32_t code) const { return code >= 0 && code < 256 && (keys[code] & 0x80) != 0; }
        uint32_t Modifiers() const { return modifiers; }
        uint64_t Layout() const { return layout; }
        // Marks the calling thread as the consumer ("main_loop", or a test's thread).
        void BindConsumerThread();

    private:
        int32_t DecodeCode(const eWindowMessage& message) const;
        void UpdateModifiers();
        void SendCharacter(uint32_t unit);
        void ReleaseHeld();

        uint8_t keys[256] = {};
        uint32_t modifiers = 0;
        uint16_t pendingHighSurrogate = 0;
        uint64_t layout = 0;
        bool acceptCharacter = false;
        std::atomic<bool> dropQueued{false};
        std::atomic<bool> releaseRequested{false};
        std::atomic<uint32_t> consumerThread{0};
    };

    class eMouse : public eGeneric
    {
    public:
        void OnButton(int32_t code, int32_t state, int64_t time) override;
        bool HandleMessage(const eWindowMessage& message) override;

        // Remembers the client point and moves the system cursor there.
        void SetPosition(int32_t x, int32_t y);
        // Confines the cursor to the client area or releases it.
        void Clip(bool on);
        void ReleaseAllButtons();

        int32_t X() const { return position[0]; }
        int32_t Y() const { return position[1]; }
        uint32_t HeldButtons() const { return heldButtons; }
        bool Clipped() const { return clipped.load(std::memory_order_relaxed); }

    private:
        int32_t position[2] = {0, 0};
        uint32_t heldButtons = 0;
        int32_t pressPosition[2] = {0, 0};
        std::atomic<bool> clipped{false};
    };

    eKeyboard& Keyboard();
    eMouse& Mouse();
}

namespace Device
{
    // The per-frame drain: the mouse, then the keyboard; nothing when skip (the "quant" thread).
    void PollInputDevices(bool skip);
}
