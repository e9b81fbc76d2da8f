// The checks an OpenEXR plate passes before its pixels are read. The library reads a chunk
// into line, tile and decompression buffers sized from the header and does not check that
// the chunk's stored bytes fill them, so a damaged file can give pixels from memory that no
// decoder wrote. Every chunk the plate is read from is first checked and decoded here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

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

}  // namespace studio
