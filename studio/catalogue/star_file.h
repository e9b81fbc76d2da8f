// SPDX-License-Identifier: MIT
// Star database files as the program makes and checks them: an int32 count, then count
// records of 17 bytes (x, y, z, magnitude as float32, a brightness byte), little-endian.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/star_file.h"

namespace studio {

struct StarEntry {
    float x = 0, y = 0, z = 0;
    float magnitude = 0;
    uint8_t brightness = 0;
};

// The random sky the filter generates for a seed and count, star for star.
std::vector<StarEntry> RandomSky(int32_t seed, int32_t count);

// The level the filter gives a magnitude with its default scales: linear from 0 to 255,
// or logarithmic; held in 0..255.
int LinearLevel(float magnitude, int dimmest = 0, int brightest = 255);
int LogarithmicLevel(float magnitude);

enum class StarFileStatus { Ok, CannotOpen, Damaged };

// Reads a file by the filter's rule: valid exactly when count > 0 and the size is
// 4 + 17 × count. Damaged files give Damaged and no stars. Only a regular file is read; why,
// when given, receives what kept the file from being read.
StarFileStatus ReadStarFile(const std::string& path, std::vector<StarEntry>& stars, int64_t& count,
                            std::string* why = nullptr);
bool WriteStarFile(const std::string& path, const std::vector<StarEntry>& stars, std::string& error);

}  // namespace studio
