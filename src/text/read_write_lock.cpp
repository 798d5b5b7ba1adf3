#include "text/read_write_lock.h"

#include <cmath>

void eReadWriteLock::LockWrite()
{
    std::unique_lock<std::mutex> lock(guard);
    if (state != 0)
    {
        ++waitingWriters;
        lock.unlock();
        writers.acquire(); // handed over: state is already -1
        return;
    }
    state = -1;
}

void eReadWriteLock::LockRead()
{
    std::unique_lock<std::mutex> lock(guard);
    if (waitingWriters == 0 && state != -1)
    {
        ++state;
        return;
    }
    ++waitingReaders;
    lock.unlock();
    readers.acquire(); // handed over: state already counts this reader
}

void eReadWriteLock::Unlock()
{
    int releaseWriters = 0, releaseReaders = 0;
    {
        std::lock_guard<std::mutex> lock(guard);
        if (state == -1)
            state = 0;
        else if (state > 0)
            --state;
        if (state == 0)
        {
            if (waitingWriters > 0)
            {
                --waitingWriters;
                state = -1;
                releaseWriters = 1;
            }
            else if (waitingReaders > 0)
            {
                state = waitingReaders;
                releaseReaders = waitingReaders;
                waitingReaders = 0;
            }
        }
    }
    if (releaseWriters)
        writers.release();
    if (releaseReaders)
        readers.release(releaseReaders);
}

int eReadWriteLock::State()
{
    std::lock_guard<std::mutex> lock(guard);
    return state;
}

int eReadWriteLock::WaitingReaders()
{
    std::lock_guard<std::mutex> lock(guard);
    return waitingReaders;
}

int eReadWriteLock::WaitingWriters()
{
    std::lock_guard<std::mutex> lock(guard);
    return waitingWriters;
}

void eSampledCurve::Init(int count, const float* samples)
{
    values = samples;
    last = float(count - 1);
}

float eSampledCurve::Sample(float x) const
{
    if (!values)
        return 0.f;
    if (last <= 0.f)
        return values[0];
    float p = x * last;
    if (!(p > 0.f)) // also NaN, which would make the index below undefined
        p = 0.f;
    if (p > last - 1e-5f)
        p = last - 1e-5f;
    // From about 260 samples on, last - 1e-5 rounds back to last in float, so the index needs its own
    // bound to keep i + 1 inside the array.
    const int top = int(last) - 1;
    int i = int(p);
    if (i > top)
    {
        i = top;
        p = float(top) + 1.f;
    }
    return values[i] + (values[i + 1] - values[i]) * (p - float(i));
}
