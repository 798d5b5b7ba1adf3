#pragma once
// eReadWriteLock: many readers or one writer, preferring writers: a reader that arrives while a
// writer waits queues behind it, and a released lock goes to one waiting writer before any waiting
// reader. Not re-entrant: a holder must not lock again. The network connections use one.
#include <mutex>
#include <semaphore>

class eReadWriteLock
{
public:
    eReadWriteLock() = default;
    eReadWriteLock(const eReadWriteLock&) = delete;
    eReadWriteLock& operator=(const eReadWriteLock&) = delete;

    void LockWrite();
    void LockRead();
    // By the writer or by one reader.
    void Unlock();

    // 0 free, -1 one writer, n > 0 readers (for tests and diagnostics).
    int State();
    int WaitingReaders();
    int WaitingWriters();

private:
    std::mutex guard;
    int state = 0;
    int waitingReaders = 0;
    int waitingWriters = 0;
    std::counting_semaphore<0x7FFFFFFF> writers{0};
    std::counting_semaphore<0x7FFFFFFF> readers{0};
};

// eSampledCurve: linear interpolation over n samples at x in [0, 1] (the samples are not owned).
class eSampledCurve
{
public:
    void Init(int count, const float* values);
    float Sample(float x) const;

private:
    const float* values = nullptr;
    float last = 0.f;
};
