// SPDX-License-Identifier: MIT
// Stars in their own colours within a filter that gives star i colour i mod 4: the stars
// sorted into four classes by colour index, laid out so that class c sits at indices
// ≡ c (mod 4), and each class given the colour of a black body at its median temperature.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "studio/catalogue/star_file.h"

namespace studio {

// Effective temperature in kelvin from Johnson B−V (Ballesteros 2012):
//   T = 4600 K × (1 / (0.92 (B−V) + 1.7) + 1 / (0.92 (B−V) + 0.62)),
// with B−V held to −0.4..2.0, where the relation was fitted.
double TemperatureFromColourIndex(double bv);

struct LinearRgb {
    double r = 0, g = 0, b = 0;
};

// A black body's colour as linear sRGB (D65 white), scaled so the brightest channel is 1:
// Planck's law weighted by the CIE 1931 2° matching functions (the multi-lobe fit of Wyman,
// Sloan and Shirley 2013) from 360 to 830 nm, converted from XYZ and clipped at 0.
LinearRgb BlackBodyRgb(double kelvin);

// 0x00BBGGRR as the filter's colours hold it: the sRGB transfer curve applied, 8 bits a channel.
uint32_t ToSettingsColour(const LinearRgb& rgb);

struct ColourClass {
    int64_t stars = 0;
    int64_t withColour = 0;
    float lowest = 0, highest = 0, median = 0;  // B−V of its stars with a colour index
    double kelvin = 0;                          // from the median
    uint32_t colour = 0;                        // 0x00BBGGRR
};

struct ColourClasses {
    std::array<ColourClass, 4> classes;  // bluest (smallest B−V) first
    std::vector<StarEntry> stars;        // the stars reordered: index i holds a star of class i mod 4
};

// Sorts stars into four classes of nearly equal size by B−V (colourIndex[i] for stars[i], NaN
// where unknown): class c holds exactly as many stars as there are indices ≡ c (mod 4), the
// bluest first; each class keeps its stars in the catalogue's order. Stars without a colour
// index rank at the median of those with one. Needs at least one colour index.
ColourClasses SortIntoColourClasses(const std::vector<StarEntry>& stars, const std::vector<float>& colourIndex);

}  // namespace studio
