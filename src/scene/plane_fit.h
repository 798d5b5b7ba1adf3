#pragma once
// Least-squares plane z = A x + B y + C through a set of points: the ground plane under a body from
// sampled heights (heightmap slope classes, vehicle chassis). Products are formed in single precision
// and summed in double precision so that results match the recorded ground planes bit for bit.

namespace Scene
{
    class PlaneFit
    {
    public:
        void Reset();
        void Add(float x, float y, float z);
        // False (A, B, C unchanged) when the points do not span a plane.
        bool Solve();

        int n = 0;
        double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0, sxz = 0, syz = 0, sz = 0;
        double a = 0, b = 0, c = 0;
    };

    // The heightmap's name for the same accumulator.
    using PlaneFitter = PlaneFit;
}
