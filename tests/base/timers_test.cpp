// Time conversions and texts: 64-bit seconds through the file time (dates after 2038), the fixed
// text layouts, and the rate meter's one-second window.
#include <gtest/gtest.h>

#include "base/timers.h"

#include <cstdint>
#include <limits>

TEST(Timers, FileTimeRoundTripsAcrossCenturies)
{
    struct Case
    {
        int64_t unixSeconds;
        int64_t fileTime;
    };
    const Case cases[] = {
        {0, 116444736000000000LL},
        {-11644473600LL, 0},                        // 1601-01-01
        {2147483647LL, 137919572470000000LL},       // the last second a 32-bit value holds
        {2147483648LL, 137919572480000000LL},       // 2038-01-19 03:14:08, one second later
        {4102444800LL, 157469184000000000LL},       // 2100-01-01
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Core::UnixTimeToFileTime(c.unixSeconds), c.fileTime) << c.unixSeconds;
        EXPECT_EQ(Core::FileTimeToUnixTime(c.fileTime), c.unixSeconds) << c.unixSeconds;
    }
    Core::eSystemTime after2038 = Core::FileTimeToSystemTime(Core::UnixTimeToFileTime(2147483648LL));
    EXPECT_EQ(Core::SystemTimeToText(after2038, 2), "2038-01-19 03:14:08");
}

TEST(Timers, TextLayouts)
{
    Core::eSystemTime time;
    time.year = 2024;
    time.month = 3;
    time.day = 5;
    time.hour = 9;
    time.minute = 7;
    time.second = 1;
    EXPECT_EQ(Core::SystemTimeToText(time, 0), "2024-03-05 ");
    EXPECT_EQ(Core::SystemTimeToText(time, 1), "09:07:01");
    EXPECT_EQ(Core::SystemTimeToText(time, 2), "2024-03-05 09:07:01");
    EXPECT_EQ(Core::SystemTimeToText(time, 3), "");
    EXPECT_EQ(Core::StampText(time), "03.05 09:07:01");
    EXPECT_EQ(Core::DurationText(3725), "01:02:05");
    EXPECT_EQ(Core::DurationText(90000), "01:00:00");
    EXPECT_EQ(Core::LocalClockText().size(), 8u);
    EXPECT_EQ(Core::FileTimeToStampText(Core::UnixTimeToFileTime(1709629621)), "03.05 09:07:01");
}

TEST(Timers, FormatAndParse)
{
    EXPECT_EQ(Core::ParseUtcTime("2024-03-05 09:07:01"), 1709629621);
    EXPECT_EQ(Core::ParseUtcTime("2040-01-01 00:00:00"), 2208988800LL);
    EXPECT_EQ(Core::ParseUtcTime("not a date"), -1);
    EXPECT_EQ(Core::ParseUtcTime("05/03/2024", "%d/%m/%Y"), 1709596800);
    int64_t now = 1709629621;
    EXPECT_EQ(Core::FormatLocalTime(now, "%Y").size(), 4u);
}

TEST(Timers, SecondsToMillisecondsAndTickConversion)
{
    struct Case
    {
        float seconds;
        int32_t milliseconds;
    };
    const Case cases[] = {
        {1.5f, 1500},
        {0.0015f, 1},
        {-0.0015f, -1},
        {2147483.5f, 2147483520},  // the float next below 2^31 ms still converts
        {3e6f, INT32_MAX},         // beyond the range: held at its ends
        {-3e6f, INT32_MIN},
        {1e30f, INT32_MAX},
        {std::numeric_limits<float>::infinity(), INT32_MAX},
        {-std::numeric_limits<float>::infinity(), INT32_MIN},
        {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Core::SecondsToMilliseconds(c.seconds), c.milliseconds) << c.seconds;
    struct eReader
    {
        float ReadNumber() { return 2.25f; }
    } reader;
    int32_t ms = 0;
    Core::ReadSecondsAsMilliseconds(reader, ms);
    EXPECT_EQ(ms, 2250);

    Core::InitTicksPerMillisecond();
    EXPECT_EQ(Core::TicksPerMillisecond, 10000);
    EXPECT_EQ(Core::MillisecondsToTicks(250), 2500000);
    EXPECT_FLOAT_EQ(Core::TicksToMilliseconds(12345), 1.2345f);
}

TEST(Timers, RateMeterCountsTheLastSecondAfterTheOldestSample)
{
    Core::InitTicksPerMillisecond();
    const int64_t second = 1000 * Core::TicksPerMillisecond;
    const int64_t ms = Core::TicksPerMillisecond;
    Core::eRateMeter meter;
    EXPECT_EQ(meter.AddSampleAt(10 * ms, 0, 0), 0);
    EXPECT_EQ(meter.Average(), 0.0f);
    EXPECT_EQ(meter.AddSampleAt(20 * ms, 100 * ms, 100 * ms), 1);
    EXPECT_FLOAT_EQ(meter.Average(), 20.0f);
    EXPECT_EQ(meter.AddSampleAt(40 * ms, 200 * ms, 200 * ms), 2);
    EXPECT_FLOAT_EQ(meter.Average(), 30.0f);
    // At 1.15 s the walk stops at the sample of 100 ms (out of the window): it stays as the new
    // oldest, uncounted, and only the sample at 0 is removed.
    EXPECT_EQ(meter.AddSampleAt(10 * ms, second + 150 * ms, second + 150 * ms), 2);
    EXPECT_EQ(meter.SampleCount(), 3u);
    EXPECT_FLOAT_EQ(meter.Average(), 25.0f);
}
