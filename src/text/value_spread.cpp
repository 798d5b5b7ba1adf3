#include "text/value_spread.h"

#include "text/conversions.h"
#include "text/randomizer.h"

#include <cmath>
#include <cstring>

void eValueSpread::SetRange(float minimum, float maximum)
{
    value = (minimum + maximum) / 2;
    spread = maximum - value;
}

void eValueSpread::FromText(const char* text)
{
    if (!text)
    {
        Set(0.f, 0.f);
        return;
    }
    const char* blank = std::strchr(text, ' ');
    if (!blank)
    {
        float v;
        TextToFloat(v, text);
        Set(v, 0.f);
        return;
    }
    std::string first(text, size_t(blank - text));
    float minimum, maximum;
    TextToFloat(minimum, first.c_str());
    TextToFloat(maximum, blank + 1);
    SetRange(minimum, maximum);
}

std::string eValueSpread::RangeText() const
{
    std::string out = FloatToText(value - spread);
    if (std::fabs(spread) >= 1e-5f)
    {
        out += ' ';
        out += FloatToText(value + spread);
    }
    return out;
}

float eValueSpread::Draw() const
{
    if (std::fabs(spread) < 1e-5f)
        return value;
    return value + spread * (2.f * XRnd::CurrentRandomizer().Unit() - 1.f);
}
