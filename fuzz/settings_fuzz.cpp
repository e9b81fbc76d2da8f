// SPDX-License-Identifier: MIT
// The 596-byte settings block through LoadSettings, then small renders with it.
//
// Input: the block (bytes past the input's end keep the values of SmallSettings), then
// optional control bytes: width, height, flags, a parameter, time0 (4 bytes), field gap.
// To keep a run short the harness caps what the block asks for before the module sees it:
// count above 160 becomes count % 161, subdivisions above 6 become 1 + subdivisions % 6.
// Star files may be named, but only without '/' (names resolve in the sandbox and its map
// folder "maps/"); any other name becomes "near.stb".
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_check.h"
#include "fuzz/module_harness.h"
#include "plugin/settings.h"

namespace {

constexpr int32_t MaxStars = 160;
constexpr int32_t MaxSubdivisions = 6;

enum Flags : uint8_t {
    RawVersion = 1,  // keep the block's version word (LoadSettings may refuse it)
    RawCamera = 2,   // keep the block's camera name (else "Cam")
    Fields = 4,
    OddFirst = 8,
    FailAllocation = 16,  // the parameter picks the module allocation that fails
    FailBitmap = 32,      // the sub-frame stage cannot have its scratch bitmap
    Abort = 64,           // the parameter picks after how many queries the host stops
};

uint8_t At(const uint8_t* data, size_t size, size_t i, uint8_t otherwise) { return i < size ? data[i] : otherwise; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::ResetHostScene();
    StarsSettings block = fuzz::SmallSettings();
    std::memcpy(&block, data, size < sizeof block ? size : sizeof block);
    const size_t c = sizeof block;
    const uint8_t flags = At(data, size, c + 2, 0);

    fuzz::FrameCall call;
    call.width = 1 + At(data, size, c, 31) % 64;
    call.height = 1 + At(data, size, c + 1, 23) % 64;
    call.fields = (flags & Fields) ? 1 : 0;
    call.fieldOrder = (flags & OddFirst) ? 1 : 0;
    const uint8_t parameter = At(data, size, c + 3, 0);
    if (flags & FailAllocation) call.failAllocation = 1 + parameter % 8;
    if (flags & FailBitmap) call.failBitmaps = 1;
    if (flags & Abort) call.abortAfterQueries = parameter % 8;
    uint32_t t0 = 0;
    for (int i = 0; i < 4; ++i) t0 |= uint32_t(At(data, size, c + 4 + i, 0)) << (8 * i);
    call.time0 = static_cast<TimeValue>(t0);
    call.time1 = static_cast<TimeValue>(t0 + At(data, size, c + 8, 80));
    call.canary = static_cast<uint32_t>(size);

    if (block.count > MaxStars) block.count %= MaxStars + 1;
    if (block.subdivisions > MaxSubdivisions) block.subdivisions = 1 + block.subdivisions % MaxSubdivisions;
    if (block.useFile == 1 && std::memchr(block.fileName, '/', sizeof block.fileName)) {
        std::memset(block.fileName, 0, sizeof block.fileName);
        std::strcpy(block.fileName, "near.stb");
    }
    if (!(flags & RawCamera)) {
        std::memset(block.cameraName, 0, sizeof block.cameraName);
        std::strcpy(block.cameraName, "Cam");
    }

    StarsFilter filter;
    StarsSettings defaults;
    SetDefaultSettings(defaults);
    if (!(flags & RawVersion)) block.version = SettingsBlockVersion;
    const BOOL loaded = filter.LoadSettings(&block);
    unsigned char saved[sizeof(StarsSettings)];
    FUZZ_CHECK(filter.SaveSettings(saved) == 1, "SaveSettings refused");
    if (block.version == SettingsBlockVersion) {
        // Every byte is kept as loaded, the unterminated texts and the reserved word too.
        FUZZ_CHECK(loaded == 1, "LoadSettings refused a version-200 block");
        FUZZ_CHECK(std::memcmp(saved, &block, sizeof block) == 0, "the saved block differs from the loaded one");
    } else {
        FUZZ_CHECK(loaded == 0, "LoadSettings took version %d", block.version);
        FUZZ_CHECK(std::memcmp(saved, &defaults, sizeof defaults) == 0, "a refused block changed the settings");
        return 0;
    }

    const fuzz::FrameResult first = fuzz::RenderTwiceChecked(filter, call);
    if (first.answer == 0) fuzz::CheckRecovers(filter);

    // The other way of timing the frame, so both pipelines meet every block.
    call.fields = !call.fields;
    block.subframeOn = !block.subframeOn;
    FUZZ_CHECK(filter.LoadSettings(&block) == 1, "LoadSettings refused the block the second time");
    const fuzz::FrameResult second = fuzz::RenderChecked(filter, call);
    if (second.answer == 0) fuzz::CheckRecovers(filter);
    return 0;
}
