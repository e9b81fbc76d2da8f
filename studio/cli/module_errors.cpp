/*
 * Adds detail to an error the module reported, by comparing its text with three strings loaded
 * once from that module's string table. Detail takes the case whose text is equal and fills its
 * message from the caller's context; a text that matches none gives an empty string. The two star
 * file cases keep to the search order and path limit of FindStarFile, so the folders or the file
 * they name are the ones that search uses.
 */
#include "studio/cli/module_errors.h"

#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "formats/star_file.h"
#include "studio/cli/star_file.h"
#include "studio/text/escape.h"

namespace studio {

namespace {

// String-table ids of the module's texts that the host can say more about.
constexpr UINT StarFileMissingId = 6;
constexpr UINT StarFileDamagedId = 7;
constexpr UINT CameraNotFoundId = 9;
// The module joins a folder and a name in a buffer of this size, terminator included.
constexpr size_t ModulePathSize = 256;

// Empty when there is no module or it has no string for the id; a text over 255 characters is cut
// to fit.
std::string ModuleString(HINSTANCE module, UINT id) {
    char text[256] = {};
    return module && LoadStringA(module, id, text, sizeof text) > 0 ? std::string(text) : std::string();
}

std::string Quoted(const std::string& text) { return "\"" + Escaped(text) + "\""; }

std::string QuotedList(const std::vector<std::string>& texts, size_t most) {
    std::string out;
    for (size_t i = 0; i < texts.size() && i < most; ++i) out += (i ? ", " : "") + Quoted(texts[i]);
    // Twelve names with a limit of ten give ten quoted names, then " and 2 more".
    if (texts.size() > most) out += fmt::format(" and {} more", texts.size() - most);
    return out;
}

bool Opens(const std::string& path) {
    std::error_code error;
    // On Linux fopen can open a directory for reading, so a folder with the wanted name has to be
    // ruled out first.
    if (std::filesystem::is_directory(path, error)) return false;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    std::fclose(file);
    return true;
}

}  // namespace

std::string FindStarFile(const std::string& name, const std::vector<std::string>& mapPaths) {
    if (Opens(name)) return name;
    for (const std::string& folder : mapPaths) {
        // No separator is put in, so a folder must already end with one. A joined path of 255
        // characters is still tried; one of 256 is passed over.
        const std::string candidate = folder + name;
        if (candidate.size() <= ModulePathSize - 1 && Opens(candidate)) return candidate;
    }
    return {};
}

ModuleErrors::ModuleErrors(HINSTANCE module)
    : cameraNotFound_(ModuleString(module, CameraNotFoundId)),
      starFileMissing_(ModuleString(module, StarFileMissingId)),
      starFileDamaged_(ModuleString(module, StarFileDamagedId)) {}

std::string ModuleErrors::Detail(const std::string& text, const ModuleErrorContext& c) const {
    // A string that could not be loaded is empty, and an empty text would match it.
    if (text.empty()) return {};
    if (text == cameraNotFound_) {
        if (c.sceneCameras.empty())
            return fmt::format("the camera asked for is {}; the scene has no camera", Quoted(c.cameraAsked));
        return fmt::format("the camera asked for is {}; the scene's cameras: {}", Quoted(c.cameraAsked),
                           QuotedList(c.sceneCameras, 10));
    }
    if (text == starFileMissing_) {
        std::vector<std::string> folders{"the current folder"};
        size_t skipped = 0;
        for (const std::string& folder : c.mapPaths) {
            // A folder of 250 characters and a name of 6 make 256, over the limit of 255, so that
            // folder is counted as skipped.
            if (folder.size() + c.starFile.size() > ModulePathSize - 1)
                ++skipped;
            else
                folders.push_back(Quoted(folder));
        }
        std::string searched;
        for (size_t i = 0; i < folders.size(); ++i) searched += (i ? ", " : "") + folders[i];
        return fmt::format("the star database file {} is in none of: {}{}", Quoted(c.starFile), searched,
                           skipped ? fmt::format(" ({} folders skipped: with the name they pass {} characters)",
                                                 skipped, ModulePathSize - 1)
                                   : "");
    }
    if (text == starFileDamaged_) {
        const std::string path = FindStarFile(c.starFile, c.mapPaths);
        if (path.empty()) return fmt::format("the star database file is {}", Quoted(c.starFile));
        std::vector<StarEntry> stars;
        int64_t count = 0;
        std::error_code error;
        // With an error code, a file that vanished since the search gives the shorter message
        // below instead of an exception.
        const auto size = std::filesystem::file_size(path, error);
        ReadStarFile(path, stars, count);
        if (error) return fmt::format("{}: the star database file the module read", Quoted(path));
        return fmt::format(
            "{}: {} bytes with a count of {}; a star database file is {} + {} x count bytes, count not 0", Quoted(path),
            size, count, StarFileHeaderSize, StarFileRecordSize);
    }
    return {};
}

}  // namespace studio
