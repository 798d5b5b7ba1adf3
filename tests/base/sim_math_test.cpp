// The simulation's own transcendental functions: special values as the C library gives them,
// accuracy against the C library over tables and dense sweeps, and a golden CRC of their bits.
//
// Tolerances: double results within 8 ulp of the C library's (Pow: relative 1e-13, its error grows
// with |y log x|); float results within 1 ulp of the C library's double result rounded to float.
#include <gtest/gtest.h>

#include "base/platform_info.h"
#include "base/sim_math.h"
#include "platform/system_info.h"
#include "text/hash.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace SimMathTest
{
    constexpr double kInf = std::numeric_limits<double>::infinity();
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr int64_t kUlps = 8;

    // The comparisons with the C library run with IEEE gradual underflow; the simulation's own
    // mode (flush to zero, denormals are zero) is set by whatever ran before on this thread, so
    // each test sets the mode it means and puts the old one back.
    class eFpMode
    {
    public:
        explicit eFpMode(bool simulation) : saved(Platform::ReadFpControl())
        {
            if (simulation)
                Platform::SetSimulationFpMode();
            else
                Platform::WriteFpControl(saved & ~(Platform::kFpFlushToZero | Platform::kFpDenormalsAreZero));
        }
        ~eFpMode() { Platform::WriteFpControl(saved); }
        eFpMode(const eFpMode&) = delete;
        eFpMode& operator=(const eFpMode&) = delete;

    private:
        uint32_t saved;
    };

    // Distance in representable values; NaN matches only NaN, and zeros of either sign match.
    int64_t UlpDistance(double a, double b)
    {
        if (std::isnan(a) || std::isnan(b))
            return std::isnan(a) && std::isnan(b) ? 0 : INT64_MAX;
        const auto ordered = [](double v) {
            const int64_t bits = std::bit_cast<int64_t>(v);
            return bits < 0 ? INT64_MIN - bits : bits;
        };
        const int64_t d = ordered(a) - ordered(b);
        return d < 0 ? -d : d;
    }

    int64_t UlpDistance(float a, float b)
    {
        if (std::isnan(a) || std::isnan(b))
            return std::isnan(a) && std::isnan(b) ? 0 : INT64_MAX;
        const auto ordered = [](float v) {
            const int32_t bits = std::bit_cast<int32_t>(v);
            return bits < 0 ? int64_t(INT32_MIN) - bits : int64_t(bits);
        };
        const int64_t d = ordered(a) - ordered(b);
        return d < 0 ? -d : d;
    }

    // Exact where the C standard fixes the result, sign of zero included.
    bool SameSpecial(double a, double b)
    {
        if (std::isnan(a) || std::isnan(b))
            return std::isnan(a) && std::isnan(b);
        return a == b && std::signbit(a) == std::signbit(b);
    }

    struct eUnary
    {
        const char* name;
        double (*ours)(double);
        float (*oursFloat)(float);
        double (*library)(double);
        double from, to;
    };

    const eUnary kUnary[] = {
        {"sin", SimMath::Sin, SimMath::Sin, [](double x) { return std::sin(x); }, -1000.0, 1000.0},
        {"cos", SimMath::Cos, SimMath::Cos, [](double x) { return std::cos(x); }, -1000.0, 1000.0},
        {"atan", SimMath::Atan, SimMath::Atan, [](double x) { return std::atan(x); }, -50.0, 50.0},
        {"asin", SimMath::Asin, SimMath::Asin, [](double x) { return std::asin(x); }, -1.0, 1.0},
        {"acos", SimMath::Acos, SimMath::Acos, [](double x) { return std::acos(x); }, -1.0, 1.0},
        {"exp", SimMath::Exp, SimMath::Exp, [](double x) { return std::exp(x); }, -80.0, 80.0},
        {"log", SimMath::Log, SimMath::Log, [](double x) { return std::log(x); }, 1e-6, 1e6},
    };

    TEST(SimMath, SpecialValuesFollowTheCLibrary)
    {
        eFpMode ieee(false);
        const double inputs[] = {0.0, -0.0, kInf, -kInf, kNaN, 1.0, -1.0, 2.0, -2.0, 1e-300, -1e-300,
                                 4.9e-324, 1e300, -1e300, 710.0, -746.0, 0.5, M_PI, M_PI / 2};
        for (const eUnary& f : kUnary)
            for (double x : inputs)
            {
                const double want = f.library(x);
                const double got = f.ours(x);
                if (std::isnan(want) || std::isinf(want) || want == 0.0)
                    EXPECT_TRUE(SameSpecial(got, want)) << f.name << "(" << x << ") = " << got << ", C: " << want;
                else
                    EXPECT_LE(UlpDistance(got, want), kUlps) << f.name << "(" << x << ") = " << got << ", C: " << want;
            }

        const double pairs[][2] = {{0.0, 0.0}, {-0.0, 0.0}, {0.0, -0.0}, {-0.0, -0.0}, {1.0, 0.0},
                                   {-1.0, 0.0}, {1.0, -0.0}, {0.0, -1.0}, {-0.0, -1.0}, {kInf, kInf},
                                   {kInf, -kInf}, {-kInf, kInf}, {-kInf, -kInf}, {1.0, kInf}, {1.0, -kInf},
                                   {-1.0, -kInf}, {kInf, 1.0}, {kNaN, 1.0}, {1.0, kNaN}, {1e-310, 1e300}};
        for (const auto& p : pairs)
        {
            const double want = std::atan2(p[0], p[1]), got = SimMath::Atan2(p[0], p[1]);
            if (want == 0.0 || std::isnan(want))
                EXPECT_TRUE(SameSpecial(got, want)) << "atan2(" << p[0] << ", " << p[1] << ")";
            else
                EXPECT_LE(UlpDistance(got, want), kUlps) << "atan2(" << p[0] << ", " << p[1] << ")";
        }

        const double powers[][2] = {{2.0, 0.0}, {kNaN, 0.0}, {1.0, kNaN}, {0.0, 3.0}, {-0.0, 3.0}, {-0.0, 2.0},
                                    {0.0, -1.0}, {-0.0, -3.0}, {-2.0, 3.0}, {-2.0, 0.5}, {kInf, -1.0},
                                    {-kInf, 3.0}, {0.5, kInf}, {2.0, kInf}, {0.5, -kInf}, {-1.0, kInf},
                                    {kNaN, 2.0}, {2.0, 10.0}, {10.0, -2.0}, {-kInf, 0.5}, {-kInf, -0.5},
                                    {-kInf, -3.0}, {-kInf, 2.0}};
        for (const auto& p : powers)
        {
            const double want = std::pow(p[0], p[1]), got = SimMath::Pow(p[0], p[1]);
            if (want == 0.0 || std::isnan(want) || std::isinf(want) || want == 1.0)
                EXPECT_TRUE(SameSpecial(got, want)) << "pow(" << p[0] << ", " << p[1] << ")";
            else
                EXPECT_LE(UlpDistance(got, want), kUlps) << "pow(" << p[0] << ", " << p[1] << ")";
        }

        EXPECT_EQ(SimMath::Hypot(kNaN, kInf), kInf);
        EXPECT_TRUE(std::isnan(SimMath::Hypot(kNaN, 1.0)));
        EXPECT_EQ(SimMath::Hypot(3e300, 4e300), std::hypot(3e300, 4e300)) << "no overflow";
        EXPECT_EQ(SimMath::Hypot(3e-310, 4e-310), std::hypot(3e-310, 4e-310)) << "no underflow";
    }

    TEST(SimMath, DenseSweepsStayWithinTheToleranceOfTheCLibrary)
    {
        eFpMode ieee(false);
        const int32_t steps = 200001;
        for (const eUnary& f : kUnary)
        {
            int64_t worst = 0, worstFloat = 0;
            double worstAt = 0.0;
            const bool logarithmic = f.from > 0.0;
            for (int32_t i = 0; i < steps; ++i)
            {
                const double t = double(i) / double(steps - 1);
                const double x = logarithmic ? f.from * std::pow(f.to / f.from, t) : f.from + (f.to - f.from) * t;
                const int64_t d = UlpDistance(f.ours(x), f.library(x));
                if (d > worst)
                {
                    worst = d;
                    worstAt = x;
                }
                const float xf = float(x);
                worstFloat = std::max(worstFloat, UlpDistance(f.oursFloat(xf), float(f.library(double(xf)))));
            }
            EXPECT_LE(worst, kUlps) << f.name << " at " << worstAt;
            EXPECT_LE(worstFloat, 1) << f.name;
        }

        // Near the zeros of sin and cos, where the range reduction must keep its precision.
        for (int32_t k = -2000; k <= 2000; ++k)
            for (double off : {-1e-7, -1e-12, 0.0, 1e-12, 1e-7})
            {
                const double x = k * (M_PI / 2) + off;
                EXPECT_LE(UlpDistance(SimMath::Sin(x), std::sin(x)), kUlps) << "sin " << x;
                EXPECT_LE(UlpDistance(SimMath::Cos(x), std::cos(x)), kUlps) << "cos " << x;
            }

        // Past the range where k pi/2 can be taken off in a few exact steps, up to the largest
        // double: a sin and a cos that left the unit circle there passed for "in range".
        int64_t worstHuge = 0;
        double worstHugeAt = 0.0;
        for (int32_t e = 20; e <= 1023; ++e)
            for (int32_t i = 0; i < 64; ++i)
                for (double sign : {1.0, -1.0})
                {
                    const double x = sign * std::ldexp(1.0 + i / 64.0 + 0.0077 * e / 1023.0, e);
                    const int64_t d = std::max(UlpDistance(SimMath::Sin(x), std::sin(x)),
                                               UlpDistance(SimMath::Cos(x), std::cos(x)));
                    if (d > worstHuge)
                    {
                        worstHuge = d;
                        worstHugeAt = x;
                    }
                }
        EXPECT_LE(worstHuge, kUlps) << "sin or cos at " << worstHugeAt;

        int64_t worstAtan2 = 0, worstHypot = 0, worstPow = 0;
        for (int32_t i = -300; i <= 300; ++i)
            for (int32_t j = -300; j <= 300; ++j)
            {
                const double y = i * 0.37 + 0.001 * j, x = j * 0.53 - 0.002 * i;
                worstAtan2 = std::max(worstAtan2, UlpDistance(SimMath::Atan2(y, x), std::atan2(y, x)));
                worstHypot = std::max(worstHypot, UlpDistance(SimMath::Hypot(y, x), std::hypot(y, x)));
                const double base = std::fabs(y) * 0.05 + 1e-3, power = x * 0.05;
                const double want = std::pow(base, power);
                EXPECT_NEAR(SimMath::Pow(base, power), want, want * 1e-13) << base << "^" << power;
                worstPow = std::max(worstPow, UlpDistance(SimMath::Pow(float(base), float(power)),
                                                          float(std::pow(double(float(base)), double(float(power))))));
            }
        EXPECT_LE(worstAtan2, kUlps);
        EXPECT_LE(worstHypot, 1);
        EXPECT_LE(worstPow, 1);
    }

    // The bits themselves, pinned: a change of compiler, flags or of these functions that moves a
    // single result shows here. Update on purpose, when the functions change. The inputs keep clear
    // of subnormals, so the simulation's floating-point mode gives the same bits.
    TEST(SimMath, ResultsAreTheSameBitsEverywhere)
    {
        const auto crcOfResults = [] {
            uint32_t crc = 0xFFFFFFFFu;
            const auto fold = [&crc](double v) { crc = Crc32(&v, sizeof v, crc); };
            for (int32_t i = 0; i < 4096; ++i)
            {
                const double x = (i - 2048) * 0.0123456789;
                fold(SimMath::Sin(x));
                fold(SimMath::Cos(x));
                fold(SimMath::Atan(x));
                fold(SimMath::Atan2(x, 1.5 - x));
                fold(SimMath::Asin(x / 25.3));
                fold(SimMath::Acos(x / 25.3));
                fold(SimMath::Exp(x));
                fold(SimMath::Log(std::fabs(x) + 1e-3));
                fold(SimMath::Pow(std::fabs(x) + 0.5, x * 0.1));
                fold(SimMath::Hypot(x, x * 0.7 - 3.0));
            }
            return crc;
        };
        {
            eFpMode ieee(false);
            EXPECT_EQ(crcOfResults(), 0xC26F7361u) << std::hex << "CRC of the results: 0x" << crcOfResults();
        }
        {
            eFpMode simulation(true);
            EXPECT_EQ(crcOfResults(), 0xC26F7361u) << "in the simulation's mode";
        }
    }
}
