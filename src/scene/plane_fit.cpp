#include "scene/plane_fit.h"

#include <cmath>

namespace Scene
{
    void PlaneFit::Reset()
    {
        *this = PlaneFit();
    }

    void PlaneFit::Add(float x, float y, float z)
    {
        const float xx = x * x;
        const float yy = y * y;
        const float xy = x * y;
        const float xz = x * z;
        const float yz = y * z;
        sx += double(x);
        sy += double(y);
        sz += double(z);
        sxx += double(xx);
        syy += double(yy);
        sxy += double(xy);
        sxz += double(xz);
        syz += double(yz);
        n += 1;
    }

    bool PlaneFit::Solve()
    {
        const double dn = double(n);
        const double d = dn * sxx * syy - sxx * sy * sy - dn * sxy * sxy + 2.0 * sx * sy * sxy - syy * sx * sx;
        if (std::fabs(float(d)) < 0.00001f)
            return false;
        a = (dn * sxz * syy - dn * sxy * syz + sx * sy * syz - sx * syy * sz + sy * sxy * sz - sy * sy * sxz) / d;
        b = -(dn * sxy * sxz - sx * sxy * sz - sx * sy * sxz + sxx * sy * sz - dn * sxx * syz + sx * sx * syz) / d;
        c = (sx * sxy * syz - sx * syy * sxz + sy * sxy * sxz - sxx * sy * syz - sxy * sxy * sz + sxx * syy * sz) / d;
        return true;
    }
}
