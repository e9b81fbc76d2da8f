// The filter's stored settings block as the host program reads and writes it: 596 bytes,
// little-endian, version 200 in the first word. Offsets are those of the stored format.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace studio {

inline constexpr size_t SettingsBlockSize = 596;
inline constexpr int32_t SettingsBlockVersion = 200;
using SettingsBlock = std::array<uint8_t, SettingsBlockSize>;

enum class FieldKind { Int32, Float32, Text, Colour };

struct SettingsField {
    const char* name;
    size_t offset;
    FieldKind kind;
};

// Every field of the block in block order; the colours are "colours[0]" to "colours[3]".
std::span<const SettingsField> SettingsFields();
const SettingsField* FindSettingsField(std::string_view name);

// Applies "FIELD=VALUE". On a bad name or value answers false with a message naming the field.
bool ApplySetting(SettingsBlock& block, std::string_view assignment, std::string& error);
// The field's value as `show` prints it: integers and floats plainly, texts quoted,
// colours as 0x00BBGGRR. A text without terminator ends after 255 characters.
std::string FormatSetting(const SettingsBlock& block, const SettingsField& field);

int32_t ReadInt32(const SettingsBlock& block, size_t offset);
float ReadFloat32(const SettingsBlock& block, size_t offset);
std::string ReadText(const SettingsBlock& block, size_t offset);
void WriteInt32(SettingsBlock& block, size_t offset, int32_t value);

// Reads a stored block; refuses a file that is not 596 bytes or whose version is not 200.
bool ReadSettingsFile(const std::string& path, SettingsBlock& block, std::string& error);
// Writes the block whole through a temporary file, so a failure leaves any old file intact.
bool WriteSettingsFile(const std::string& path, const SettingsBlock& block, std::string& error);

}  // namespace studio
