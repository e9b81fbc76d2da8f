// SPDX-License-Identifier: MIT
// tervane-rc's core: a resource script in, a resource table (resource_format.h) out.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "platform/resources.h"

namespace platform::rc {

struct Script {
    std::map<uint32_t, std::string> strings;
    std::map<uint32_t, DialogTemplate> dialogs;
    std::map<uint32_t, std::vector<unsigned char>> bitmaps;  // packed DIBs
};

struct CompileResult {
    bool ok = false;
    std::vector<unsigned char> table;
    std::string error;  // "file.rc:57: unknown control class 'FOO'" when !ok
};

// Bitmap file names are taken relative to the script's folder.
CompileResult CompileScript(const std::filesystem::path& script);

std::vector<unsigned char> EncodeTable(const Script& script);

// A C++ source defining the table as an exported byte array named `symbol`.
std::string CppSource(std::span<const unsigned char> table, const std::string& symbol, const std::string& from);

}  // namespace platform::rc
