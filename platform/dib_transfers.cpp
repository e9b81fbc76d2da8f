// SPDX-License-Identifier: MIT
// DIB transfers: packed DIBs read apart, and DIB rows copied or stretched into the surface a device
// context paints.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "platform/device_context.h"
#include "platform/gdi.h"
#include "platform/last_error.h"

namespace platform {
namespace {

// Packed DIB headers, as the formats lay them out.
constexpr DWORD InfoHeaderSize = 40;
constexpr DWORD CoreHeaderSize = 12;
static_assert(offsetof(BITMAPINFOHEADER, biWidth) == 4 && offsetof(BITMAPINFOHEADER, biHeight) == 8);
static_assert(offsetof(BITMAPINFOHEADER, biCompression) == 16);
static_assert(offsetof(BITMAPCOREHEADER, bcWidth) == 4 && offsetof(BITMAPCOREHEADER, bcHeight) == 6);
static_assert(offsetof(BITMAPCOREHEADER, bcBitCount) == 10);
constexpr int InfoColourEntry = 4;  // RGBQUAD: blue, green, red, reserved
constexpr int CoreColourEntry = 3;  // RGBTRIPLE: blue, green, red

// A DIB's header and rows as the transfer functions read them.
struct DibSource {
    const unsigned char* bits = nullptr;
    const unsigned char* table = nullptr;
    int colours = 0;     // colour table entries
    int entryBytes = 0;  // bytes per entry
    int width = 0;
    int height = 0;  // rows, positive
    bool topDown = false;
    int bitCount = 0;
    size_t stride = 0;  // bytes per row, padded to 4

    // Pixel x of the row starting at row, as red, green, blue.
    void Read(const unsigned char* row, int x, unsigned char rgb[3]) const {
        int index = 0;
        switch (bitCount) {
        case 24:
        case 32: {
            const unsigned char* p = row + static_cast<size_t>(x) * (bitCount / 8);
            rgb[0] = p[2];
            rgb[1] = p[1];
            rgb[2] = p[0];
            return;
        }
        case 8:
            index = row[x];
            break;
        case 4:
            index = (row[x / 2] >> ((x % 2) != 0 ? 0 : 4)) & 0x0F;
            break;
        default:  // 1
            index = (row[x / 8] >> (7 - x % 8)) & 1;
            break;
        }
        // An index past the table is black.
        if (index >= colours) {
            rgb[0] = rgb[1] = rgb[2] = 0;
            return;
        }
        const unsigned char* entry = table + static_cast<size_t>(index) * entryBytes;
        rgb[0] = entry[2];
        rgb[1] = entry[1];
        rgb[2] = entry[0];
    }
};

// Reads the header of a DIB handed to a transfer function. False for headers, compressions and
// pixel depths these functions do not draw.
bool DescribeDib(const BITMAPINFO* info, const void* bits, UINT usage, DibSource& dib) {
    if (info == nullptr || bits == nullptr || usage != DIB_RGB_COLORS) return false;
    DWORD headerSize = 0;
    std::memcpy(&headerSize, info, sizeof headerSize);
    const auto* base = reinterpret_cast<const unsigned char*>(info);
    DWORD clrUsed = 0;
    if (headerSize >= InfoHeaderSize) {
        // Longer headers begin as BITMAPINFOHEADER does.
        BITMAPINFOHEADER h;
        std::memcpy(&h, base, sizeof h);
        if (h.biCompression != BI_RGB || h.biWidth <= 0 || h.biHeight == 0 || h.biPlanes != 1) return false;
        dib.width = h.biWidth;
        // A negative height is a top-down DIB.
        dib.topDown = h.biHeight < 0;
        const long long rows = dib.topDown ? -static_cast<long long>(h.biHeight) : h.biHeight;
        dib.height = static_cast<int>(std::min<long long>(rows, 0x7FFFFFFF));
        dib.bitCount = h.biBitCount;
        dib.entryBytes = InfoColourEntry;
        clrUsed = h.biClrUsed;
    } else if (headerSize == CoreHeaderSize) {
        BITMAPCOREHEADER h;
        std::memcpy(&h, base, sizeof h);
        if (h.bcWidth == 0 || h.bcHeight == 0 || h.bcPlanes != 1) return false;
        dib.width = h.bcWidth;
        dib.height = h.bcHeight;
        dib.bitCount = h.bcBitCount;
        dib.entryBytes = CoreColourEntry;
    } else {
        return false;
    }
    const int depth = dib.bitCount;
    if (depth != 1 && depth != 4 && depth != 8 && depth != 24 && depth != 32) return false;
    if (depth <= 8) {
        const int full = 1 << depth;
        dib.colours = clrUsed != 0 && clrUsed < static_cast<DWORD>(full) ? static_cast<int>(clrUsed) : full;
        dib.table = base + headerSize;
    }
    dib.stride = (static_cast<size_t>(dib.width) * depth + 31) / 32 * 4;
    dib.bits = static_cast<const unsigned char*>(bits);
    return true;
}

}  // namespace

bool ParsePackedDib(std::span<const unsigned char> dib, PackedDib& out) {
    if (dib.size() < CoreHeaderSize) return false;
    DWORD headerSize = 0;
    std::memcpy(&headerSize, dib.data(), sizeof headerSize);
    if (headerSize != CoreHeaderSize && (headerSize < InfoHeaderSize || headerSize > dib.size())) return false;
    const auto* info = reinterpret_cast<const BITMAPINFO*>(dib.data());
    DibSource source;
    // The rows' address is not known yet; any non-null one lets the header be read.
    if (!DescribeDib(info, dib.data(), DIB_RGB_COLORS, source)) return false;
    const size_t table = static_cast<size_t>(source.colours) * source.entryBytes;
    const size_t rows = source.stride * static_cast<size_t>(source.height);
    if (headerSize + table > dib.size() || rows > dib.size() - headerSize - table) return false;
    out.info = info;
    out.bits = dib.data() + headerSize + table;
    out.width = source.width;
    out.height = source.height;
    out.topDown = source.topDown;
    out.bitCount = source.bitCount;
    return true;
}

}  // namespace platform

extern "C" {

int WINAPI SetDIBitsToDevice(HDC dc, int xDest, int yDest, DWORD width, DWORD height, int xSrc, int ySrc,
                             UINT startScan, UINT scanLines, const void* bits, const BITMAPINFO* info, UINT usage) {
    platform::Surface* surface = platform::SurfaceOfContext(dc);
    platform::DibSource dib;
    if (surface == nullptr) return 0;
    if (!platform::DescribeDib(info, bits, usage, dib)) {
        platform::SetLastErrorCode(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // bits holds rows startScan to startScan + lines - 1 of the DIB, counted from the bottom
    // for a bottom-up DIB (from the top for a top-down one), in the order they are stored.
    if (startScan >= static_cast<UINT>(dib.height)) return 0;
    const int first = static_cast<int>(startScan);
    const int lines = static_cast<int>(std::min<long long>(scanLines, dib.height - first));
    const int w = static_cast<int>(std::min<DWORD>(width, 0x7FFFFFFF));
    const int h = static_cast<int>(std::min<DWORD>(height, 0x7FFFFFFF));
    unsigned char rgb[3];
    for (int k = 0; k < h; ++k) {
        // Row k of the source rectangle counted from its corner at (xSrc, ySrc): the lower-left
        // corner for a bottom-up DIB, so the rectangle's last destination row shows row ySrc.
        const long long row = static_cast<long long>(ySrc) + k;
        if (row < first || row >= first + lines) continue;
        const int destY = dib.topDown ? yDest + k : yDest + (h - 1 - k);
        if (destY < 0 || destY >= surface->height) continue;
        const unsigned char* stored = dib.bits + static_cast<size_t>(row - first) * dib.stride;
        for (int i = 0; i < w; ++i) {
            const long long sx = static_cast<long long>(xSrc) + i;
            const long long dx = static_cast<long long>(xDest) + i;
            if (sx < 0 || sx >= dib.width || dx < 0 || dx >= surface->width) continue;
            dib.Read(stored, static_cast<int>(sx), rgb);
            platform::Put(*surface, static_cast<int>(dx), destY, rgb[0], rgb[1], rgb[2]);
        }
    }
    return lines;
}

int WINAPI StretchDIBits(HDC dc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc, int srcWidth,
                         int srcHeight, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop) {
    platform::Surface* surface = platform::SurfaceOfContext(dc);
    platform::DibSource dib;
    if (surface == nullptr) return 0;
    if (rop != SRCCOPY || !platform::DescribeDib(info, bits, usage, dib)) {
        platform::SetLastErrorCode(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (destWidth == 0 || destHeight == 0 || srcWidth == 0 || srcHeight == 0) return 0;
    // A negative extent mirrors along that axis; two mirror images cancel.
    long long dx0 = xDest, dy0 = yDest, sx0 = xSrc, sy0 = ySrc;
    long long dw = destWidth, dh = destHeight, sw = srcWidth, sh = srcHeight;
    bool flipX = false, flipY = false;
    if (dw < 0) dx0 += dw, dw = -dw, flipX = !flipX;
    if (sw < 0) sx0 += sw, sw = -sw, flipX = !flipX;
    if (dh < 0) dy0 += dh, dh = -dh, flipY = !flipY;
    if (sh < 0) sy0 += sh, sh = -sh, flipY = !flipY;
    unsigned char rgb[3];
    // Every mode samples the nearest source pixel: the one under each destination pixel's centre.
    for (long long j = 0; j < dh; ++j) {
        const long long destY = dy0 + j;
        if (destY < 0 || destY >= surface->height) continue;
        const long long fromTop = ((flipY ? dh - 1 - j : j) * 2 + 1) * sh / (2 * dh);
        // The source rectangle's corner (xSrc, ySrc) is its lower left in a bottom-up DIB.
        const long long row = dib.topDown ? sy0 + fromTop : sy0 + sh - 1 - fromTop;
        if (row < 0 || row >= dib.height) continue;
        const unsigned char* stored = dib.bits + static_cast<size_t>(row) * dib.stride;
        for (long long i = 0; i < dw; ++i) {
            const long long destX = dx0 + i;
            if (destX < 0 || destX >= surface->width) continue;
            const long long sx = sx0 + ((flipX ? dw - 1 - i : i) * 2 + 1) * sw / (2 * dw);
            if (sx < 0 || sx >= dib.width) continue;
            dib.Read(stored, static_cast<int>(sx), rgb);
            platform::Put(*surface, static_cast<int>(destX), static_cast<int>(destY), rgb[0], rgb[1], rgb[2]);
        }
    }
    // The source rectangle's rows that lie inside the DIB.
    const long long low = std::max<long long>(sy0, 0), high = std::min<long long>(sy0 + sh, dib.height);
    return static_cast<int>(std::max<long long>(high - low, 0));
}

}  // extern "C"
