// SPDX-License-Identifier: MIT
// Points and row-vector matrices of host/geom.h, in single precision as the plug-in expects.
#include "host/geom.h"

#include <cmath>

// Does the point and matrix arithmetic that scene transforms rest on. A point is a row multiplied
// from the left, so in p * (a * b) matrix a acts first; rows 0 to 2 of a matrix hold the axes and
// row 3 the translation. Inverse undoes such a matrix, apart from rounding, when its axis block
// can be inverted.
Point3 operator+(const Point3& a, const Point3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

Point3 operator-(const Point3& a, const Point3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

Point3 operator*(const Point3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }

float Length(const Point3& p) { return std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z); }

Point3 Normalize(const Point3& p) {
    const float length = Length(p);
    // Only an exact zero length is caught, to avoid dividing by zero; the zero vector comes back
    // unchanged, so the result is not unit length in that case.
    if (length == 0.0f) return p;
    return {p.x / length, p.y / length, p.z / length};
}

Matrix3::Matrix3() { IdentityMatrix(); }

Matrix3::Matrix3(const float rows[4][3]) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) m[r][c] = rows[r][c];
}

Point3 Matrix3::GetRow(int i) const { return {m[i][0], m[i][1], m[i][2]}; }

void Matrix3::SetRow(int i, const Point3& p) {
    m[i][0] = p.x;
    m[i][1] = p.y;
    m[i][2] = p.z;
}

void Matrix3::NoTrans() { SetRow(3, Point3()); }

void Matrix3::IdentityMatrix() {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) m[r][c] = (r == c) ? 1.0f : 0.0f;
}

Matrix3 operator*(const Matrix3& a, const Matrix3& b) {
    // Both are 4x4 matrices whose last column is (0, 0, 0, 1).
    Matrix3 out;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c) {
            float sum = a.m[r][0] * b.m[0][c] + a.m[r][1] * b.m[1][c] + a.m[r][2] * b.m[2][c];
            // Row 3 of a has an implied 1 in its last column, which brings in b's translation.
            // With a moving by (1, 0, 0) and b scaling by 2 and then moving by (0, 5, 0), row 3
            // becomes (2, 5, 0).
            if (r == 3) sum += b.m[3][c];
            out.m[r][c] = sum;
        }
    }
    return out;
}

Matrix3 Inverse(const Matrix3& m) {
    // Cofactors in double so that a badly scaled axis block loses no more than the final
    // rounding to float.
    double a[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) a[r][c] = m.m[r][c];
    const double c00 = a[1][1] * a[2][2] - a[1][2] * a[2][1];
    const double c01 = a[1][2] * a[2][0] - a[1][0] * a[2][2];
    const double c02 = a[1][0] * a[2][1] - a[1][1] * a[2][0];
    const double det = a[0][0] * c00 + a[0][1] * c01 + a[0][2] * c02;
    // A singular or non-finite axis block yields the identity, which a caller cannot tell from a
    // real inverse.
    if (det == 0.0 || !std::isfinite(det)) return Matrix3();
    // This is the transposed cofactor matrix over det, which is why c00, c01 and c02 run down the
    // first column.
    const double inv[3][3] = {
        {c00 / det, (a[0][2] * a[2][1] - a[0][1] * a[2][2]) / det, (a[0][1] * a[1][2] - a[0][2] * a[1][1]) / det},
        {c01 / det, (a[0][0] * a[2][2] - a[0][2] * a[2][0]) / det, (a[0][2] * a[1][0] - a[0][0] * a[1][2]) / det},
        {c02 / det, (a[0][1] * a[2][0] - a[0][0] * a[2][1]) / det, (a[0][0] * a[1][1] - a[0][1] * a[1][0]) / det},
    };
    Matrix3 out;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out.m[r][c] = static_cast<float>(inv[r][c]);
    // p * M = q  =>  p = (q - t) * A^-1, so the inverse's translation is -t * A^-1.
    for (int c = 0; c < 3; ++c) {
        // Uses the double inv, not the rounded out. For scale 2 and translation (4, 0, 0), inv has
        // 0.5 on its diagonal and t is -2 for x: 3 maps to 10, and 10 * 0.5 - 2 is 3 again.
        const double t = -(m.m[3][0] * inv[0][c] + m.m[3][1] * inv[1][c] + m.m[3][2] * inv[2][c]);
        out.m[3][c] = static_cast<float>(t);
    }
    return out;
}

Point3 operator*(const Point3& p, const Matrix3& m) {
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]};
}
