// SPDX-License-Identifier: MIT
#include "bench/bare_draw.h"

#include <algorithm>
#include <cmath>

#include "draw/draw_numbers.h"
#include "draw/streak.h"

namespace bench {
namespace {

using draw::Held;

// fmod(v, 1) for finite v, bit for bit, without the library call.
inline float Frac(float v) { return std::copysign(v - std::trunc(v), v); }
using draw::TruncLevel;

// A borrowed view of the frame's row-major pixels, plus the colour that Deposit scales. BareDraw
// sets the colour before each star, so Dot and Disc pass down only a level.
struct Canvas {
    BMM_Color_64* pixels;
    int width;
    int height;
    BMM_Color_64 colour;
};

// The cap also makes the narrowing to 16 bits lossless: 65000 + 5000 gives 65280 instead of
// wrapping round to 4464.
inline uint16_t Saturate(uint32_t sum) { return static_cast<uint16_t>(sum > 0xFF00 ? 0xFF00 : sum); }

inline void Deposit(Canvas& c, int x, int y, int level) {
    // Row 0 and column 0 are refused together with everything outside the frame, so no shape
    // lights them.
    if (x <= 0 || y <= 0 || x >= c.width || y >= c.height) return;
    BMM_Color_64& p = c.pixels[size_t(y) * size_t(c.width) + size_t(x)];
    const uint32_t lit = static_cast<uint32_t>(level);
    uint32_t scale = lit, divisor = 255;
    // A pixel with alpha takes only the share of light that its alpha leaves over. With alpha
    // 0x8000 and level 200, a8 is 128 and the scale is 127 * 200 = 25400 out of 65025; a high byte
    // of 255 leaves nothing to add. Alpha itself is not written.
    if (p.a != 0) {
        const uint32_t a8 = p.a >> 8;
        if (a8 == 255) return;
        scale = (255 - a8) * lit;
        divisor = 65025;
    }
    // The product fits 32 bits as long as the level is at most 255 and the colour at most 0xFF00:
    // the largest is 65025 * 65280 = 4244832000. A wider colour or level would overflow here
    // before Saturate could act.
    p.r = Saturate(p.r + scale * c.colour.r / divisor);
    p.g = Saturate(p.g + scale * c.colour.g / divisor);
    p.b = Saturate(p.b + scale * c.colour.b / divisor);
}

void Project(const BareScene& s, const CameraView& view, int width, int height, ProjectedStar* out) {
    // tan((pi - fov) / 2) is the cotangent of half the field of view. At 90 degrees it is about 1,
    // so a star 45 degrees to the side lands half a width from the centre, on the frame's edge.
    const float t = static_cast<float>(std::tan((static_cast<double>(3.14159274f) - view.fov) * 0.5));
    const float w = float(width), h = float(height);
    // The vertical scale comes from half the width too, which keeps pixels square. It is negative
    // because pz is negative in front of the camera: a star with positive py has to move towards
    // row 0.
    const float hw = w * 0.5f, vs = -(1.0f * hw), cx = w * 0.5f, cy = h * 0.5f;
    const auto& m = view.inverse.m;
    for (int i = 0; i < s.count; ++i) {
        const StarRecord& star = s.stars[i];
        const float px = star.x * m[0][0] + star.y * m[1][0] + star.z * m[2][0] + m[3][0];
        const float py = star.x * m[0][1] + star.y * m[1][1] + star.z * m[2][1] + m[3][1];
        const float pz = star.x * m[0][2] + star.y * m[1][2] + star.z * m[2][2] + m[3][2];
        // The negated test also sends a NaN depth to Behind. Such a star gets no new x and y, so
        // its visibility has to be looked at before its position.
        if (!(pz < -100.0f)) {
            out[i].visibility = Behind;
            continue;
        }
        const double sx = cx - ((double(px) / pz) * hw) * t;
        out[i].x = float(sx);
        out[i].y = float(cy - ((double(py) / pz) * vs) * t);
        // The column is tested in double before narrowing, the row in float after it; changing
        // either can move a star on the border in or out. Positions between -1 and 0 count as
        // inside, the same ones that truncate to 0.
        const bool inside = sx > -1.0 && sx < double(width) && out[i].y > -1.0f && out[i].y < float(height);
        out[i].visibility = inside ? OnScreen : OffScreen;
    }
}

// Lights a w by h box centred on cx, cy: each pixel gets the level times the share of its area
// that the box covers. The first and last column and row are partly covered, and those in between
// are covered whole.
void Dot(Canvas& c, float cx, float cy, float w, float h, int level) {
    const float left = Held(double(cx) - double(w) * 0.5);
    const float top = Held(double(cy) - double(h) * 0.5);
    const float right = Held(double(left) + w);
    const float bottom = Held(double(top) + h);
    const double c0 = std::trunc(left), c1 = std::trunc(right), r0 = std::trunc(top), r1 = std::trunc(bottom);
    const float fl = Held(1.0 - Frac(left)), fr = Frac(right), ft = Held(1.0 - Frac(top)), fb = Frac(bottom);
    const double lit = static_cast<float>(level);
    int ca, cb, ra, rb;
    if (!draw::ClipSpan(c0, c1, c.width, ca, cb) || !draw::ClipSpan(r0, r1, c.height, ra, rb)) return;
    // When both edges fall in one column, the two shares overlap by a whole pixel. A box from 10.2
    // to 10.8 has fl 0.8 and fr 0.8, so its width there is 0.8 + 0.8 - 1 = 0.6.
    const float fx = Held(double(fl) + fr - 1.0);
    const float fy = Held(double(ft) + fb - 1.0);
    if (c0 == c1 && r0 == r1) {
        // The row share stays in double here, while fy has been narrowed to float. Using fy
        // instead could shift the truncated level by one and break the exact match of the frames.
        Deposit(c, ca, ra, TruncLevel((double(ft) + fb - 1.0) * fx * lit));
        return;
    }
    for (int r = ra; r <= rb; ++r) {
        for (int col = ca; col <= cb; ++col) {
            int level2;
            if (c0 == c1) {
                level2 = r == r0   ? TruncLevel(double(fx) * ft * lit)
                         : r == r1 ? TruncLevel(double(fx) * fb * lit)
                                   : TruncLevel(double(fx) * lit);
            } else if (r0 == r1) {
                level2 = col == c0   ? TruncLevel(double(fy) * fl * lit)
                         : col == c1 ? TruncLevel(double(fy) * fr * lit)
                                     : TruncLevel(double(fy) * lit);
            } else {
                // The edge tests use the unclipped bounds, so a column where clipping cuts into
                // the box counts as inner and keeps its full width.
                const bool edgeRow = r == r0 || r == r1, edgeColumn = col == c0 || col == c1;
                const double rowShare = r == r0 ? ft : fb, columnShare = col == c0 ? fl : fr;
                level2 = edgeRow && edgeColumn ? TruncLevel(rowShare * columnShare * lit)
                         : edgeRow             ? TruncLevel(rowShare * lit)
                         : edgeColumn          ? TruncLevel(columnShare * lit)
                                               : level;
            }
            Deposit(c, col, r, level2);
        }
    }
}

// The fraction of the way from p to q at which a linear value passes zero: -1 and 3 give 0.25. Rim
// passes the negative corner as p and a corner that is not negative as q, so the divisor stays
// above zero.
double Crossing(float p, float q) { return -double(p) / (double(q) - double(p)); }

// Estimates how much of a pixel lies inside the circle from the signed distances at its corners,
// negative meaning inside. The mask has one bit per inside corner: top left 1, bottom left 2,
// bottom right 4, top right 8.
float Rim(float tl, float bl, float br, float tr) {
    switch ((tl < 0 ? 1 : 0) + (bl < 0 ? 2 : 0) + (br < 0 ? 4 : 0) + (tr < 0 ? 8 : 0)) {
    case 1:
        // One corner inside takes half of the longer crossing. With tl -0.5, tr 0.5 and bl 0.25
        // the crossings are 0.5 and 0.667, which gives 0.333.
        return Held(0.5 * std::max(Crossing(tl, tr), Crossing(tl, bl)));
    case 2:
        return Held(0.5 * std::max(Crossing(bl, tl), Crossing(bl, br)));
    case 4:
        return Held(0.5 * std::max(Crossing(br, bl), Crossing(br, tr)));
    case 8:
        return Held(0.5 * std::max(Crossing(tr, br), Crossing(tr, tl)));
    case 3:
        // Two neighbouring corners inside cut off a trapezium, whose area is the mean of the two
        // crossings: 0.25 and 0.75 give 0.5.
        return Held(0.5 * (Crossing(tl, tr) + Crossing(bl, br)));
    case 6:
        return Held(0.5 * (Crossing(bl, tl) + Crossing(br, tr)));
    case 9:
        return Held(0.5 * (Crossing(tl, bl) + Crossing(tr, br)));
    case 12:
        return Held(0.5 * (Crossing(tr, tl) + Crossing(br, bl)));
    case 7:
        // Three corners inside give one half plus half of the longer crossing towards the outside
        // corner: 0.4 and 0.6 give 0.8.
        return Held(0.5 * (1.0 + std::max(Crossing(br, tr), Crossing(tl, tr))));
    case 11:
        return Held(0.5 * (1.0 + std::max(Crossing(bl, br), Crossing(tr, br))));
    case 13:
        return Held(0.5 * (1.0 + std::max(Crossing(tl, bl), Crossing(br, bl))));
    case 14:
        return Held(0.5 * (1.0 + std::max(Crossing(tr, tl), Crossing(bl, tl))));
    case 15:
        return 1.0f;
    case 5:
    case 10:
        return 0.5f;
    default:
        return 0.0f;
    }
}

// Sorts each pixel of the bounding box by its corners: all inside gets the full level, none inside
// gets nothing, and a mix gets the share from Rim. A pixel that the disc enters without covering a
// corner stays unlit.
void Disc(Canvas& c, float cx, float cy, float radius, int level) {
    const double x0 = std::trunc(double(cx) - radius), x1 = std::trunc(double(cx) + radius);
    const double y0 = std::trunc(double(cy) - double(radius)), y1 = std::trunc(double(cy) + double(radius));
    if (x0 > x1) return;
    int xa, xb, ya, yb;
    if (!draw::ClipSpan(x0, x1, c.width, xa, xb) || !draw::ClipSpan(y0, y1, c.height, ya, yb)) return;
    const float r2 = Held(double(radius) * radius);
    for (int x = xa; x <= xb; ++x) {
        const float dxL = Held(double(x) - cx), dxR = Held(double(dxL) + 1.0);
        for (int y = ya; y <= yb; ++y) {
            const float dyT = Held((double(y) - cy) / 1.0f), dyB = Held((double(y) + 1.0 - cy) / 1.0f);
            const float tl = Held(double(dxL) * dxL + double(dyT) * dyT);
            const float bl = Held(double(dxL) * dxL + double(dyB) * dyB);
            const float br = Held(double(dxR) * dxR + double(dyB) * dyB);
            const float tr = Held(double(dxR) * dxR + double(dyT) * dyT);
            // Comparing squares leaves the square roots to the rim pixels alone.
            if (tl < r2 && bl < r2 && br < r2 && tr < r2) {
                Deposit(c, x, y, level);
                continue;
            }
            if (!(tl < r2 || bl < r2 || br < r2 || tr < r2)) continue;
            auto d = [radius](float q) { return Held(std::sqrt(double(q)) - radius); };
            Deposit(c, x, y, TruncLevel(double(level) * Rim(d(tl), d(bl), d(br), d(tr))));
        }
    }
}

// The visible stars in row order, by counting on the row of the current position held
// inside the frame, each copied with its positions, level and catalogue index.
template <class Visible>
void RowOrder(const BareScene& s, const BareFrame& f, Visible&& visible, std::vector<BareStar>& order) {
    const bool streaks = s.streaks;
    const int height = f.height;
    // Row r is counted in slot r + 1, so that the running sum turns start[r] into the first place
    // of row r. Stars on rows 0, 2 and 2 of three give 0, 1, 0, 2 and then 0, 1, 1, 3.
    std::vector<int32_t> start(size_t(height) + 1);
    auto row = [height](float y) {
        // A streak's current position may lie off the frame, so it is clamped to the first or last
        // row. The range is checked before the cast because converting an out-of-range float to
        // int is undefined.
        return !(y >= 0.0f) ? 0 : y >= float(height) ? height - 1 : std::min(int(y), height - 1);
    };
    size_t n = 0;
    for (size_t i = 0; i < f.now.size(); ++i)
        if (visible(i)) {
            ++n;
            ++start[size_t(row(f.now[i].y)) + 1];
        }
    for (int r = 0; r < height; ++r) start[size_t(r) + 1] += start[size_t(r)];
    order.resize(n);
    for (size_t i = 0; i < f.now.size(); ++i)
        if (visible(i)) {
            const ProjectedStar& b = f.now[i];
            const ProjectedStar& a = streaks ? f.before[i] : b;
            // The increment keeps stars of one row in catalogue order. The visible test has to
            // answer as it did in the counting loop, or the places would run into the next row.
            order[size_t(start[size_t(row(b.y))]++)] = BareStar{a.x, a.y, b.x, b.y, int32_t(i), s.stars[i].brightness};
        }
}

// Red sits in the lowest byte. Each byte moves to the high half of its channel, so 255 becomes
// 0xFF00, the same ceiling as in Saturate.
void SetColour(BMM_Color_64& colour, uint32_t v) {
    colour.r = static_cast<uint16_t>((v & 0xFF) << 8);
    colour.g = static_cast<uint16_t>(((v >> 8) & 0xFF) << 8);
    colour.b = static_cast<uint16_t>(((v >> 16) & 0xFF) << 8);
}

}  // namespace

// Projects the stars, orders the visible ones and lays them down. The caller must size pixels to
// width * height beforehand; the other vectors are working space whose capacity is reused by the
// next call.
void BareDraw(const BareScene& s, BareFrame& f) {
    f.now.resize(size_t(s.count));
    Canvas c{f.pixels.data(), f.width, f.height, {}};
    if (s.streaks) {
        f.before.resize(size_t(s.count));
        Project(s, s.before, f.width, f.height, f.before.data());
        Project(s, s.now, f.width, f.height, f.now.data());
        const draw::StreakSetup setup{s.streakStart, s.blurDimming, f.width, f.height};
        RowOrder(
            s, f, [&](size_t i) { return f.before[i].visibility + f.now[i].visibility > 0; }, f.order);
        for (const BareStar& star : f.order) {
            // The colour follows the catalogue index, so ordering by row does not change it.
            SetColour(c.colour, s.colours[star.index % 4]);
            draw::LayStreak(star.x0, star.y0, star.x1, star.y1, s.starSize, star.level, setup,
                            [&](const draw::StreakBox& box) { Dot(c, box.cx, box.cy, box.w, box.h, box.level); });
        }
        return;
    }
    Project(s, s.now, f.width, f.height, f.now.data());
    RowOrder(
        s, f, [&](size_t i) { return f.now[i].visibility == OnScreen; }, f.order);
    for (const BareStar& star : f.order) {
        SetColour(c.colour, s.colours[star.index % 4]);
        // A size of 0.6 is drawn as a square with that side, a size of 1.5 as a disc of radius
        // 0.75.
        if (s.starSize < 1.0f)
            Dot(c, star.x1, star.y1, s.starSize, s.starSize, star.level);
        else
            Disc(c, star.x1, star.y1, s.starSize * 0.5f, star.level);
    }
}

}  // namespace bench
