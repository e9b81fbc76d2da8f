// SPDX-License-Identifier: MIT
// Byte layout of the resource table that tervane-rc writes into a module and the loader reads.
// All fields little-endian; the table is a plain byte array, so readers copy fields out with
// memcpy and never assume alignment.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace platform::resfmt {

static_assert(std::endian::native == std::endian::little, "the table is read in place as little-endian");

// Resource types, numbered like Win32's RT_ ids.
inline constexpr uint16_t kTypeBitmap = 2;
inline constexpr uint16_t kTypeDialog = 5;
inline constexpr uint16_t kTypeString = 6;

inline constexpr char kMagic[4] = {'T', 'V', 'R', 'S'};
inline constexpr uint32_t kVersion = 1;
inline constexpr size_t kAlign = 4;

// Table header. Entries follow it, sorted by (type, id) with no duplicates.
//   off size
//     0    4  magic "TVRS"
//     4    4  format version (1)
//     8    4  total size of the table in bytes, this header included
//    12    4  entry count
struct TableHeader {
    char magic[4];
    uint32_t version;
    uint32_t totalSize;
    uint32_t entryCount;
};
static_assert(sizeof(TableHeader) == 16);
static_assert(offsetof(TableHeader, totalSize) == 8);
static_assert(offsetof(TableHeader, entryCount) == 12);

// Entry header, at a 4-aligned offset; its data follows and is zero-padded to a multiple of 4.
//   off size
//     0    2  type (kType*)
//     2    2  reserved, 0
//     4    4  id (1 to 65535)
//     8    4  data size in bytes, padding excluded
struct EntryHeader {
    uint16_t type;
    uint16_t reserved;
    uint32_t id;
    uint32_t size;
};
static_assert(sizeof(EntryHeader) == 12);
static_assert(offsetof(EntryHeader, id) == 4);
static_assert(offsetof(EntryHeader, size) == 8);

// String data: the text's bytes, no terminator.
// Bitmap data: a packed DIB (a BMP file without its 14-byte file header).

// Dialog data: DialogHeader, then two counted strings (caption, font name), then
// controlCount times { ControlHeader, counted class name, counted text }.
// A counted string is a uint16 length followed by that many bytes, no terminator.
// Positions and sizes are dialog units.
//   off size
//     0    4  style
//     4    4  extended style
//     8    2  x (int16)
//    10    2  y
//    12    2  cx
//    14    2  cy
//    16    2  font point size (0 when the template names no font)
//    18    2  font weight (0 when not given)
//    20    1  italic flag
//    21    1  character set
//    22    1  flags: kDialogExtended
//    23    1  reserved, 0
//    24    2  control count
//    26    2  reserved, 0
struct DialogHeader {
    uint32_t style;
    uint32_t exStyle;
    int16_t x, y, cx, cy;
    uint16_t pointSize;
    uint16_t weight;
    uint8_t italic;
    uint8_t charset;
    uint8_t flags;
    uint8_t reserved0;
    uint16_t controlCount;
    uint16_t reserved1;
};
static_assert(sizeof(DialogHeader) == 28);
static_assert(offsetof(DialogHeader, x) == 8);
static_assert(offsetof(DialogHeader, pointSize) == 16);
static_assert(offsetof(DialogHeader, flags) == 22);
static_assert(offsetof(DialogHeader, controlCount) == 24);
inline constexpr uint8_t kDialogExtended = 1;  // written as DIALOGEX

//   off size
//     0    4  control id (int32; -1 for controls that need none)
//     4    4  style
//     8    4  extended style
//    12    2  x (int16)
//    14    2  y
//    16    2  cx
//    18    2  cy
//    20    2  flags: kControlTextIsId
//    22    2  text id (the resource id a static picture shows), when kControlTextIsId
struct ControlHeader {
    int32_t id;
    uint32_t style;
    uint32_t exStyle;
    int16_t x, y, cx, cy;
    uint16_t flags;
    uint16_t textId;
};
static_assert(sizeof(ControlHeader) == 24);
static_assert(offsetof(ControlHeader, x) == 12);
static_assert(offsetof(ControlHeader, flags) == 20);
static_assert(offsetof(ControlHeader, textId) == 22);
inline constexpr uint16_t kControlTextIsId = 1;

}  // namespace platform::resfmt
