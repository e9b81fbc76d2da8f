// SPDX-License-Identifier: MIT
// The settings block's fields, in block order: one table that the module (its defaults, its
// setup dialog's ranges, its version check) and the host program (`tervane settings`, the
// warnings about values the dialog never stores, `tervane settings fields --json`) all read.
// The block is 596 bytes, little-endian, with no gaps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

inline constexpr size_t SettingsBlockSize = 596;
// A block is accepted only with this in its first word.
inline constexpr int32_t SettingsBlockVersion = 200;
// Text fields: zero-terminated, so at most 255 characters.
inline constexpr int SettingsTextSize = 256;

enum class SettingsFieldType { Int32, Float32, Text, Colour };

// The setup dialog's control for a field. Check boxes and radio pairs store 0 or 1.
enum class SettingsControl { None, Spinner, CheckBox, RadioPair, CameraList, TextField, ColourSwatch };

struct SettingsField {
    const char* name;  // as `tervane settings` names it; the colours are "colours[0]" to "colours[3]"
    size_t offset;
    SettingsFieldType type;
    double defaultValue;      // int32, float32 and colour fields; a colour is 0x00BBGGRR (red in the low byte)
    const char* defaultText;  // text fields
    SettingsControl control;
    // The range the dialog's control stores, where it has one; loading takes any value.
    bool hasRange;
    double minimum;
    double maximum;

    constexpr size_t Size() const { return type == SettingsFieldType::Text ? SettingsTextSize : 4; }
};

namespace settings_table {
using T = SettingsFieldType;
using C = SettingsControl;
constexpr SettingsField Number(const char* name, size_t offset, T type, double value, C control) {
    return {name, offset, type, value, nullptr, control, false, 0, 0};
}
constexpr SettingsField Ranged(const char* name, size_t offset, T type, double value, C control, double min,
                               double max) {
    return {name, offset, type, value, nullptr, control, true, min, max};
}
constexpr SettingsField Text(const char* name, size_t offset, const char* value, C control) {
    return {name, offset, T::Text, 0, value, control, false, 0, 0};
}
constexpr SettingsField Colour(const char* name, size_t offset) {
    return Ranged(name, offset, T::Colour, 0x00FFFFFF, C::ColourSwatch, 0, 0x00FFFFFF);
}

// Offsets and sizes are checked below: back to back, filling the block.
inline constexpr SettingsField Table[] = {
    Number("version", 0, T::Int32, SettingsBlockVersion, C::None),
    Text("cameraName", 4, "", C::CameraList),
    Ranged("dimmest", 260, T::Int32, 0, C::Spinner, 0, 255),
    Ranged("brightest", 264, T::Int32, 255, C::Spinner, 0, 255),
    Ranged("logScale", 268, T::Int32, 0, C::RadioPair, 0, 1),
    Ranged("starSize", 272, T::Float32, 1.5, C::Spinner, 0.001, 3.0),
    Ranged("blurOn", 276, T::Int32, 1, C::CheckBox, 0, 1),
    Ranged("blurAmount", 280, T::Int32, 75, C::Spinner, 0, 100),
    Ranged("blurDimming", 284, T::Int32, 40, C::Spinner, 0, 100),
    Ranged("useFile", 288, T::Int32, 0, C::RadioPair, 0, 1),
    Ranged("seed", 292, T::Int32, 12345, C::Spinner, 0, 99999),
    Ranged("count", 296, T::Int32, 15000, C::Spinner, 1, 1000000),
    Text("fileName", 300, "earth.stb", C::TextField),
    Ranged("foreground", 556, T::Int32, 0, C::RadioPair, 0, 1),
    // Carried through load and save untouched; nothing reads it.
    Number("reserved", 560, T::Int32, 0, C::None),
    Colour("colours[0]", 564),
    Colour("colours[1]", 568),
    Colour("colours[2]", 572),
    Colour("colours[3]", 576),
    Ranged("subframeOn", 580, T::Int32, 0, C::CheckBox, 0, 1),
    Ranged("duration", 584, T::Float32, 1.5, C::Spinner, 0.0, 10.0),
    Ranged("subdivisions", 588, T::Int32, 10, C::Spinner, 2, 50),
    Ranged("ditherPercent", 592, T::Int32, 0, C::Spinner, 0, 100),
};
}  // namespace settings_table

inline constexpr const auto& SettingsFields = settings_table::Table;

// The field of that name, or null.
constexpr const SettingsField* FindSettingsField(std::string_view name) {
    for (const SettingsField& field : SettingsFields)
        if (name == field.name) return &field;
    return nullptr;
}

// For names fixed in the code: a name not in the table does not compile.
consteval const SettingsField& SettingsFieldNamed(std::string_view name) { return *FindSettingsField(name); }

namespace settings_table {
constexpr bool FieldsFillTheBlock() {
    size_t next = 0;
    for (const SettingsField& field : SettingsFields) {
        if (field.offset != next) return false;
        next += field.Size();
    }
    return next == SettingsBlockSize;
}
static_assert(FieldsFillTheBlock(), "the fields lie back to back and fill the block exactly");

constexpr bool DefaultTextsFit() {
    for (const SettingsField& field : SettingsFields)
        if (field.type == T::Text && std::string_view(field.defaultText).size() >= SettingsTextSize) return false;
    return true;
}
static_assert(DefaultTextsFit(), "a default text leaves room for its terminator");
}  // namespace settings_table
