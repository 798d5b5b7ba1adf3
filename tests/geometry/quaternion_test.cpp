// Quaternions: the matrix round trip in every branch of the trace method, axis-angle with a
// degenerate axis, the Hamilton product's order, and the interpolation's two weight rules.

#include <gtest/gtest.h>

#include <cmath>

#include "geometry/quaternion.h"

namespace
{
    void ExpectSameRotation(const Quaternion& a, const Quaternion& b, const char* what)
    {
        // q and -q are one rotation.
        const float sign = Dot(a, b) < 0.0f ? -1.0f : 1.0f;
        EXPECT_NEAR(a.w, sign * b.w, 1e-5f) << what;
        EXPECT_NEAR(a.x, sign * b.x, 1e-5f) << what;
        EXPECT_NEAR(a.y, sign * b.y, 1e-5f) << what;
        EXPECT_NEAR(a.z, sign * b.z, 1e-5f) << what;
    }
}

TEST(Quaternion, MatrixRoundTripsThroughEveryBranch)
{
    struct Case
    {
        const char* what;
        GenericVec3 axis;
        float angle;
    };
    const Case cases[] = {
        {"small turn (trace)", {0, 0, 1}, 0.3f},
        {"half turn about x", {1, 0, 0}, 3.1f},
        {"half turn about y", {0, 1, 0}, 3.1f},
        {"half turn about z", {0, 0, 1}, 3.1f},
        {"skew axis", {1, -2, 0.5f}, 2.0f},
    };
    for (const Case& c : cases)
    {
        const Quaternion q = QuaternionFromAxisAngle(c.axis, c.angle);
        EXPECT_NEAR(Dot(q, q), 1.0f, 1e-6f) << c.what;
        ExpectSameRotation(QuaternionFromMatrix(MatrixFromQuaternion(q)), q, c.what);
    }
    const Matrix3 turn = MatrixFromQuaternion(QuaternionFromAxisAngle({0, 0, 1}, 1.5707964f));
    EXPECT_NEAR(turn.x.y, 1.0f, 1e-6f) << "the x axis turns onto y: rows are the images of the axes";
    ExpectSameRotation(QuaternionFromMatrix(Matrix3{}), Quaternion::Identity(), "identity");
    ExpectSameRotation(QuaternionFromAxisAngle({0, 0.0005f, 0}, 1.0f), QuaternionFromAxisAngle({0, 1, 0}, 1.0f),
                       "a tiny axis becomes the unit axis of its largest component");
}

TEST(Quaternion, ProductAppliesTheRightFactorFirstAsMatricesDo)
{
    const Quaternion a = QuaternionFromAxisAngle({1, 0, 0}, 0.7f);
    const Quaternion b = QuaternionFromAxisAngle({0, 0, 1}, 1.1f);
    // Rows map p to p·R: the matrix of a·b is the one of b applied first, then a.
    const Matrix3 product = MatrixFromQuaternion(QuaternionMultiply(a, b));
    const Matrix3 composed = Multiply(MatrixFromQuaternion(b), MatrixFromQuaternion(a));
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(product[i][j], composed[i][j], 1e-5f) << i << j;
}

TEST(Quaternion, SlerpTakesLinearWeightsAboveTheCosineRule)
{
    const Quaternion a = QuaternionFromAxisAngle({0, 0, 1}, 0.0f);
    const Quaternion near = QuaternionFromAxisAngle({0, 0, 1}, 0.4f);   // cosine 0.98
    const Quaternion mid = QuaternionSlerp(a, near, 0.25f);
    const Quaternion linear = QuaternionNormalize({0.75f * a.w + 0.25f * near.w, 0, 0, 0.75f * a.z + 0.25f * near.z});
    ExpectSameRotation(mid, linear, "cosine above 0.95");

    const Quaternion far = QuaternionFromAxisAngle({0, 0, 1}, 2.0f);   // cosine 0.54
    const float w = std::acos(Dot(a, far)) / 2.0f;
    const float wa = std::sin(0.5f * w) / std::sin(w), wb = std::sin(0.5f * w) / std::sin(w);
    ExpectSameRotation(QuaternionSlerp(a, far, 0.5f), QuaternionNormalize({wa * a.w + wb * far.w, 0, 0, wb * far.z}),
                       "the weights of half the angle");
    const Quaternion negated{-far.w, -far.x, -far.y, -far.z};
    ExpectSameRotation(QuaternionSlerp(negated, far, 0.3f), far, "the nearer of q and -q");
    ExpectSameRotation(QuaternionSlerp(a, far, 1.0f), far, "the end");
}
