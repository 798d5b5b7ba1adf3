// Closed-form ballistic arcs without drag, in double precision (x and y horizontal, z up; gravity
// given as a positive magnitude pulling along -z): the launch directions that reach a target at a
// given speed, the speed that reaches a target at a given elevation, and the length of an arc.
// Aimers use them for guns, mortars and grenades. Pure functions.
#pragma once

struct DVec3
{
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

struct LaunchSolutions
{
    double time1 = 0.0;
    DVec3 direction1;
    double time2 = 0.0;
    DVec3 direction2;
};

// The number of solutions written: 0, 1 (a straight shot, or the single arc at the greatest
// range) or 2 (the low arc first, then the high one).
int BallisticLaunch(double speed, const DVec3& from, const DVec3& to, double gravity, LaunchSolutions& out);
// The launch speed reaching the offset at the elevation angle, or -1 when none does; the launch
// direction is written in any case.
double BallisticSpeedForElevation(DVec3& direction, const DVec3& offset, double elevation, double gravity);
double BallisticArcLength(const DVec3& from, const DVec3& to, const DVec3& velocity, double gravity);
