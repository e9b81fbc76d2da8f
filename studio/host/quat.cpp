// SPDX-License-Identifier: MIT
// Quaternion arithmetic in double, stored in float like the rest of the scene.
#include "studio/host/quat.h"

#include <cmath>

namespace studio {

Quat QuatFromAxisAngle(const Point3& axis, float angle) {
    const double length = std::sqrt(double(axis.x) * axis.x + double(axis.y) * axis.y + double(axis.z) * axis.z);
    if (length == 0.0) return Quat();
    const double s = std::sin(0.5 * angle) / length;
    return {float(axis.x * s), float(axis.y * s), float(axis.z * s), float(std::cos(0.5 * angle))};
}

Quat Normalized(const Quat& q) {
    const double length = std::sqrt(double(q.x) * q.x + double(q.y) * q.y + double(q.z) * q.z + double(q.w) * q.w);
    if (length == 0.0 || !std::isfinite(length)) return Quat();
    return {float(q.x / length), float(q.y / length), float(q.z / length), float(q.w / length)};
}

Quat Slerp(const Quat& a, const Quat& b, double s) {
    double bx = b.x, by = b.y, bz = b.z, bw = b.w;
    double dot = double(a.x) * bx + double(a.y) * by + double(a.z) * bz + double(a.w) * bw;
    // q and -q are the same rotation; flipping b takes the shorter way round.
    if (dot < 0.0) {
        bx = -bx, by = -by, bz = -bz, bw = -bw;
        dot = -dot;
    }
    double wa = 1.0 - s;
    double wb = s;
    // Nearly equal rotations: sin(theta) vanishes, and the straight line is as good.
    if (dot < 0.9995) {
        const double theta = std::acos(dot);
        const double sinTheta = std::sin(theta);
        wa = std::sin((1.0 - s) * theta) / sinTheta;
        wb = std::sin(s * theta) / sinTheta;
    }
    return Normalized(
        {float(wa * a.x + wb * bx), float(wa * a.y + wb * by), float(wa * a.z + wb * bz), float(wa * a.w + wb * bw)});
}

Matrix3 RotationMatrix(const Quat& q) {
    const double x = q.x, y = q.y, z = q.z, w = q.w;
    const float rows[4][3] = {
        {float(1 - 2 * (y * y + z * z)), float(2 * (x * y + z * w)), float(2 * (x * z - y * w))},
        {float(2 * (x * y - z * w)), float(1 - 2 * (x * x + z * z)), float(2 * (y * z + x * w))},
        {float(2 * (x * z + y * w)), float(2 * (y * z - x * w)), float(1 - 2 * (x * x + y * y))},
        {0.0f, 0.0f, 0.0f},
    };
    return Matrix3(rows);
}

}  // namespace studio
