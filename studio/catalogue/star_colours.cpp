// SPDX-License-Identifier: MIT
#include "studio/catalogue/star_colours.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace studio {

// Gives stars display colours from their B−V indices and deals them into four interleaved classes.
// SortIntoColourClasses ranks and splits the stars, then sends each class's median through
// TemperatureFromColourIndex, BlackBodyRgb and ToSettingsColour, in that order. Nothing is kept
// between calls, so the result depends on the arguments alone.
double TemperatureFromColourIndex(double bv) {
    bv = std::clamp(bv, -0.4, 2.0);
    return 4600.0 * (1.0 / (0.92 * bv + 1.7) + 1.0 / (0.92 * bv + 0.62));
}

namespace {

// One lobe of the matching-function fit: a Gaussian with different widths either side.
double Lobe(double nm, double mean, double below, double above) {
    double t = (nm - mean) / (nm < mean ? below : above);
    return std::exp(-0.5 * t * t);
}

double MatchX(double nm) {
    return 1.056 * Lobe(nm, 599.8, 37.9, 31.0) + 0.362 * Lobe(nm, 442.0, 16.0, 26.7) -
           0.065 * Lobe(nm, 501.1, 20.4, 26.2);
}
double MatchY(double nm) { return 0.821 * Lobe(nm, 568.8, 46.9, 40.5) + 0.286 * Lobe(nm, 530.9, 16.3, 31.1); }
double MatchZ(double nm) { return 1.217 * Lobe(nm, 437.0, 11.8, 36.0) + 0.681 * Lobe(nm, 459.0, 26.0, 13.8); }

// Spectral radiance up to a constant factor, which the scaling to the brightest channel removes.
double Planck(double nm, double kelvin) {
    const double c2 = 1.438776877e-2;  // second radiation constant, m·K
    double m = nm * 1e-9;
    // expm1 keeps its precision where the exponent is small, at long wavelengths and high
    // temperatures; at 500 nm and 5000 K the exponent is about 5.76.
    return 1.0 / (std::pow(m, 5) * std::expm1(c2 / (m * kelvin)));
}

double Encode(double linear) {
    linear = std::clamp(linear, 0.0, 1.0);
    return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
}

}  // namespace

LinearRgb BlackBodyRgb(double kelvin) {
    double x = 0, y = 0, z = 0;
    for (double nm = 360.0; nm <= 830.0; nm += 1.0) {
        double e = Planck(nm, kelvin);
        x += e * MatchX(nm);
        y += e * MatchY(nm);
        z += e * MatchZ(nm);
    }
    LinearRgb rgb{3.2406 * x - 1.5372 * y - 0.4986 * z, -0.9689 * x + 1.8758 * y + 0.0415 * z,
                  0.0557 * x - 0.2040 * y + 1.0570 * z};
    rgb.r = std::max(rgb.r, 0.0);
    rgb.g = std::max(rgb.g, 0.0);
    rgb.b = std::max(rgb.b, 0.0);
    double top = std::max({rgb.r, rgb.g, rgb.b});
    // At 0 K every sample is 0, so black is returned instead of 0 / 0.
    if (top > 0) {
        rgb.r /= top;
        rgb.g /= top;
        rgb.b /= top;
    }
    return rgb;
}

// Red ends up in the lowest byte: linear {1, 0.5, 0} encodes to 255, 188 and 0, packed as
// 0x0000BCFF.
uint32_t ToSettingsColour(const LinearRgb& rgb) {
    auto byte = [](double v) { return static_cast<uint32_t>(std::lround(Encode(v) * 255.0)); };
    return byte(rgb.r) | byte(rgb.g) << 8 | byte(rgb.b) << 16;
}

// colourIndex must have an entry for every star, as it is read at each star's index.
ColourClasses SortIntoColourClasses(const std::vector<StarEntry>& stars, const std::vector<float>& colourIndex) {
    const size_t n = stars.size();
    std::vector<float> known;
    // NaN has no place in an ordering, so it must be gone before nth_element runs.
    for (float bv : colourIndex)
        if (!std::isnan(bv)) known.push_back(bv);
    float fill = 0;
    if (!known.empty()) {
        std::nth_element(known.begin(), known.begin() + static_cast<std::ptrdiff_t>(known.size() / 2), known.end());
        // The upper median: of four known values, the third smallest.
        fill = known[known.size() / 2];
    }
    auto key = [&](size_t i) { return std::isnan(colourIndex[i]) ? fill : colourIndex[i]; };
    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), size_t{0});
    // Stable, so stars of equal colour on a class boundary are split in catalogue order.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return key(a) < key(b); });

    ColourClasses result;
    result.stars.resize(n);
    size_t begin = 0;
    // Ten stars give classes of 3, 3, 2 and 2. The test n > c keeps the unsigned subtraction from
    // wrapping when there are fewer than four stars.
    for (size_t c = 0; c < 4; ++c) {
        // As many stars as there are indices c, c + 4, c + 8, ... below n.
        size_t size = n > c ? (n - c + 3) / 4 : 0;
        std::vector<size_t> members(order.begin() + static_cast<std::ptrdiff_t>(begin),
                                    order.begin() + static_cast<std::ptrdiff_t>(begin + size));
        begin += size;
        std::vector<float> values;
        for (size_t i : members)
            if (!std::isnan(colourIndex[i])) values.push_back(colourIndex[i]);
        // Members arrive in colour order; sorting their indices brings back catalogue order before
        // they take every fourth slot.
        std::sort(members.begin(), members.end());
        for (size_t k = 0; k < members.size(); ++k) result.stars[4 * k + c] = stars[members[k]];

        ColourClass& cls = result.classes[c];
        cls.stars = static_cast<int64_t>(members.size());
        // Counted before the fallback value is added below, so a class without colours reports 0.
        cls.withColour = static_cast<int64_t>(values.size());
        std::sort(values.begin(), values.end());
        // A class of stars without colour takes the median of all that have one.
        if (values.empty()) values.push_back(fill);
        cls.lowest = values.front();
        cls.highest = values.back();
        size_t mid = values.size() / 2;
        cls.median = values.size() % 2 ? values[mid] : 0.5f * (values[mid - 1] + values[mid]);
        cls.kelvin = TemperatureFromColourIndex(cls.median);
        cls.colour = ToSettingsColour(BlackBodyRgb(cls.kelvin));
    }
    return result;
}

}  // namespace studio
