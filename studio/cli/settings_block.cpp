/*
 * Edits a settings block as raw bytes: named fields are found in a table, and their values are
 * read, written and printed at the offsets it gives. Numbers pass through ReadU32 and WriteU32,
 * which fix the byte order, while texts are handled as zero-padded byte runs. ApplySetting checks
 * a value before it touches the block, and ReadSettingsFile checks size and version before handing
 * a block over. Failures return false with a message in error.
 */
#include "studio/cli/settings_block.h"

#include <fmt/format.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace studio {

namespace {

bool ParseInteger(const std::string& text, long long min, long long max, long long& out) {
    // strtoll turns an empty string into 0 with end on the terminator, so the later test would
    // accept it.
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    // Base 0 reads a 0x prefix as hexadecimal, which colours need: 0x00FF0000 gives 16711680.
    long long v = std::strtoll(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || v < min || v > max) return false;
    out = v;
    return true;
}

// Built byte by byte, so the result does not depend on the machine's byte order or on alignment:
// C8 00 00 00 reads as 200. The caller must keep o + 3 inside the block, as the index is not
// checked.
uint32_t ReadU32(const SettingsBlock& b, size_t o) {
    return static_cast<uint32_t>(b[o]) | static_cast<uint32_t>(b[o + 1]) << 8 |
           static_cast<uint32_t>(b[o + 2]) << 16 | static_cast<uint32_t>(b[o + 3]) << 24;
}

void WriteU32(SettingsBlock& b, size_t o, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[o + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

const char* SettingsTypeName(SettingsFieldType type) {
    // These words are part of what `settings fields` prints, as JSON too, so changing one changes
    // that output. With no default case, compilers can warn when an enumerator is missing.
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
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

std::string ReadText(const SettingsBlock& b, size_t o) {
    const char* text = reinterpret_cast<const char*>(b.data() + o);
    // The limit ends a text that fills its field without a terminator, so the read stays inside
    // the field.
    return std::string(text, strnlen(text, SettingsTextSize - 1));
}

void WriteInt32(SettingsBlock& b, size_t o, int32_t v) { WriteU32(b, o, static_cast<uint32_t>(v)); }

bool ApplySetting(SettingsBlock& block, std::string_view assignment, std::string& error) {
    // The first '=' splits, so a text value may hold more of them: a=b=c is field a with value
    // b=c.
    size_t eq = assignment.find('=');
    if (eq == std::string_view::npos) {
        error = fmt::format("--set {}: expected FIELD=VALUE", assignment);
        return false;
    }
    std::string name(assignment.substr(0, eq));
    std::string value(assignment.substr(eq + 1));
    const SettingsField* field = FindSettingsField(name);
    if (!field) {
        error = fmt::format("--set: unknown setting '{}'", name);
        return false;
    }
    switch (field->type) {
    case SettingsFieldType::Int32: {
        long long v;
        if (!ParseInteger(value, INT32_MIN, INT32_MAX, v)) {
            error = fmt::format("--set {}: '{}' is not a 32-bit integer", name, value);
            return false;
        }
        WriteInt32(block, field->offset, static_cast<int32_t>(v));
        return true;
    }
    case SettingsFieldType::Colour: {
        long long v;
        if (!ParseInteger(value, 0, UINT32_MAX, v)) {
            error = fmt::format("--set {}: '{}' is not a colour such as 0x00BBGGRR", name, value);
            return false;
        }
        WriteU32(block, field->offset, static_cast<uint32_t>(v));
        return true;
    }
    case SettingsFieldType::Float32: {
        errno = 0;
        char* end = nullptr;
        float v = std::strtof(value.c_str(), &end);
        // 1e40 sets errno to ERANGE; "inf" and "nan" parse without an error, so isfinite refuses
        // them.
        if (value.empty() || *end != '\0' || errno != 0 || !std::isfinite(v)) {
            error = fmt::format("--set {}: '{}' is not a finite number", name, value);
            return false;
        }
        uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        WriteU32(block, field->offset, bits);
        return true;
    }
    case SettingsFieldType::Text:
        // One byte is kept for the terminator. A zero inside the value would end the text early
        // when it is read back.
        if (value.size() > size_t{SettingsTextSize - 1} || value.find('\0') != std::string::npos) {
            error = fmt::format("--set {}: the text holds at most {} characters", name, SettingsTextSize - 1);
            return false;
        }
        // Clearing the whole field first ends the new text and removes the old one: without it
        // "cam" written over "camera01" would still read "camera01".
        std::memset(block.data() + field->offset, 0, SettingsTextSize);
        std::memcpy(block.data() + field->offset, value.data(), value.size());
        return true;
    }
    return false;
}

std::string FormatSetting(const SettingsBlock& block, const SettingsField& field) {
    switch (field.type) {
    case SettingsFieldType::Int32:
        return std::to_string(ReadInt32(block, field.offset));
    case SettingsFieldType::Float32:
        return fmt::format("{}", ReadFloat32(block, field.offset));
    case SettingsFieldType::Colour:
        return fmt::format("0x{:08X}", ReadU32(block, field.offset));
    case SettingsFieldType::Text: {
        std::string out = "\"";
        // Taken as unsigned, bytes from 0x80 up format as two hex digits rather than as negative
        // numbers: C3 A9 prints as \xC3\xA9.
        for (unsigned char c : ReadText(block, field.offset)) {
            if (c == '"' || c == '\\')
                out += fmt::format("\\{}", static_cast<char>(c));
            else if (c < 0x20 || c >= 0x7F)
                out += fmt::format("\\x{:02X}", c);
            else
                out += static_cast<char>(c);
        }
        return out + "\"";
    }
    }
    return {};
}

bool ReadSettingsFile(const std::string& path, SettingsBlock& block, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = fmt::format("{}: cannot open settings file: {}", path, std::strerror(errno));
        return false;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() != SettingsBlockSize) {
        error = fmt::format("{}: a settings block is {} bytes, this file has {}", path, SettingsBlockSize,
                            bytes.size());
        return false;
    }
    // Filled apart from the caller's block, which stays as it was when the version is refused.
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
    std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(block.data()), SettingsBlockSize);
        // Closing flushes the buffer, so a full disk can show up here; the test has to follow it.
        // A failed open is caught by the same test.
        out.close();
        if (!out) {
            std::remove(temporary.c_str());
            error = fmt::format("{}: cannot write settings file", path);
            return false;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        // The message is built before remove, which may change errno.
        error = fmt::format("{}: cannot write settings file: {}", path, std::strerror(errno));
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace studio
