// The filter's persisted settings: one 596-byte block, little-endian, no gaps.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int32_t SettingsVersion = 200;
inline constexpr int SettingsTextSize = 256;

struct StarsSettings {
    int32_t version;                  // 200
    char cameraName[SettingsTextSize];  // zero-terminated
    int32_t dimmest;                  // level 0..255 of magnitude 10 on the linear scale
    int32_t brightest;                // level 0..255 of magnitude 0 on the linear scale
    int32_t logScale;                 // 1 logarithmic, anything else linear
    float starSize;                   // pixels, 0.001..3.0
    int32_t blurOn;                   // streak motion blur
    int32_t blurAmount;               // percent of the motion drawn, from the current position back
    int32_t blurDimming;              // percent
    int32_t useFile;                  // 1 star database file, anything else random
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

static_assert(sizeof(StarsSettings) == 596);
static_assert(offsetof(StarsSettings, version) == 0);
static_assert(offsetof(StarsSettings, cameraName) == 4);
static_assert(offsetof(StarsSettings, dimmest) == 260);
static_assert(offsetof(StarsSettings, brightest) == 264);
static_assert(offsetof(StarsSettings, logScale) == 268);
static_assert(offsetof(StarsSettings, starSize) == 272);
static_assert(offsetof(StarsSettings, blurOn) == 276);
static_assert(offsetof(StarsSettings, blurAmount) == 280);
static_assert(offsetof(StarsSettings, blurDimming) == 284);
static_assert(offsetof(StarsSettings, useFile) == 288);
static_assert(offsetof(StarsSettings, seed) == 292);
static_assert(offsetof(StarsSettings, count) == 296);
static_assert(offsetof(StarsSettings, fileName) == 300);
static_assert(offsetof(StarsSettings, foreground) == 556);
static_assert(offsetof(StarsSettings, reserved) == 560);
static_assert(offsetof(StarsSettings, colours) == 564);
static_assert(offsetof(StarsSettings, subframeOn) == 580);
static_assert(offsetof(StarsSettings, duration) == 584);
static_assert(offsetof(StarsSettings, subdivisions) == 588);
static_assert(offsetof(StarsSettings, ditherPercent) == 592);

// The defaults of a new filter. Only the first byte of cameraName and the ten bytes of
// "earth.stb" are meaningful text; the rest of the block is zero.
void SetDefaultSettings(StarsSettings& settings);

// A settings text as a terminated string: a loaded block may lack the terminator, and
// then the text ends after 255 characters. The stored bytes are left as they are.
struct SettingsText {
    char text[SettingsTextSize];
    explicit SettingsText(const char (&field)[SettingsTextSize]);
    const char* c_str() const { return text; }
};
