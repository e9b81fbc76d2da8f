// SPDX-License-Identifier: MIT
// Reading the resource table (resource_format.h): the index the loader keeps, string loads,
// dialog templates and bitmaps. Every read is bounds-checked: a table comes from a module.
#include "platform/resources.h"

#include <algorithm>
#include <cstring>

#include "platform/last_error.h"
#include "platform/loader.h"
#include "platform/resource_format.h"

namespace platform {

namespace {

namespace fmt = resfmt;

// Types outside these three make ParseResourceTable refuse the whole table, so a new type must be
// added here before tables may carry it.
bool KnownType(uint16_t type) {
    return type == fmt::kTypeString || type == fmt::kTypeDialog || type == fmt::kTypeBitmap;
}

// Strict order by type, then id: (1, 9) comes before (2, 3). Find's binary search and
// ParseResourceTable's order check both use it, so they cannot drift apart.
bool Before(uint16_t typeA, uint32_t idA, uint16_t typeB, uint32_t idB) {
    return typeA != typeB ? typeA < typeB : idA < idB;
}

// Sequential reader over one resource's bytes; any overrun turns it bad and reads give zeros.
class Reader {
public:
    explicit Reader(std::span<const unsigned char> data) : data_(data) {}

    template <typename T>
    T Get() {
        T value{};
        if (!Take(sizeof(T))) return value;
        // Take has already moved offset_ past the value, so the copy starts sizeof(T) back. memcpy
        // is used because the bytes need not be aligned for T, which must be trivially copyable.
        std::memcpy(&value, data_.data() + offset_ - sizeof(T), sizeof(T));
        return value;
    }

    // A 16-bit length, then that many bytes with no terminator. If the length itself is cut off it
    // reads as 0, and Take(0) still fails because the reader is already bad.
    std::string CountedString() {
        auto length = Get<uint16_t>();
        if (!Take(length)) return {};
        return std::string(reinterpret_cast<const char*>(data_.data() + offset_ - length), length);
    }

    bool Good() const { return good_; }
    // Means little without Good(): a failed Take leaves offset_ where it was, so reading from
    // empty data is both bad and at the end.
    bool AtEnd() const { return offset_ == data_.size(); }

private:
    bool Take(size_t bytes) {
        // offset_ never exceeds the size, so this subtraction cannot wrap, whereas offset_ + bytes
        // could for a huge count.
        if (!good_ || data_.size() - offset_ < bytes) {
            good_ = false;
            return false;
        }
        offset_ += bytes;
        return true;
    }

    std::span<const unsigned char> data_;
    size_t offset_ = 0;
    bool good_ = true;
};

}  // namespace

std::span<const unsigned char> ResourceTable::Find(uint16_t type, uint32_t id) const {
    auto it =
        std::lower_bound(entries.begin(), entries.end(), std::pair{type, id},
                         [](const ResourceEntry& e, auto key) { return Before(e.type, e.id, key.first, key.second); });
    // lower_bound gives the first entry not before the key, which may be a different one: looking
    // for id 5 among 3 and 8 lands on 8.
    if (it == entries.end() || it->type != type || it->id != id) return {};
    return it->data;
}

// Entries point into blob without copying, so blob must outlive the table. After a failure the
// table may still hold the entries accepted before the bad one.
bool ParseResourceTable(const unsigned char* blob, size_t available, ResourceTable& table, std::string& why) {
    table.entries.clear();
    fmt::TableHeader header;
    if (available < sizeof header) {
        why = "shorter than its header";
        return false;
    }
    std::memcpy(&header, blob, sizeof header);
    if (std::memcmp(header.magic, fmt::kMagic, sizeof header.magic) != 0) {
        why = "bad magic";
        return false;
    }
    if (header.version != fmt::kVersion) {
        why = "format version " + std::to_string(header.version) + ", expected " + std::to_string(fmt::kVersion);
        return false;
    }
    // The lower bound keeps totalSize - offset below from wrapping; the upper bound lets every
    // later check use totalSize alone.
    if (header.totalSize < sizeof header || header.totalSize > available) {
        why = "total size " + std::to_string(header.totalSize) + " does not fit the table";
        return false;
    }
    size_t offset = sizeof header;
    for (uint32_t i = 0; i < header.entryCount; ++i) {
        fmt::EntryHeader entry;
        if (header.totalSize - offset < sizeof entry) {
            why = "entry " + std::to_string(i) + " runs past the end";
            return false;
        }
        std::memcpy(&entry, blob + offset, sizeof entry);
        offset += sizeof entry;
        if (!KnownType(entry.type) || entry.reserved != 0) {
            why = "entry " + std::to_string(i) + " has unknown type " + std::to_string(entry.type);
            return false;
        }
        // Rounds the size up to a multiple of kAlign; with an alignment of 4, 5 bytes would occupy
        // 8. Widening to size_t comes first so that the addition is not done in a narrower type.
        size_t padded = (size_t{entry.size} + fmt::kAlign - 1) / fmt::kAlign * fmt::kAlign;
        if (header.totalSize - offset < padded) {
            why = "data of entry " + std::to_string(i) + " runs past the end";
            return false;
        }
        // Each entry must sort strictly after the one before. An equal (type, id) fails too, so
        // duplicates are refused and Find has one possible answer.
        if (!table.entries.empty()) {
            const auto& last = table.entries.back();
            if (!Before(last.type, last.id, entry.type, entry.id)) {
                why = "entries out of order or repeated at entry " + std::to_string(i);
                return false;
            }
        }
        // The span covers the entry's own size; the padding is skipped but not exposed.
        table.entries.push_back({entry.type, entry.id, {blob + offset, entry.size}});
        offset += padded;
    }
    // The entries must fill the table exactly, so leftover bytes after the last one are refused.
    if (offset != header.totalSize) {
        why = "total size " + std::to_string(header.totalSize) + " disagrees with the entries (" +
              std::to_string(offset) + ")";
        return false;
    }
    return true;
}

bool DecodeDialogTemplate(std::span<const unsigned char> data, DialogTemplate& dialog) {
    Reader in(data);
    auto header = in.Get<fmt::DialogHeader>();
    // Clears what an earlier decode left, above all its controls, which are appended below.
    dialog = DialogTemplate{};
    dialog.extended = (header.flags & fmt::kDialogExtended) != 0;
    dialog.style = header.style;
    dialog.exStyle = header.exStyle;
    dialog.x = header.x;
    dialog.y = header.y;
    dialog.cx = header.cx;
    dialog.cy = header.cy;
    dialog.pointSize = header.pointSize;
    dialog.weight = header.weight;
    dialog.italic = header.italic != 0;
    dialog.charset = header.charset;
    dialog.caption = in.CountedString();
    dialog.fontName = in.CountedString();
    // Good() stops a damaged count from adding up to controlCount blank controls. The control
    // being read when the data ran out is still appended, so the result is usable only when the
    // answer is true.
    for (unsigned i = 0; i < header.controlCount && in.Good(); ++i) {
        auto fixed = in.Get<fmt::ControlHeader>();
        DialogControl control;
        control.id = fixed.id;
        control.style = fixed.style;
        control.exStyle = fixed.exStyle;
        control.x = fixed.x;
        control.y = fixed.y;
        control.cx = fixed.cx;
        control.cy = fixed.cy;
        control.textIsId = (fixed.flags & fmt::kControlTextIsId) != 0;
        control.textId = control.textIsId ? fixed.textId : 0;
        control.className = in.CountedString();
        control.text = in.CountedString();
        dialog.controls.push_back(std::move(control));
    }
    return in.Good() && in.AtEnd();
}

bool LoadDialogTemplate(HINSTANCE instance, int id, DialogTemplate& dialog) {
    // Tested while id is still signed: a negative id would turn into a large unsigned one in the
    // cast below.
    if (id <= 0 || id > 0xFFFF) {
        SetLastErrorCode(ERROR_RESOURCE_NAME_NOT_FOUND);
        return false;
    }
    auto data = ResourceOf(instance, fmt::kTypeDialog, static_cast<uint32_t>(id));
    if (data.empty()) return false;
    if (!DecodeDialogTemplate(data, dialog)) {
        SetLastErrorCode(ERROR_BAD_EXE_FORMAT);
        return false;
    }
    return true;
}

std::span<const unsigned char> LoadBitmapResource(HINSTANCE instance, int id) {
    if (id <= 0 || id > 0xFFFF) {
        SetLastErrorCode(ERROR_RESOURCE_NAME_NOT_FOUND);
        return {};
    }
    return ResourceOf(instance, fmt::kTypeBitmap, static_cast<uint32_t>(id));
}

}  // namespace platform

extern "C" int WINAPI LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int bufferMax) {
    if (bufferMax > 0 && !buffer) {
        platform::SetLastErrorCode(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Terminated before anything can fail, so the returns below leave an empty string rather than
    // old contents.
    if (bufferMax > 0) buffer[0] = '\0';
    if (!instance) {
        platform::SetLastErrorCode(ERROR_INVALID_HANDLE);
        return 0;
    }
    auto text = platform::ResourceOf(instance, platform::resfmt::kTypeString, id);
    if (text.empty() || bufferMax <= 0) return 0;
    // One byte is kept for the terminator: a 10-byte text with bufferMax 8 copies 7 and answers 7.
    // The return above guarantees bufferMax is at least 1, so the subtraction cannot wrap.
    size_t copied = std::min(text.size(), static_cast<size_t>(bufferMax) - 1);
    std::memcpy(buffer, text.data(), copied);
    buffer[copied] = '\0';
    return static_cast<int>(copied);
}
