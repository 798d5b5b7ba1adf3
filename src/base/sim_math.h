#pragma once
// The simulation's own transcendental functions. The C library's sin, cos, atan2, ... differ in
// their last bits between library versions and distributions, and one bit of difference in a
// placement or an angle is enough for two machines of a multiplayer game to fall out of sync. These
// use nothing but IEEE additions, multiplications, divisions and square roots in a fixed order
// (range reduction and fixed series in double precision), so every machine built with
// -ffp-contract=off gets the same bits. Float results are within one ulp of the exact value (almost
// always correctly rounded); double results within a few ulp, save Pow's (below).
//
// Everything whose result can reach the synchronised state calls these: geometry, entities, the
// terrain, the scene file reader and writer. Drawing and tools keep the C library.
//
// Sin and Cos reduce any finite argument exactly (huge ones by integer arithmetic), so they keep
// their accuracy up to the largest double. Pow in double precision is within a relative 2e-13 (its
// logarithm's last bits are multiplied by the exponent); its float form is within one ulp. Special
// values (NaN, infinities, signed zeros) follow the C library.

namespace SimMath
{
    double Sin(double x);
    double Cos(double x);
    double Atan(double x);
    double Atan2(double y, double x);
    double Asin(double x);
    double Acos(double x);
    double Exp(double x);
    double Log(double x);
    double Pow(double x, double y);
    double Hypot(double x, double y);

    // Computed in double precision and rounded once.
    inline float Sin(float x) { return float(Sin(double(x))); }
    inline float Cos(float x) { return float(Cos(double(x))); }
    inline float Atan(float x) { return float(Atan(double(x))); }
    inline float Atan2(float y, float x) { return float(Atan2(double(y), double(x))); }
    inline float Asin(float x) { return float(Asin(double(x))); }
    inline float Acos(float x) { return float(Acos(double(x))); }
    inline float Exp(float x) { return float(Exp(double(x))); }
    inline float Log(float x) { return float(Log(double(x))); }
    inline float Pow(float x, float y) { return float(Pow(double(x), double(y))); }
    inline float Hypot(float x, float y) { return float(Hypot(double(x), double(y))); }
}
