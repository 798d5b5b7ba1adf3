#include "actor/locomotion/sliding_mean.h"

float eSlidingMean::Add(int32_t quant, float value)
{
    samples.push_back({quant, value});
    if (samples.size() == 1)
        mean = value;
    else
    {
        double weighted = 0.0, span = 0.0, plain = samples.front().value;
        for (size_t i = 0; i + 1 < samples.size(); ++i)
        {
            const double dt = double(samples[i + 1].quant) - double(samples[i].quant);
            weighted += (double(samples[i].value) + double(samples[i + 1].value)) * 0.5 * dt;
            span += dt;
            plain += samples[i + 1].value;
        }
        mean = span > 0.0 ? float(weighted / span) : float(plain / double(samples.size()));
    }
    if (samples.size() >= 2)
    {
        // The newest sample older than the window (the last one excluded) and all before it go.
        size_t drop = 0;
        for (size_t i = 0; i + 1 < samples.size(); ++i)
            if (quant - samples[i].quant > window)
                drop = i + 1;
        samples.erase(samples.begin(), samples.begin() + ptrdiff_t(drop));
    }
    return mean;
}
