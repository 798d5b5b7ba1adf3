#pragma once
// Trajectory segments: the planar pieces a locomotion path is made of (line, arc, cubic Bezier,
// Bernstein curve of any degree, cubic Hermite), each parameterised by t from 0 (start) to 1 (end).
// The replicated move command carries them to the other machines as records (little-endian, no
// padding: reserved int32, length float32, direction mode byte, then the class payload), and the
// receiver uses the stored numbers as they are, so every machine follows the same curve.
//
// Records come from peers: Read checks every field against the bytes left and refuses a direction
// mode above 3, non-finite numbers, and a Bernstein curve of no points or of more than
// kMaxPolyPoints (its evaluation grows with the square of the degree). A refused record leaves the
// reader's stream unusable for the rest of the message.

#include "geometry/vector.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace IO
{
    class eStream;
}

namespace Trajectory
{
    enum : uint8_t
    {
        kLine = 1,
        kArc = 2,
        kBezier = 3,
        kBezierPoly = 4,
        kHermite = 5,
    };
    constexpr uint16_t kMaxPolyPoints = 256;

    // (1, 0) when the squared length is at most 1e-5.
    GenericVec2 UnitOr(const GenericVec2& v, float* length = nullptr);

    class Basic
    {
    public:
        virtual ~Basic() = default;
        virtual std::unique_ptr<Basic> Clone() const = 0;
        virtual uint8_t TypeId() const = 0;
        virtual void Write(IO::eStream& stream) const;
        // False when the record is refused (short, out of range, not finite).
        virtual bool Read(IO::eStream& stream);
        virtual void DirectionAt(float t, GenericVec2& out) const = 0;
        virtual void PositionAt(float t, GenericVec2& out) const = 0;
        virtual float NearestPoint(const GenericVec2& point, GenericVec2& out) const { return 1e38f; }
        virtual float ParamOf(const GenericVec2& point) const { return 0.0f; }

        GenericVec2 Position(float t) const
        {
            GenericVec2 p;
            PositionAt(t, p);
            return p;
        }
        GenericVec2 Direction(float t) const
        {
            GenericVec2 d;
            DirectionAt(t, d);
            return d;
        }

        int32_t reserved = 0;
        float length = 0.0f;
        int32_t directionMode = 0;

    protected:
        GenericVec2 Oriented(const GenericVec2& tangent) const;
        // Direction from positions at t -+ 0.001, for the curves.
        void SampledDirection(float t, GenericVec2& out) const;
        // The sum of the 31 chords between t = 0, 1/32, ... 31/32.
        float MeasuredLength() const;
    };

    class Line : public Basic
    {
    public:
        Line() = default;
        Line(const GenericVec2& from, const GenericVec2& to);
        std::unique_ptr<Basic> Clone() const override { return std::make_unique<Line>(*this); }
        uint8_t TypeId() const override { return kLine; }
        void Write(IO::eStream& stream) const override;
        bool Read(IO::eStream& stream) override;
        void DirectionAt(float t, GenericVec2& out) const override { out = Oriented(direction); }
        void PositionAt(float t, GenericVec2& out) const override { out = start + delta * t; }
        float NearestPoint(const GenericVec2& point, GenericVec2& out) const override;
        float ParamOf(const GenericVec2& point) const override;

        GenericVec2 start;
        GenericVec2 delta;
        GenericVec2 direction{1.0f, 0.0f};
    };

    class Arc : public Basic
    {
    public:
        Arc() = default;
        Arc(const GenericVec2& from, const GenericVec2& to, const GenericVec2& centre, float radius);
        Arc(const GenericVec2& from, const GenericVec2& to, const GenericVec2& centre, float radius, bool counterClockwise);
        Arc(const GenericVec2& from, const GenericVec2& centre, float radius, float sweep);
        std::unique_ptr<Basic> Clone() const override { return std::make_unique<Arc>(*this); }
        uint8_t TypeId() const override { return kArc; }
        void Write(IO::eStream& stream) const override;
        bool Read(IO::eStream& stream) override;
        void DirectionAt(float t, GenericVec2& out) const override;
        void PositionAt(float t, GenericVec2& out) const override;
        float NearestPoint(const GenericVec2& point, GenericVec2& out) const override;
        float ParamOf(const GenericVec2& point) const override;

        float startAngle = 0.0f;
        float sweep = 0.0f;
        float radius = 0.0f;
        GenericVec2 centre;
    };

    class Bezier : public Basic
    {
    public:
        Bezier() = default;
        Bezier(const GenericVec2& p0, const GenericVec2& p1, const GenericVec2& p2, const GenericVec2& p3);
        std::unique_ptr<Basic> Clone() const override { return std::make_unique<Bezier>(*this); }
        uint8_t TypeId() const override { return kBezier; }
        void Write(IO::eStream& stream) const override;
        bool Read(IO::eStream& stream) override;
        void DirectionAt(float t, GenericVec2& out) const override { SampledDirection(t, out); }
        void PositionAt(float t, GenericVec2& out) const override;

        float coeffX[4] = {0, 0, 0, 0};   // a3, a2, a1, a0
        float coeffY[4] = {0, 0, 0, 0};
    };

    class BezierPoly : public Basic
    {
    public:
        BezierPoly() = default;
        explicit BezierPoly(std::vector<GenericVec2> controlPoints);
        std::unique_ptr<Basic> Clone() const override { return std::make_unique<BezierPoly>(*this); }
        uint8_t TypeId() const override { return kBezierPoly; }
        void Write(IO::eStream& stream) const override;
        bool Read(IO::eStream& stream) override;
        void DirectionAt(float t, GenericVec2& out) const override { SampledDirection(t, out); }
        void PositionAt(float t, GenericVec2& out) const override;

        std::vector<GenericVec2> points;
    };

    class Hermite : public Basic
    {
    public:
        Hermite() = default;
        Hermite(const GenericVec2& p0, const GenericVec2& p1, const GenericVec2& t0, const GenericVec2& t1);
        Hermite(const GenericVec2& previous, const GenericVec2& from, const GenericVec2& to, const GenericVec2& next,
                float startBias, float endBias);
        std::unique_ptr<Basic> Clone() const override { return std::make_unique<Hermite>(*this); }
        uint8_t TypeId() const override { return kHermite; }
        void Write(IO::eStream& stream) const override;
        bool Read(IO::eStream& stream) override;
        void DirectionAt(float t, GenericVec2& out) const override { SampledDirection(t, out); }
        void PositionAt(float t, GenericVec2& out) const override;

        GenericVec2 p0, p1, t0, t1;
    };

    // A segment of the class of the type id (1..5); null for any other.
    std::unique_ptr<Basic> Create(uint8_t typeId);
}
