// SPDX-License-Identifier: MIT
// Plates in, frames out. Every error message starts with the path as given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "studio/image/image.h"

namespace studio {

// How hard a frame file is compressed. Every choice is lossless and decodes to the same
// pixels; they trade writing time against file size.
//   Fast: no compression, the largest files (8 bytes a pixel): nothing deflated, all of it
//     written.
//   Default: PNG image data deflated by zlib (run-length matches) on the write threads,
//     each strip of rows unfiltered or Up-filtered as its content suggests; OpenEXR ZIP at
//     the library's level.
//   Small: the same PNG rows deflated whole at libdeflate's highest level, OpenEXR ZIP at
//     zlib's highest; on 1080p star frames PNG files 46 to 65 % smaller than Default's (over
//     a plate 0.07 % larger), at 8 to 33 times its CPU time.
enum class Compression { Fast, Default, Small };

// "fast", "default" or "small"; false (out unchanged) for any other text.
bool ParseCompression(const std::string& text, Compression& out);

// Threads one frame file may be compressed on, PNG or OpenEXR: 1 the calling thread only,
// 0 one per core (the default).
void SetWriteThreads(int threads);

// True when every text can be written into a frame file: keys of 1 to 79 printable Latin-1
// characters without leading, trailing or doubled spaces, no key twice, no NUL in a value.
// error starts with path and names the text at fault.
bool CheckTexts(const std::string& path, const std::vector<ImageText>& texts, std::string& error);

// The texts a frame file carries over from its plate: those CheckTexts would refuse are left
// out (of a key that comes twice, the later ones), and for an OpenEXR frame those named as
// the attributes OpenEXR writes itself.
std::vector<ImageText> CarriedTexts(const std::vector<ImageText>& texts, bool exr);

// The value of the first text of that key, or null.
const std::string* FindText(const std::vector<ImageText>& texts, const std::string& key);

// A PNG or OpenEXR plate, told apart by its first bytes.
bool ReadPlate(const std::string& path, Image& out, std::string& error);

// PNG of any colour type and depth: palette and grey become RGB, tRNS becomes alpha;
// 8-bit values v become v * 256, 16-bit values are kept as they are; without alpha the
// plate is opaque (0xFF00) and its channels 3. Gamma and colour chunks are ignored: values
// stay as stored. The colour is as PNG holds it, straight. Text chunks (tEXt, zTXt, iTXt),
// before and after the image data, become the image's texts.
bool ReadPng(const std::string& path, Image& out, std::string& error);

// OpenEXR RGBA (half or float, luminance files as grey): 1.0 becomes 0xFF00, values are
// clamped to 0 .. 65535 (NaN to 0); without alpha the plate is opaque and its channels 3.
// The image is the display window; pixels outside the data window are 0. The values as
// stored (float channels as floats) are kept in values; colour is as OpenEXR holds it,
// premultiplied. String attributes become texts, the header's other attributes but the
// layout's exrAttributes.
bool ReadExr(const std::string& path, Image& out, std::string& error);

// PNG of depth 16 (the channel values unchanged) or 8 (their high bytes), RGB when the
// image's channels are 3, else RGBA, with the image's texts as text chunks. The file
// appears complete or not at all: it is written under a temporary name and renamed.
bool WritePng(const std::string& path, const Image& image, int depth, std::string& error,
              Compression compression = Compression::Default);

// OpenEXR of half (bits 16) or float (bits 32) channels, RGB or RGBA as WritePng: the
// image's values when it has them, else pixel value / 0xFF00 in each channel; written like
// WritePng. Its header holds the image's exrAttributes and its texts as string attributes.
// Fast stores the pixels uncompressed, Default uses ZIP at the library's level, Small ZIP at
// zlib's highest.
bool WriteExr(const std::string& path, const Image& image, std::string& error,
              Compression compression = Compression::Default, int bits = 16);

// The bytes WriteExr holds beside the image while it writes a frame of that size: the strip
// of rows converted to the file's type, and the library's line buffers.
std::uint64_t ExrWriteBytes(int width, int height, int channels, int bits, Compression compression);

// Fills rgba with the file's values, four floats a pixel, of `count` pixels from pixel
// `first` on (rows top to bottom, pixels left to right).
using ExrValueSource = std::function<void(std::size_t first, std::size_t count, float* rgba)>;

// As WriteExr, with the values made a row at a time by `values` rather than taken from the
// image, whose pixels and values are not read: a frame computed from two full-frame buffers
// needs no third one of floats.
bool WriteExr(const std::string& path, const Image& image, const ExrValueSource& values, std::string& error,
              Compression compression = Compression::Default, int bits = 16);

}  // namespace studio
