#pragma once
// eValueSpread: a number drawn uniformly between value - spread and value + spread (delays,
// lifetimes, forces in data files). Text form "min max", or one number when the spread is 0.
#include <string>

class eSDLReader;
class eSDLWriter;

class eValueSpread
{
public:
    eValueSpread() = default;
    eValueSpread(float value, float spread) : value(value), spread(spread) {}

    void Set(float v, float s) { value = v; spread = s; }
    void SetRange(float minimum, float maximum);
    void FromText(const char* text);
    std::string RangeText() const;
    // The value itself when the spread is below 1e-5 (no draw is taken); otherwise one draw of the
    // current randomizer.
    float Draw() const;

    float value = 0.f;
    float spread = 0.f;
};

// The block text form: one number, or the value and the spread as two numbers.
void ReadFloatPair(eValueSpread& pair, eSDLReader& reader);
void WriteFloatPair(const eValueSpread& pair, eSDLWriter& writer);
