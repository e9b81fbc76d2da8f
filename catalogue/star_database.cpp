// SPDX-License-Identifier: MIT
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "catalogue/star_buffers.h"
#include "catalogue/star_record.h"
#include "host/interface.h"
#include "host/module_contract.h"
#include "plugin/settings.h"
#include "plugin/stars_filter.h"

namespace {
// Opens a candidate as raw bytes. A directory is not a star file: some runtimes refuse
// to open one and others open it and fail the first read; here it simply does not open.
FILE* OpenCandidate(const char* path) {
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) return nullptr;
    return std::fopen(path, "rb");
}
}  // namespace

int StarsFilter::OpenStarDatabase(FILE** file) {
    *file = nullptr;
    const SettingsText name(settings.fileName);
    if ((*file = OpenCandidate(name.c_str()))) return 1;

    Interface* host = HostInterface();
    const int directories = host ? host->MapPathCount() : 0;
    if (directories < 1) {
        ReportError(IDS_NO_STAR_DATABASE);
        return 0;
    }
    const size_t nameLength = std::strlen(name.c_str());
    for (int i = 0; i < host->MapPathCount(); ++i) {
        const char* directory = host->MapPath(i);
        if (!directory) continue;
        // The directory text is used as given, separator or not; a join that would not fit
        // is skipped, since a cut path could name some other file.
        const size_t directoryLength = std::strlen(directory);
        if (directoryLength + nameLength > ModulePathSize - 1) continue;
        char candidate[ModulePathSize];
        std::memcpy(candidate, directory, directoryLength);
        std::memcpy(candidate + directoryLength, name.c_str(), nameLength);
        candidate[directoryLength + nameLength] = '\0';
        if ((*file = OpenCandidate(candidate))) return 1;
    }
    ReportError(IDS_NO_STAR_DATABASE);
    return 0;
}

int StarsFilter::ReadStarDatabase(FILE* file) {
    int code = 0;
    if (std::fread(&starCount, StarFileHeaderSize, 1, file) != 1) {
        code = IDS_BAD_STAR_DATABASE;
    } else {
        int64_t size = -1;
        if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
        if (std::fseek(file, long(StarFileHeaderSize), SEEK_SET) != 0) size = -1;
        // In 64 bits no count can wrap the expected size onto the real one.
        const int64_t expected = int64_t(StarFileHeaderSize) + int64_t(sizeof(StarRecord)) * int64_t(starCount);
        if (starCount <= 0 || size != expected) {
            code = IDS_BAD_STAR_DATABASE;
        } else if (!AllocateStarBuffers(*this, starCount)) {
            code = IDS_OUT_OF_MEMORY;
        } else if (std::fread(stars, sizeof(StarRecord), size_t(starCount), file) != size_t(starCount)) {
            code = IDS_BAD_STAR_DATABASE;
        }
    }
    if (code != 0) ReportError(code);
    std::fclose(file);
    if (code != 0) {
        FreeStarBuffers();
        return 0;
    }
    return 1;
}
