// SPDX-License-Identifier: MIT
// The checks an OpenEXR plate passes before its pixels are read. The library reads a chunk
// into line, tile and decompression buffers sized from the header and does not check that
// the chunk's stored bytes fill them, so a damaged file can give pixels from memory that no
// decoder wrote. Every chunk the plate is read from is first checked and decoded here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace studio {

// Which check refused a file, in the order they run.
enum class ExrRefusal {
    None,        // every chunk passed
    TooLarge,    // a window is more than the side limit: no damage, only more than this host reads
    Header,      // the headers do not read (the library's own parse) or are not a plate
    ChunkTable,  // the chunk table does not fit in the file, or a chunk's entry or header is wrong
    ChunkSize,   // a chunk's stored or unpacked size is not what its lines or tile need
    Decode,      // the library's decoder failed on a chunk
    Unfilled,    // a chunk decoded, but some of its bytes depend on memory the decoder did not write
};

struct ExrCheck {
    ExrRefusal refusal = ExrRefusal::None;
    std::string reason;  // empty when refusal is None
};

// A chunk is never taken to unpack to more than this many times its stored bytes (plus a
// little for tiny chunks), so a few bytes cannot make us allocate a chunk's worth of
// gigabytes. Deflate, the best-packing step any compression uses, stays under 1032 : 1.
inline constexpr std::uint64_t maxExrPackingRatio = 4096;

// Checks part 0 of the OpenEXR file in `bytes`: its level-0 chunks (scanline blocks or
// tiles) as the plate reader reads them. Each chunk's table entry, stored size and
// unpacked size must be what its place in the data window needs, and it must decode, over
// memory filled with one pattern; a chunk whose pixels could be that pattern left unwritten
// must decode to the same bytes again over another.
ExrCheck CheckExrChunks(const unsigned char* bytes, std::size_t size);

// What the check decoded, for a reader that takes its pixels from it rather than decode the
// file again.
struct ExrChannel {
    std::string name;
    int type = 0;  // 0 unsigned int, 1 half, 2 float: 4, 2 and 4 bytes a sample
    int xSampling = 1;
    int ySampling = 1;
};
struct ExrLayout {
    std::int64_t x = 0, y = 0, width = 0, height = 0;  // the data window
    std::vector<ExrChannel> channels;                  // in the file's order
};
struct ExrChunkPixels {
    std::int64_t x = 0, y = 0, width = 0, height = 0;  // the chunk's pixels in the data window
    const unsigned char* samples = nullptr;            // each channel's in turn, rows top to bottom
};
struct ExrPixelSink {
    // Called once before any chunk is decoded; false takes no pixels.
    std::function<bool(const ExrLayout&)> begin;
    // Called for every chunk that passed, on the checking threads: chunks never share a pixel.
    std::function<void(const ExrChunkPixels&)> chunk;
};
// Checks as above and hands every chunk's decoded pixels to `sink`; `delivered` is true when
// the sink took pixels and every chunk was decoded (files of a compression this version of the
// core cannot decode are checked without decoding).
ExrCheck CheckExrChunks(const unsigned char* bytes, std::size_t size, const ExrPixelSink& sink, bool& delivered);

}  // namespace studio
