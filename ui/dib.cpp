// SPDX-License-Identifier: MIT
#include "ui/dib.h"

#include <cstring>

namespace {

// Finds the parts of a packed bitmap from its header alone and draws a rectangle of it. The first
// 32-bit word decides how the other fields are read: 40 selects the info header, and another value
// the core header. The colour count gives the table size, which gives the start of the pixel rows,
// and BlitDib combines that with the row count. Fields are copied out bytewise, so the header
// needs no particular alignment.
template <typename T>
T FieldAt(const void* header, size_t offset) {
    T value;
    std::memcpy(&value, static_cast<const uint8_t*>(header) + offset, sizeof value);
    return value;
}

uint32_t HeaderSize(const void* header) { return FieldAt<uint32_t>(header, 0); }
bool IsInfoHeader(const void* header) { return HeaderSize(header) == InfoHeaderSize; }

}  // namespace

int DibColourCount(const void* header) {
    int bits;
    if (IsInfoHeader(header)) {
        // Only the larger header has this field. A non-zero value wins over the bit depth, so an
        // 8-bit image with 16 colours used has a 64-byte table, not 1024.
        const uint32_t used = FieldAt<uint32_t>(header, offsetof(BITMAPINFOHEADER, biClrUsed));
        if (used != 0) return static_cast<int>(used);
        bits = FieldAt<uint16_t>(header, offsetof(BITMAPINFOHEADER, biBitCount));
    } else {
        bits = FieldAt<uint16_t>(header, offsetof(BITMAPCOREHEADER, bcBitCount));
    }
    switch (bits) {
    case 1:
        return 2;
    case 4:
        return 16;
    case 8:
        return 256;
    default:
        return 0;
    }
}

int DibColourTableSize(const void* header) {
    const int entryBytes = IsInfoHeader(header) ? static_cast<int>(sizeof(RGBQUAD)) : 3;
    return DibColourCount(header) * entryBytes;
}

// A 24-bit image with no colours declared has no table, so its rows begin 40 bytes after the start
// of an info header.
const uint8_t* DibBitsStart(const void* header) {
    return static_cast<const uint8_t*>(header) + HeaderSize(header) + static_cast<uint16_t>(DibColourTableSize(header));
}

int DibRowCount(const void* header) {
    if (IsInfoHeader(header)) return FieldAt<int32_t>(header, offsetof(BITMAPINFOHEADER, biHeight));
    return FieldAt<uint16_t>(header, offsetof(BITMAPCOREHEADER, bcHeight));
}

int BlitDib(HDC dc, const Box2& destination, void* dib, const Box2& source) {
    if (dib == nullptr) return 0;
    // dib is a global memory handle, and the pointers taken from it are valid only until
    // GlobalUnlock below. The handle itself is not freed here.
    const auto* info = static_cast<const BITMAPINFO*>(GlobalLock(dib));
    const uint8_t* bits = DibBitsStart(info);
    const int rows = DibRowCount(info);
    // Makes shrinking drop surplus lines instead of combining them. It matters only to the
    // stretched path.
    SetStretchBltMode(dc, COLORONCOLOR);
    int drawn;
    // The rows run bottom-up, so a rectangle counted from the top starts that far from the end.
    if (destination.w() == source.w() && destination.h() == source.h()) {
        // With 196 rows and a source bottom of 50, the source starts at row 146 from the end of
        // the image.
        drawn = SetDIBitsToDevice(dc, destination.left, destination.top, static_cast<DWORD>(destination.w()),
                                  static_cast<DWORD>(destination.h()), source.left, rows - source.bottom, 0,
                                  static_cast<uint16_t>(rows), bits, info, DIB_RGB_COLORS);
    } else {
        drawn = StretchDIBits(dc, destination.left, destination.top, destination.w(), destination.h(), source.left,
                              rows - source.bottom, source.w(), source.h(), bits, info, DIB_RGB_COLORS, SRCCOPY);
    }
    GlobalUnlock(dib);
    return drawn;
}
