// SPDX-License-Identifier: MIT
#include "studio/module/settings_block.h"

#include <fmt/format.h>

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

#include "studio/module/decimal.h"
#include "studio/text/escape.h"
#include "studio/text/input_file.h"

namespace studio {

namespace {

// A colour is decimal or 0x followed by hex digits, as `show` prints it.
bool ParseColour(const std::string& text, uint32_t& out) {
    int64_t v;
    // A bare "0x" is too short for this branch and is refused by ParseDecimal at the x.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        // Ten characters are the prefix and eight digits, the most that 32 bits hold. The digits
        // are checked here because strtoull would also take a sign or blanks, and would stop
        // quietly at a wrong character.
        if (text.size() > 10 || text.find_first_not_of("0123456789abcdefABCDEF", 2) != std::string::npos) return false;
        v = static_cast<int64_t>(std::strtoull(text.c_str() + 2, nullptr, 16));
    } else if (!ParseDecimal(text, 0, UINT32_MAX, v)) {
        return false;
    }
    out = static_cast<uint32_t>(v);
    return true;
}

// Puts the value together byte by byte, lowest first, so neither the machine's byte order nor the
// alignment of o matters. The caller must keep o + 3 inside the block.
uint32_t ReadU32(const SettingsBlock& b, size_t o) {
    return static_cast<uint32_t>(b[o]) | static_cast<uint32_t>(b[o + 1]) << 8 | static_cast<uint32_t>(b[o + 2]) << 16 |
           static_cast<uint32_t>(b[o + 3]) << 24;
}

void WriteU32(SettingsBlock& b, size_t o, uint32_t v) {
    // The cast keeps the low eight bits of each shift: 0x11223344 is stored as 44 33 22 11.
    for (int i = 0; i < 4; ++i) b[o + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

const char* SettingsTypeName(SettingsFieldType type) {
    switch (type) {
    case SettingsFieldType::Int32:
        return "int32";
    case SettingsFieldType::Float32:
        return "float32";
    case SettingsFieldType::Text:
        return "text";
    case SettingsFieldType::Colour:
        return "colour";
    }
    return "";
}

const char* SettingsControlName(SettingsControl control) {
    switch (control) {
    case SettingsControl::None:
        return "none";
    case SettingsControl::Spinner:
        return "spinner";
    case SettingsControl::CheckBox:
        return "check-box";
    case SettingsControl::RadioPair:
        return "radio-pair";
    case SettingsControl::CameraList:
        return "camera-list";
    case SettingsControl::TextField:
        return "text-field";
    case SettingsControl::ColourSwatch:
        return "colour-swatch";
    }
    return "";
}

int32_t ReadInt32(const SettingsBlock& b, size_t o) { return static_cast<int32_t>(ReadU32(b, o)); }

float ReadFloat32(const SettingsBlock& b, size_t o) {
    uint32_t bits = ReadU32(b, o);
    float f;
    // Copies the bit pattern; reading the integer through a float pointer would break the aliasing
    // rules.
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

std::string ReadText(const SettingsBlock& b, size_t o) {
    const char* text = reinterpret_cast<const char*>(b.data() + o);
    // The bounded length keeps a text without a terminating zero from running on into the bytes
    // after its field.
    return std::string(text, strnlen(text, SettingsTextSize - 1));
}

void WriteInt32(SettingsBlock& b, size_t o, int32_t v) { WriteU32(b, o, static_cast<uint32_t>(v)); }

// Finds the field by name and parses the value by the field's type. The block is written only once
// the value has passed its checks, so a refused assignment leaves it as it was.
bool ApplySetting(SettingsBlock& block, std::string_view assignment, std::string& error) {
    // Split at the first '=', so a text value may hold more of them: NAME=a=b gives the value a=b.
    size_t eq = assignment.find('=');
    if (eq == std::string_view::npos) {
        error = fmt::format("--set {}: expected FIELD=VALUE", Escaped(assignment));
        return false;
    }
    std::string name(assignment.substr(0, eq));
    std::string value(assignment.substr(eq + 1));
    const SettingsField* field = FindSettingsField(name);
    if (!field) {
        error = fmt::format("--set: unknown setting '{}'; `tervane settings fields` lists them", Escaped(name));
        return false;
    }
    switch (field->type) {
    case SettingsFieldType::Int32: {
        int64_t v;
        if (!ParseDecimal(value, INT32_MIN, INT32_MAX, v)) {
            error = fmt::format("--set {}: '{}' is not a decimal 32-bit integer", name, Escaped(value));
            return false;
        }
        // Any other version is refused at once, since ReadSettingsFile would later reject the
        // saved block.
        if (field == FindSettingsField("version") && v != SettingsBlockVersion) {
            error = fmt::format("--set version={}: a block is read only with version {}", v, SettingsBlockVersion);
            return false;
        }
        WriteInt32(block, field->offset, static_cast<int32_t>(v));
        return true;
    }
    case SettingsFieldType::Colour: {
        uint32_t v;
        if (!ParseColour(value, v)) {
            error = fmt::format("--set {}: '{}' is not a colour such as 0x00BBGGRR", name, Escaped(value));
            return false;
        }
        WriteU32(block, field->offset, v);
        return true;
    }
    case SettingsFieldType::Float32: {
        // strtof sets errno on a range error but does not clear it, so an old ERANGE would be
        // taken for this value's.
        errno = 0;
        char* end = nullptr;
        const float v = std::strtof(value.c_str(), &end);
        // strtof rounds as the block stores; ERANGE says the value was out of a float's reach.
        const bool outOfRange = errno == ERANGE;
        // strtof skips leading blanks and stops at the first character it cannot use, so both ends
        // are checked. "inf" and "nan" parse without ERANGE and are refused here, while 1e99
        // overflows and goes on to the next test for its own message.
        if (value.empty() || *end != '\0' || std::isspace(static_cast<unsigned char>(value[0])) ||
            (!std::isfinite(v) && !outOfRange)) {
            error = fmt::format("--set {}: '{}' is not a finite number", name, Escaped(value));
            return false;
        }
        if (outOfRange && std::isinf(v)) {
            error = fmt::format("--set {}: {} is larger than a 32-bit float holds (at most {})", name, Escaped(value),
                                FLT_MAX);
            return false;
        }
        // Some subnormal results come without ERANGE, so the size is tested as well. 1e-40 is
        // refused; a plain 0 passes.
        if (outOfRange || (v != 0.0f && std::fabs(v) < FLT_MIN)) {
            error = fmt::format("--set {}: {} is too close to 0 for a 32-bit float (the smallest is {})", name,
                                Escaped(value), FLT_MIN);
            return false;
        }
        uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        WriteU32(block, field->offset, bits);
        return true;
    }
    case SettingsFieldType::Text:
        if (value.find('\0') != std::string::npos) {
            error = fmt::format("--set {}: the text holds a zero byte", name);
            return false;
        }
        // One byte of the field is kept for the terminating zero.
        if (value.size() > size_t{SettingsTextSize - 1}) {
            error = fmt::format("--set {}: the text holds at most {} characters, this one {}", name,
                                SettingsTextSize - 1, value.size());
            return false;
        }
        // Cleared first, so no tail of a longer earlier text stays behind the new one.
        std::memset(block.data() + field->offset, 0, SettingsTextSize);
        std::memcpy(block.data() + field->offset, value.data(), value.size());
        return true;
    }
    return false;
}

std::string FormatTableNumber(SettingsFieldType type, double value) {
    switch (type) {
    case SettingsFieldType::Float32:
        // Narrowed so that the short form is printed: the float nearest 0.1 shows as 0.1, where
        // the same value as a double would show as 0.10000000149011612.
        return fmt::format("{}", static_cast<float>(value));
    case SettingsFieldType::Colour:
        return fmt::format("0x{:08X}", static_cast<uint32_t>(value));
    default:
        return fmt::format("{}", static_cast<int64_t>(value));
    }
}

std::vector<std::string> SettingsWarnings(const SettingsBlock& block) {
    std::vector<std::string> warnings;
    for (const SettingsField& field : SettingsFields) {
        if (!field.hasRange) continue;
        // A double holds every 32-bit integer and every float exactly, so one comparison serves
        // all the numeric types.
        double value = 0;
        switch (field.type) {
        case SettingsFieldType::Int32:
            value = ReadInt32(block, field.offset);
            break;
        case SettingsFieldType::Colour:
            value = ReadU32(block, field.offset);
            break;
        case SettingsFieldType::Float32:
            value = ReadFloat32(block, field.offset);
            break;
        case SettingsFieldType::Text:
            continue;
        }
        // Compared as the dialog's spinners hold them: floats in single precision.
        const bool isFloat = field.type == SettingsFieldType::Float32;
        // A block that stores 0.1 holds about 0.1000000015. Against a maximum of 0.1 in double
        // precision it would be reported as too large; with the limit rounded the same way it is
        // equal and passes.
        const double min = isFloat ? static_cast<float>(field.minimum) : field.minimum;
        const double max = isFloat ? static_cast<float>(field.maximum) : field.maximum;
        // Written as the passing case, so a NaN, which fails both comparisons, gets a warning.
        if (value >= min && value <= max) continue;
        warnings.push_back(fmt::format("{} = {} lies outside the setup dialog's range, {} to {}", field.name,
                                       FormatSetting(block, field), FormatTableNumber(field.type, field.minimum),
                                       FormatTableNumber(field.type, field.maximum)));
    }
    return warnings;
}

std::string FormatSetting(const SettingsBlock& block, const SettingsField& field) {
    switch (field.type) {
    case SettingsFieldType::Int32:
        return std::to_string(ReadInt32(block, field.offset));
    case SettingsFieldType::Float32:
        // Prints the shortest digits that read back as the same float.
        return fmt::format("{}", ReadFloat32(block, field.offset));
    case SettingsFieldType::Colour:
        return fmt::format("0x{:08X}", ReadU32(block, field.offset));
    case SettingsFieldType::Text: {
        // Quotes and backslashes first, so that the escapes added after them stay unambiguous.
        std::string quoted;
        for (char c : ReadText(block, field.offset)) {
            if (c == '"' || c == '\\') quoted += '\\';
            quoted += c;
        }
        return "\"" + Escaped(quoted, 0) + "\"";
    }
    }
    return {};
}

bool ReadSettingsFile(const std::string& path, SettingsBlock& block, std::string& error) {
    std::vector<unsigned char> bytes;
    std::string why;
    if (!ReadInputFile(path, SettingsBlockSize, "a settings block", bytes, why)) {
        const std::string_view opening = "cannot be opened: ";
        // rfind from position 0 tests the prefix alone. An open failure is reworded to name the
        // settings file; other reasons are passed on as they are.
        if (why.rfind(opening, 0) == 0)
            error = fmt::format("{}: cannot open settings file: {}", path, why.substr(opening.size()));
        else
            error = fmt::format("{}: {}", path, why);
        return false;
    }
    // The copy below takes exactly SettingsBlockSize bytes, so a shorter file must be turned away
    // before it.
    if (bytes.size() != SettingsBlockSize) {
        error =
            fmt::format("{}: a settings block is {} bytes, this file has {}", path, SettingsBlockSize, bytes.size());
        return false;
    }
    // Checked in a local copy, so the caller's block is unchanged when the version is refused.
    SettingsBlock read;
    std::memcpy(read.data(), bytes.data(), SettingsBlockSize);
    if (ReadInt32(read, 0) != SettingsBlockVersion) {
        error = fmt::format("{}: settings block version {} is not {}", path, ReadInt32(read, 0), SettingsBlockVersion);
        return false;
    }
    block = read;
    return true;
}

bool WriteSettingsFile(const std::string& path, const SettingsBlock& block, std::string& error) {
    // Written beside the target and renamed over it, so a failed write leaves the old file whole.
    // Being in the same folder, the two names normally share a file system, which rename needs.
    std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(block.data()), SettingsBlockSize);
        // Closing flushes the buffer, so a full disk may show only now. The test after it also
        // catches a failed open, since writing to an unopened stream sets its error state.
        out.close();
        if (!out) {
            std::remove(temporary.c_str());
            error = fmt::format("{}: cannot write settings file", path);
            return false;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        // The message is made before the temporary file is removed, because remove may change
        // errno.
        error = fmt::format("{}: cannot write settings file: {}", path, std::strerror(errno));
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace studio
