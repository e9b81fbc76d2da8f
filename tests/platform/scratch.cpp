// SPDX-License-Identifier: MIT
#include "tests/platform/scratch.h"

#include <cstdint>

#include "platform/win32.h"

namespace platform_test {

// Builds a whole BMP file in a string: file header, info header, then the pixel rows from y = 0
// up, which a positive height makes the bottom row.
std::string TinyBmp(int width, int height) {
    // Rounds up to a multiple of 4: width 3 needs 9 bytes, and (9 + 3) / 4 * 4 gives 12.
    const int rowBytes = (width * 3 + 3) / 4 * 4;
    BITMAPINFOHEADER info{};
    info.biSize = sizeof info;
    info.biWidth = width;
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    info.biSizeImage = static_cast<DWORD>(rowBytes * height);
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;  // "BM"
    file.bfOffBits = sizeof file + sizeof info;
    file.bfSize = file.bfOffBits + info.biSizeImage;
    std::string out(reinterpret_cast<const char*>(&file), sizeof file);
    out.append(reinterpret_cast<const char*>(&info), sizeof info);
    for (int y = 0; y < height; ++y) {
        // Zero-filled at full length, so the padding is already there.
        std::string row(rowBytes, '\0');
        for (int x = 0; x < width; ++x) {
            row[x * 3 + 0] = static_cast<char>(x);
            row[x * 3 + 1] = static_cast<char>(y);
            row[x * 3 + 2] = static_cast<char>(200);
        }
        out += row;
    }
    return out;
}

}  // namespace platform_test
