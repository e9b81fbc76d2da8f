// SPDX-License-Identifier: MIT
#include "studio/farm/farm_log.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace studio {

namespace {

// What a node may call itself here, and nothing a terminal would act on.
bool IsNodeName(const std::string& name) {
    return !name.empty() && name.size() <= 64 &&
           name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-") ==
               std::string::npos;
}

}  // namespace

std::string NodeOfLastRun(const std::string& logPath, const std::string& task) {
    std::error_code ec;
    // Not a FIFO or a device someone put in its place: those would block or never end.
    if (!std::filesystem::is_regular_file(logPath, ec)) return {};
    std::ifstream in(logPath, std::ios::binary);
    if (!in) return {};
    constexpr std::streamoff tail = 64 * 1024;
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    if (size < 0) return {};
    in.seekg(size > tail ? size - tail : 0);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // At the start of a line, so that a frame's message quoting a header is not taken for one.
    const std::string header = "== job " + task + " on ";
    for (size_t at = text.rfind(header); at != std::string::npos;
         at = at ? text.rfind(header, at - 1) : std::string::npos) {
        if (at != 0 && text[at - 1] != '\n') continue;
        size_t from = at + header.size(), end = text.find_first_of(" \n", from);
        if (end == std::string::npos) return {};
        std::string node = text.substr(from, end - from);
        return IsNodeName(node) ? node : std::string();
    }
    return {};
}

}  // namespace studio
