#include "device/input/input_devices.h"

#include "base/app_events.h"
#include "device/input/window_messages.h"
#include "platform/perf_counter.h"
#include "platform/thread.h"

#include <unicode/uchar.h>

#include <vector>

namespace Device::Input
{
    namespace
    {
        std::atomic<eInputForwarder> forwarder{nullptr};
        // Drained blocks kept for reuse (64 records each); beyond this many they are freed.
        constexpr int32_t kMaxSpareBlocks = 1024;
    }

    void SetInputForwarder(eInputForwarder newForwarder)
    {
        forwarder.store(newForwarder);
    }

    void ForwardInput(const eInputEvent& event)
    {
        if (eInputForwarder target = forwarder.load())
            target(event);
    }

    // ---- the queue

    eGeneric::eGeneric() : writeBlock(new eBlock), oldest(writeBlock), readBlock(writeBlock)
    {
    }

    eGeneric::~eGeneric()
    {
        for (eBlock* block = oldest; block;)
        {
            eBlock* next = block->next;
            delete block;
            block = next;
        }
        for (eBlock* block = spare; block;)
        {
            eBlock* next = block->next;
            delete block;
            block = next;
        }
    }

    eGeneric::eBlock* eGeneric::NewBlock()
    {
        if (!spare)
        {
            // Blocks before the one the consumer reads are done with: they become spares. Looking
            // only when the spares run out keeps the producer off the consumer's cache line.
            const eBlock* reading = readBlock.load(std::memory_order_acquire);
            while (oldest != reading)
            {
                eBlock* block = oldest;
                oldest = block->next;
                if (spareCount < kMaxSpareBlocks)
                {
                    block->next = spare;
                    spare = block;
                    ++spareCount;
                }
                else
                    delete block;
            }
        }
        if (eBlock* block = spare)
        {
            spare = block->next;
            --spareCount;
            block->next = nullptr;
            return block;
        }
        return new eBlock;
    }

    void eGeneric::StartBlock()
    {
        eBlock* next = NewBlock();
        writeBlock->next = next;
        writeBlock = next;
        writeIndex = 0;
    }

    void eGeneric::Drain(int32_t n, bool handle)
    {
        // The count read by the caller covers only complete records; the block reached is
        // published and the count given back once for the whole batch.
        eBlock* block = readBlock.load(std::memory_order_relaxed);
        int32_t index = readIndex;
        int32_t count = 0;
        for (; count < n; ++count)
        {
            if (index == kBlockRecords)
            {
                block = block->next;
                index = 0;
            }
            // The slot stays put until the block is published as passed, after the batch.
            const eWindowMessage& record = block->records[index++];
            if (handle)
                HandleMessage(record);
        }
        if (count)
        {
            readIndex = index;
            readBlock.store(block, std::memory_order_release);
            taken.store(taken.load(std::memory_order_relaxed) + uint32_t(count), std::memory_order_release);
        }
    }

    void eGeneric::Poll()
    {
        Drain(Pending(), true);
    }

    void eGeneric::OnButton(int32_t code, int32_t state, int64_t time)
    {
        DispatchKey(INPUT_MOUSE, code, state, time, false);
    }

    void eGeneric::OnKey(int32_t code, int32_t state, int64_t time, bool repeat)
    {
        DispatchKey(INPUT_KEYBOARD, code, state, time, repeat);
    }

    void eGeneric::DispatchKey(int32_t kind, int32_t code, int32_t state, int64_t time, bool repeat)
    {
        eInputEvent event;
        event.kind = kind;
        event.code = code;
        event.modifiers = Keyboard().Modifiers();
        if (state)
        {
            if (code == lastCode && !repeat && time != 0)
            {
                const int64_t ticksPerMs = Platform::kPerfFrequency / 1000;
                const float elapsed = float((time - lastPressTime) * 10000 / ticksPerMs) * 0.0001f;
                if (float(doubleClickTime) > elapsed)
                {
                    event.flags = INPUT_DOUBLE;
                    // A right-button series goes on: every further quick press is a double click too.
                    if (code == BUTTON_RIGHT)
                        lastPressTime = time;
                    else
                        lastCode = 0;
                    ForwardInput(event);
                    return;
                }
            }
            lastPressTime = time;
            lastCode = code;
        }
        event.flags = uint16_t((state ? INPUT_PRESSED : INPUT_RELEASED) | (repeat ? INPUT_REPEAT : 0));
        ForwardInput(event);
    }

    // ---- keyboard

    eKeyboard::eKeyboard()
    {
        Subscribe(Events::cmKeyboardLayoutChanged::kId);
    }

    eKeyboard::~eKeyboard()
    {
        Subscribe(Events::cmKeyboardLayoutChanged::kId, false);
    }

    void eKeyboard::BindConsumerThread()
    {
        consumerThread.store(Platform::CurrentThreadId());
    }

    void eKeyboard::OnEvent(eEvent& event)
    {
        if (auto* changed = EventAs<Events::cmKeyboardLayoutChanged>(event))
        {
            layout = changed->Get<0>();
            acceptCharacter = false;
        }
    }

    void eKeyboard::Poll()
    {
        if (releaseRequested.exchange(false))
            ReleaseHeld();
        if (dropQueued.exchange(false))
            Drain(Pending(), false);
        eGeneric::Poll();
    }

    void eKeyboard::ReleaseAllKeys(bool drop)
    {
        const uint32_t consumer = consumerThread.load();
        if (consumer != 0 && consumer != Platform::CurrentThreadId())
        {
            // Another thread (the window thread on activation): the key table is "main_loop"'s.
            if (drop)
                dropQueued.store(true);
            releaseRequested.store(true);
            return;
        }
        ReleaseHeld();
        if (drop)
            dropQueued.store(true);
    }

    void eKeyboard::ReleaseHeld()
    {
        for (int32_t code = 0; code < 256; ++code)
            if (keys[code] & 0x80)
                OnKey(code, 0, 0, false);
        std::fill(std::begin(keys), std::end(keys), uint8_t(0));
        modifiers = 0;
    }

    int32_t eKeyboard::DecodeCode(const eWindowMessage& message) const
    {
        const int32_t code = int32_t(message.wparam & 0xFF);
        const bool extended = (message.lparam & kKeyExtendedBit) != 0;
        if (code == 16)
            return MapShiftScanCode(uint32_t(message.lparam >> 16) & 0xFF);
        if (code == 17)
            return 162 + (extended ? 1 : 0);
        if (code == 18)
            return 164 + (extended ? 1 : 0);
        return code;
    }

    void eKeyboard::UpdateModifiers()
    {
        modifiers = 0;
        if ((keys[160] | keys[161]) & 0x80)
            modifiers |= MOD_SHIFT;
        if ((keys[162] | keys[163]) & 0x80)
            modifiers |= MOD_CTRL;
        if ((keys[164] | keys[165]) & 0x80)
            modifiers |= MOD_ALT;
    }

    void eKeyboard::SendCharacter(uint32_t unit)
    {
        unit &= 0xFFFF;
        uint32_t character = unit;
        if (unit >= 0xD800 && unit <= 0xDBFF)
        {
            pendingHighSurrogate = uint16_t(unit);
            return;
        }
        if (unit >= 0xDC00 && unit <= 0xDFFF && pendingHighSurrogate)
            character = (uint32_t(pendingHighSurrogate) - 0xD7F7) * 1024 + unit;
        pendingHighSurrogate = 0;
        acceptCharacter = false;
        if (!u_isprint(UChar32(character)))
            return;
        eInputEvent event;
        event.kind = INPUT_KEYBOARD;
        event.flags = INPUT_CHARACTER;
        event.modifiers = modifiers;
        event.value = int32_t(character);
        ForwardInput(event);
    }

    bool eKeyboard::HandleMessage(const eWindowMessage& message)
    {
        switch (message.message)
        {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
        {
            const int32_t code = DecodeCode(message);
            keys[code] = 0x80;
            keys[message.wparam & 0xFF] = 0x80;
            acceptCharacter = false;
            UpdateModifiers();
            OnKey(code, 1, message.time, (message.lparam & kKeyRepeatBit) != 0);
            return true;
        }
        case WM_KEYUP:
        case WM_SYSKEYUP:
        {
            const int32_t code = DecodeCode(message);
            keys[code] = 0;
            keys[message.wparam & 0xFF] = 0;
            if ((message.wparam & 0xFF) == 16)
                keys[160] = keys[161] = 0;
            acceptCharacter = false;
            UpdateModifiers();
            OnKey(code, 0, message.time, false);
            return true;
        }
        case WM_UNICHAR:
            if (message.wparam == UNICODE_NOCHAR)
                return true;
            [[fallthrough]];
        case WM_CHAR:
            if (!acceptCharacter)
                return false;
            SendCharacter(uint32_t(message.wparam));
            return true;
        case WM_IME_CHAR:
            SendCharacter(uint32_t(message.wparam));
            return true;
        default:
            return false;
        }
    }

    // ---- mouse

    void eMouse::OnButton(int32_t code, int32_t state, int64_t time)
    {
        if (state)
        {
            heldButtons |= uint32_t(code);
            if (std::abs(position[0] - pressPosition[0]) > 5 || std::abs(position[1] - pressPosition[1]) > 5)
            {
                pressPosition[0] = position[0];
                pressPosition[1] = position[1];
                lastCode = 0;
            }
        }
        else
            heldButtons &= ~uint32_t(code);
        DispatchKey(INPUT_MOUSE, code, state, time, false);
    }

    bool eMouse::HandleMessage(const eWindowMessage& message)
    {
        switch (message.message)
        {
        case WM_INPUT:
        {
            int32_t x, y;
            if (!WindowBackend().CursorPosition(x, y))
                return false;
            position[0] = x;
            position[1] = y;
            eInputEvent event;
            event.kind = INPUT_MOUSE;
            event.flags = INPUT_MOVE;
            event.modifiers = Keyboard().Modifiers();
            event.value = message.extra[0];
            event.value2 = message.extra[1];
            ForwardInput(event);
            return true;
        }
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
            OnButton(BUTTON_LEFT, message.message == WM_LBUTTONDOWN, message.time);
            return true;
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
            OnButton(BUTTON_RIGHT, message.message == WM_RBUTTONDOWN, message.time);
            return true;
        case WM_MBUTTONDOWN:
        case WM_MBUTTONUP:
            OnButton(BUTTON_MIDDLE, message.message == WM_MBUTTONDOWN, message.time);
            return true;
        case WM_XBUTTONDOWN:
        case WM_XBUTTONUP:
            OnButton(((message.wparam >> 16) & 0xFFFF) == 2 ? BUTTON_X2 : BUTTON_X1,
                     message.message == WM_XBUTTONDOWN, message.time);
            return true;
        case WM_MOUSEWHEEL:
        {
            eInputEvent event;
            event.kind = INPUT_WHEEL;
            event.modifiers = Keyboard().Modifiers();
            event.value = int32_t(int16_t((message.wparam >> 16) & 0xFFFF)) / -120;
            ForwardInput(event);
            return true;
        }
        default:
            return false;
        }
    }

    void eMouse::SetPosition(int32_t x, int32_t y)
    {
        position[0] = x;
        position[1] = y;
        WindowBackend().WarpCursor(x, y);
    }

    void eMouse::Clip(bool on)
    {
        const bool done = WindowBackend().ClipCursor(on);
        clipped.store(on ? done : !done);
    }

    void eMouse::ReleaseAllButtons()
    {
        for (int32_t code = BUTTON_LEFT; code <= 32768; code <<= 1)
            if (heldButtons & uint32_t(code))
                OnButton(code, 0, 0);
    }

    eKeyboard& Keyboard()
    {
        static eKeyboard keyboard;
        return keyboard;
    }

    eMouse& Mouse()
    {
        static eMouse mouse;
        return mouse;
    }
}

namespace Device
{
    void PollInputDevices(bool skip)
    {
        if (skip)
            return;
        Input::Mouse().Poll();
        Input::Keyboard().Poll();
    }
}
