// SPDX-License-Identifier: MIT
// The star database reader. Input: the file's bytes.
//
// The acceptance rule is checked on its own terms: a file is read exactly when its count
// word is above 0 and its size is 4 + 17 × count, computed in 64 bits. A read file gives
// the records byte for byte; a refused one error 7; a failed buffer error 10. Then the
// whole frame pipeline renders the file's stars, whatever floats they hold.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "catalogue/star_record.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/module_harness.h"
#include "plugin/module.h"
#include "plugin/module_memory.h"
#include "studio/host/host.h"

namespace {

const char* const FileName = "input.stb";

// One direct read of the file, the way BuildCatalogue makes it.
int Read(StarsFilter& filter, long failAllocation) {
    studio::TheHost().ClearLog();
    std::FILE* file = std::fopen(FileName, "rb");
    FUZZ_CHECK(file, "cannot reopen the input");
    ModuleAllocationReset(failAllocation);
    const int answer = filter.ReadStarDatabase(file);  // closes the file
    ModuleAllocationReset(0);
    return answer;
}

void CheckOneEntry(const char* expected, const char* what) {
    const auto& log = studio::TheHost().LogEntries();
    FUZZ_CHECK(log.size() == 1 && log[0].text == expected, "%s: %zu log entries, first '%s'", what, log.size(),
               log.empty() ? "" : log[0].text.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::ResetHostScene();
    fuzz::WriteFile(FileName, data, size);
    int32_t count = 0;
    if (size >= 4) std::memcpy(&count, data, 4);
    const bool acceptable = size >= 4 && count > 0 && int64_t(size) == 4 + 17 * int64_t(count);
    const std::string damagedText = LoadResString(IDS_BAD_STAR_DATABASE);
    const std::string outOfMemoryText = LoadResString(IDS_OUT_OF_MEMORY);

    StarsFilter filter;
    filter.settings = fuzz::SmallSettings();
    filter.settings.useFile = 1;
    std::memset(filter.settings.fileName, 0, sizeof filter.settings.fileName);
    std::strcpy(filter.settings.fileName, FileName);
    filter.settings.blurOn = 1;

    const int answer = Read(filter, 0);
    FUZZ_CHECK(answer == (acceptable ? 1 : 0), "%zu bytes, count %d: the reader answered %d", size, count, answer);
    if (answer == 1) {
        FUZZ_CHECK(studio::TheHost().LogEntries().empty(), "a good file was reported");
        FUZZ_CHECK(filter.starCount == count, "starCount %d for count %d", filter.starCount, count);
        FUZZ_CHECK(filter.stars && filter.projNow && filter.projPrev, "the buffers of a good file are missing");
        FUZZ_CHECK(std::memcmp(filter.stars, data + 4, size - 4) == 0, "the records differ from the file");
        filter.FreeStarBuffers();
        // stars, projNow, projPrev: each can be the one that is not there.
        for (long k = 1; k <= 3; ++k) {
            FUZZ_CHECK(Read(filter, k) == 0, "allocation %ld failed and the read succeeded", k);
            CheckOneEntry(outOfMemoryText.c_str(), "failed buffer");
            FUZZ_CHECK(!filter.stars && !filter.projNow && !filter.projPrev, "buffers kept after a failure");
        }
    } else {
        CheckOneEntry(damagedText.c_str(), "damaged file");
        FUZZ_CHECK(!filter.stars && !filter.projNow && !filter.projPrev, "buffers kept after a refusal");
    }
    FUZZ_CHECK(ModuleAllocationCounts().live == 0, "module blocks leaked");

    // The pipeline with the file's stars: frames and fields, streaks and dots or discs.
    fuzz::FrameCall call;
    call.width = 24;
    call.height = 16;
    call.time0 = 400;
    call.time1 = 480;
    for (int variant = 0; variant < 2; ++variant) {
        call.fields = variant;
        filter.settings.blurOn = variant == 0;
        filter.settings.starSize = variant == 0 ? 2.5f : 0.7f;
        const fuzz::FrameResult r = fuzz::RenderChecked(filter, call);
        FUZZ_CHECK(r.answer == answer, "the render answered %d, the reader %d", r.answer, answer);
        if (r.answer == 0) FUZZ_CHECK(r.logTexts[0] == damagedText, "the render reported '%s'", r.logTexts[0].c_str());
    }
    if (answer == 0) fuzz::CheckRecovers(filter);
    return 0;
}
