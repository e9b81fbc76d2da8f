// SPDX-License-Identifier: MIT
// Plates: the format is the file's, whatever its name says.
#include <cstdio>
#include <cstring>

#include "studio/image/image_io.h"
#include "studio/text/input_file.h"

namespace studio {

// Picks the reader by the file's first bytes: PNG's eight-byte signature leads to ReadPng,
// OpenEXR's four-byte magic number to ReadExr, and anything else is an error.
bool ReadPlate(const std::string& path, Image& out, std::string& error) {
    unsigned char magic[8] = {};
    std::string why;
    std::FILE* file = OpenInputFile(path, why);
    if (!file) {
        error = path + ": " + why;
        return false;
    }
    const std::size_t got = std::fread(magic, 1, sizeof magic, file);
    // A short read alone is no failure: a file of five bytes can still match OpenEXR, and an empty
    // one falls through to the last error.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        error = path + ": cannot be read";
        return false;
    }
    static const unsigned char png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    static const unsigned char exr[4] = {0x76, 0x2F, 0x31, 0x01};
    if (got == 8 && std::memcmp(magic, png, 8) == 0) return ReadPng(path, out, error);
    if (got >= 4 && std::memcmp(magic, exr, 4) == 0) return ReadExr(path, out, error);
    error = path + ": neither a PNG nor an OpenEXR image";
    return false;
}

}  // namespace studio
