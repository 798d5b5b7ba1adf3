#include "base/timers.h"

#include "platform/perf_counter.h"

#include <cmath>
#include <ctime>
#include <iomanip>
#include <limits>
#include <locale>
#include <sstream>

namespace Core
{
    int64_t TicksPerMillisecond = 1;
    int64_t AppStartTicks = 0;

    namespace
    {
        constexpr int64_t kFileTimeUnixOffsetSeconds = 11644473600LL;
        constexpr int64_t kFileTimeTicksPerSecond = 10'000'000LL;

        eSystemTime TimerFromTm(const std::tm& parts, uint16_t millisecond)
        {
            eSystemTime time;
            time.year = static_cast<uint16_t>(parts.tm_year + 1900);
            time.month = static_cast<uint16_t>(parts.tm_mon + 1);
            time.dayOfWeek = static_cast<uint16_t>(parts.tm_wday);
            time.day = static_cast<uint16_t>(parts.tm_mday);
            time.hour = static_cast<uint16_t>(parts.tm_hour);
            time.minute = static_cast<uint16_t>(parts.tm_min);
            time.second = static_cast<uint16_t>(parts.tm_sec);
            time.millisecond = millisecond;
            return time;
        }

        std::string TimerTwoDigits(unsigned value)
        {
            std::string text = value < 10 ? "0" : "";
            return text + std::to_string(value);
        }

        std::string TimerClockText(unsigned hour, unsigned minute, unsigned second)
        {
            char text[32];
            std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(hour), static_cast<int>(minute),
                          static_cast<int>(second));
            return text;
        }
    }

    void InitTicksPerMillisecond()
    {
        TicksPerMillisecond = Platform::PerfFrequency() / 1000;
    }

    void MarkAppStart()
    {
        AppStartTicks = Platform::PerfCounter();
    }

    float TicksToMilliseconds(int64_t ticks)
    {
        return static_cast<float>(static_cast<double>(ticks * 10000 / TicksPerMillisecond) * 0.0001);
    }

    int64_t MillisecondsToTicks(int32_t milliseconds)
    {
        return static_cast<int64_t>(static_cast<float>(milliseconds)) * TicksPerMillisecond;
    }

    int32_t SecondsToMilliseconds(float seconds)
    {
        // Data files may hold any number: values past the range stop at its ends instead of an
        // undefined conversion, and a number that is none counts as no time.
        const float milliseconds = seconds * 1000.0f;
        if (std::isnan(milliseconds))
            return 0;
        if (milliseconds >= 2147483648.0f)
            return std::numeric_limits<int32_t>::max();
        if (milliseconds <= -2147483648.0f)
            return std::numeric_limits<int32_t>::min();
        return static_cast<int32_t>(milliseconds);
    }

    int64_t UnixTimeToFileTime(int64_t seconds)
    {
        return (seconds + kFileTimeUnixOffsetSeconds) * kFileTimeTicksPerSecond;
    }

    int64_t FileTimeToUnixTime(int64_t fileTime)
    {
        return fileTime / kFileTimeTicksPerSecond - kFileTimeUnixOffsetSeconds;
    }

    eSystemTime FileTimeToSystemTime(int64_t fileTime)
    {
        int64_t seconds = FileTimeToUnixTime(fileTime);
        auto millisecond = static_cast<uint16_t>((fileTime % kFileTimeTicksPerSecond) / 10000);
        time_t value = static_cast<time_t>(seconds);
        std::tm parts{};
        gmtime_r(&value, &parts);
        return TimerFromTm(parts, millisecond);
    }

    std::string SystemTimeToText(const eSystemTime& time, int mode)
    {
        std::string text;
        if (mode == 0 || mode == 2)
            text += std::to_string(time.year) + "-" + TimerTwoDigits(time.month) + "-" + TimerTwoDigits(time.day) + " ";
        if (mode == 1 || mode == 2)
            text += TimerTwoDigits(time.hour) + ":" + TimerTwoDigits(time.minute) + ":" + TimerTwoDigits(time.second);
        return text;
    }

    std::string UnixTimeToLocalText(int64_t seconds, int mode)
    {
        time_t value = static_cast<time_t>(seconds);
        std::tm parts{};
        localtime_r(&value, &parts);
        return SystemTimeToText(TimerFromTm(parts, 0), mode);
    }

    std::string DurationText(int64_t seconds)
    {
        time_t value = static_cast<time_t>(seconds);
        std::tm parts{};
        gmtime_r(&value, &parts);
        return TimerClockText(parts.tm_hour, parts.tm_min, parts.tm_sec);
    }

    eSystemTime LocalTimeNow()
    {
        timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        std::tm parts{};
        auto millisecond = static_cast<uint16_t>(now.tv_nsec / 1000000);
        if (localtime_r(&now.tv_sec, &parts))
            return TimerFromTm(parts, millisecond);
        gmtime_r(&now.tv_sec, &parts);
        return TimerFromTm(parts, millisecond);
    }

    std::string LocalClockText()
    {
        eSystemTime now = LocalTimeNow();
        return TimerClockText(now.hour, now.minute, now.second);
    }

    std::string StampText(const eSystemTime& time)
    {
        return TimerTwoDigits(time.month) + "." + TimerTwoDigits(time.day) + " " + TimerTwoDigits(time.hour) + ":" +
               TimerTwoDigits(time.minute) + ":" + TimerTwoDigits(time.second);
    }

    std::string LocalTimeStampText()
    {
        return StampText(LocalTimeNow());
    }

    std::string FileTimeToStampText(int64_t fileTime)
    {
        return StampText(FileTimeToSystemTime(fileTime));
    }

    std::string FormatLocalTime(int64_t seconds, const char* format)
    {
        time_t value = static_cast<time_t>(seconds);
        std::tm parts{};
        localtime_r(&value, &parts);
        std::ostringstream out;
        out.imbue(std::locale::classic());
        out << std::put_time(&parts, format ? format : "%Y-%m-%d %H:%M:%S");
        return out.str();
    }

    int64_t ParseUtcTime(const std::string& text, const char* format)
    {
        std::tm parts{};
        std::istringstream in(text);
        in.imbue(std::locale::classic());
        in >> std::get_time(&parts, format ? format : "%Y-%m-%d %H:%M:%S");
        if (in.fail())
            return -1;
        return static_cast<int64_t>(timegm(&parts));
    }

    int32_t eRateMeter::AddSample(int64_t durationTicks, int64_t stampTicks)
    {
        return AddSampleAt(durationTicks, stampTicks, Platform::PerfCounter());
    }

    int32_t eRateMeter::AddSampleAt(int64_t durationTicks, int64_t stampTicks, int64_t nowTicks)
    {
        samples.push_back({stampTicks, TicksToMilliseconds(durationTicks)});
        average = 0;
        count = 0;
        if (samples.size() > 1)
        {
            float sum = 0;
            size_t stop = samples.size() - 1;
            const int64_t window = 1000 * TicksPerMillisecond;
            while (stop > 0 && nowTicks - samples[stop].stamp <= window)
            {
                sum += samples[stop].milliseconds;
                ++count;
                --stop;
            }
            // The sample the walk stopped at stays as the new oldest.
            samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(stop));
            if (count != 0)
                average = sum / static_cast<float>(count);
        }
        return count;
    }
}
