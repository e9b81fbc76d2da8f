#include <cmath>
#include <cstdint>
#include <limits>

#include "camera/camera_view.h"
#include "catalogue/star_record.h"
#include "plugin/stars_filter.h"

// Out-of-range positions are stored as the infinities IEC 60559 rounds them to.
static_assert(std::numeric_limits<float>::is_iec559);

namespace {

// Truncation toward zero, refused (false) for NaN and for values outside int32, whose
// conversion would be undefined.
bool TruncateToInt(double value, int32_t& out) {
    if (!(value > -2147483649.0 && value < 2147483648.0)) return false;
    out = static_cast<int32_t>(value);
    return true;
}

}  // namespace

void StarsFilter::ProjectStars(const CameraView& view, ProjectedStar* array) {
    if (array == nullptr || stars == nullptr) return;

    // 3.14159274 is pi rounded to single precision; tan((pi - fov) / 2) is 1 / tan(fov / 2).
    const float t = static_cast<float>(std::tan((static_cast<double>(3.14159274f) - view.fov) * 0.5));
    BitmapStorage* storage = targetBitmap != nullptr ? targetBitmap->Storage() : nullptr;
    const uint16_t width = storage != nullptr ? storage->StorageWidth() : 0;
    const uint16_t height = storage != nullptr ? storage->StorageHeight() : 0;
    const float w = width;
    const float h = height;
    const float hw = w * 0.5f;
    const float vs = -(aspect * hw);
    const float cx = w * 0.5f;
    const float cy = h * 0.5f;

    for (int32_t i = 0; i < starCount; ++i) {
        const StarRecord& star = stars[i];
        ProjectedStar& out = array[i];
        // A damaged database can hold directions that no comparison orders; they are not drawn.
        if (!std::isfinite(star.x) || !std::isfinite(star.y) || !std::isfinite(star.z)) {
            out.visibility = Behind;
            continue;
        }
        const Point3 p = Point3(star.x, star.y, star.z) * view.inverse;
        if (!(p.z < -100.0f)) {
            out.visibility = Behind;
            continue;
        }
        // The camera looks down -z, so dividing by p.z flips x; rows grow downward, and vs
        // is negative, which flips y back the right way.
        const double sx = cx - ((static_cast<double>(p.x) / p.z) * hw) * t;
        const double syWide = cy - ((static_cast<double>(p.y) / p.z) * vs) * t;
        out.x = static_cast<float>(sx);
        out.y = static_cast<float>(syWide);
        // The column comes from the unrounded sx, the row from the stored single-precision y.
        int32_t ix = 0;
        int32_t iy = 0;
        const bool inside =
            TruncateToInt(sx, ix) && TruncateToInt(out.y, iy) && ix >= 0 && ix < width && iy >= 0 && iy < height;
        out.visibility = inside ? OnScreen : OffScreen;
    }
}
