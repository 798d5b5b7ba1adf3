#include "zel/render/sprite_animation.h"

#include "base/quant_control.h"
#include "base/timers.h"
#include "core/console_variable.h"
#include "core/report.h"
#include "data/sdl_reader.h"
#include "geometry/matrix.h"
#include "platform/perf_counter.h"
#include "text/format.h"
#include "text/randomizer.h"
#include "text/text_utils.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
    Core::eConsoleBool dbg_sprite("dbg_sprite", false);

    constexpr float kDegreesToRadians = 0.017453292f;

    // Lookups run through the words in this order.
    struct eChannelWord
    {
        const char* word;
        int32_t id;
    };
    constexpr eChannelWord kChannelWords[] = {
        {"visibility", 4}, {"light", 0},      {"redlight", 1},   {"greenlight", 2},  {"bluelight", 3},
        {"prescalex", 5},  {"prescaley", 6},  {"preturn", 10},   {"preshiftx", 12},  {"preshifty", 13},
        {"preshiftz", 14}, {"scalex", 8},     {"scaley", 9},     {"scale", 7},       {"turn", 11},
        {"shiftx", 15},    {"shifty", 16},    {"shiftz", 17},
    };

    struct eKindWord
    {
        const char* word;
        int32_t kind;
    };
    constexpr eKindWord kKindWords[] = {
        {"linear", eFXFunctional::KIND_LINEAR}, {"power", eFXFunctional::KIND_POWER},
        {"npower", eFXFunctional::KIND_NPOWER}, {"peak", eFXFunctional::KIND_PEAK},
        {"const", eFXFunctional::KIND_CONST},
    };

    void ReadPair(eValueSpread& pair, eSDLReader& reader)
    {
        pair.Set(ReadFiniteNumber(reader, "eFXFunctional"), 0.f);
        if (reader.Peek(TOKEN_NUMBER))
            pair.spread = ReadFiniteNumber(reader, "eFXFunctional");
    }

    void Scale(eValueSpread& pair, float factor)
    {
        pair.value *= factor;
        pair.spread *= factor;
    }

    bool Near(float a, float b) { return std::fabs(a - b) < 1e-5f; }

    // A colour channel value as a byte. Values outside 0..255 are held at the ends: a wrapped byte
    // would turn an over-bright flash black.
    uint32_t ChannelByte(float value)
    {
        if (!(value > 0.f))
            return 0;
        return value >= 255.f ? 255u : uint32_t(value);
    }

    void Rotate(Matrix4x3& m, float angle)
    {
        const float c = std::cos(angle), s = std::sin(angle);
        for (int row = 0; row < 4; ++row)
        {
            GenericVec3& r = m[row];
            const float x = r.x * c - r.y * s;
            const float y = r.x * s + r.y * c;
            r.x = x;
            r.y = y;
        }
    }
}

int32_t AnimationTimeMs(bool realTime)
{
    double seconds;
    if (realTime)
    {
        const int64_t ticks = Platform::PerfCounter() - Core::AppStartTicks;
        seconds = double(ticks * 1000 / std::max<int64_t>(Core::TicksPerMillisecond, 1)) * 1e-6;
    }
    else
        seconds = double(Core::QuantsToSeconds(Core::CurrentQuant()));
    return int32_t(seconds * 1000.0);
}

void eFXTimerState::Control(uint32_t control, bool realTime)
{
    ControlAt(control, AnimationTimeMs(realTime));
}

void eFXTimerState::ControlAt(uint32_t control, int32_t now)
{
    if (control & CONTROL_RESTART)
        start = pause = now;
    if ((control & CONTROL_PAUSE) && (flags & RUNNING))
    {
        pause = now;
        flags &= uint8_t(~RUNNING);
    }
    if ((control & CONTROL_RESUME) && !(flags & RUNNING))
    {
        start += now - pause;
        flags |= RUNNING;
    }
}

bool eFXTimer::Evaluate(int32_t now, const eFXTimerState& state, float& out) const
{
    int64_t elapsed = int64_t(now) - state.start;
    if (elapsed < 0)
    {
        char text[64];
        std::snprintf(text, sizeof text, "%d", int32_t(std::max<int64_t>(elapsed, INT32_MIN)));
        KV_WARNING("Invalid timer \"" + name + "\" value \"" + text + "\"");
        elapsed = 0;
    }
    int64_t d = duration;
    if (spread != 0)
        d = int64_t(float(spread) * (2.f * XRnd::CurrentRandomizer().Unit() - 1.f) + float(duration));
    // A spread wider than the duration can draw a negative length: such a draw has ended.
    if (d <= 0)
    {
        out = 1.f;
        return false;
    }
    bool backwards;
    if (mode & MODE_PINGPONG)
    {
        if (elapsed > 2 * d && !(mode & MODE_LOOP))
        {
            out = 1.f;
            return false;
        }
        backwards = ((elapsed / d) & 1) != 0;
        elapsed %= d;
    }
    else
    {
        if (elapsed > d && !(mode & MODE_LOOP))
        {
            out = 1.f;
            return false;
        }
        elapsed %= d + 1;
        backwards = false;
    }
    if (backwards != ((mode & MODE_REVERSE) != 0))
        out = float(d - elapsed) / float(d);
    else
        out = float(elapsed) / float(d);
    return true;
}

void eFXTimer::Read(eSDLReader& reader)
{
    while (reader.Peek(TOKEN_BLOCK_START))
    {
        reader.ReadBlockStart();
        const std::string word = reader.ReadIdentifier(true);
        if (word == "mode")
        {
            while (!reader.Peek(TOKEN_BLOCK_END))
            {
                const std::string m = reader.ReadIdentifier(true);
                if (m == "play")
                    continue;
                if (m == "loop")
                    mode |= MODE_LOOP;
                else if (m == "pingpong")
                    mode |= MODE_PINGPONG;
                else if (m == "reverse")
                    mode |= MODE_REVERSE;
                else
                    reader.ReportError("eFXTimer", __LINE__, "Unknown timer mode");
            }
        }
        else if (word == "duration")
        {
            duration = Core::SecondsToMilliseconds(ReadFiniteNumber(reader, "eFXFunctional"));
            if (reader.Peek(TOKEN_NUMBER))
                spread = Core::SecondsToMilliseconds(ReadFiniteNumber(reader, "eFXFunctional"));
        }
        else
            reader.ReportError("eFXTimer", __LINE__, "unexpected token");
        reader.ReadBlockEnd();
    }
}

void eFXFunctional::Read(eSDLReader& reader)
{
    if (reader.Peek(TOKEN_NUMBER))
    {
        kind = KIND_CONST;
        ReadPair(value, reader);
    }
    else
    {
        reader.ReadBlockStart();
        const std::string word = reader.ReadIdentifier(true);
        const eKindWord* found = nullptr;
        for (const eKindWord& k : kKindWords)
            if (word == k.word)
                found = &k;
        if (!found)
            reader.ReportError("eFXFunctional", __LINE__, eFormat("Unknown functional - %1%").Arg(word).Text());
        kind = found->kind;
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            const std::string part = reader.ReadIdentifier(true);
            if (part == "min" || part == "value")
                ReadPair(value, reader);
            else if (part == "max")
                ReadPair(max, reader);
            else if (part == "pow")
                ReadPair(power, reader);
            else
                reader.ReportError("eFXFunctional", __LINE__, "unexpected token");
            reader.ReadBlockEnd();
        }
        reader.ReadBlockEnd();
    }

    if (dbg_sprite)
    {
        const char* word = FXChannelName(channel);
        const std::string name = word ? word : "";
        if (kind == KIND_POWER)
            KV_WARNING("Invalid functional power (use npower instead)");
        if ((kind == KIND_POWER || kind == KIND_NPOWER) && power.spread == 0.f && Near(power.value, 1.f))
            KV_WARNING(eFormat("Sprite : invalid functional (%1%) with power 1, use linear instead").Arg(name).Text());
        if (kind != KIND_CONST && value.spread == 0.f && max.spread == 0.f && value.value == max.value)
            KV_WARNING(eFormat("Sprite : same ranges for min & max values (%1%), use constant instead").Arg(name).Text());
        if (kind == KIND_CONST && value.spread == 0.f && Near(value.value, 0.f) && channel >= 10 && channel <= 17)
            KV_WARNING(eFormat("Sprite : invalid constant functional (%1%) with default value 0").Arg(name).Text());
        if (kind == KIND_CONST && value.spread == 0.f && Near(value.value, 1.f) && channel >= 0 && channel <= 9)
            KV_WARNING(eFormat("Sprite : invalid constant functional (%1%) with default value 1").Arg(name).Text());
    }

    if (channel == 10 || channel == 11)
    {
        Scale(value, kDegreesToRadians);
        Scale(max, kDegreesToRadians);
    }
    else if (channel >= 1 && channel <= 4)
    {
        Scale(value, 255.f);
        Scale(max, 255.f);
    }
}

float eFXFunctional::Evaluate(float x) const
{
    if (kind == KIND_CONST)
        return value.Draw();
    const float hi = max.Draw();
    const float lo = value.Draw();
    float a = lo + (hi - lo) * x;
    switch (kind)
    {
    case KIND_POWER:
    {
        const float p = power.Draw();
        a = std::copysign(std::pow(std::fabs(a), p), a);
        break;
    }
    case KIND_NPOWER:
    {
        const float p = power.Draw();
        a = lo + (hi - lo) * std::pow(x, p);
        break;
    }
    case KIND_PEAK:
        a = hi - std::fabs((hi - lo) * (2.f * x - 1.f));
        break;
    default:
        break;
    }
    return a;
}

int32_t FXChannelByName(const char* word)
{
    if (!word)
        return -1;
    for (const eChannelWord& c : kChannelWords)
        if (EqualsIgnoringAsciiCase(word, c.word))
            return c.id;
    return -1;
}

const char* FXChannelName(int32_t id)
{
    for (const eChannelWord& c : kChannelWords)
        if (c.id == id)
            return c.word;
    return nullptr;
}

eSeededThreadGenerator::eSeededThreadGenerator(uint32_t seed)
    : own(XRnd::ThreadRandomizer()), previous(XRnd::SetCurrentRandomizer(own)), savedSeed(own.Seed()), savedCount(own.Count())
{
    own.SetSeed(seed);
}

eSeededThreadGenerator::~eSeededThreadGenerator()
{
    XRnd::SetCurrentRandomizer(previous);
    own.SetSeed(savedSeed);
    own.SetCount(savedCount);
}

uint32_t AdvanceFXSeed(uint32_t seed)
{
    XRnd::eRandomizer generator(seed);
    return generator.Next();
}

namespace Sprite
{
    void eFXAnimator::ColorChanged()
    {
        flags |= COLOUR;
        baseColour |= 0xFF000000u;
    }

    void eFXAnimator::Append(const eFXFunctional& functional)
    {
        if (functional.kind != eFXFunctional::KIND_CONST)
            flags &= uint8_t(~STATIC);
        if (functional.channel < 4)
            flags |= COLOUR;
        if (functional.channel >= 5 && functional.channel <= 9)
            flags |= SCALE;
        channels.push_back(functional);
    }

    eFXFunctional& eFXAnimator::AddChannel(const eFXFunctional& functional, bool warn)
    {
        if (eFXFunctional* existing = FindChannel(functional.channel))
        {
            if (warn)
                KV_WARNING("FX_channel already exist");
            return *existing;
        }
        Append(functional);
        return channels.back();
    }

    eFXFunctional* eFXAnimator::FindChannel(int32_t id)
    {
        for (eFXFunctional& c : channels)
            if (c.channel == id)
                return &c;
        return nullptr;
    }

    const eFXFunctional* eFXAnimator::FindChannel(int32_t id) const
    {
        return const_cast<eFXAnimator*>(this)->FindChannel(id);
    }

    void eFXAnimator::Read(eSDLReader& reader)
    {
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            const std::string word = reader.ReadIdentifier(true);
            const int32_t id = FXChannelByName(word.c_str());
            if (id >= 0)
            {
                eFXFunctional functional;
                functional.channel = id;
                functional.Read(reader);
                AddChannel(functional, true);
            }
            else if (word == "highlight")
            {
                const uint32_t colour = reader.ReadUInt32();
                if (FindChannel(1) || FindChannel(2) || FindChannel(3))
                    KV_WARNING("Color FX_channels already exists");
                else if (colour != baseColour)
                {
                    baseColour = colour;
                    ColorChanged();
                }
            }
            else if (word == "timer")
            {
                timer.name = "fx timer " + reader.FileName().Path();
                timer.Read(reader);
            }
            else
                reader.ReportError("eFXAnimator", __LINE__, "unexpected token");
            reader.ReadBlockEnd();
        }
    }

    eFXAnimator* eFXAnimator::Clone() const
    {
        eFXAnimator* copy = eReferenced::New<eFXAnimator>();
        copy->timer = timer;
        copy->flags = flags;
        copy->channels = channels;
        copy->baseColour = baseColour;
        return copy;
    }

    uint32_t eFXAnimator::EvaluateChannels(float x, float (&values)[kFXChannelCount]) const
    {
        uint32_t mask = 0;
        for (const eFXFunctional& c : channels)
        {
            if (c.channel < 0 || c.channel >= kFXChannelCount)
                continue;
            values[c.channel] = c.Evaluate(x);
            mask |= 1u << c.channel;
        }
        return mask;
    }

    uint32_t eFXAnimator::ColourOf(uint32_t mask, const float (&values)[kFXChannelCount]) const
    {
        uint32_t red = (baseColour >> 16) & 0xFF, green = (baseColour >> 8) & 0xFF, blue = baseColour & 0xFF;
        uint32_t alpha = baseColour >> 24;
        auto channel = [&](int32_t id, uint32_t base) { return (mask & (1u << id)) ? values[id] : float(base); };
        if (mask & 1u)
        {
            const float light = values[0];
            red = ChannelByte(channel(1, red) * light);
            green = ChannelByte(channel(2, green) * light);
            blue = ChannelByte(channel(3, blue) * light);
        }
        else
        {
            if (mask & 2u)
                red = ChannelByte(values[1]);
            if (mask & 4u)
                green = ChannelByte(values[2]);
            if (mask & 8u)
                blue = ChannelByte(values[3]);
        }
        if (mask & 16u)
            alpha = ChannelByte(values[4]);
        return alpha << 24 | red << 16 | green << 8 | blue;
    }

    bool eFXAnimator::Evaluate(Matrix4x3** transform, uint32_t& colour, int32_t now, const eFXTimerState& state,
                               const eFXTimer& definition) const
    {
        float x = 0;
        const bool running = definition.Evaluate(now, state, x);
        float values[kFXChannelCount] = {};
        const uint32_t mask = EvaluateChannels(x, values);
        colour = ColourOf(mask, values);
        if (transform)
        {
            if ((mask & 0x3FFE0u) && *transform)
                BuildTransform(**transform, mask, values);
            else
                *transform = nullptr;
        }
        return running;
    }

    void eFXAnimator::EvaluateTransform(Matrix4x3& transform, int32_t now, const eFXTimerState& state,
                                        const eFXTimer& definition) const
    {
        float x = 0;
        definition.Evaluate(now, state, x);
        float values[kFXChannelCount] = {};
        const uint32_t mask = EvaluateChannels(x, values);
        BuildTransform(transform, mask & 0x3FFE0u, values);
    }

    void eFXAnimator::BuildTransform(Matrix4x3& m, uint32_t mask, const float (&v)[kFXChannelCount])
    {
        m = Matrix4x3::Identity();
        auto has = [&](int32_t id) { return (mask & (1u << id)) != 0; };
        auto scaleColumn = [&](int column, float factor) {
            for (int row = 0; row < 4; ++row)
                (column == 0 ? m[row].x : m[row].y) *= factor;
        };
        if (has(5))
            scaleColumn(0, v[5]);
        if (has(6))
            scaleColumn(1, v[6]);
        if (has(10))
            Rotate(m, v[10]);
        if (has(12))
            m.o.x += v[12];
        if (has(13))
            m.o.y += v[13];
        if (has(14))
            m.o.z += v[14];
        if (has(7))
        {
            scaleColumn(0, v[7]);
            scaleColumn(1, v[7]);
        }
        else
        {
            if (has(8))
                scaleColumn(0, v[8]);
            if (has(9))
                scaleColumn(1, v[9]);
        }
        if (has(11))
            Rotate(m, v[11]);
        if (has(15))
            m.o.x += v[15];
        if (has(16))
            m.o.y += v[16];
        if (has(17))
            m.o.z += v[17];
    }
}
