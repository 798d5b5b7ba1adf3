#pragma once
// Real time and calendar time. Real time is measured with the performance counter in ticks and
// turned into milliseconds with one process-wide factor, TicksPerMillisecond (1 until engine
// start-up sets it, so that until then a tick counts as a millisecond). Elapsed milliseconds
// are computed as (ticks x 10000 / TicksPerMillisecond) x 0.0001.
//
// Calendar values: seconds since 1970 (64-bit everywhere, so dates after 2038 work), the file time
// (100-nanosecond intervals since 1601) and the broken-down system time record.

#include <cstdint>
#include <string>
#include <vector>

namespace Core
{
    extern int64_t TicksPerMillisecond;
    extern int64_t AppStartTicks;

    void InitTicksPerMillisecond();
    void MarkAppStart();
    // The engine's elapsed-time rule for a tick difference.
    float TicksToMilliseconds(int64_t ticks);
    // Milliseconds as the scheduler converts them: through a float, then times the tick factor.
    int64_t MillisecondsToTicks(int32_t milliseconds);

    struct eSystemTime
    {
        uint16_t year = 0;
        uint16_t month = 0;
        uint16_t dayOfWeek = 0;
        uint16_t day = 0;
        uint16_t hour = 0;
        uint16_t minute = 0;
        uint16_t second = 0;
        uint16_t millisecond = 0;
    };

    // Seconds as data files give them, stored as whole milliseconds (x 1000 in single precision,
    // truncated toward zero; held at the ends of the range, 0 for a value that is not a number).
    int32_t SecondsToMilliseconds(float seconds);
    // Reads a number of seconds from a block text reader (anything with ReadNumber() -> float).
    template <class Reader>
    void ReadSecondsAsMilliseconds(Reader& reader, int32_t& milliseconds)
    {
        milliseconds = SecondsToMilliseconds(reader.ReadNumber());
    }

    int64_t UnixTimeToFileTime(int64_t seconds);
    int64_t FileTimeToUnixTime(int64_t fileTime);
    // The UTC record of a file time.
    eSystemTime FileTimeToSystemTime(int64_t fileTime);
    // Mode 0 the date and a space, 1 the time, 2 both; anything else empty.
    std::string SystemTimeToText(const eSystemTime& time, int mode);
    std::string UnixTimeToLocalText(int64_t seconds, int mode);
    // "%02d:%02d:%02d" of the value taken as a UTC time of day.
    std::string DurationText(int64_t seconds);
    eSystemTime LocalTimeNow();
    std::string LocalClockText();
    std::string LocalTimeStampText();
    std::string FileTimeToStampText(int64_t fileTime);
    // month.day hour:minute:second, each with two digits.
    std::string StampText(const eSystemTime& time);
    // The value as local time in the format (null: "%Y-%m-%d %H:%M:%S").
    std::string FormatLocalTime(int64_t seconds, const char* format = nullptr);
    // The text read with the format as UTC; -1 when it cannot be read.
    int64_t ParseUtcTime(const std::string& text, const char* format = nullptr);

    // Counts events per second (frames, simulation steps) over the last second.
    class eRateMeter
    {
    public:
        struct eSample
        {
            int64_t stamp;
            float milliseconds;
        };

        int32_t AddSample(int64_t durationTicks, int64_t stampTicks);
        // Same, with "now" given instead of read from the counter.
        int32_t AddSampleAt(int64_t durationTicks, int64_t stampTicks, int64_t nowTicks);
        float Average() const { return average; }
        int32_t Count() const { return count; }
        size_t SampleCount() const { return samples.size(); }

    private:
        std::vector<eSample> samples;
        float average = 0;
        int32_t count = 0;
    };
}
