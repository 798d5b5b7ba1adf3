#pragma once
// The simulation clock. The simulation advances in steps called quants; the quant counter is game
// time in milliseconds. One eQuantControl exists for the whole process. It keeps the counter and
// the step the next simulation step adds, the slowdown factor by which the frame loop divides real
// time (2.0 = half speed) with the requests that move it toward a target, the owners that pause the
// simulation, and the in-quant flag stack that tells whether running code is inside a step (and
// switches the calling thread to the synchronised random generator and the simulation
// floating-point mode when it is).
//
//     Core::QuantControl().Pause(this);            // main_loop, outside the read-write frame part
//     if (Core::IsInQuant()) ...                   // anywhere
//     int32_t due = Core::QuantAfterSeconds(1.5f);
//
// No lock: Quant runs on "quant" (or "main_loop" when that thread is not running) in the read-write
// part of the frame; pause, slowdown, step and scene state are changed on "main_loop" while the
// quant thread is idle. The frame structure keeps the two apart.

#include "base/event.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Events::Scene
{
    using cmQuant = eGenericEvent<4050>;
    using cmNonPausedQuant = eGenericEvent<4051>;
    using cmPause = eGenericEvent<4055, bool>;   // true: the simulation becomes paused
    using cmSlowdownUpdate = eGenericEvent<4079>;
}

namespace Core
{
    // What one simulation step asks of subsystems above the kernel (multiplayer core, player
    // command router). Null members are skipped.
    struct eQuantHooks
    {
        bool (*multiplayerStarted)() = nullptr;      // slowdown requests are ignored while true
        void (*multiplayerUpdate)() = nullptr;       // the multiplayer core's per-step update
        bool (*gameControlActive)() = nullptr;
        void (*routePlayerCommands)() = nullptr;     // decodes and runs the recorded commands
    };
    void SetQuantHooks(const eQuantHooks& hooks);

    struct eSpeedLevel
    {
        int32_t id;
        float factor;
    };

    class eQuantControl
    {
    public:
        eQuantControl() = default;
        eQuantControl(const eQuantControl&) = delete;
        eQuantControl& operator=(const eQuantControl&) = delete;

        // One simulation step: player commands, slowdown movement (unless paused), the counter,
        // then cmQuant under the scope "quantThread:quant".
        void Quant();
        // A step outside the quant executor (loading, previews): inside a pushed in-quant flag,
        // followed by cmNonPausedQuant.
        void NonPausedQuant();
        // The same without cmNonPausedQuant.
        void QuantInScope();
        void SetStep(int32_t milliseconds) { step = milliseconds; }
        int32_t Step() const { return step; }
        // Adds the step to the counter; returns the step.
        int32_t AdvanceCounter();
        // Counter 0 and every eQuantResetValue back to its reset value.
        void ResetClock();
        int32_t Counter() const { return counter; }
        void SetCounter(int32_t value) { counter = value; }

        void PushInQuant(bool inside);
        void PopInQuant();
        bool InQuant() const;
        // Applies the generator and floating-point mode of the current top to the calling thread.
        void ApplyQuantContext();

        void Pause(const void* owner);
        void Unpause(const void* owner);
        bool IsPausedBy(const void* owner) const;
        bool IsPaused() const { return !pauseOwners.empty(); }

        // Moves the factor from its present value to target over duration unpaused steps.
        void SetSlowdown(const void* owner, float target, float duration);
        void RemoveSlowdown(const void* owner);
        void RecomputeSlowdownRate();
        void MoveSlowdown();
        void ResetSpeed();
        float SlowdownTarget() const;
        float Slowdown() const { return factor; }
        // The clock's own slowdown entry (the game speed), or none.
        std::optional<float> OwnSpeedTarget() const;
        // Whether a slowdown factor can be used: finite and above 0.
        static bool IsUsableFactor(float value);
        // Applies a game speed read from a scene file: an unusable factor is refused with a warning
        // and normal speed (1.0) is used.
        void ApplySceneSpeed(float value);

        // The clock's blocks of a scene file: "scenequant" <counter>, then "speed" <factor> when the
        // clock owns a slowdown entry. Defined in data/quant_control_scene.h for the block-text
        // reader and writer.
        template <class Writer>
        void Write(Writer& writer) const;
        template <class Reader>
        void Read(Reader& reader);

        // Forgets pauses, slowdowns and the in-quant stack (tests and engine teardown).
        void ResetAll();

    private:
        struct eSlowdownEntry
        {
            float target;
            float rate;
            float duration;
            const void* owner;
        };
        void SwitchContext(bool inside);
        [[noreturn]] static void UnexpectedToken();

        std::vector<bool> inQuantStack;
        std::vector<eSlowdownEntry> slowdowns;
        std::vector<const void*> pauseOwners;
        int32_t counter = 0;
        int32_t step = 1;
        float factor = 1.0f;
    };

    eQuantControl& QuantControl();
    int32_t CurrentQuant();
    bool IsInQuant();

    // A named integer that must restart from the same value on every machine: declare it as a
    // function-local static; ResetClock sets it back to its reset value.
    class eQuantResetValue
    {
    public:
        eQuantResetValue(const char* name, int32_t resetValue);
        ~eQuantResetValue();
        eQuantResetValue(const eQuantResetValue&) = delete;
        eQuantResetValue& operator=(const eQuantResetValue&) = delete;

        std::string name;
        int32_t value;
        int32_t resetValue;
        eQuantResetValue* next = nullptr;
    };
    void ResetQuantValues();

    // The five game speeds, slowest first: {0, 3.6}, {1, 1.8}, {2, 1.0}, {3, 0.5}, {4, 0.3}.
    const std::vector<eSpeedLevel>& SpeedLevels();
    const eSpeedLevel* FindSpeedLevel(int32_t id);
    const eSpeedLevel* FindSpeedLevelByFactor(float factor);
    // (lower, upper) level ids around a factor; -1 for none.
    std::pair<int32_t, int32_t> BracketSpeedLevels(float factor);
    constexpr float kGameSpeedSteps = 20.0f;

    inline float QuantsToSeconds(int32_t quants) { return static_cast<float>(quants) * 0.001f; }
    inline int32_t SecondsToQuants(float seconds) { return static_cast<int32_t>(seconds * 1000.0f); }
    inline int32_t QuantAfterSeconds(float seconds) { return SecondsToQuants(seconds) + CurrentQuant(); }
    // Absolute times in files are seconds from now; -1 (any negative) means none (0 in memory).
    inline int32_t QuantFromTimeSeconds(float seconds) { return seconds >= 0 ? CurrentQuant() + SecondsToQuants(seconds) : 0; }
    inline float TimeSecondsFromQuant(int32_t quant) { return quant == 0 ? -1.0f : static_cast<float>(quant - CurrentQuant()) * 0.001f; }

    // Block text forms (any reader with ReadNumber/ReadInteger, writer with WriteFloat/WriteInt32).
    template <class Reader>
    void ReadQuants(Reader& reader, int32_t& quants) { quants = SecondsToQuants(static_cast<float>(reader.ReadNumber())); }
    template <class Writer>
    void WriteQuantsAsSeconds(Writer& writer, int32_t quants) { writer.WriteFloat(QuantsToSeconds(quants)); }
    template <class Reader>
    void ReadQuantNumber(Reader& reader, int32_t& quant) { quant = static_cast<int32_t>(reader.ReadInteger()); }
    template <class Writer>
    void WriteQuantNumber(Writer& writer, int32_t quant) { writer.WriteInt32(quant); }
    template <class Reader>
    void ReadQuantTime(Reader& reader, int32_t& quant) { quant = QuantFromTimeSeconds(static_cast<float>(reader.ReadNumber())); }
    template <class Writer>
    void WriteQuantTime(Writer& writer, int32_t quant) { writer.WriteFloat(TimeSecondsFromQuant(quant)); }
    // Binary stream forms (any stream with Read(void*, n) / Write(const void*, n)): 4 raw bytes.
    template <class Stream>
    void ReadQuantFromStream(Stream& stream, int32_t& quant) { stream.Read(&quant, 4); }
    template <class Stream>
    void WriteQuantToStream(Stream& stream, int32_t quant) { stream.Write(&quant, 4); }
    template <class Stream>
    void ReadQuantTimeFromStream(Stream& stream, int32_t& quant)
    {
        float seconds = 0;
        stream.Read(&seconds, 4);
        quant = QuantFromTimeSeconds(seconds);
    }
    template <class Stream>
    void WriteQuantTimeToStream(Stream& stream, int32_t quant)
    {
        float seconds = TimeSecondsFromQuant(quant);
        stream.Write(&seconds, 4);
    }
}
