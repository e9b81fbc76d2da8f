// SPDX-License-Identifier: MIT
#include "studio/module/program_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>

namespace studio {

namespace {

constexpr const char* ModuleFileName = "Tervane.flt";

bool IsFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A build tree keeps the module beside the program; anything else is taken for an installed
// prefix, whose folders are the install rules' own, relative to the program's folder.
bool InBuildTree(const std::string& programDir) { return IsFile(programDir + ModuleFileName); }

// A folder of the installed layout, from the program's folder: "/opt/t/bin/../lib/tervane" is
// shown as "/opt/t/lib/tervane". The program's folder is the kernel's resolved path, with no
// symbolic links left in it, so dropping "bin/.." does not change which folder is meant.
std::string Installed(const std::string& programDir, const char* relative) {
    return std::filesystem::path(programDir + relative).lexically_normal().string();
}

}  // namespace

std::string ProgramPath() {
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return {};
    return std::string(self, static_cast<size_t>(n));
}

std::string ProgramDirectory() {
    const std::string path = ProgramPath();
    if (path.empty()) return {};
    return path.substr(0, path.find_last_of('/') + 1);
}

std::string DefaultModulePath() {
    std::string dir = ProgramDirectory();
    if (dir.empty()) return ModuleFileName;
    if (InBuildTree(dir)) return dir + ModuleFileName;
    return Installed(dir, TERVANE_INSTALLED_MODULE_DIR "/") + ModuleFileName;
}

std::string DefaultStarDirectory() {
    std::string dir = ProgramDirectory();
    if (dir.empty()) return {};
    if (InBuildTree(dir)) return dir + "stars/";
    return Installed(dir, TERVANE_INSTALLED_STAR_DIR "/");
}

}  // namespace studio

namespace studio {

std::string DefaultAddonZip() {
    std::string dir = ProgramDirectory();
    if (dir.empty()) return {};
    if (InBuildTree(dir)) return Installed(dir, "../blender/tervane_stars.zip");
    return Installed(dir, TERVANE_INSTALLED_ADDON_DIR "/tervane_stars.zip");
}

}  // namespace studio
