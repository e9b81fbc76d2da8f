// SPDX-License-Identifier: MIT
// Rotations as unit quaternions (x, y, z, w), the order glTF stores them in.
#pragma once

#include "host/geom.h"

namespace studio {

struct Quat {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;
    bool operator==(const Quat&) const = default;
};

// The rotation by angle radians about axis (which need not be unit length).
Quat QuatFromAxisAngle(const Point3& axis, float angle);
// q scaled to unit length; the zero quaternion becomes the identity.
Quat Normalized(const Quat& q);
// Spherical-linear interpolation along the shorter arc, s from 0 (a) to 1 (b).
Quat Slerp(const Quat& a, const Quat& b, double s);
// The rotation as a row-vector matrix: row i is the image of axis i; no translation.
Matrix3 RotationMatrix(const Quat& q);

}  // namespace studio
