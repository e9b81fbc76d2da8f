// SPDX-License-Identifier: MIT
// The filter's persisted settings: one 596-byte block, little-endian, no gaps. Names,
// defaults and the setup dialog's ranges are in the field table of formats/settings_fields.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/settings_fields.h"

struct StarsSettings {
    int32_t version;                    // SettingsBlockVersion
    char cameraName[SettingsTextSize];  // zero-terminated
    int32_t dimmest;                    // level of magnitude 10 on the linear scale
    int32_t brightest;                  // level of magnitude 0 on the linear scale
    int32_t logScale;                   // 1 logarithmic, anything else linear
    float starSize;                     // pixels
    int32_t blurOn;                     // streak motion blur
    int32_t blurAmount;                 // percent of the motion drawn, from the current position back
    int32_t blurDimming;                // percent
    int32_t useFile;                    // 1 star database file, anything else random
    int32_t seed;
    int32_t count;
    char fileName[SettingsTextSize];  // zero-terminated
    int32_t foreground;               // 0 behind the image, non-zero over it
    int32_t reserved;                 // carried through load and save untouched
    uint32_t colours[4];              // 0x00BBGGRR each
    int32_t subframeOn;               // sub-frame motion blur
    float duration;                   // frames
    int32_t subdivisions;             // sub-frames
    int32_t ditherPercent;
};

static_assert(sizeof(StarsSettings) == SettingsBlockSize);
static_assert(offsetof(StarsSettings, version) == SettingsFieldNamed("version").offset);
static_assert(offsetof(StarsSettings, cameraName) == SettingsFieldNamed("cameraName").offset);
static_assert(offsetof(StarsSettings, dimmest) == SettingsFieldNamed("dimmest").offset);
static_assert(offsetof(StarsSettings, brightest) == SettingsFieldNamed("brightest").offset);
static_assert(offsetof(StarsSettings, logScale) == SettingsFieldNamed("logScale").offset);
static_assert(offsetof(StarsSettings, starSize) == SettingsFieldNamed("starSize").offset);
static_assert(offsetof(StarsSettings, blurOn) == SettingsFieldNamed("blurOn").offset);
static_assert(offsetof(StarsSettings, blurAmount) == SettingsFieldNamed("blurAmount").offset);
static_assert(offsetof(StarsSettings, blurDimming) == SettingsFieldNamed("blurDimming").offset);
static_assert(offsetof(StarsSettings, useFile) == SettingsFieldNamed("useFile").offset);
static_assert(offsetof(StarsSettings, seed) == SettingsFieldNamed("seed").offset);
static_assert(offsetof(StarsSettings, count) == SettingsFieldNamed("count").offset);
static_assert(offsetof(StarsSettings, fileName) == SettingsFieldNamed("fileName").offset);
static_assert(offsetof(StarsSettings, foreground) == SettingsFieldNamed("foreground").offset);
static_assert(offsetof(StarsSettings, reserved) == SettingsFieldNamed("reserved").offset);
static_assert(offsetof(StarsSettings, colours) == SettingsFieldNamed("colours[0]").offset);
static_assert(offsetof(StarsSettings, subframeOn) == SettingsFieldNamed("subframeOn").offset);
static_assert(offsetof(StarsSettings, duration) == SettingsFieldNamed("duration").offset);
static_assert(offsetof(StarsSettings, subdivisions) == SettingsFieldNamed("subdivisions").offset);
static_assert(offsetof(StarsSettings, ditherPercent) == SettingsFieldNamed("ditherPercent").offset);

// The defaults of a new filter, from the field table. Only the first byte of cameraName and
// the ten bytes of "earth.stb" are meaningful text; the rest of the block is zero.
void SetDefaultSettings(StarsSettings& settings);

// A settings text as a terminated string: a loaded block may lack the terminator, and
// then the text ends after 255 characters. The stored bytes are left as they are.
struct SettingsText {
    char text[SettingsTextSize];
    explicit SettingsText(const char (&field)[SettingsTextSize]);
    const char* c_str() const { return text; }
};
