// PNG image data in and out: the zlib stream of filtered rows, deflated in strips on several
// threads and inflated in one call. libpng still writes and reads every chunk around it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace studio {

struct PngRows {
    int width = 0;
    int height = 0;
    int bytesPerPixel = 0;  // 3, 4, 6 or 8: RGB or RGBA, depth 8 or 16
    // Writes row y as the file stores its samples (16-bit values big-endian).
    std::function<void(int y, unsigned char* out)> pack;
};

enum class PngDeflate {
    Stored,    // no filter, stored blocks: every byte as it is
    Filtered,  // None or Up chosen for each strip from its content, then a fast deflate
    Smallest,  // the same filters, then the slowest and smallest deflate, on one thread
};

// The zlib stream of the image data in pieces to write in order. Rows go in strips of a
// fixed height, whatever the thread count, so the bytes never depend on it. False (out of
// memory, or the encoder refused) leaves `pieces` empty.
bool DeflatePngRows(const PngRows& rows, PngDeflate how, int threads, std::vector<std::vector<unsigned char>>& pieces);

// Inflates a zlib stream that must fill `out` exactly and end where `data` ends; false for
// anything else (damaged, short, too long, trailing bytes).
bool InflatePngData(const unsigned char* data, std::size_t size, unsigned char* out, std::size_t outSize);

// Undoes the row filters in place: rows of 1 + rowBytes bytes, each a filter type byte and
// the filtered samples. False, with the row's number in `badRow`, at a type above 4.
bool UnfilterPngRows(unsigned char* rows, std::size_t rowBytes, int height, int bytesPerPixel, int& badRow);

}  // namespace studio
