// SPDX-License-Identifier: MIT
// What decides a frame's pixels, as one line of text the frame's file carries, so that a
// resume can tell a frame this render would make from one made with other inputs.
#pragma once

#include <string>

namespace studio {

// The text's key in PNG files (a tEXt chunk) and OpenEXR files (a string attribute).
inline constexpr const char* FingerprintKey = "tervane.fingerprint";

// The program's version as `tervane --version` names it, which fingerprints carry; the
// program sets it once at its start ("unknown" until then).
void SetFingerprintProgram(std::string version);
const std::string& FingerprintProgram();

// "crc32:1a2b3c4d+SIZE" of a file's bytes, read in blocks; empty, with error naming the file
// and the cause, when it cannot be read.
std::string FileDigest(const std::string& path, std::string& error);

// The same of bytes in memory.
std::string BytesDigest(const void* data, std::size_t size);

}  // namespace studio
