#include "plugin/settings.h"

#include <cstring>

void SetDefaultSettings(StarsSettings& s) {
    std::memset(&s, 0, sizeof s);
    s.version = SettingsVersion;
    s.cameraName[0] = '\0';
    s.dimmest = 0;
    s.brightest = 255;
    s.logScale = 0;
    s.starSize = 1.5f;
    s.blurOn = 1;
    s.blurAmount = 75;
    s.blurDimming = 40;
    s.useFile = 0;
    s.seed = 12345;
    s.count = 15000;
    std::memcpy(s.fileName, "earth.stb", 10);
    s.foreground = 0;
    for (uint32_t& c : s.colours) c = 0x00FFFFFF;
    s.subframeOn = 0;
    s.duration = 1.5f;
    s.subdivisions = 10;
    s.ditherPercent = 0;
}

SettingsText::SettingsText(const char (&field)[SettingsTextSize]) {
    size_t n = strnlen(field, SettingsTextSize - 1);
    std::memcpy(text, field, n);
    text[n] = '\0';
}
