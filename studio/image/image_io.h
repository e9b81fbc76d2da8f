// Plates in, frames out. Every error message starts with the path as given.
#pragma once

#include <string>

#include "studio/image/image.h"

namespace studio {

// A PNG or OpenEXR plate, told apart by its first bytes.
bool ReadPlate(const std::string& path, Image& out, std::string& error);

// PNG of any colour type and depth: palette and grey become RGB, tRNS becomes alpha;
// 8-bit values v become v * 256, 16-bit values are kept as they are; without alpha the
// plate is opaque (0xFF00). Gamma and colour chunks are ignored: values stay as stored.
bool ReadPng(const std::string& path, Image& out, std::string& error);

// OpenEXR RGBA (half or float, luminance files as grey): 1.0 becomes 0xFF00, values are
// clamped to 0 .. 65535 (NaN to 0); without alpha the plate is opaque. The image is the
// display window; pixels outside the data window are 0.
bool ReadExr(const std::string& path, Image& out, std::string& error);

// RGBA PNG of depth 16 (the channel values unchanged) or 8 (their high bytes). The file
// appears complete or not at all: it is written under a temporary name and renamed.
bool WritePng(const std::string& path, const Image& image, int depth, std::string& error);

// Half-float RGBA OpenEXR, value / 0xFF00 in each channel; written like WritePng.
bool WriteExr(const std::string& path, const Image& image, std::string& error);

}  // namespace studio
