#pragma once
// The average of the last n values pushed, with the last change of the average. A fresh or reset
// average takes its first value as all n values, so it starts without a change.

#include <cstddef>
#include <vector>

class eMovingAverage
{
public:
    eMovingAverage(size_t window, float initial) : values(window ? window : 1, initial), average(initial) {}

    void Push(float value)
    {
        if (resetPending)
        {
            values.assign(values.size(), value);
            average = value;
            change = 0.0f;
            next = 0;
            resetPending = false;
            return;
        }
        const float oldest = values[next];
        values[next] = value;
        next = (next + 1) % values.size();
        const float before = average;
        average = average + (value - oldest) / float(values.size());
        change = average - before;
    }
    void Reset() { resetPending = true; }

    float Average() const { return average; }
    float Change() const { return change; }
    bool ResetPending() const { return resetPending; }
    // The window, oldest slot first from Next(): for the checksum of whoever owns the average.
    const std::vector<float>& Values() const { return values; }
    size_t Next() const { return next; }

private:
    std::vector<float> values;
    size_t next = 0;
    float average;
    float change = 0.0f;
    bool resetPending = true;
};
