// SPDX-License-Identifier: MIT
// One disc as the drawing code must deposit it, pixel by pixel: the expectation that the
// disc's own tests and the drawing pass's tests share, so that both hold the code to the same
// numbers.
#pragma once

#include <ostream>
#include <vector>

namespace tervane_test {

// The light one write left on one pixel, as a level of 0 to 255.
struct Deposit {
    int x;
    int y;
    int level;
    bool operator==(const Deposit&) const = default;
};

inline void PrintTo(const Deposit& d, std::ostream* os) { *os << "(" << d.x << ", " << d.y << ") level " << d.level; }

struct DiscExpectation {
    float centreX, centreY;
    float radius;  // half the star size
    float aspect;  // the pixel aspect the rows are stretched by
    int level;
    std::vector<Deposit> deposits;  // columns left to right, rows top to bottom in each
};

// Radius 1.5 on the centre of pixel (10, 20), its rows stretched by 1.333, at full level:
// five rows in each of three columns; column 12 has no corner inside.
inline const DiscExpectation StretchedDisc = {10.5f,
                                              20.5f,
                                              1.5f,
                                              1.333f,
                                              255,
                                              {{9, 18, 53},
                                               {9, 19, 174},
                                               {9, 20, 242},
                                               {9, 21, 174},
                                               {9, 22, 53},
                                               {10, 18, 96},
                                               {10, 19, 255},
                                               {10, 20, 255},
                                               {10, 21, 255},
                                               {10, 22, 96},
                                               {11, 18, 53},
                                               {11, 19, 174},
                                               {11, 20, 242},
                                               {11, 21, 174},
                                               {11, 22, 53}}};

}  // namespace tervane_test
