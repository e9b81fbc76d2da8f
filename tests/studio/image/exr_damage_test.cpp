// SPDX-License-Identifier: MIT
// Damaged OpenEXR plates, made here from good files of every compression the library reads,
// scanline and tiled, RGBA and luminance/chroma. The property: a plate is refused, or its
// pixels do not depend on what memory held before the decoders ran. Every heap block of this
// program starts filled with a pattern (operator new below, and the checks' own blocks), and
// each file is read under two patterns; any difference is a pixel that no decoder wrote.
//
// The run also measures which check catches what, against the library alone and against its
// own file check, and prints the table. TERVANE_DAMAGED_PLATES=FOLDER keeps the good files
// and those the library alone reads into unwritten memory, one for each kind of damage and
// compression, for fixtures and fuzzing seeds.
//
// Sections:
//   Good files  allocations counted, the layouts, files written by the library
//   Damage      the file's map, and the table of damages
//   Reading     ours and the library's, compared
//   Tests       good files as the library reads them, damaged ones refused or read within the file
#include <ImfCheckFile.h>
#include <ImfHeader.h>
#include <ImfRgbaFile.h>
#include <ImfTiledRgbaFile.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "studio/image/exr_check.h"
#include "studio/image/image_io.h"

namespace {
// Shared by operator new, which fills blocks with it, and ReadWith, which sets it around a read.
// It is initialised as a constant, so allocations made before main already find 0 here.
unsigned char heapPattern = 0;
}

// Every block comes from malloc, so free is the matching release.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// ---------------------------------------------------------------------------------------
// Good files

void* operator new(std::size_t bytes) {
    // operator new must return a block even for a request of 0 bytes, while malloc(0) may answer
    // null. One byte is asked for instead, so null does mean that memory ran out.
    void* block = std::malloc(bytes == 0 ? 1 : bytes);
    if (!block) throw std::bad_alloc();
    // The fill covers the bytes that were asked for. A buffer that the caller neither clears nor
    // writes therefore shows the current pattern when it is read.
    std::memset(block, heapPattern, bytes);
    return block;
}
// The array form goes through the same fill, since pixel buffers are made with new[].
void* operator new[](std::size_t bytes) { return operator new(bytes); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
// The sized forms are replaced too, so that a block from malloc reaches free whichever delete the
// compiler picks.
void operator delete(void* block, std::size_t) noexcept { operator delete(block); }
void operator delete[](void* block, std::size_t) noexcept { operator delete[](block); }

namespace {

namespace fs = std::filesystem;
using Bytes = std::string;

// Even sides: luminance/chroma files subsample by two. Not whole tiles either way.
constexpr int width = 38, height = 30;

// How a good file is laid out: its name in file names and traces, scanlines or tiles, and the
// channels to store.
struct Layout {
    const char* name;
    bool tiled;
    Imf::RgbaChannels channels;
};
const Layout layouts[] = {
    {"scanline-rgba", false, Imf::WRITE_RGBA},
    {"tiled-rgba", true, Imf::WRITE_RGBA},
    {"scanline-yca", false, Imf::WRITE_YCA},
};
// The names go into file names and test traces; the values go into the header of the file written.
const struct {
    const char* name;
    Imf::Compression compression;
} compressions[] = {
    {"none", Imf::NO_COMPRESSION},   {"rle", Imf::RLE_COMPRESSION},   {"zips", Imf::ZIPS_COMPRESSION},
    {"zip", Imf::ZIP_COMPRESSION},   {"piz", Imf::PIZ_COMPRESSION},   {"pxr24", Imf::PXR24_COMPRESSION},
    {"b44", Imf::B44_COMPRESSION},   {"b44a", Imf::B44A_COMPRESSION}, {"dwaa", Imf::DWAA_COMPRESSION},
    {"dwab", Imf::DWAB_COMPRESSION},
};

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string.
Bytes ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
// The stream is a temporary, so it is flushed and closed at the end of the statement and the file
// can be read back at once.
void WriteBytes(const fs::path& path, const Bytes& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// A picture with detail in every channel, so that no compression has it easy.
void WriteGood(const fs::path& path, const Layout& layout, Imf::Compression compression) {
    std::vector<Imf::Rgba> pixels(std::size_t(width) * height);
    // The seed is fixed, so each run makes the same picture and a damage lands on the same pixel
    // data.
    std::uint32_t noise = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            noise = noise * 1103515245u + 12345u;
            // Bits 16 to 23 give 0 to 255, so the noise added to red and blue stays below 0.25.
            const float n = float(noise >> 16 & 0xFF) / 1024.0f;
            pixels[std::size_t(y) * width + x] =
                Imf::Rgba(float(x) / width + n, float(y) / height, float((x * y) % 7) / 7.0f + n, x < 20 ? 1.0f : 0.5f);
        }
    Imf::Header header(width, height);
    header.compression() = compression;
    if (layout.tiled) {
        // Tiles of 16 by 8 over 38 by 30 pixels make 3 columns and 4 rows, with the last column
        // and the last row only partly filled. MapOf counts tiles with the same two sizes, so
        // change them together.
        Imf::TiledRgbaOutputFile file(path.c_str(), header, layout.channels, 16, 8, Imf::ONE_LEVEL);
        // The strides are in pixels: 1 to the next pixel and width to the next row. OpenEXR fills
        // in the chunk table when the file object is destroyed, so the file is complete only after
        // this block.
        file.setFrameBuffer(pixels.data(), 1, width);
        file.writeTiles(0, file.numXTiles() - 1, 0, file.numYTiles() - 1);
    } else {
        Imf::RgbaOutputFile file(path.c_str(), header, layout.channels);
        file.setFrameBuffer(pixels.data(), 1, width);
        file.writePixels(height);
    }
}

// ---------------------------------------------------------------------------------------
// Damage

// Where things are in a single-part file: attribute values, the chunk table and the chunks.
struct Map {
    // The offset points past the name, the type and the size field, straight at the value, so a
    // damage can patch it in place.
    std::map<std::string, std::size_t> attribute;  // name -> offset of its value
    std::size_t table = 0;                         // the chunk table
    std::vector<std::uint64_t> chunks;             // offsets from the table
    bool tiled = false;
};

// Copied with memcpy because fields in the file need not be aligned. OpenEXR stores integers in
// little-endian order, which is taken as the machine's own. A position outside the file answers 0.
std::int32_t I32(const Bytes& b, std::size_t at) {
    std::int32_t v = 0;
    if (at + 4 <= b.size()) std::memcpy(&v, b.data() + at, 4);
    return v;
}
// A position outside the file leaves the bytes as they were; the damage test then drops the case,
// because nothing changed.
void PutI32(Bytes& b, std::size_t at, std::int32_t v) {
    if (at + 4 <= b.size()) std::memcpy(b.data() + at, &v, 4);
}
void PutU64(Bytes& b, std::size_t at, std::uint64_t v) {
    if (at + 8 <= b.size()) std::memcpy(b.data() + at, &v, 8);
}

// Walks the header of a file made by WriteGood and finds the places that the damages patch. It
// expects a well-formed, single-part file with a dataWindow, and a compression attribute if it has
// scanlines, so it is given the original and not a damaged copy.
Map MapOf(const Bytes& b) {
    Map m;
    // The file opens with a 4-byte magic number and a 4-byte version field. The tiled flag is bit
    // 9 of that field, which is bit 1 of its second byte, byte 5 of the file.
    m.tiled = (static_cast<unsigned char>(b[5]) & 0x02) != 0;
    std::size_t at = 8;
    // An attribute is a name and a type, each ending in a zero byte, then a 4-byte size and the
    // value. An empty name, a lone zero byte, ends the header.
    while (b[at] != '\0') {
        const std::string name(b.c_str() + at);
        at += name.size() + 1;
        const std::string type(b.c_str() + at);
        at += type.size() + 1;
        const std::int32_t size = I32(b, at);
        m.attribute[name] = at + 4;
        at += 4 + std::size_t(size);
    }
    // The chunk table starts right after the zero byte that ends the header.
    m.table = at + 1;
    const std::size_t dw = m.attribute.at("dataWindow");
    // The window is stored as min.x, min.y, max.x, max.y, 4 bytes each, so the y values are at 4
    // and 12. Both ends are inclusive, hence the 1: 29 - 0 + 1 = 30 lines.
    const int lines = I32(b, dw + 12) - I32(b, dw + 4) + 1;
    std::size_t count = 0;
    if (m.tiled) {
        // The tile sizes are those WriteGood uses, rounded up: (38 + 15) / 16 = 3 columns and (30
        // + 7) / 8 = 4 rows give 12 chunks.
        count = std::size_t((width + 15) / 16) * std::size_t((height + 7) / 8);
    } else {
        const int compression = static_cast<unsigned char>(b[m.attribute.at("compression")]);
        // Lines in a chunk, by the compression's number in the file: ZIP and PXR24 take 16, PIZ,
        // B44, B44A and DWAA 32, DWAB 256, and the others 1.
        const int per = compression == 3 || compression == 5                                           ? 16
                        : compression == 4 || compression == 6 || compression == 7 || compression == 8 ? 32
                        : compression == 9                                                             ? 256
                                                                                                       : 1;
        // Rounded up, as the last chunk may be short. The 30 lines make 2 chunks at 16 lines, 1 at
        // 32 or 256, and 30 at 1.
        count = std::size_t((lines + per - 1) / per);
    }
    for (std::size_t i = 0; i < count; ++i) {
        std::uint64_t v = 0;
        // An entry is the 8-byte offset of a chunk from the start of the file.
        std::memcpy(&v, b.data() + m.table + 8 * i, 8);
        m.chunks.push_back(v);
    }
    return m;
}

// One kind of damage; answers false when it does not apply to the file.
struct Damage {
    const char* name;
    // Changes a copy of the file in place; the map still describes the good file it was copied
    // from.
    std::function<bool(Bytes&, const Map&)> apply;
};

// A scanline chunk begins with its 4-byte y. A tile chunk begins with four 4-byte numbers, the
// tile's column and row and its two levels, 16 bytes in all. The stored size follows, and the data
// starts 4 bytes after that.
std::size_t SizeField(const Map& m) { return std::size_t(m.chunks[0]) + (m.tiled ? 16 : 4); }

const std::vector<Damage>& Damages() {
    // Built at the first call and kept, so the returned reference stays good for the whole run.
    static const std::vector<Damage> all = {
        {"cut in the chunk table",
         [](Bytes& b, const Map& m) {
             // Half of the first 8-byte entry is left.
             b.resize(m.table + 4);
             return true;
         }},
        {"cut in the first chunk's header",
         [](Bytes& b, const Map& m) {
             // Three bytes are left of the 4-byte coordinate that opens the chunk, so the size
             // field is gone altogether.
             b.resize(std::size_t(m.chunks[0]) + 3);
             return true;
         }},
        {"cut in the first chunk",
         [](Bytes& b, const Map& m) {
             // The size field survives and promises more than the three data bytes that are left.
             b.resize(SizeField(m) + 4 + 3);
             return true;
         }},
        {"last byte cut",
         [](Bytes& b, const Map&) {
             // The header and the table stay whole; what is missing is the end of the data.
             b.pop_back();
             return true;
         }},
        {"first chunk stores 1 byte",
         [](Bytes& b, const Map& m) {
             // The data itself stays where it was and the other offsets stay right, so the size
             // field is the one thing that is wrong.
             PutI32(b, SizeField(m), 1);
             return true;
         }},
        {"first chunk stores half",
         [](Bytes& b, const Map& m) {
             // Half the stored size gives the decoder a stream that starts well and stops early,
             // unlike the single byte above.
             PutI32(b, SizeField(m), I32(b, SizeField(m)) / 2);
             return true;
         }},
        {"first chunk stores 0 bytes",
         [](Bytes& b, const Map& m) {
             PutI32(b, SizeField(m), 0);
             return true;
         }},
        {"first chunk stores more than the file",
         [](Bytes& b, const Map& m) {
             // Still positive as a signed 32-bit number but close to its maximum, so a check that
             // adds to it in 32 bits would overflow.
             PutI32(b, SizeField(m), 0x7FFFFFF0);
             return true;
         }},
        {"first table entry past the end",
         [](Bytes& b, const Map& m) {
             PutU64(b, m.table, b.size() + 100);
             return true;
         }},
        {"first table entry is the second chunk",
         [](Bytes& b, const Map& m) {
             // A file with one chunk has no second to point at. That is the case for scanline
             // files with 32 or 256 lines to a chunk.
             if (m.chunks.size() < 2) return false;
             // The offset leads to a real, whole chunk, but one that names another place in the
             // picture, so the first chunk's pixels are never supplied.
             PutU64(b, m.table, m.chunks[1]);
             return true;
         }},
        {"first chunk's place changed",
         [](Bytes& b, const Map& m) {
             // The first field is the y of a scanline chunk or the column of a tile. One more no
             // longer agrees with the chunk's place in the table.
             PutI32(b, std::size_t(m.chunks[0]), I32(b, std::size_t(m.chunks[0])) + 1);
             return true;
         }},
        {"data window taller",
         [](Bytes& b, const Map& m) {
             const std::size_t at = m.attribute.at("dataWindow") + 12;
             // Three more lines make 33. At 16 lines to a chunk that calls for 3 chunks where the
             // file has 2, and in tiles for 5 rows instead of 4. At 256 lines it is still one
             // chunk, now too short for its lines.
             PutI32(b, at, I32(b, at) + 3);
             return true;
         }},
        {"data window min.x lowered",
         [](Bytes& b, const Map& m) {
             const std::size_t at = m.attribute.at("dataWindow");
             // From 0 to -1: the rows become 39 pixels wide and begin left of zero, which also
             // exercises the offset of the frame buffer.
             PutI32(b, at, I32(b, at) - 1);
             return true;
         }},
        {"data window wider",
         [](Bytes& b, const Map& m) {
             const std::size_t at = m.attribute.at("dataWindow") + 8;
             // Rows of 39 pixels instead of 38. The tiles stay at 3 columns, so the table still
             // has the right length.
             PutI32(b, at, I32(b, at) + 1);
             return true;
         }},
        {"first channel HALF to UINT",
         [](Bytes& b, const Map& m) {
             const std::size_t at = m.attribute.at("channels");
             // An entry in the channel list starts with the name and its zero byte; the 4-byte
             // pixel type comes next. Type 0 is UINT, 1 HALF and 2 FLOAT.
             const std::size_t type = at + std::strlen(b.c_str() + at) + 1;
             // A UINT takes four bytes where a HALF takes two, so the rows now call for more data
             // than the chunks were written with.
             PutI32(b, type, 0);
             return true;
         }},
        {"first channel HALF to FLOAT",
         [](Bytes& b, const Map& m) {
             const std::size_t at = m.attribute.at("channels");
             // As wide as UINT in memory, but the codecs do not treat the two alike: PXR24, for
             // one, stores a FLOAT in three bytes and a UINT in four.
             PutI32(b, at + std::strlen(b.c_str() + at) + 1, 2);
             return true;
         }},
        {"byte flipped early in the data",
         [](Bytes& b, const Map& m) {
             // The third byte of the first chunk's data. An exclusive or with a value other than
             // zero is sure to change the byte.
             b[SizeField(m) + 4 + 2] ^= 0x5A;
             return true;
         }},
        {"byte flipped in the middle",
         [](Bytes& b, const Map& m) {
             const std::size_t s = SizeField(m) + 4;
             // Half way from the first chunk's data to the end of the file, whichever chunk that
             // falls in.
             b[s + (b.size() - s) / 2] ^= 0x5A;
             return true;
         }},
        {"byte flipped late",
         [](Bytes& b, const Map&) {
             b[b.size() - 5] ^= 0x5A;
             return true;
         }},
    };
    return all;
}

// ---------------------------------------------------------------------------------------
// Reading

// A read under a heap pattern: the answer and, when it read, the pixels.
struct Read {
    bool ok = false;
    std::string error;
    studio::Image image;
};

// Runs one read with new heap blocks filled with the pattern, then goes back to 0. Two calls with
// different patterns on one file tell decoded pixels from leftover memory.
Read ReadWith(const std::function<bool(Read&)>& read, unsigned char pattern) {
    Read r;
    heapPattern = pattern;
    r.ok = read(r);
    heapPattern = 0;
    return r;
}

// The library alone, as plates were read before the checks: the RGBA interface into a
// buffer of the heap's pattern.
bool LibraryRead(const fs::path& path, Read& r) {
    try {
        Imf::RgbaInputFile file(path.c_str());
        const Imath::Box2i dw = file.dataWindow();
        const long w = long(dw.max.x) - dw.min.x + 1, h = long(dw.max.y) - dw.min.y + 1;
        // A damaged window can claim an enormous picture. Past 4096 on a side this gives up,
        // without an error text, before any pixels are allocated.
        if (w < 1 || h < 1 || w > 4096 || h > 4096) return false;
        // The buffer is not cleared: a pixel that no decoder writes keeps the pattern from
        // operator new and is carried into the image.
        std::unique_ptr<Imf::Rgba[]> pixels(new Imf::Rgba[std::size_t(w * h)]);
        // OpenEXR finds pixel (x, y) at base + x + y * w, so the base is shifted until the
        // window's first pixel falls on element 0. With min.x = -1 and min.y = 0 the base is one
        // element further on.
        file.setFrameBuffer(pixels.get() - dw.min.x - dw.min.y * w, 1, std::size_t(w));
        file.readPixels(dw.min.y, dw.max.y);
        r.image = studio::Image(int(w), int(h));
        // The raw bits of the half values are kept, so two reads compare bit for bit, even where
        // leftover memory would be NaN as a number.
        for (std::size_t i = 0; i < r.image.pixels.size(); ++i)
            r.image.pixels[i] = {pixels[i].r.bits(), pixels[i].g.bits(), pixels[i].b.bits(), pixels[i].a.bits()};
        return true;
    } catch (const std::exception& e) {
        // The library reports a file it cannot read by throwing; here that becomes an ordinary
        // refusal with its message.
        r.error = e.what();
        return false;
    }
}

bool Same(const studio::Image& a, const studio::Image& b) {
    return a.width == b.width && a.height == b.height && a.pixels == b.pixels;
}

const char* RefusalName(studio::ExrRefusal r) {
    // There is no default label, so a compiler that warns about switches can point out a refusal
    // added later without a name.
    switch (r) {
    case studio::ExrRefusal::None:
        return "passed";
    case studio::ExrRefusal::TooLarge:
        return "too large";
    case studio::ExrRefusal::Header:
        return "header";
    case studio::ExrRefusal::ChunkTable:
        return "chunk table";
    case studio::ExrRefusal::ChunkSize:
        return "chunk size";
    case studio::ExrRefusal::Decode:
        return "decode";
    case studio::ExrRefusal::Unfilled:
        return "unfilled";
    }
    return "?";
}

// ---------------------------------------------------------------------------------------
// Tests

class ExrDamage : public testing::Test {
protected:
    void SetUp() override {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        // The process id in the name: checkouts built side by side run this test at the same time.
        dir = fs::path(testing::TempDir()) /
              (std::string("exr_damage_") + info->name() + "_" + std::to_string(::getpid()));
        // Clears what an earlier run that had the same process id may have left behind.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    // GoogleTest calls this after a failed ASSERT in the test body as well, so the folder goes in
    // that case too.
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

// Guards against a check that is too strict: for each layout and compression our check must pass
// the good file, and our pixels must match the library's.
TEST_F(ExrDamage, EveryGoodFileReadsAsTheLibraryReadsIt) {
    for (const Layout& layout : layouts)
        for (const auto& c : compressions) {
            const std::string name = std::string(layout.name) + "-" + c.name;
            SCOPED_TRACE(name);
            const fs::path path = dir / (name + ".exr");
            WriteGood(path, layout, c.compression);
            const Bytes bytes = ReadBytes(path);
            // Called directly as well as through ReadPlate, so that a failure shows the reason the
            // check gives.
            const studio::ExrCheck check =
                studio::CheckExrChunks(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
            EXPECT_EQ(check.refusal, studio::ExrRefusal::None) << check.reason;
            // A true answer means that the library found a problem. The last argument adds its
            // core check. The result is printed and fails nothing, since it measures the library
            // and not our reader.
            if (Imf::checkOpenEXRFile(bytes.data(), bytes.size(), false, false, true))
                std::printf("the library's core check flags the good file %s\n", name.c_str());
            if (Imf::checkOpenEXRFile(bytes.data(), bytes.size(), false, false, false))
                std::printf("the library's check flags the good file %s\n", name.c_str());
            // One pattern is enough here, because the pixels are compared with the library's and
            // not with a second read.
            Read ours = ReadWith([&](Read& r) { return studio::ReadPlate(path.string(), r.image, r.error); }, 0);
            ASSERT_TRUE(ours.ok) << ours.error;
            Read library = ReadWith([&](Read& r) { return LibraryRead(path, r); }, 0);
            ASSERT_TRUE(library.ok) << library.error;
            ASSERT_EQ(ours.image.width, width);
            ASSERT_EQ(ours.image.height, height);
            // Both from the same half values: ours is them on the host's scale.
            for (std::size_t i = 0; i < ours.image.pixels.size(); ++i) {
                const studio::Rgba16& h = library.image.pixels[i];
                // The expected conversion, written out apart from the reader: 1.0 becomes 65280
                // and 0.5 becomes 32640. The test is !(f > 0) so that NaN goes to 0 together with
                // negative values, and what reaches 65535 stops there.
                const auto host = [](std::uint16_t bits) {
                    half v;
                    v.setBits(bits);
                    const float f = float(v);
                    return !(f > 0.0f) ? 0 : f * 65280.0 >= 65535.0 ? 65535 : int(std::lround(f * 65280.0));
                };
                // A file stored without alpha has none to compare, so its pixels are expected to
                // be at full value.
                const bool alpha = layout.channels & Imf::WRITE_A;
                const studio::Rgba16 expected = {std::uint16_t(host(h.r)), std::uint16_t(host(h.g)),
                                                 std::uint16_t(host(h.b)),
                                                 std::uint16_t(alpha ? host(h.a) : studio::fullValue)};
                ASSERT_EQ(ours.image.pixels[i], expected) << "pixel " << i;
            }
        }
}

TEST_F(ExrDamage, DamagedFilesAreRefusedOrReadOnlyWhatTheFileHolds) {
    // Unset in an ordinary run; then no files are kept and the test is otherwise the same.
    const char* keep = std::getenv("TERVANE_DAMAGED_PLATES");
    std::set<std::string> kept;
    // Counts for the table: per damage kind, files made, harmful to the library alone,
    // flagged by the library's check without and with its core check, refused by ours and
    // by which stage.
    struct Row {
        // The two harmful...Checked counts are the harmful files that the library's check also
        // flagged, without and with its core check. Set against harmful, they show how much each
        // one catches.
        int files = 0, harmful = 0, libraryRefuses = 0, checkFlags = 0, coreCheckFlags = 0, refused = 0,
            harmfulChecked = 0, harmfulCoreChecked = 0;
        std::map<std::string, int> stages;
    };
    // Keyed by the damage's name, so the files of all layouts and compressions add up in one row.
    std::map<std::string, Row> rows;
    int files = 0;
    for (const Layout& layout : layouts)
        for (const auto& c : compressions) {
            const std::string good = std::string(layout.name) + "-" + c.name;
            const fs::path goodPath = dir / (good + ".exr");
            WriteGood(goodPath, layout, c.compression);
            const Bytes original = ReadBytes(goodPath);
            if (keep) WriteBytes(fs::path(keep) / (good + ".exr"), original);
            // Taken once from the good file; each damage below starts from a fresh copy of the
            // same bytes.
            const Map map = MapOf(original);
            for (const Damage& damage : Damages()) {
                Bytes bytes = original;
                if (!damage.apply(bytes, map)) continue;
                // A patch that changed nothing leaves a good file, which would fail as wrongly
                // accepted or spoil the counts, so it is not tested.
                if (bytes == original) continue;
                const std::string name = good + "-" + damage.name;
                SCOPED_TRACE(name);
                const fs::path path = dir / "damaged.exr";
                WriteBytes(path, bytes);
                ++files;
                Row& row = rows[damage.name];
                ++row.files;

                const Read libraryA = ReadWith([&](Read& r) { return LibraryRead(path, r); }, 0x00);
                // 0x00 and 0xFF differ in each bit, so a byte that is copied from unwritten memory
                // cannot look the same in both reads.
                const Read libraryB = ReadWith([&](Read& r) { return LibraryRead(path, r); }, 0xFF);
                // Harmful means that the library accepted the file both times and gave different
                // pixels. A file it refuses does no harm in this sense, and neither does one that
                // reads as the same wrong picture twice.
                const bool harmful = libraryA.ok && libraryB.ok && !Same(libraryA.image, libraryB.image);
                row.harmful += harmful;
                row.libraryRefuses += !libraryA.ok;
                const bool flagged = Imf::checkOpenEXRFile(bytes.data(), bytes.size(), false, false, false);
                const bool coreFlagged = Imf::checkOpenEXRFile(bytes.data(), bytes.size(), false, false, true);
                row.checkFlags += flagged;
                row.coreCheckFlags += coreFlagged;
                row.harmfulChecked += harmful && flagged;
                row.harmfulCoreChecked += harmful && coreFlagged;

                const studio::ExrCheck check =
                    studio::CheckExrChunks(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
                const Read oursA =
                    ReadWith([&](Read& r) { return studio::ReadPlate(path.string(), r.image, r.error); }, 0x00);
                const Read oursB =
                    ReadWith([&](Read& r) { return studio::ReadPlate(path.string(), r.image, r.error); }, 0xFF);
                // Whether a file is refused must not depend on leftover memory either.
                EXPECT_EQ(oursA.ok, oursB.ok);
                if (oursA.ok && oursB.ok) {
                    EXPECT_TRUE(Same(oursA.image, oursB.image)) << "pixels from memory no decoder wrote";
                } else {
                    // rfind from position 0 matches at the start alone: a refusal has to open with
                    // the plate's path.
                    EXPECT_EQ(oursA.error.rfind(path.string() + ": ", 0), 0u) << oursA.error;
                }
                row.refused += !oursA.ok;
                // Names the stage that settled it: our check's own reason if it refused, or the
                // library if the check passed and the plate was still refused afterwards.
                ++row.stages[oursA.ok                                    ? "read"
                             : check.refusal == studio::ExrRefusal::None ? "library"
                                                                         : RefusalName(check.refusal)];
                // The central demand. The comparison of our two reads sees the pixels; this one
                // also rejects a file that the bare library is known to fill from memory, even if
                // our reads agree.
                EXPECT_FALSE(harmful && oursA.ok) << "a file the library reads into unwritten memory was accepted";

                // One file for each damage and compression: the first layout to show the harm is
                // kept and later ones are passed over.
                if (keep && harmful && !kept.count(damage.name + std::string(c.name))) {
                    kept.insert(damage.name + std::string(c.name));
                    std::string file = name;
                    // The damage names hold spaces, apostrophes and dots, which would be awkward
                    // in a file name.
                    for (char& ch : file)
                        if (ch == ' ' || ch == '\'' || ch == '.') ch = '_';
                    WriteBytes(fs::path(keep) / (file + ".exr"), bytes);
                }
            }
        }
    // Keeps the test from passing because cases were skipped. 3 layouts, 10 compressions and 19
    // damages make 570, less the 10 one-chunk files that have no second chunk to point at.
    ASSERT_GT(files, 500);
    std::printf("%-40s %5s %7s %8s %6s %10s %7s %s\n", "damage", "files", "harmful", "lib-refs", "check", "core-check",
                "refused", "refused by");
    for (const auto& [name, row] : rows) {
        std::string stages;
        for (const auto& [stage, n] : row.stages) stages += stage + " " + std::to_string(n) + ", ";
        // The check and core-check columns hold two numbers each: the files flagged, then how many
        // of those were harmful.
        std::printf("%-38s %5d %7d %8d %4d/%-4d %5d/%-4d %7d %s\n", name.c_str(), row.files, row.harmful,
                    row.libraryRefuses, row.checkFlags, row.harmfulChecked, row.coreCheckFlags, row.harmfulCoreChecked,
                    row.refused, stages.c_str());
    }
}

}  // namespace
