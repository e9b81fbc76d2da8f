// SPDX-License-Identifier: MIT
#include "studio/module/module_errors.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "formats/star_file.h"
#include "studio/text/escape.h"
#include "studio/text/input_file.h"

namespace studio {

namespace {

// Turns a message reported by the module into one line of detail drawn from what the host knows.
// The constructor loads the recognised texts from the module's string table, Recognise maps a
// message back to its id, and Detail chooses the wording for that id. Both Detail and
// StarFileRefusal rely on FindStarFile to learn which file the module would read. Names and paths
// are escaped before they go into a message.
std::string ModuleString(HINSTANCE module, ModuleText id) {
    char text[256] = {};
    return module && LoadStringA(module, static_cast<UINT>(id), text, sizeof text) > 0 ? std::string(text)
                                                                                       : std::string();
}

std::string Quoted(const std::string& text) { return "\"" + Escaped(text) + "\""; }

// With 12 texts and a limit of 10, lists ten and ends with "and 2 more".
std::string QuotedList(const std::vector<std::string>& texts, size_t most) {
    std::string out;
    for (size_t i = 0; i < texts.size() && i < most; ++i) out += (i ? ", " : "") + Quoted(texts[i]);
    if (texts.size() > most) out += fmt::format(" and {} more", texts.size() - most);
    return out;
}

// Whether the module's open for reading would take the path, found without opening it: an
// open of a FIFO would wait for a writer. A socket cannot be opened; a folder or a device can.
bool Opens(const std::string& path) {
    struct stat st {};
    // stat follows symbolic links, so a link counts as what it points to and a dangling one is
    // refused.
    return ::stat(path.c_str(), &st) == 0 && !S_ISSOCK(st.st_mode) && ::access(path.c_str(), R_OK) == 0;
}

}  // namespace

std::string FindStarFile(const std::string& name, const std::vector<std::string>& mapPaths) {
    if (Opens(name)) return name;
    for (const std::string& folder : mapPaths) {
        // Joined without a separator, so a map folder has to bring its own trailing slash.
        const std::string candidate = folder + name;
        // A candidate of ModulePathSize characters or more is passed over even if the file exists,
        // and the next folder is tried.
        if (candidate.size() <= ModulePathSize - 1 && Opens(candidate)) return candidate;
    }
    return {};
}

std::string StarFileRefusal(const std::string& name, const std::vector<std::string>& mapPaths) {
    const std::string path = FindStarFile(name, mapPaths);
    if (path.empty()) return {};
    const std::string kind = SpecialFileKind(path);
    if (kind.empty()) return {};
    return fmt::format("{}: not a regular file but {}, where the module would read the star database file {}",
                       Escaped(path), kind, Quoted(name));
}

ModuleErrors::ModuleErrors(HINSTANCE module) {
    // An id whose text is missing or empty is left out, so an empty message matches nothing in
    // Recognise.
    for (ModuleText id : RecognisedModuleTexts)
        if (std::string text = ModuleString(module, id); !text.empty()) texts_.emplace_back(id, std::move(text));
}

std::optional<ModuleText> ModuleErrors::Recognise(const std::string& text) const {
    // The whole text must match, case included; if two ids share a text, the earlier one wins.
    for (const auto& [id, known] : texts_)
        if (text == known) return id;
    return std::nullopt;
}

std::string ModuleErrors::Detail(const std::string& text, const ModuleErrorContext& c) const {
    const std::optional<ModuleText> id = Recognise(text);
    if (!id) return {};
    switch (*id) {
    case ModuleText::CameraNotFound:
        if (c.sceneCameras.empty())
            return fmt::format("the camera asked for is {}; the scene has no camera", Quoted(c.cameraAsked));
        return fmt::format("the camera asked for is {}; the scene's cameras: {}", Quoted(c.cameraAsked),
                           QuotedList(c.sceneCameras, 10));
    case ModuleText::StarFileMissing: {
        std::vector<std::string> folders{"the current folder"};
        size_t skipped = 0;
        for (const std::string& folder : c.mapPaths) {
            // The same length test as in FindStarFile, so the line names just the folders that
            // search would try and counts the rest.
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
    case ModuleText::StarFileDamaged: {
        const std::string path = FindStarFile(c.starFile, c.mapPaths);
        // The same search finds nothing now, so only the name can be given.
        if (path.empty()) return fmt::format("the star database file is {}", Quoted(c.starFile));
        // Its size and count are enough to say what is wrong; the records are not read.
        std::string why;
        std::uint64_t size = 0;
        std::FILE* file = OpenInputFile(path, why, &size);
        if (!file) return fmt::format("{}: the star database file the module read: {}", Quoted(path), why);
        unsigned char head[4] = {};
        // A file shorter than four bytes has no count; it is shown as 0, which the message itself
        // rules out.
        const bool counted = std::fread(head, 1, sizeof head, file) == sizeof head;
        std::fclose(file);
        // Lowest byte first, whatever the machine's own order: 02 01 00 00 gives 258.
        const int32_t count = counted ? static_cast<int32_t>(uint32_t(head[0]) | uint32_t(head[1]) << 8 |
                                                             uint32_t(head[2]) << 16 | uint32_t(head[3]) << 24)
                                      : 0;
        return fmt::format(
            "{}: {} bytes with a count of {}; a star database file is {} + {} x count bytes, count not 0", Quoted(path),
            size, count, StarFileHeaderSize, StarFileRecordSize);
    }
    }
    // Reached by a recognised id that has no case above.
    return {};
}

}  // namespace studio
