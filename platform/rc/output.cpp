// SPDX-License-Identifier: MIT
// Writing the resource table (resource_format.h) and the C++ source that carries it.
#include <cstdio>
#include <cstring>

#include "platform/rc/compiler.h"
#include "platform/resource_format.h"

namespace platform::rc {

namespace {

namespace fmt = resfmt;

class Writer {
public:
    template <typename T>
    void Put(const T& value) {
        // The object's memory image is the format itself, so T must be trivially copyable and free
        // of compiler padding. The size and offset asserts in resource_format.h hold the header
        // structs to that.
        const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
        out.insert(out.end(), bytes, bytes + sizeof value);
    }
    // Lengths were limited to 65535 by the parser.
    void CountedString(const std::string& text) {
        // "OK" becomes the four bytes 02 00 4f 4b. The reader finds the next field through this
        // prefix, so it must equal the number of bytes inserted.
        Put(static_cast<uint16_t>(text.size()));
        out.insert(out.end(), text.begin(), text.end());
    }
    std::vector<unsigned char> out;
};

std::vector<unsigned char> EncodeDialog(const DialogTemplate& dialog) {
    Writer w;
    fmt::DialogHeader header{};
    header.style = dialog.style;
    header.exStyle = dialog.exStyle;
    header.x = static_cast<int16_t>(dialog.x);
    header.y = static_cast<int16_t>(dialog.y);
    header.cx = static_cast<int16_t>(dialog.cx);
    header.cy = static_cast<int16_t>(dialog.cy);
    header.pointSize = static_cast<uint16_t>(dialog.pointSize);
    header.weight = static_cast<uint16_t>(dialog.weight);
    header.italic = dialog.italic ? 1 : 0;
    header.charset = static_cast<uint8_t>(dialog.charset);
    header.flags = dialog.extended ? fmt::kDialogExtended : 0;
    header.controlCount = static_cast<uint16_t>(dialog.controls.size());
    w.Put(header);
    w.CountedString(dialog.caption);
    w.CountedString(dialog.fontName);
    for (const auto& control : dialog.controls) {
        fmt::ControlHeader fixed{};
        fixed.id = control.id;
        fixed.style = control.style;
        fixed.exStyle = control.exStyle;
        fixed.x = static_cast<int16_t>(control.x);
        fixed.y = static_cast<int16_t>(control.y);
        fixed.cx = static_cast<int16_t>(control.cx);
        fixed.cy = static_cast<int16_t>(control.cy);
        fixed.flags = control.textIsId ? fmt::kControlTextIsId : 0;
        fixed.textId = static_cast<uint16_t>(control.textIsId ? control.textId : 0);
        w.Put(fixed);
        w.CountedString(control.className);
        w.CountedString(control.text);
    }
    // w.out is a member, not a local variable, so without std::move the return would copy the
    // buffer.
    return std::move(w.out);
}

// Keeps the buffer's length a multiple of 4 between entries, which puts each entry header on an
// aligned offset. At offset 16 with 5 data bytes, the header ends at 28, the data at 33, and three
// zeros bring it to 36, while the size field still says 5.
void PutEntry(Writer& w, uint16_t type, uint32_t id, const std::vector<unsigned char>& data) {
    w.Put(fmt::EntryHeader{type, 0, id, static_cast<uint32_t>(data.size())});
    w.out.insert(w.out.end(), data.begin(), data.end());
    while (w.out.size() % fmt::kAlign) w.out.push_back(0);
}

}  // namespace

std::vector<unsigned char> EncodeTable(const Script& script) {
    Writer w;
    // Holds the first 16 bytes; the real header overwrites them once the size is known.
    w.Put(fmt::TableHeader{});
    // Types in ascending order, and each map ascending by id: the order readers rely on.
    for (const auto& [id, bits] : script.bitmaps) PutEntry(w, fmt::kTypeBitmap, id, bits);
    for (const auto& [id, dialog] : script.dialogs) PutEntry(w, fmt::kTypeDialog, id, EncodeDialog(dialog));
    for (const auto& [id, text] : script.strings)
        PutEntry(w, fmt::kTypeString, id, std::vector<unsigned char>(text.begin(), text.end()));
    fmt::TableHeader header{};
    std::memcpy(header.magic, fmt::kMagic, sizeof header.magic);
    header.version = fmt::kVersion;
    // Taken after the last entry, so header and padding are counted; ParseResourceTable requires
    // its final offset to equal this.
    header.totalSize = static_cast<uint32_t>(w.out.size());
    header.entryCount = static_cast<uint32_t>(script.bitmaps.size() + script.dialogs.size() + script.strings.size());
    std::memcpy(w.out.data(), &header, sizeof header);
    return std::move(w.out);
}

std::string CppSource(std::span<const unsigned char> table, const std::string& symbol, const std::string& from) {
    std::string out = "// Resource table compiled by tervane-rc from " + from + ". Regenerated on every build.\n";
    // extern "C" keeps the symbol unmangled and gives the const array external linkage, which C++
    // would otherwise make internal; default visibility exports it even when the build hides
    // symbols.
    out += "extern \"C\" __attribute__((visibility(\"default\"))) const unsigned char " + symbol + "[] = {\n";
    char cell[8];
    for (size_t i = 0; i < table.size(); ++i) {
        std::snprintf(cell, sizeof cell, "0x%02x,", table[i]);
        out += (i % 16 == 0) ? "    " : " ";
        out += cell;
        // 18 bytes give one row of 16 and one of 2; the second test ends the short row.
        if (i % 16 == 15 || i + 1 == table.size()) out += '\n';
    }
    out += "};\n";
    return out;
}

}  // namespace platform::rc
