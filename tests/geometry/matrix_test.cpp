#include "geometry/box.h"
#include "geometry/matrix.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
void ExpectNear(const GenericVec3& a, const GenericVec3& b, float tol = 1e-5f)
{
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}
} // namespace

TEST(ScaleToLength, RescalesAndReportsOldLength)
{
    GenericVec3 out;
    EXPECT_FLOAT_EQ(ScaleToLength(out, {3, 0, 4}, 10.0f), 5.0f);
    ExpectNear(out, {6, 0, 8});
}

TEST(ScaleToLength, TinyVectorBecomesUpAxis)
{
    GenericVec3 out{9, 9, 9};
    EXPECT_EQ(ScaleToLength(out, {0.0005f, 0, 0}, 2.0f), 0.0f);
    EXPECT_EQ(out, (GenericVec3{0, 0, 2}));
}

TEST(ScaleToLengthInPlace, TinyVectorBecomesItsDominantSignedAxis)
{
    struct Case { GenericVec3 in; GenericVec3 out; };
    const Case cases[] = {
        {{-0.0005f, 0.0001f, 0}, {-3, 0, 0}},
        {{0.0001f, -0.0005f, 0}, {0, -3, 0}},
        {{0.0003f, 0.0003f, 0}, {0, 0, 3}},   // a tie falls to z
        {{0, 0, 0}, {0, 0, 3}},
        {{0, 0, -0.0001f}, {0, 0, -3}},
    };
    for (const Case& c : cases)
    {
        GenericVec3 v = c.in;
        EXPECT_EQ(ScaleToLengthInPlace(v, 3.0f), 0.0f);
        EXPECT_EQ(v, c.out) << c.in.x << " " << c.in.y << " " << c.in.z;
    }
    GenericVec3 v{0, 2, 0};
    EXPECT_FLOAT_EQ(ScaleToLengthInPlace(v, 1.0f), 2.0f);
    EXPECT_EQ(v, (GenericVec3{0, 1, 0}));
}

TEST(Placement, TransformsPointsWithOriginAndVectorsWithout)
{
    Matrix4x3 m{{0, 1, 0}, {-1, 0, 0}, {0, 0, 2}, {10, 20, 30}};
    ExpectNear(TransformPoint({1, 2, 3}, m), {8, 21, 36});
    ExpectNear(TransformVector({1, 2, 3}, m), {-2, 1, 6});
}

TEST(InvertAffineMatrix, InverseUndoesThePlacement)
{
    Matrix3 r;
    MatrixFromAxisAngle(r, {0, 0, 1}, 0.7f);
    Matrix4x3 m = Matrix4x3::FromRotation(r, {5, -3, 2});
    m.z = m.z * 2.0f;
    Matrix4x3 inv;
    ASSERT_TRUE(InvertAffineMatrix(inv, m));
    const GenericVec3 p{1.5f, -2.0f, 4.0f};
    ExpectNear(TransformPoint(TransformPoint(p, m), inv), p);
    const Matrix4x3 both = MultiplyAffine(m, inv);
    ExpectNear(both.x, {1, 0, 0});
    ExpectNear(both.o, {0, 0, 0});
}

TEST(InvertAffineMatrix, SingularMatrixFailsAndLeavesOutputAlone)
{
    Matrix4x3 m{{1, 0, 0}, {0, 0, 0}, {0, 0, 1}, {1, 2, 3}};
    Matrix4x3 out{{7, 7, 7}, {7, 7, 7}, {7, 7, 7}, {7, 7, 7}};
    EXPECT_FALSE(InvertAffineMatrix(out, m));
    EXPECT_EQ(out.o, (GenericVec3{7, 7, 7}));
}

TEST(InvertMatrix4, ProductWithInverseIsIdentity)
{
    Matrix4 m;
    const float v[4][4] = {{2, 0, 0, 0}, {0, 3, 0, 1}, {0, 0, 1, 0.5f}, {1, 2, 3, 1}};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            m.m[i][j] = v[i][j];
    Matrix4 inv;
    float det = 0;
    ASSERT_TRUE(InvertMatrix4(inv, m, &det));
    const Matrix4 id = Multiply(m, inv);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(id.m[i][j], i == j ? 1.0f : 0.0f, 1e-5f);
}

TEST(TransformPoint, PerspectiveDivideKeepsNearZeroWFinite)
{
    Matrix4 m;
    m.m[2][3] = 1.0f; // w = z
    m.m[3][3] = 0.0f;
    ExpectNear(TransformPoint({2, 4, 2}, m), {1, 2, 1});
    const GenericVec3 atEye = TransformPoint({1, 0, 0}, m);
    EXPECT_FLOAT_EQ(atEye.x, -1e5f); // w 0 becomes -1e-5
}

TEST(MatrixRotations, RowsTurnAboutTheirAxes)
{
    Matrix3 m;
    RotateMatrixAroundZ(m, 1.5707964f);
    ExpectNear(m.x, {0, 1, 0});
    ExpectNear(m.y, {-1, 0, 0});
    Matrix3 n;
    RotateMatrixAroundY(n, 1.5707964f);
    ExpectNear(n.x, {0, 0, -1});
    ExpectNear(n.z, {1, 0, 0});
    Matrix3 a;
    MatrixFromAxisAngle(a, {0, 0, 1}, 1.5707964f);
    ExpectNear(TransformVector({1, 0, 0}, a), {0, -1, 0}); // rows of the column-form rotation
    Matrix3 t;
    TransposeMatrix3(t, a);
    ExpectNear(TransformVector({1, 0, 0}, t), {0, 1, 0});
    Matrix3 inv;
    ASSERT_TRUE(InvertMatrix3(inv, a));
    ExpectNear(inv.x, t.x);
}

// Every element is checked: a table of each position of each type against NaN and both infinities.
TEST(IsValid, RefusesANonFiniteValueInAnyElementOfVectorsMatricesAndBoxes)
{
    const float bad[] = {std::nanf(""), INFINITY, -INFINITY};
    EXPECT_TRUE(IsValid(GenericVec2{1e38f, -1e38f}));
    EXPECT_TRUE(IsValid(GenericVec3{0.0f, -0.0f, 1e-45f}));
    EXPECT_TRUE(IsValid(Matrix3::Identity()));
    EXPECT_TRUE(IsValid(Matrix4x3::Identity()));
    EXPECT_TRUE(IsValid(Matrix4::Identity()));
    EXPECT_TRUE(IsValid(Box3{{-1, -2, -3}, {1, 2, 3}}));
    EXPECT_TRUE(IsValid(Box2{{1, 1}, {1, 1}})) << "a point is a box";
    for (float v : bad)
    {
        for (int i = 0; i < 2; ++i)
        {
            GenericVec2 p{1, 2};
            (i == 0 ? p.x : p.y) = v;
            EXPECT_FALSE(IsValid(p)) << i << " " << v;
            Box2 b{{0, 0}, {1, 1}};
            (i == 0 ? b.min.x : b.max.y) = v;
            EXPECT_FALSE(IsValid(b)) << i << " " << v;
        }
        for (int i = 0; i < 3; ++i)
        {
            GenericVec3 p{1, 2, 3};
            p[i] = v;
            EXPECT_FALSE(IsValid(p)) << i << " " << v;
            Box3 b{{0, 0, 0}, {1, 1, 1}};
            b.min[i] = v;
            EXPECT_FALSE(IsValid(b)) << "min " << i << " " << v;
            b = Box3{{0, 0, 0}, {1, 1, 1}};
            b.max[i] = v;
            EXPECT_FALSE(IsValid(b)) << "max " << i << " " << v;
        }
        for (int i = 0; i < 12; ++i)
        {
            Matrix4x3 m;
            m[i / 3][i % 3] = v;
            EXPECT_FALSE(IsValid(m)) << i << " " << v;
            if (i < 9)
            {
                Matrix3 r;
                r[i / 3][i % 3] = v;
                EXPECT_FALSE(IsValid(r)) << i << " " << v;
            }
        }
        for (int i = 0; i < 16; ++i)
        {
            Matrix4 m;
            m.m[i / 4][i % 4] = v;
            EXPECT_FALSE(IsValid(m)) << i << " " << v;
        }
    }
    EXPECT_FALSE(IsValid(Box3{{0, 2, 0}, {1, 1, 1}})) << "a minimum above its maximum";
    EXPECT_FALSE(IsValid(Box2{{2, 0}, {1, 1}}));
}
