// SPDX-License-Identifier: MIT
// Geometry of the host library: row-vector products, the affine inverse, Normalize.
#include "host/geom.h"

#include <gtest/gtest.h>

#include <cmath>

#include "host/cstr.h"

namespace {

// Rows of R(axis, angle) * diag(scale) style matrices are built by hand here, independent
// of the studio's quaternion code.
Matrix3 RotScaleTrans(Point3 axis, float angle, Point3 scale, Point3 trans) {
    // The axis is scaled to unit length here, so cases may give any axis except zero, which would
    // divide by zero. The work is done in double and rounded to float once, at the end.
    const double len = std::sqrt(double(axis.x) * axis.x + double(axis.y) * axis.y + double(axis.z) * axis.z);
    const double x = axis.x / len, y = axis.y / len, z = axis.z / len;
    const double c = std::cos(angle), s = std::sin(angle), t = 1 - c;
    // Rodrigues, column-vector form R[r][c]; row i of the row-vector matrix is column i.
    const double r[3][3] = {{t * x * x + c, t * x * y - s * z, t * x * z + s * y},
                            {t * x * y + s * z, t * y * y + c, t * y * z - s * x},
                            {t * x * z - s * y, t * y * z + s * x, t * z * z + c}};
    float rows[4][3];
    // Reading r[j][i] transposes the rotation, and scale[i] multiplies the whole of row i, so a
    // point is scaled first and then rotated. A quarter turn about z with scale 2 on x makes row 0
    // about (0, 2, 0).
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) rows[i][j] = float(r[j][i] * scale[i]);
    rows[3][0] = trans.x, rows[3][1] = trans.y, rows[3][2] = trans.z;
    return Matrix3(rows);
}

// A default-constructed Matrix3 serves as the identity. With a tolerance of 0 the entries must be
// equal, which the tests without rounding use.
void ExpectIdentity(const Matrix3& m, float tolerance) {
    const Matrix3 identity;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(m.m[r][c], identity.m[r][c], tolerance) << "row " << r << " col " << c;
}

struct InverseCase {
    Point3 axis;
    float angle;
    Point3 scale;
    Point3 trans;
};

TEST(Geometry, InverseUndoesRotatedScaledTranslatedMatrices) {
    // The cases go from a plain rotation to scales that differ by a factor of 10000 within one
    // matrix. In the last one a single negative scale makes the determinant negative.
    const InverseCase cases[] = {
        {{0, 1, 0}, 0.5f, {1, 1, 1}, {0, 0, 0}},
        {{1, 2, 3}, 1.1f, {2, 0.5f, 3}, {10, -20, 5}},
        {{-1, 0.3f, 0.2f}, 2.9f, {0.01f, 100, 7}, {1000, 0, -3}},
        {{0, 0, 1}, -1.57f, {-1, 1, 1}, {0.25f, 0.5f, 0.75f}},  // a reflection too
    };
    for (const InverseCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "angle " << c.angle << " scale " << c.scale.x << "," << c.scale.y);
        const Matrix3 m = RotScaleTrans(c.axis, c.angle, c.scale, c.trans);
        // Relative tolerance: scales up to 100 and translations up to 1000 in float.
        ExpectIdentity(Inverse(m) * m, 2e-4f);
        // Both orders are checked because the translation row is formed differently in each, so a
        // mistake in the inverse's translation cannot hide in one of them.
        ExpectIdentity(m * Inverse(m), 2e-4f);
    }
}

TEST(Geometry, InverseOfSingularMatrixIsIdentity) {
    Matrix3 m;
    // A zero row makes the determinant zero, so no inverse exists. The translation set next must
    // not survive either: the answer is the full identity, row 3 included.
    m.SetRow(1, Point3(0, 0, 0));
    m.SetRow(3, Point3(4, 5, 6));
    ExpectIdentity(Inverse(m), 0.0f);
}

TEST(Geometry, PointTimesMatrixIsRowVectorWithTranslationLast) {
    // No two entries are equal, so a product that used columns for rows would give other numbers:
    // x would be 2 * 1 - 2 + 3 * 3 = 9 before any translation.
    const float rows[4][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}};
    const Matrix3 m(rows);
    // (2, -1, 3, 1) . columns: 2*1 - 4 + 3*7 + 10 = 29; 2*2 - 5 + 3*8 + 11 = 34; 2*3 - 6 + 27 + 12 = 39
    EXPECT_EQ(Point3(2, -1, 3) * m, Point3(29, 34, 39));
    EXPECT_EQ(m.GetTrans(), Point3(10, 11, 12));
}

TEST(Geometry, ProductAppliesLeftMatrixFirst) {
    // This is a quarter turn about z followed by a shift, so p = (1, 2, 3) goes to (-2, 1, 3) and
    // then to (3, 1, 3).
    const Matrix3 a = RotScaleTrans({0, 0, 1}, 1.5707964f, {1, 1, 1}, {5, 0, 0});
    const Matrix3 b = RotScaleTrans({0, 1, 0}, 0.3f, {2, 2, 2}, {0, 1, 0});
    const Point3 p(1, 2, 3);
    const Point3 viaBoth = (p * a) * b;
    const Point3 viaProduct = p * (a * b);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(viaProduct[i], viaBoth[i], 1e-5f);
    // And not the other order: rotating after translating moves the point elsewhere.
    EXPECT_GT(Length((p * (b * a)) - viaBoth), 1.0f);
}

TEST(Geometry, RowServicesAndNoTrans) {
    Matrix3 m;
    m.SetRow(0, Point3(3, 0, 4));
    m.SetRow(3, Point3(7, 8, 9));
    EXPECT_EQ(m.GetRow(0), Point3(3, 0, 4));
    // Row 1 was never set, so it still holds the identity's row: SetRow changes only the row it
    // names.
    EXPECT_EQ(m.GetRow(1), Point3(0, 1, 0));
    m.NoTrans();
    EXPECT_EQ(m.GetTrans(), Point3(0, 0, 0));
    EXPECT_EQ(m.GetRow(0), Point3(3, 0, 4));
    m.IdentityMatrix();
    ExpectIdentity(m, 0.0f);
}

TEST(Geometry, NormalizeInSinglePrecision) {
    const Point3 cases[] = {{3, 4, 0}, {1, 1, 1}, {1e-3f, -2e-3f, 5e-4f}, {-7, 0.1f, 123.456f}};
    for (const Point3& p : cases) {
        // The expected value is worked out in float with one division per component, because a
        // length in double or a multiplication by 1 / len could differ in the last bit.
        const float len = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
        const Point3 n = Normalize(p);
        EXPECT_EQ(n, Point3(p.x / len, p.y / len, p.z / len));
        EXPECT_NEAR(Length(n), 1.0f, 1e-6f);
    }
    // A zero vector has no direction; it comes back as zero instead of being divided by its
    // length.
    EXPECT_EQ(Normalize(Point3(0, 0, 0)), Point3(0, 0, 0));
    EXPECT_EQ(Normalize(Point3(3, 4, 0)), Point3(0.6f, 0.8f, 0.0f));
}

TEST(Geometry, PointArithmetic) {
    EXPECT_EQ(Point3(1, 2, 3) + Point3(4, 5, 6), Point3(5, 7, 9));
    EXPECT_EQ(Point3(1, 2, 3) - Point3(4, 6, 8), Point3(-3, -4, -5));
    EXPECT_EQ(Point3(1, 2, 3) * 2.0f, Point3(2, 4, 6));
    EXPECT_FLOAT_EQ(Length(Point3(2, 3, 6)), 7.0f);
}

TEST(CStrTest, CopiesAssignsAndCompares) {
    CStr empty;
    // A null pointer gives the empty string, so data() can be read as text without a null check.
    CStr null(nullptr);
    CStr a("Camera01");
    CStr b(a);
    EXPECT_STREQ(empty.data(), "");
    EXPECT_STREQ(null.data(), "");
    EXPECT_TRUE(empty == null);
    EXPECT_TRUE(a == b);
    EXPECT_NE(a.data(), b.data());        // a copy owns its own text
    EXPECT_FALSE(CStr("camera01") == a);  // case matters
    EXPECT_TRUE(CStr("Camera0") != a);
    b = "Other";
    EXPECT_STREQ(b.data(), "Other");
    EXPECT_STREQ(a.data(), "Camera01");
    // The source is the string's own storage, so the old text has to stay readable until it has
    // been copied.
    b = b.data();  // assigning its own text
    EXPECT_STREQ(b.data(), "Other");
    // Going through a reference assigns the object to itself, which must keep the text as well.
    const CStr& alias = b;
    b = alias;
    EXPECT_EQ(b.Length(), 5);
    b = static_cast<const char*>(nullptr);
    EXPECT_EQ(b.Length(), 0);
}

}  // namespace
