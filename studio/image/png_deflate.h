// SPDX-License-Identifier: MIT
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

// Where a PNG file's image data lies, when the file is the case read here rather than by
// libpng: IHDR first, an 8- or 16-bit RGB or RGBA image, not interlaced, no tRNS before the
// image data, and every IDAT chunk in one run. Anything else, or a chunk layout that does
// not walk to the file's end, answers false and is libpng's to read and judge.
struct PngImageData {
    std::size_t begin = 0;  // the run of IDAT chunks, from the first's length to the last's CRC
    std::size_t end = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int bytesPerPixel = 0;
};
bool FindPngImageData(const unsigned char* file, std::size_t size, PngImageData& data);

// The bytes of the run's rows as stored: height rows of a filter byte and the samples.
std::size_t PngRawSize(const PngImageData& data);

// Decodes the run into `rows` (PngRawSize bytes): every chunk's CRC checked and its length
// within what libpng allows, the chunks' data joined in place in `file` (the run's own
// bytes are overwritten), inflated (zlib's header and checksum checked, exactly the rows'
// bytes, nothing after them) and unfiltered. False at the first fault, with no word on it:
// libpng then reads the file and says what is wrong.
bool DecodePngImageData(unsigned char* file, const PngImageData& data, unsigned char* rows);

}  // namespace studio
