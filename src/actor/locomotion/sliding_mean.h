#pragma once
// A time-weighted mean of (quant, value) samples over a sliding window: the trapezoidal mean of
// the samples kept, after which the samples older than the window (but the newest such one) go.
// Speeds measured once per step (the chassis, the accuracy of weapon places) average with it.

#include <cstddef>
#include <cstdint>
#include <deque>

class eSlidingMean
{
public:
    explicit eSlidingMean(int32_t window) : window(window) {}

    // Adds the sample and answers the mean. Samples that all share one quant have no time
    // between them to weigh by: their plain average is the mean.
    float Add(int32_t quant, float value);
    float Mean() const { return mean; }
    size_t Size() const { return samples.size(); }
    void Clear()
    {
        samples.clear();
        mean = 0.0f;
    }

private:
    struct eSample
    {
        int32_t quant;
        float value;
    };
    std::deque<eSample> samples;
    int32_t window;
    float mean = 0.0f;
};
