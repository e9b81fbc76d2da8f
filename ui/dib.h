// SPDX-License-Identifier: MIT
// Packed device-independent bitmaps: the header, colour table and bottom-up rows in one
// block, as Bitmap::ToDib makes them, and drawing one into a device context.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/geom.h"
#include "platform/win32.h"

// Header layouts the helpers tell apart by the first 32-bit word, the header size.
//   BITMAPINFOHEADER (40 bytes): biBitCount at 14, biHeight at 8 (32 bits), biClrUsed at 32;
//                                colour table entries are 4 bytes.
//   BITMAPCOREHEADER (12 bytes, and any other size): bcHeight at 6 (16 bits),
//                                bcBitCount at 10; colour table entries are 3 bytes.
inline constexpr uint32_t InfoHeaderSize = sizeof(BITMAPINFOHEADER);
static_assert(InfoHeaderSize == 40);
static_assert(offsetof(BITMAPINFOHEADER, biHeight) == 8);
static_assert(offsetof(BITMAPCOREHEADER, bcHeight) == 6);
static_assert(offsetof(BITMAPCOREHEADER, bcBitCount) == 10);

// Entries of the colour table: biClrUsed when given, else 2, 16 or 256 for 1, 4 or 8 bits
// per pixel, and none for deeper pixels.
int DibColourCount(const void* header);
// Bytes of the colour table.
int DibColourTableSize(const void* header);
// Address of the pixel rows: just after the header and the colour table.
const uint8_t* DibBitsStart(const void* header);
// Rows of the image, as the header gives its height.
int DibRowCount(const void* header);

// Draws the source rectangle of dib (image pixels, rows counted from the top) into the
// destination rectangle of dc: 1:1 when the sizes agree, stretched otherwise. Answers the
// scan lines the drawing call reports, or 0 for a null dib.
int BlitDib(HDC dc, const Box2& destination, void* dib, const Box2& source);
