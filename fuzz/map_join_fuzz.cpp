// SPDX-License-Identifier: MIT
// The star file search: the name as given, then each map directory joined with it.
//
// Input: lines. The first is the fileName field's bytes (256 at most, so it may lack a
// terminator); each further line, up to eight, is one map directory, used as given. The
// harness works in a folder of its own and skips inputs that could leave it (a line that
// starts with '/' or holds ".."), so nothing outside is ever opened.
//
// The search is modelled on its own: candidates in order, a join longer than 255 characters
// skipped, directories passed over, the first regular file that opens wins. The module must
// open that very file (same device and inode) or, when there is none, report error 6 once.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/module_harness.h"
#include "plugin/module.h"
#include "studio/host/host.h"

namespace {

namespace fs = std::filesystem;

void EnterJoinFolder() {
    static bool made = false;
    if (made) return;
    made = true;
    fs::path root = fs::path(fuzz::Sandbox()) / "join";
    for (const char* dir : {"", "d", "d/sub", "d/e.stb", "e.stb"}) fs::create_directories(root / dir);
    for (const char* file : {"a.stb", "x", "d/a.stb", "d/b.stb", "d/sub/a.stb"})
        fuzz::WriteFile((root / file).string(), file, 1);
    FUZZ_CHECK(chdir(root.c_str()) == 0, "cannot enter %s", root.c_str());
}

struct Opened {
    bool found = false;
    dev_t device = 0;
    ino_t inode = 0;
};

Opened Opens(const std::string& path) {
    Opened o;
    struct stat st;
    if (path.size() != std::strlen(path.c_str()) || stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return o;
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return o;
    close(fd);
    o = {true, st.st_dev, st.st_ino};
    return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EnterJoinFolder();
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\n') {
            if (lines.size() == 9) break;
            lines.emplace_back();
        } else {
            lines.back() += static_cast<char>(data[i]);
        }
    }
    for (const std::string& line : lines)
        if ((!line.empty() && line[0] == '/') || line.find("..") != std::string::npos) return 0;

    studio::Host& host = studio::TheHost();
    host.Reset();
    StarsFilter filter;
    std::memset(filter.settings.fileName, 0, sizeof filter.settings.fileName);
    std::memcpy(filter.settings.fileName, lines[0].data(), std::min(lines[0].size(), sizeof filter.settings.fileName));
    std::vector<std::string> directories(lines.begin() + 1, lines.end());
    host.SetMapPaths(directories);

    // The field ends at its terminator or after 255 characters; a directory at its first NUL,
    // since the module sees it as a C string.
    const std::string name(filter.settings.fileName, strnlen(filter.settings.fileName, 255));
    Opened expected = Opens(name);
    for (size_t i = 0; i < directories.size() && !expected.found; ++i) {
        const std::string directory(directories[i].c_str());
        if (directory.size() + name.size() <= 255) expected = Opens(directory + name);
    }

    std::FILE* file = reinterpret_cast<std::FILE*>(1);
    const int answer = filter.OpenStarDatabase(&file);
    const auto& log = host.LogEntries();
    if (expected.found) {
        FUZZ_CHECK(answer == 1 && file, "no file opened, expected inode %lu",
                   static_cast<unsigned long>(expected.inode));
        struct stat st;
        FUZZ_CHECK(fstat(fileno(file), &st) == 0, "fstat");
        FUZZ_CHECK(st.st_dev == expected.device && st.st_ino == expected.inode, "opened inode %lu, expected %lu",
                   static_cast<unsigned long>(st.st_ino), static_cast<unsigned long>(expected.inode));
        FUZZ_CHECK(log.empty(), "a found file was reported");
        std::fclose(file);
    } else {
        FUZZ_CHECK(answer == 0 && file == nullptr, "opened a file the search does not reach");
        FUZZ_CHECK(log.size() == 1 && log[0].text == LoadResString(IDS_NO_STAR_DATABASE),
                   "%zu log entries for a missing file", log.size());
    }
    return 0;
}
