// SPDX-License-Identifier: MIT
// Geometry of the host SDK: points, row-vector matrices, rectangles.
#pragma once

// A vector of three floats.
struct Point3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    Point3() = default;
    Point3(float px, float py, float pz) : x(px), y(py), z(pz) {}
    float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
    bool operator==(const Point3&) const = default;
};

Point3 operator+(const Point3& a, const Point3& b);
Point3 operator-(const Point3& a, const Point3& b);
Point3 operator*(const Point3& a, float s);
float Length(const Point3& p);
// Unit vector of p, computed in single precision; the zero vector stays zero.
Point3 Normalize(const Point3& p);

// Four rows of three floats: rows 0 to 2 are the axes, row 3 the translation.
// A point maps as the row vector (x, y, z, 1) times the matrix.
class Matrix3 {
public:
    float m[4][3];

    Matrix3();  // identity
    explicit Matrix3(const float rows[4][3]);
    Point3 GetRow(int i) const;
    void SetRow(int i, const Point3& p);
    // Clears the translation row.
    void NoTrans();
    void IdentityMatrix();
    Point3 GetTrans() const { return GetRow(3); }
    float* operator[](int i) { return m[i]; }
    const float* operator[](int i) const { return m[i]; }
};

// Matrix product a then b: (p * a) * b == p * (a * b).
Matrix3 operator*(const Matrix3& a, const Matrix3& b);
// The affine inverse; a singular matrix gives the identity.
Matrix3 Inverse(const Matrix3& m);
// Transforms the point (x, y, z, 1).
Point3 operator*(const Point3& p, const Matrix3& m);

// A rectangle in integer pixels: left and top inside, right and bottom outside.
struct Box2 {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int w() const { return right - left; }
    int h() const { return bottom - top; }
};
