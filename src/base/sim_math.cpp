#include "base/sim_math.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

// Only +, -, *, / and sqrt, which IEEE rounds exactly, in a fixed order: the series are Taylor
// series (coefficients 1/n! and 1/n, divided at compile time), kept short by range reduction, so
// nothing here depends on a library's or a compiler's choice of polynomial. std::sqrt compiles to
// the processor's correctly rounded instruction.

namespace SimMathDetail
{
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInf = std::numeric_limits<double>::infinity();

    // pi/2 in three 33-bit pieces and a tail: k * piece is exact for |k| < 2^20.
    constexpr double kPio2Piece1 = 0x1.921fb544p+0;
    constexpr double kPio2Piece2 = 0x1.0b4611a6p-34;
    constexpr double kPio2Piece3 = 0x1.3198a2ep-69;
    constexpr double kPio2Tail = 0x1.b839a252049c1p-104;
    constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
    constexpr double kPiHigh = 0x1.921fb54442d18p+1, kPiLow = 0x1.1a62633145c07p-53;
    constexpr double kPio2High = 0x1.921fb54442d18p+0, kPio2Low = 0x1.1a62633145c07p-54;
    // ln 2 in a 42-bit head (exact times any exponent) and a tail.
    constexpr double kLn2High = 0x1.62e42fefa38p-1, kLn2Low = 0x1.ef35793c7673p-45;
    constexpr double kInvLn2 = 0x1.71547652b82fep+0;
    constexpr double kSqrt2 = 0x1.6a09e667f3bcdp+0;

    constexpr double Factorial(int n) { return n <= 1 ? 1.0 : double(n) * Factorial(n - 1); }

    // The coefficients of a series, highest power first: numerator(n) / denominator(n) for n =
    // first, first - step, ..., last. Filled by the compiler (its division is IEEE's, correctly
    // rounded, as at run time), so the loops below only multiply and add.
    template <int First, int Last, int Step>
    struct eSeries
    {
        static constexpr int kCount = (First - Last) / Step + 1;
        double c[kCount];

        template <class F>
        constexpr explicit eSeries(F term) : c{}
        {
            for (int i = 0; i < kCount; ++i)
                c[i] = term(First - i * Step);
        }
    };

    constexpr double AlternatingFactorialTerm(int n) { return ((n / 2) % 2 ? -1.0 : 1.0) / Factorial(n); }
    constexpr eSeries<15, 3, 2> kSinTerms(AlternatingFactorialTerm);
    constexpr eSeries<16, 2, 2> kCosTerms(AlternatingFactorialTerm);
    constexpr eSeries<21, 3, 2> kAtanTerms([](int n) { return ((n / 2) % 2 ? -1.0 : 1.0) / double(n); });
    constexpr eSeries<13, 1, 1> kExpTerms([](int n) { return 1.0 / Factorial(n); });
    constexpr eSeries<19, 1, 2> kLogTerms([](int n) { return 2.0 / double(n); });

    constexpr double Abs(double x) { return x < 0.0 ? -x : x; }

    // Round to the nearest integer, ties to even; values from 2^51 on are returned as they are.
    inline double RoundToInteger(double v)
    {
        if (!(Abs(v) < 0x1p51))
            return v;
        constexpr double kShifter = 0x1.8p52;
        const double shifted = v + kShifter;
        return shifted - kShifter;
    }

    // k modulo 4 for an integral k of any size, without converting a huge k to an integer type.
    inline int32_t Quadrant(double k)
    {
        const double quarter = k * 0.25;
        const double whole = Abs(quarter) < 0x1p52 ? double(int64_t(quarter)) : quarter;
        return int32_t(k - 4.0 * whole) & 3;
    }

    // 2^n for n in [-1022, 1023].
    inline double PowerOfTwo(int32_t n) { return std::bit_cast<double>(uint64_t(n + 1023) << 52); }

    inline double Scale(double v, int32_t n)
    {
        if (n > 1023)
            return v * PowerOfTwo(1023) * PowerOfTwo(n - 1023);
        if (n < -1022)
            return v * PowerOfTwo(n + 600) * PowerOfTwo(-600);
        return v * PowerOfTwo(n);
    }

    // sin r and cos r for |r| <= pi/4 (a little more after rounding): the series up to r^17 and
    // r^18, whose next terms are below 1e-19.
    inline double SinSeries(double r)
    {
        const double r2 = r * r;
        double p = 1.0 / Factorial(17);
        for (double term : kSinTerms.c)
            p = p * r2 + term;
        return r + r * r2 * p;
    }

    inline double CosSeries(double r)
    {
        const double r2 = r * r;
        double p = -1.0 / Factorial(18);
        for (double term : kCosTerms.c)
            p = p * r2 + term;
        return 1.0 + r2 * p;
    }

    struct eReduced
    {
        double r;
        int32_t quadrant;
    };

    inline eReduced ReduceLargeByHalfPi(double x);

    // x = k pi/2 + r with |r| <= pi/4, Cody and Waite's way while k is small enough for it.
    inline eReduced ReduceByHalfPi(double x)
    {
        if (!(Abs(x) * kTwoOverPi < 0x1p20))
            return ReduceLargeByHalfPi(x);
        const double k = RoundToInteger(x * kTwoOverPi);
        double r = x - k * kPio2Piece1;
        r -= k * kPio2Piece2;
        r -= k * kPio2Piece3;
        r -= k * kPio2Tail;
        return {r, Quadrant(k)};
    }

    // The bits of 2/pi after the binary point, most significant first: 1,280 of them, enough for the
    // largest double.
    constexpr uint64_t kTwoOverPiBits[] = {
        0xa2f9836e4e441529ull, 0xfc2757d1f534ddc0ull, 0xdb6295993c439041ull, 0xfe5163abdebbc561ull,
        0xb7246e3a424dd2e0ull, 0x06492eea09d1921cull, 0xfe1deb1cb129a73eull, 0xe88235f52ebb4484ull,
        0xe99c7026b45f7e41ull, 0x3991d639835339f4ull, 0x9c845f8bbdf9283bull, 0x1ff897ffde05980full,
        0xef2f118b5a0a6d1full, 0x6d367ecf27cb09b7ull, 0x4f463f669e5fea2dull, 0x7527bac7ebe5f17bull,
        0x3d0739f78a5292eaull, 0x6bfb5fb11f8d5d08ull, 0x56033046fc7b6babull, 0xf0cfbc209af4361dull};

    // 64 bits of 2/pi starting at bit `first` (1 is the first bit after the point); bits before
    // the point are zero.
    inline uint64_t TwoOverPiBits(int32_t first)
    {
        const auto word = [](int32_t i) { return i < 0 ? uint64_t(0) : kTwoOverPiBits[i]; };
        const int32_t position = first - 1 + 64;   // counted from a zero word before the table
        const int32_t index = position / 64 - 1, shift = position % 64;
        if (shift == 0)
            return word(index);
        return (word(index) << shift) | (word(index + 1) >> (64 - shift));
    }

    // Payne and Hanek's reduction for arguments past Cody and Waite's range: |x| = m 2^e with an
    // integral m, so m times the bits of 2/pi from 2^-(e-1) on gives x 2/pi modulo 4 exactly, and
    // 190 bits of its fraction, in integer arithmetic.
    inline eReduced ReduceLargeByHalfPi(double x)
    {
        using u128 = unsigned __int128;
        const uint64_t bits = std::bit_cast<uint64_t>(Abs(x));
        const int32_t e = int32_t(bits >> 52) - 1075;
        const uint64_t m = (bits & 0x000FFFFFFFFFFFFFull) | (uint64_t(1) << 52);
        const u128 p0 = u128(m) * TwoOverPiBits(e - 1), p1 = u128(m) * TwoOverPiBits(e + 63),
                   p2 = u128(m) * TwoOverPiBits(e + 127);
        // The product's 64-bit limbs from bit 0 up; its binary point lies at bit 190.
        const u128 middle = (p2 >> 64) + uint64_t(p1);
        const uint64_t t0 = uint64_t(p2), t1 = uint64_t(middle);
        const uint64_t t2 = uint64_t((middle >> 64) + (p1 >> 64) + uint64_t(p0));
        int32_t quadrant = int32_t(t2 >> 62);
        u128 fraction = (u128(t2 & ((uint64_t(1) << 62) - 1)) << 66) | (u128(t1) << 2) | (t0 >> 62);
        bool negative = false;
        if (fraction >> 127)
        {
            ++quadrant;
            fraction = ~fraction + 1;   // 1 - fraction, as the magnitude of a negative remainder
            negative = true;
        }
        // The fraction's leading 106 bits as a head and a tail, then times pi/2. No double is
        // within 2^-128 of a multiple of pi/2, so a fraction of zero cannot occur; it is not looped on.
        if (fraction == 0)
            return {0.0, quadrant & 3};
        int32_t zeros = 0;
        while (!(fraction >> 127))
        {
            fraction <<= 1;
            ++zeros;
        }
        const double head = double(uint64_t(fraction >> 75)) * PowerOfTwo(-53 - zeros);
        const double tail = double(uint64_t(fraction >> 22) & ((uint64_t(1) << 53) - 1)) * PowerOfTwo(-106 - zeros);
        double r = head * kPio2High + (head * kPio2Low + tail * kPio2High);
        if (negative)
            r = -r;
        if (x < 0.0)
        {
            r = -r;
            quadrant = -quadrant;
        }
        return {r, quadrant & 3};
    }

    inline double Clamp1(double v) { return v > 1.0 ? 1.0 : (v < -1.0 ? -1.0 : v); }

    // atan x for 0 <= x <= 1: two halvings of the angle (tan a/2 = t / (1 + sqrt(1 + t^2))) bring
    // the argument below tan(pi/16), where the series up to x^23 is exact to 1e-19.
    inline double AtanUnit(double x)
    {
        double t = x / (1.0 + std::sqrt(1.0 + x * x));
        t = t / (1.0 + std::sqrt(1.0 + t * t));
        const double t2 = t * t;
        double p = -1.0 / 23.0;
        for (double term : kAtanTerms.c)
            p = p * t2 + term;
        return 4.0 * (t + t * t2 * p);
    }
}

namespace SimMath
{
    using namespace SimMathDetail;

    double Sin(double x)
    {
        if (!(Abs(x) < kInf))
            return kNaN;
        if (Abs(x) < 0x1p-27)
            return x;
        const eReduced v = ReduceByHalfPi(x);
        switch (v.quadrant)
        {
            case 0: return Clamp1(SinSeries(v.r));
            case 1: return Clamp1(CosSeries(v.r));
            case 2: return Clamp1(-SinSeries(v.r));
            default: return Clamp1(-CosSeries(v.r));
        }
    }

    double Cos(double x)
    {
        if (!(Abs(x) < kInf))
            return kNaN;
        if (Abs(x) < 0x1p-27)
            return 1.0;
        const eReduced v = ReduceByHalfPi(x);
        switch (v.quadrant)
        {
            case 0: return Clamp1(CosSeries(v.r));
            case 1: return Clamp1(-SinSeries(v.r));
            case 2: return Clamp1(-CosSeries(v.r));
            default: return Clamp1(SinSeries(v.r));
        }
    }

    double Atan(double x)
    {
        if (x != x)
            return x;
        const double a = Abs(x);
        if (a < 0x1p-27)
            return x;
        double result;
        if (a > 1.0)
            result = (kPio2High - AtanUnit(1.0 / a)) + kPio2Low;
        else
            result = AtanUnit(a);
        return x < 0.0 ? -result : result;
    }

    double Atan2(double y, double x)
    {
        if (x != x || y != y)
            return kNaN;
        const bool yNegative = std::signbit(y), xNegative = std::signbit(x);
        const auto sign = [yNegative](double v) { return yNegative ? -v : v; };
        if (y == 0.0)
            return xNegative ? sign(kPiHigh) : y;
        if (x == 0.0)
            return sign(kPio2High);
        const double ax = Abs(x), ay = Abs(y);
        if (ax == kInf)
        {
            if (ay == kInf)
                return sign(xNegative ? 3.0 * (kPio2High * 0.5) : kPio2High * 0.5);
            return xNegative ? sign(kPiHigh) : sign(0.0);
        }
        if (ay == kInf)
            return sign(kPio2High);
        const double a = Atan(ay / ax);
        return sign(xNegative ? (kPiHigh - a) + kPiLow : a);
    }

    double Asin(double x)
    {
        if (!(Abs(x) <= 1.0))
            return kNaN;
        return Atan2(x, std::sqrt((1.0 - x) * (1.0 + x)));
    }

    double Acos(double x)
    {
        if (!(Abs(x) <= 1.0))
            return kNaN;
        return Atan2(std::sqrt((1.0 - x) * (1.0 + x)), x);
    }

    double Exp(double x)
    {
        if (x != x)
            return x;
        if (x > 709.782712893384)
            return kInf;
        if (x < -745.1332191019412)
            return 0.0;
        if (Abs(x) < 0x1p-54)
            return 1.0 + x;
        // x = k ln 2 + r, |r| <= ln 2 / 2: the series up to r^14 is exact to 1e-17.
        const double k = RoundToInteger(x * kInvLn2);
        const double r = (x - k * kLn2High) - k * kLn2Low;
        double p = 1.0 / Factorial(14);
        for (double term : kExpTerms.c)
            p = p * r + term;
        return Scale(1.0 + r * p, int32_t(k));
    }

    double Log(double x)
    {
        if (x != x)
            return x;
        if (x < 0.0)
            return kNaN;
        if (x == 0.0)
            return -kInf;
        if (x == kInf)
            return x;
        int32_t exponent = 0;
        if (x < 0x1p-1022)
        {
            x *= 0x1p54;
            exponent = -54;
        }
        const uint64_t bits = std::bit_cast<uint64_t>(x);
        exponent += int32_t((bits >> 52) & 0x7FF) - 1023;
        double m = std::bit_cast<double>((bits & 0x000FFFFFFFFFFFFFull) | (uint64_t(1023) << 52));
        if (m > kSqrt2)
        {
            m *= 0.5;
            ++exponent;
        }
        // log m = 2 atanh s, |s| <= 0.172: the series up to s^21 is exact to 1e-18.
        const double s = (m - 1.0) / (m + 1.0);
        const double s2 = s * s;
        double p = 2.0 / 21.0;
        for (double term : kLogTerms.c)
            p = p * s2 + term;
        const double e = double(exponent);
        return e * kLn2High + (e * kLn2Low + s * p);
    }

    double Pow(double x, double y)
    {
        if (y == 0.0 || x == 1.0)
            return 1.0;
        if (x != x || y != y)
            return kNaN;
        const double ay = Abs(y);
        if (ay == kInf)
        {
            const double ax = Abs(x);
            if (ax == 1.0)
                return 1.0;
            return (ax < 1.0) == (y > 0.0) ? 0.0 : kInf;
        }
        const bool integral = ay >= 0x1p52 || double(int64_t(y)) == y;
        const bool odd = integral && ay < 0x1p53 && (int64_t(y) & 1) != 0;
        if (std::signbit(x))
        {
            if (x == -kInf)
                return odd ? -Pow(kInf, y) : Pow(kInf, y);
            if (x != 0.0 && !integral)
                return kNaN;
            const double magnitude = Pow(-x, y);
            return odd ? -magnitude : magnitude;
        }
        if (x == 0.0)
            return y > 0.0 ? 0.0 : kInf;
        if (x == kInf)
            return y > 0.0 ? kInf : 0.0;
        return Exp(y * Log(x));
    }

    double Hypot(double x, double y)
    {
        const double ax = Abs(x), ay = Abs(y);
        if (ax == kInf || ay == kInf)
            return kInf;
        if (ax != ax || ay != ay)
            return kNaN;
        const double big = ax > ay ? ax : ay;
        // Powers of two scale exactly, keeping the squares away from overflow and underflow.
        if (big > 0x1p500)
            return std::sqrt((ax * 0x1p-600) * (ax * 0x1p-600) + (ay * 0x1p-600) * (ay * 0x1p-600)) * 0x1p600;
        if (big < 0x1p-500)
            return std::sqrt((ax * 0x1p600) * (ax * 0x1p600) + (ay * 0x1p600) * (ay * 0x1p600)) * 0x1p-600;
        return std::sqrt(ax * ax + ay * ay);
    }
}
