#include "actor/locomotion/trajectory.h"

#include "base/sim_math.h"
#include "io/stream.h"

#include <cmath>

namespace Trajectory
{
    namespace
    {
        // Reads fixed fields while the bytes last and every float is finite.
        struct eRecordReader
        {
            IO::eStream& stream;
            bool ok = true;

            bool Has(int64_t n)
            {
                if (ok && stream.Remaining() < n)
                    ok = false;
                return ok;
            }
            float Float()
            {
                if (!Has(4))
                    return 0.0f;
                float v = stream.ReadValue<float>();
                if (!IsValid(v))
                    ok = false;
                return v;
            }
            GenericVec2 Vec()
            {
                float x = Float();
                float y = Float();
                return {x, y};
            }
        };

        void Put(IO::eStream& s, float v) { s.WriteValue(v); }
        void Put(IO::eStream& s, const GenericVec2& v)
        {
            s.WriteValue(v.x);
            s.WriteValue(v.y);
        }

        float WrapPi(float a)
        {
            if (a > kPi)
                a -= kTwoPi;
            else if (a < -kPi)
                a += kTwoPi;
            return a;
        }

        float AngleOf(const GenericVec2& v) { return SimMath::Atan2(v.y, v.x); }
    }

    GenericVec2 UnitOr(const GenericVec2& v, float* length)
    {
        const float sq = LengthSquared(v);
        if (sq <= 1e-5f)
        {
            if (length)
                *length = 0.0f;
            return {1.0f, 0.0f};
        }
        const float l = std::sqrt(sq);
        if (length)
            *length = l;
        return v / l;
    }

    std::unique_ptr<Basic> Create(uint8_t typeId)
    {
        switch (typeId)
        {
        case kLine: return std::make_unique<Line>();
        case kArc: return std::make_unique<Arc>();
        case kBezier: return std::make_unique<Bezier>();
        case kBezierPoly: return std::make_unique<BezierPoly>();
        case kHermite: return std::make_unique<Hermite>();
        default: return nullptr;
        }
    }

    // ---- base

    void Basic::Write(IO::eStream& stream) const
    {
        stream.WriteValue(reserved);
        stream.WriteValue(length);
        stream.WriteValue(uint8_t(directionMode));
    }

    bool Basic::Read(IO::eStream& stream)
    {
        eRecordReader r{stream};
        if (!r.Has(9))
            return false;
        reserved = stream.ReadValue<int32_t>();
        length = r.Float();
        const uint8_t mode = stream.ReadValue<uint8_t>();
        if (mode > 3)
            return false;
        directionMode = mode;
        return r.ok;
    }

    GenericVec2 Basic::Oriented(const GenericVec2& d) const
    {
        switch (directionMode)
        {
        case 1: return {-d.x, -d.y};
        case 2: return {-d.y, d.x};
        case 3: return {d.y, -d.x};
        default: return d;
        }
    }

    void Basic::SampledDirection(float t, GenericVec2& out) const
    {
        const float h = 0.001f;
        const float ta = t - h > 0.0f ? t - h : 0.0f;
        const float tb = t + h < 1.0f ? t + h : 1.0f;
        out = Oriented(UnitOr(Position(tb) - Position(ta)));
    }

    float Basic::MeasuredLength() const
    {
        const int n = 32;
        float total = 0.0f;
        GenericVec2 previous = Position(0.0f);
        for (int i = 1; i < n; ++i)
        {
            const GenericVec2 p = Position(float(i) / float(n));
            total += Distance(previous, p);
            previous = p;
        }
        return total;
    }

    // ---- line

    Line::Line(const GenericVec2& from, const GenericVec2& to) : start(from), delta(to - from)
    {
        direction = UnitOr(delta, &length);
    }

    void Line::Write(IO::eStream& s) const
    {
        Basic::Write(s);
        Put(s, start);
        Put(s, delta);
        Put(s, direction);
    }

    bool Line::Read(IO::eStream& s)
    {
        if (!Basic::Read(s))
            return false;
        eRecordReader r{s};
        start = r.Vec();
        delta = r.Vec();
        direction = r.Vec();
        return r.ok;
    }

    float Line::NearestPoint(const GenericVec2& point, GenericVec2& out) const
    {
        const float s = Dot(direction, point - start);
        if (s <= 0.0f)
            out = start;
        else if (s > length)
            out = start + delta;
        else
            out = start + direction * s;
        return DistanceSquared(point, out);
    }

    float Line::ParamOf(const GenericVec2& point) const
    {
        return length > 0.0f ? Distance(start, point) / length : 0.0f;
    }

    // ---- arc

    Arc::Arc(const GenericVec2& from, const GenericVec2& to, const GenericVec2& c, float r) : radius(r), centre(c)
    {
        startAngle = AngleOf(from - c);
        sweep = WrapPi(AngleOf(to - c) - startAngle);
        length = std::fabs(sweep) * radius;
    }

    Arc::Arc(const GenericVec2& from, const GenericVec2& to, const GenericVec2& c, float r, bool counterClockwise)
        : radius(r), centre(c)
    {
        startAngle = AngleOf(from - c);
        float end = AngleOf(to - c);
        if (counterClockwise && startAngle > end)
            end += kTwoPi;
        else if (!counterClockwise && startAngle < end)
            end -= kTwoPi;
        sweep = end - startAngle;
        length = std::fabs(sweep) * radius;
    }

    Arc::Arc(const GenericVec2& from, const GenericVec2& c, float r, float s) : sweep(s), radius(r), centre(c)
    {
        startAngle = AngleOf(from - c);
        length = std::fabs(sweep) * radius;
    }

    void Arc::Write(IO::eStream& s) const
    {
        Basic::Write(s);
        Put(s, startAngle);
        Put(s, sweep);
        Put(s, radius);
        Put(s, centre);
    }

    bool Arc::Read(IO::eStream& s)
    {
        if (!Basic::Read(s))
            return false;
        eRecordReader r{s};
        startAngle = r.Float();
        sweep = r.Float();
        radius = r.Float();
        centre = r.Vec();
        return r.ok;
    }

    void Arc::PositionAt(float t, GenericVec2& out) const
    {
        const float a = startAngle + t * sweep;
        out = centre + GenericVec2(SimMath::Cos(a), SimMath::Sin(a)) * radius;
    }

    void Arc::DirectionAt(float t, GenericVec2& out) const
    {
        const float a = startAngle + t * sweep;
        const float c = SimMath::Cos(a), s = SimMath::Sin(a);
        out = Oriented(sweep >= 0.0f ? GenericVec2(-s, c) : GenericVec2(s, -c));
    }

    float Arc::ParamOf(const GenericVec2& point) const
    {
        float a = WrapPi(AngleOf(point - centre) - startAngle);
        if (sweep >= 0.0f)
            a = Clamp(a, 0.0f, sweep);
        else
            a = Clamp(a, sweep, 0.0f);
        return sweep != 0.0f ? a / sweep : 0.0f;
    }

    float Arc::NearestPoint(const GenericVec2& point, GenericVec2& out) const
    {
        PositionAt(ParamOf(point), out);
        return DistanceSquared(point, out);
    }

    // ---- cubic Bezier

    Bezier::Bezier(const GenericVec2& p0, const GenericVec2& p1, const GenericVec2& p2, const GenericVec2& p3)
    {
        const GenericVec2 a0 = p0;
        const GenericVec2 a1 = (p1 - p0) * 3.0f;
        const GenericVec2 a2 = (p2 - p1) * 3.0f - a1;
        const GenericVec2 a3 = p3 - p0 - a1 - a2;
        coeffX[0] = a3.x, coeffX[1] = a2.x, coeffX[2] = a1.x, coeffX[3] = a0.x;
        coeffY[0] = a3.y, coeffY[1] = a2.y, coeffY[2] = a1.y, coeffY[3] = a0.y;
        length = MeasuredLength();
    }

    void Bezier::PositionAt(float t, GenericVec2& out) const
    {
        out.x = ((coeffX[0] * t + coeffX[1]) * t + coeffX[2]) * t + coeffX[3];
        out.y = ((coeffY[0] * t + coeffY[1]) * t + coeffY[2]) * t + coeffY[3];
    }

    void Bezier::Write(IO::eStream& s) const
    {
        Basic::Write(s);
        for (float c : coeffX)
            Put(s, c);
        for (float c : coeffY)
            Put(s, c);
    }

    bool Bezier::Read(IO::eStream& s)
    {
        if (!Basic::Read(s))
            return false;
        eRecordReader r{s};
        for (float& c : coeffX)
            c = r.Float();
        for (float& c : coeffY)
            c = r.Float();
        return r.ok;
    }

    // ---- Bernstein curve

    BezierPoly::BezierPoly(std::vector<GenericVec2> controlPoints) : points(std::move(controlPoints))
    {
        if (points.empty())
            points.push_back({});
        length = MeasuredLength();
    }

    void BezierPoly::PositionAt(float t, GenericVec2& out) const
    {
        if (points.empty())
        {
            out = {};
            return;
        }
        if (t <= 0.0f)
        {
            out = points.front();
            return;
        }
        if (t >= 1.0f)
        {
            out = points.back();
            return;
        }
        // In double, with the powers multiplied out in a fixed order, rounded once.
        const int n = int(points.size()) - 1;
        const double u = double(t), v = 1.0 - double(t);
        double x = 0.0, y = 0.0, binomial = 1.0;
        for (int i = 0; i <= n; ++i)
        {
            double w = binomial;
            for (int k = 0; k < i; ++k)
                w *= u;
            for (int k = 0; k < n - i; ++k)
                w *= v;
            x += w * double(points[size_t(i)].x);
            y += w * double(points[size_t(i)].y);
            binomial = binomial * double(n - i) / double(i + 1);
        }
        out = {float(x), float(y)};
    }

    void BezierPoly::Write(IO::eStream& s) const
    {
        Basic::Write(s);
        s.WriteValue(uint16_t(points.size()));
        for (const GenericVec2& p : points)
            Put(s, p);
    }

    bool BezierPoly::Read(IO::eStream& s)
    {
        if (!Basic::Read(s))
            return false;
        eRecordReader r{s};
        if (!r.Has(2))
            return false;
        const uint16_t n = s.ReadValue<uint16_t>();
        if (n == 0 || n > kMaxPolyPoints || !r.Has(int64_t(n) * 8))
            return false;
        points.resize(n);
        for (GenericVec2& p : points)
            p = r.Vec();
        return r.ok;
    }

    // ---- Hermite

    Hermite::Hermite(const GenericVec2& a, const GenericVec2& b, const GenericVec2& ta, const GenericVec2& tb)
        : p0(a), p1(b), t0(ta), t1(tb)
    {
        length = MeasuredLength();
    }

    Hermite::Hermite(const GenericVec2& q, const GenericVec2& s, const GenericVec2& e, const GenericVec2& n, float bs,
                     float be)
        : p0(s), p1(e)
    {
        const float c = Distance(e, s);
        const float dp = Distance(s, q);
        const float dn = Distance(n, e);
        float ks = dp + c < 1e-5f ? 1.0f : 2.0f * c / (dp + c);
        ks *= 0.5f;
        t0 = ((s - q) * (1.0f + bs) + (e - s) * (1.0f - bs)) * ks;
        float ke = c + dn < 1e-5f ? 1.0f : 2.0f * c / (c + dn);
        ke *= 0.5f;
        t1 = ((e - s) * (1.0f + be) + (n - e) * (1.0f - be)) * ke;
        length = MeasuredLength();
    }

    void Hermite::PositionAt(float t, GenericVec2& out) const
    {
        const float t2 = t * t, t3 = t2 * t;
        const float h00 = 2.0f * t3 - 3.0f * t2 + 1.0f;
        const float h01 = 3.0f * t2 - 2.0f * t3;
        const float h10 = t3 - 2.0f * t2 + t;
        const float h11 = t3 - t2;
        out = p0 * h00 + p1 * h01 + t0 * h10 + t1 * h11;
    }

    void Hermite::Write(IO::eStream& s) const
    {
        Basic::Write(s);
        Put(s, p0);
        Put(s, p1);
        Put(s, t0);
        Put(s, t1);
    }

    bool Hermite::Read(IO::eStream& s)
    {
        if (!Basic::Read(s))
            return false;
        eRecordReader r{s};
        p0 = r.Vec();
        p1 = r.Vec();
        t0 = r.Vec();
        t1 = r.Vec();
        return r.ok;
    }
}
