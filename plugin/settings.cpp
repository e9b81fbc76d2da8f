// SPDX-License-Identifier: MIT
#include "plugin/settings.h"

#include <cstring>

// Builds the default settings block and turns stored text fields into terminated strings. The
// block is zeroed first, then each table entry is written at its byte offset, so bytes without a
// default stay zero.
void SetDefaultSettings(StarsSettings& s) {
    std::memset(&s, 0, sizeof s);
    auto* bytes = reinterpret_cast<unsigned char*>(&s);
    for (const SettingsField& field : SettingsFields) {
        unsigned char* at = bytes + field.offset;
        switch (field.type) {
        case SettingsFieldType::Int32: {
            // The default is converted to the field's own type first, since memcpy moves raw bytes
            // and converts nothing.
            const auto value = static_cast<int32_t>(field.defaultValue);
            std::memcpy(at, &value, sizeof value);
            break;
        }
        case SettingsFieldType::Colour: {
            const auto value = static_cast<uint32_t>(field.defaultValue);
            std::memcpy(at, &value, sizeof value);
            break;
        }
        case SettingsFieldType::Float32: {
            const auto value = static_cast<float>(field.defaultValue);
            std::memcpy(at, &value, sizeof value);
            break;
        }
        case SettingsFieldType::Text:
            // The terminator comes from the memset: no default fills its field.
            std::memcpy(at, field.defaultText, std::strlen(field.defaultText));
            break;
        }
    }
}

SettingsText::SettingsText(const char (&field)[SettingsTextSize]) {
    // The search stops one short of the field size: with no zero byte n is 255 and the terminator
    // still fits at text[255].
    size_t n = strnlen(field, SettingsTextSize - 1);
    std::memcpy(text, field, n);
    text[n] = '\0';
}
