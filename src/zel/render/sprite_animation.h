#pragma once
// Animation over time for sprites, material textures and light views. A timer (eFXTimer) turns a
// clock value into normalised time 0..1 (reverse, looping, ping-pong, an optional random spread of
// its duration); its running state (eFXTimerState) is kept by whoever animates: restart, pause and
// resume move the start time, evaluation only reads it. An FX animator (Sprite::eFXAnimator) is a
// set of channels, each a functional of normalised time (constant, linear, power, npower, peak),
// that recolour a sprite and transform its corners.
//
// Animators are read at load time from block text right after a sprite's name, or built in code
// with AddChannel, and then shared by reference. Evaluation only reads the animator; the random
// spreads draw from the calling thread's current generator, which the sprite seeds per object,
// so evaluation never touches the synchronised generator unless a caller made it current.

#include "core/referenced.h"
#include "text/value_spread.h"

#include <cstdint>
#include <string>
#include <vector>

class eSDLReader;
struct Matrix4x3;
namespace XRnd
{
    class eRandomizer;
}

// The clock of animations in milliseconds: real time (performance counter since start-up) or game
// time (the current quant).
int32_t AnimationTimeMs(bool realTime);

struct eFXTimerState
{
    enum : uint8_t
    {
        RUNNING = 0x1,
        IN_USE = 0x2,
    };
    enum : uint32_t
    {
        CONTROL_RESUME = 0x10,
        CONTROL_PAUSE = 0x20,
        CONTROL_RESTART = 0x40,
    };

    // Restart, then pause, then resume, as the control bits ask.
    void Control(uint32_t control, bool realTime);
    void ControlAt(uint32_t control, int32_t now);

    int32_t start = 0;
    int32_t pause = 0;
    uint8_t flags = 0;
};

struct eFXTimer
{
    enum : uint8_t
    {
        MODE_REVERSE = 0x1,
        MODE_LOOP = 0x2,
        MODE_PINGPONG = 0x4,
    };

    // Normalised time at the clock value; false once a non-looping timer has ended (out is then 1).
    bool Evaluate(int32_t now, const eFXTimerState& state, float& out) const;
    void Read(eSDLReader& reader);

    std::string name = "unnamed";
    int32_t duration = 0;  // milliseconds
    int32_t spread = 0;    // milliseconds
    uint8_t mode = 0;
};

struct eFXFunctional
{
    enum eKind : int32_t
    {
        KIND_CONST = 0,
        KIND_LINEAR = 1,
        KIND_POWER = 2,
        KIND_NPOWER = 3,
        KIND_PEAK = 4,
    };

    // Reads one channel's functional; the channel id must be set first (it decides the load scaling).
    void Read(eSDLReader& reader);
    // The value at normalised time x, drawing the spreads in their fixed order.
    float Evaluate(float x) const;

    eValueSpread value;
    eValueSpread max;
    eValueSpread power;
    int32_t channel = -1;
    int32_t kind = KIND_CONST;
};

// Channel ids 0..17 by word ("light", "visibility", "scalex" ...), without regard to case; -1 for none.
int32_t FXChannelByName(const char* word);
const char* FXChannelName(int32_t id);
inline int32_t FXNoChannel() { return -1; }
constexpr int32_t kFXChannelCount = 18;

// While it lives, the calling thread's own generator is current and seeded with a visual's seed, so
// that the visual's random spreads repeat for the same seed and never touch the synchronised
// generator; the generator's state and the previously current one come back at its end.
class eSeededThreadGenerator
{
public:
    explicit eSeededThreadGenerator(uint32_t seed);
    ~eSeededThreadGenerator();
    eSeededThreadGenerator(const eSeededThreadGenerator&) = delete;
    eSeededThreadGenerator& operator=(const eSeededThreadGenerator&) = delete;

private:
    XRnd::eRandomizer& own;
    XRnd::eRandomizer& previous;
    uint32_t savedSeed;
    uint32_t savedCount;
};

// The next per-sprite seed after the given one: one step of a generator seeded with it.
uint32_t AdvanceFXSeed(uint32_t seed);

namespace Sprite
{
    class eFXAnimator : public eReferenced
    {
    public:
        enum : uint8_t
        {
            STATIC = 0x1,
            COLOUR = 0x2,
            SCALE = 0x4,
        };

        virtual void ColorChanged();

        void Read(eSDLReader& reader);
        eFXAnimator* Clone() const;
        // The channel of the functional's id: the existing one unchanged, else the functional appended.
        eFXFunctional& AddChannel(const eFXFunctional& functional, bool warn);
        eFXFunctional* FindChannel(int32_t id);
        const eFXFunctional* FindChannel(int32_t id) const;
        // Values of the present channels at their ids; bit n of the result for channel n.
        uint32_t EvaluateChannels(float x, float (&values)[kFXChannelCount]) const;
        // Colour and, when a transform channel is present, the transform (else *transform = null).
        bool Evaluate(Matrix4x3** transform, uint32_t& colour, int32_t now, const eFXTimerState& state,
                      const eFXTimer& timer) const;
        void EvaluateTransform(Matrix4x3& transform, int32_t now, const eFXTimerState& state, const eFXTimer& timer) const;
        static void BuildTransform(Matrix4x3& transform, uint32_t mask, const float (&values)[kFXChannelCount]);
        // The colour of channel values over the base colour.
        uint32_t ColourOf(uint32_t mask, const float (&values)[kFXChannelCount]) const;

        eFXTimer timer;
        uint8_t flags = STATIC;
        std::vector<eFXFunctional> channels;
        uint32_t baseColour = 0xFFFFFFFF;

    private:
        void Append(const eFXFunctional& functional);
    };
}
