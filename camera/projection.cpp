// SPDX-License-Identifier: MIT
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

#include "camera/camera_view.h"
#include "catalogue/star_record.h"
#include "plugin/stars_filter.h"

// Out-of-range positions are stored as the infinities IEC 60559 rounds them to.
static_assert(std::numeric_limits<float>::is_iec559);
static_assert(std::numeric_limits<double>::is_iec559);

namespace {

// Stars are projected a block at a time: the arithmetic of a block runs branch-free over
// plain arrays, which the compiler turns into vector instructions, and the stores follow.
constexpr int Block = 16;

// The view and target constants of one call, each held as the projection holds it.
struct Projector {
    float m[4][3];
    float t;
    float hw;
    float vs;
    float cx;
    float cy;
    uint16_t width;
    uint16_t height;
};

// Projects stars [first, first + n), n <= Block. Every operation is the one the per-star
// rule makes, in its order and precision: the host's row-vector product in single
// precision ((x m00 + y m10) + z m20) + m30, then the divisions and products in double.
// Contraction into fused multiply-adds is off for this file, so the results are bit for bit
// those of the host's product and the scalar formulas.
#if defined(__x86_64__) && defined(__ELF__) && !defined(__clang__)
// Wider vectors where the processor has them, chosen once at load; the operations, and so
// the results, are the same on every path.
__attribute__((target_clones("avx2", "default")))
#endif
void ProjectBlock(const Projector& v, const StarRecord* stars, int n, ProjectedStar* out) {
    float x[Block], y[Block], z[Block];
    for (int j = 0; j < n; ++j) {
        x[j] = stars[j].x;
        y[j] = stars[j].y;
        z[j] = stars[j].z;
    }
    for (int j = n; j < Block; ++j) x[j] = y[j] = z[j] = 0.0f;

    float px[Block], py[Block], pz[Block];
    for (int j = 0; j < Block; ++j) {
        px[j] = x[j] * v.m[0][0] + y[j] * v.m[1][0] + z[j] * v.m[2][0] + v.m[3][0];
        py[j] = x[j] * v.m[0][1] + y[j] * v.m[1][1] + z[j] * v.m[2][1] + v.m[3][1];
        pz[j] = x[j] * v.m[0][2] + y[j] * v.m[1][2] + z[j] * v.m[2][2] + v.m[3][2];
    }
    // Lanes whose depth rules them out compute values here that are never stored.
    double sx[Block];
    float fx[Block], fy[Block];
    for (int j = 0; j < Block; ++j) {
        sx[j] = v.cx - ((static_cast<double>(px[j]) / pz[j]) * v.hw) * v.t;
        fx[j] = static_cast<float>(sx[j]);
        fy[j] = static_cast<float>(v.cy - ((static_cast<double>(py[j]) / pz[j]) * v.vs) * v.t);
    }
    // Comparisons joined with & rather than &&, so that no lane branches.
    const double right = v.width > 0 && v.height > 0 ? double(v.width) : -1.0;
    const float bottom = float(v.height);
    int32_t visibility[Block];
    for (int j = 0; j < Block; ++j) {
        // The column is truncated from the unrounded sx, the row from the stored y: a value
        // truncates into 0 .. size - 1 exactly when it lies strictly between -1 and size.
        const int32_t inside = int32_t(sx[j] > -1.0) & int32_t(sx[j] < right);
        visibility[j] = inside;
    }
    for (int j = 0; j < Block; ++j) {
        const int32_t inside = visibility[j] & int32_t(fy[j] > -1.0f) & int32_t(fy[j] < bottom);
        // A damaged database can hold directions that no comparison orders; they are not drawn.
        const int32_t ahead = int32_t(std::fabs(x[j]) <= FLT_MAX) & int32_t(std::fabs(y[j]) <= FLT_MAX) &
                              int32_t(std::fabs(z[j]) <= FLT_MAX) & int32_t(pz[j] < -100.0f);
        // Behind (-1) unless ahead, then OnScreen (1) or OffScreen (0).
        visibility[j] = (inside & ahead) + ahead - 1;
    }

    for (int j = 0; j < n; ++j) {
        ProjectedStar& o = out[j];
        // A Behind entry keeps its position: it is written back as it was.
        const bool behind = visibility[j] == Behind;
        o.x = behind ? o.x : fx[j];
        o.y = behind ? o.y : fy[j];
        o.visibility = static_cast<int16_t>(visibility[j]);
    }
}

}  // namespace

void StarsFilter::ProjectStars(const CameraView& view, ProjectedStar* array) {
    if (array == nullptr || stars == nullptr) return;

    Projector v;
    // 3.14159274 is pi rounded to single precision; tan((pi - fov) / 2) is 1 / tan(fov / 2).
    v.t = static_cast<float>(std::tan((static_cast<double>(3.14159274f) - view.fov) * 0.5));
    BitmapStorage* storage = targetBitmap != nullptr ? targetBitmap->Storage() : nullptr;
    v.width = storage != nullptr ? storage->StorageWidth() : 0;
    v.height = storage != nullptr ? storage->StorageHeight() : 0;
    const float w = v.width;
    const float h = v.height;
    v.hw = w * 0.5f;
    v.vs = -(aspect * v.hw);
    v.cx = w * 0.5f;
    v.cy = h * 0.5f;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) v.m[r][c] = view.inverse.m[r][c];

    // The camera looks down -z, so dividing by p.z flips x; rows grow downward, and vs is
    // negative, which flips y back the right way.
    for (int32_t first = 0; first < starCount; first += Block) {
        const int n = starCount - first < Block ? int(starCount - first) : Block;
        ProjectBlock(v, stars + first, n, array + first);
    }
}
