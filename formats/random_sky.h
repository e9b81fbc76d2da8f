// SPDX-License-Identifier: MIT
// The random sky's generator: the module's catalogue and `tervane catalogue make` both draw
// from it, so that one seed gives one sky star for star.
#pragma once

#include <cstdint>

inline constexpr uint32_t RandomSkyMultiplier = 1103515245u;
inline constexpr uint32_t RandomSkyIncrement = 12345u;

// The generator's next output, 0 to 4095.
constexpr uint32_t RandomSkyNext(uint32_t& state) {
    state = state * RandomSkyMultiplier + RandomSkyIncrement;
    return (state >> 16) & 0xFFFu;
}

// A star takes five outputs: three for the direction, one unused, one for the magnitude.
inline constexpr int RandomSkyOutputsPerStar = 5;
// The direction is (a, b, c) − RandomSkyCubeCentre, normalised, times RandomSkyDistance.
inline constexpr int RandomSkyCubeCentre = 2048;
inline constexpr float RandomSkyDistance = 1000.0f;
// The magnitude is 10 − (u × Step) × (u × Scale), in single precision: the sky's magnitudes
// depend on these exact values.
inline constexpr float RandomSkyMagnitudeStep = 1.0f / 4095.0f;
inline constexpr float RandomSkyMagnitudeScale = 10.0f / 4095.0f;
