// SPDX-License-Identifier: MIT
// Input files are read only when they are regular files, and only as far as what is read can
// hold: a FIFO would block the program for ever, /dev/zero never ends, /proc/self/mem fails
// its reads, and a directory opens but holds no bytes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace studio {

// "a FIFO", "a directory", "a character device"… for a path that exists and is not a regular
// file (after symbolic links); empty for a regular file or a path that cannot be looked at.
std::string SpecialFileKind(const std::string& path);

// The file at `path` opened for reading through stdio, or null with `why` set ("not a regular
// file but a FIFO", "cannot be opened: No such file or directory"). The open never waits on a FIFO or a device;
// `size`, when given, receives the file's size as it was opened.
std::FILE* OpenInputFile(const std::string& path, std::string& why, std::uint64_t* size = nullptr);

// Reads a whole regular file of at most `maxBytes` into `bytes`; false with `why` set when it
// is not one, is longer (naming both sizes and `what` may hold, e.g. "a settings block"), or
// a read fails.
bool ReadInputFile(const std::string& path, std::uint64_t maxBytes, const std::string& what,
                   std::vector<unsigned char>& bytes, std::string& why);

}  // namespace studio
