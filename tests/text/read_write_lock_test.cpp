#include "text/read_write_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace
{
    template <typename Predicate>
    bool ReadWriteLockWaitFor(Predicate predicate)
    {
        for (int i = 0; i < 2000; ++i)
        {
            if (predicate())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    TEST(ReadWriteLock, WriterWaitsForReadersAndLaterReadersWaitForTheWriter)
    {
        eReadWriteLock lock;
        std::mutex orderMutex;
        std::string order;
        auto note = [&](char c) {
            std::lock_guard<std::mutex> g(orderMutex);
            order += c;
        };

        lock.LockRead();
        lock.LockRead();
        EXPECT_EQ(lock.State(), 2);

        std::thread writer([&] {
            lock.LockWrite();
            note('W');
            lock.Unlock();
        });
        ASSERT_TRUE(ReadWriteLockWaitFor([&] { return lock.WaitingWriters() == 1; }));
        std::thread reader([&] {
            lock.LockRead(); // queues behind the waiting writer
            note('R');
            lock.Unlock();
        });
        ASSERT_TRUE(ReadWriteLockWaitFor([&] { return lock.WaitingReaders() == 1; }));
        EXPECT_EQ(order, "");

        lock.Unlock();
        EXPECT_EQ(lock.State(), 1);
        lock.Unlock();
        writer.join();
        reader.join();
        EXPECT_EQ(order, "WR");
        EXPECT_EQ(lock.State(), 0);
    }

    TEST(ReadWriteLock, ManyThreadsNeverSeeAWriterWithAnyoneElse)
    {
        eReadWriteLock lock;
        std::atomic<int> readers{0}, writers{0};
        std::atomic<bool> bad{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < 6; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; i < 300; ++i)
                {
                    if ((i + t) % 4 == 0)
                    {
                        lock.LockWrite();
                        if (writers.fetch_add(1) != 0 || readers.load() != 0)
                            bad = true;
                        writers.fetch_sub(1);
                    }
                    else
                    {
                        lock.LockRead();
                        readers.fetch_add(1);
                        if (writers.load() != 0)
                            bad = true;
                        readers.fetch_sub(1);
                    }
                    lock.Unlock();
                }
            });
        for (auto& th : threads)
            th.join();
        EXPECT_FALSE(bad);
        EXPECT_EQ(lock.State(), 0);
    }

    TEST(SampledCurve, InterpolatesAndClamps)
    {
        const float values[] = {0.f, 10.f, 20.f};
        eSampledCurve curve;
        curve.Init(3, values);
        EXPECT_FLOAT_EQ(curve.Sample(0.25f), 5.f);
        EXPECT_FLOAT_EQ(curve.Sample(-1.f), 0.f);
        float top = curve.Sample(1.f);
        EXPECT_LT(top, 20.f);
        EXPECT_GT(top, 19.99f);
        EXPECT_LT(curve.Sample(7.f), 20.f);
        EXPECT_FLOAT_EQ(curve.Sample(std::numeric_limits<float>::quiet_NaN()), 0.f);
    }

    TEST(SampledCurve, LongCurvesNeverReadPastTheirLastSample)
    {
        // For long curves the float clamp below the last position rounds back to it; the sample
        // after the array (a sentinel here) must still never be read.
        for (int count : {2, 129, 257, 1000, 5000})
        {
            std::vector<float> values(size_t(count) + 1);
            for (int i = 0; i < count; ++i)
                values[size_t(i)] = float(i);
            values[size_t(count)] = std::numeric_limits<float>::quiet_NaN();
            eSampledCurve curve;
            curve.Init(count, values.data());
            for (float x : {1.f, 2.f, std::numeric_limits<float>::infinity()})
            {
                float top = curve.Sample(x);
                EXPECT_LE(top, float(count - 1)) << count << " samples at " << x;
                EXPECT_GT(top, float(count - 1) - 0.01f) << count << " samples at " << x;
            }
        }
    }
}
