#include "geometry/ballistics.h"

#include "base/sim_math.h"

#include <cmath>

namespace Ballistics
{
bool NearZero(double v) { return std::fabs(static_cast<float>(v)) < 1e-5f; }
} // namespace Ballistics

int BallisticLaunch(double v, const DVec3& from, const DVec3& to, double g, LaunchSolutions& out)
{
    using Ballistics::NearZero;
    if (NearZero(v))
        return 0;
    double dx = to.x - from.x, dy = to.y - from.y;
    const double dz = to.z - from.z;
    if (NearZero(g))
    {
        const double len2 = dx * dx + dy * dy + dz * dz;
        if (len2 > 1e-6)
        {
            const double len = std::sqrt(len2);
            out.direction1 = {dx / len, dy / len, dz / len};
            out.time1 = len / v;
            return 1;
        }
        const double ax = std::fabs(dx), ay = std::fabs(dy), az = std::fabs(dz);
        if (ax > ay && ax > az)
            out.direction1 = {dx >= 0.0 ? 1.0 : -1.0, 0.0, 0.0};
        else if (ay > az && ay > ax)
            out.direction1 = {0.0, dy >= 0.0 ? 1.0 : -1.0, 0.0};
        else
            out.direction1 = {0.0, 0.0, dz >= 0.0 ? 1.0 : -1.0};
        out.time1 = 0.0;
        return 1;
    }
    g = std::fabs(g);
    if (std::fabs(dx) <= 1e-5 && std::fabs(dy) <= 1e-5)
        dx += 0.1; // straight up has no horizontal direction to aim in
    const double h = std::sqrt(dx * dx + dy * dy);
    const double v2 = v * v;
    const double d = v2 * v2 - g * (g * h * h + 2.0 * dz * v2);
    const double root = std::sqrt(d);
    if (std::isnan(root))
        return 0;
    const double t1 = (v2 - root) / (g * h);
    const double c1 = 1.0 / std::sqrt(t1 * t1 + 1.0);
    out.direction1 = {dx / h * c1, dy / h * c1, c1 * t1};
    out.time1 = h / (c1 * v);
    if (root == 0.0)
        return 1;
    const double t2 = (v2 + root) / (g * h);
    const double c2 = 1.0 / std::sqrt(t2 * t2 + 1.0);
    out.direction2 = {dx / h * c2, dy / h * c2, c2 * t2};
    out.time2 = h / (c2 * v);
    return 2;
}

double BallisticSpeedForElevation(DVec3& direction, const DVec3& p, double a, double g)
{
    const float phi = SimMath::Atan2(static_cast<float>(p.y), static_cast<float>(p.x));
    const float fromUp = 1.5707964f - static_cast<float>(a);
    direction = {SimMath::Cos(phi) * SimMath::Sin(fromUp), SimMath::Sin(phi) * SimMath::Sin(fromUp), SimMath::Cos(fromUp)};
    double u, t;
    if (std::fabs(static_cast<float>(direction.x)) < 1e-5f)
    {
        if (std::fabs(static_cast<float>(direction.y)) < 1e-5f)
            return -1.0;
        u = p.z - direction.z * p.y / direction.y;
        if (u >= 0.0)
            return -1.0;
        t = std::sqrt(2.0 * u / -g);
        return p.y / (t * direction.y);
    }
    // A target on the launch line (the launcher's own place included) would need a flight time of
    // zero: no finite speed, and 0/0 must not reach an aimer.
    u = p.z - p.x * direction.z / direction.x;
    if (u >= 0.0)
        return -1.0;
    t = std::sqrt(2.0 * u / -g);
    return p.x / (t * direction.x);
}

double BallisticArcLength(const DVec3& from, const DVec3& to, const DVec3& w, double g)
{
    const double dx = to.x - from.x, dy = to.y - from.y, dz = to.z - from.z;
    if (Ballistics::NearZero(g))
        return std::sqrt(dx * dx + dy * dy + dz * dz);
    const double h = std::sqrt(dx * dx + dy * dy);
    const double s = std::sqrt(w.x * w.x + w.y * w.y);
    if (s == 0.0) // a vertical flight has no slope to integrate over: measure it straight
        return std::sqrt(dx * dx + dy * dy + dz * dz);
    const double k = -g / (s * s);
    const double m0 = w.z / s;
    const double m1 = w.z / s + k * h;
    const auto F = [](double m) {
        const double r = std::sqrt(m * m + 1.0);
        return 0.5 * SimMath::Log(std::fabs(m + r)) + 0.5 * m * r;
    };
    return (F(m1) - F(m0)) / k;
}
