#pragma once
// eRGBAColor: a packed 32-bit colour 0xAARRGGBB (in memory blue, green, red, alpha). Text forms:
// one of 16 colour names, "r g b [a]" decimal components, or hex "RRGGBB" / "RRGGBBAA" with an
// optional "0x". ColorText writes a name or the eight hex digits, which ParseColor reads back.
#include <cstdint>

class eRGBAColor
{
public:
    constexpr eRGBAColor() = default;
    constexpr eRGBAColor(uint32_t value) : value(value) {}
    constexpr eRGBAColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255)
        : value((uint32_t(a) << 24) | (uint32_t(r) << 16) | (uint32_t(g) << 8) | b) {}

    constexpr uint8_t Red() const { return uint8_t(value >> 16); }
    constexpr uint8_t Green() const { return uint8_t(value >> 8); }
    constexpr uint8_t Blue() const { return uint8_t(value); }
    constexpr uint8_t Alpha() const { return uint8_t(value >> 24); }
    constexpr bool operator==(const eRGBAColor& other) const { return value == other.value; }
    constexpr bool operator!=(const eRGBAColor& other) const { return value != other.value; }

    uint32_t value = 0;
};

// A null text gives 0; text of no known form warns "Incorrect color definition: ..." and gives
// opaque black.
void ParseColor(eRGBAColor& out, const char* text);
// The colour's name, or "rrggbbaa" in a per-thread buffer valid until the thread's next call.
const char* ColorText(eRGBAColor color);
// Green (0) through yellow to red (1), fading from 255 to 127 within each third.
eRGBAColor HeatColor(float x);
