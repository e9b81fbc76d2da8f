// SPDX-License-Identifier: MIT
// The filter's stored settings block as the host program reads and writes it, as bytes. Its
// fields (names, offsets, types, defaults, the dialog's ranges) are the table of
// formats/settings_fields.h, which the module reads too.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/settings_fields.h"

namespace studio {

using SettingsBlock = std::array<uint8_t, SettingsBlockSize>;

// The names `tervane settings fields` gives a field's type ("int32", "float32", "text",
// "colour") and its control in the setup dialog ("spinner", "check-box", ...).
const char* SettingsTypeName(SettingsFieldType type);
const char* SettingsControlName(SettingsControl control);

// Applies "FIELD=VALUE". On a bad name or value answers false with a message naming the field.
// Integers are decimal (a leading zero is a digit); colours decimal or 0x hex; a version
// other than the one a block is read with is refused.
bool ApplySetting(SettingsBlock& block, std::string_view assignment, std::string& error);
// The field's value as `show` prints it: integers and floats plainly, texts quoted,
// colours as 0x00BBGGRR. A text without terminator ends after 255 characters.
std::string FormatSetting(const SettingsBlock& block, const SettingsField& field);

// A number of the field table (a default or a bound) as `show` prints a value of that type.
std::string FormatTableNumber(SettingsFieldType type, double value);
// One text for each field whose value the setup dialog never stores, naming the field, its
// value and the dialog's range: "useFile = 2 lies outside the setup dialog's range, 0 to 1".
std::vector<std::string> SettingsWarnings(const SettingsBlock& block);

int32_t ReadInt32(const SettingsBlock& block, size_t offset);
float ReadFloat32(const SettingsBlock& block, size_t offset);
std::string ReadText(const SettingsBlock& block, size_t offset);
void WriteInt32(SettingsBlock& block, size_t offset, int32_t value);

// Reads a stored block; refuses a file that is not 596 bytes or whose version is not 200.
bool ReadSettingsFile(const std::string& path, SettingsBlock& block, std::string& error);
// Writes the block whole through a temporary file, so a failure leaves any old file intact.
bool WriteSettingsFile(const std::string& path, const SettingsBlock& block, std::string& error);

}  // namespace studio
