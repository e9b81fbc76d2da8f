// SPDX-License-Identifier: MIT
// PNG through libpng's low-level API: the simplified API premultiplies alpha, which would
// change the plate's colours at partly transparent pixels.
//
// Sections:
//   libpng's callbacks  the state, reading from a file, errors, writing
//   Reading             text chunks, byte order, rows into the image
//   Writing             compression, packed rows, deflate on several threads, pHYs
//   The calls           ReadPng and WritePng
#include <png.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "studio/image/image_io.h"
#include "studio/image/output_file.h"
#include "studio/image/png_deflate.h"
#include "studio/image/write_threads.h"
#include "studio/text/escape.h"
#include "studio/text/input_file.h"

namespace studio {
namespace {

// ---------------------------------------------------------------------------------------
// libpng's callbacks

// libpng reports errors by longjmp. Everything that outlives the jump lives in this
// struct, owned by the caller of the function that calls setjmp, so no object with a
// destructor is skipped or left indeterminate by the jump.
struct PngState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::string message;
    std::vector<unsigned char> bytes;
    std::vector<png_bytep> rows;
    std::vector<unsigned char> row;  // one row as it is decoded
    std::FILE* file = nullptr;       // written through WriteData, which keeps the cause of a failure
    int writeErrno = 0;
    // The image data already compressed, strip by strip (see CompressStrips); empty when
    // libpng filters and compresses the rows itself.
    std::vector<std::vector<unsigned char>> idat;
    // A palette image is read as one index a byte and looked up here, where an index past
    // the palette is found (libpng would make it black); alpha 255 where tRNS says nothing.
    std::vector<png_color> palette;
    std::vector<png_byte> paletteAlpha;
    bool paletteHasAlpha = false;
    std::vector<ImageText> texts;  // tEXt, zTXt and iTXt, before and after the image data
    std::vector<png_text> chunks;  // the texts being written, pointing into the image's
    // The file as libpng reads it (FileSource), and where its image data is when this
    // reader inflates it rather than libpng; `data.end` 0 otherwise.
    struct FileSource* source = nullptr;
    PngImageData data;
    bool retryWithLibpng = false;  // the image data did not decode here: libpng is to judge it
    Image image;                   // 16-bit RGBA decoded here goes straight into its image
    bool imageDone = false;
};

// The file in memory, as libpng reads it. When the image data is decoded here, libpng is
// shown the file with its run of IDAT chunks replaced by one holding an empty zlib stream:
// it still reads and checks every other chunk, before the image data and after it.
struct FileSource {
    std::FILE* file = nullptr;  // read from here when `bytes` is null
    unsigned char* bytes = nullptr;
    std::size_t size = 0;
    std::size_t at = 8;                    // the signature is checked before libpng starts
    std::size_t skipFrom = 0, skipTo = 0;  // the run replaced, when skipTo > 0
    std::size_t inStandIn = 0;             // bytes of the stand-in chunk read so far
    bool pastEnd = false;
};

// A 0-byte deflate stream in a zlib wrapper (header 78 01, a final fixed block that ends at
// once, adler32 of nothing), as one IDAT chunk with its length and CRC.
const unsigned char standIn[20] = {0,    0,    0, 8, 'I', 'D', 'A',  'T',  0x78, 0x01,
                                   0x03, 0x00, 0, 0, 0,   1,   0xC6, 0x19, 0x9E, 0x2E};

void ReadData(png_structp png, png_bytep out, png_size_t length) {
    auto* from = static_cast<FileSource*>(png_get_io_ptr(png));
    if (!from->bytes) {
        if (std::fread(out, 1, length, from->file) != length) {
            from->pastEnd = std::feof(from->file) != 0;
            png_error(png, "Read Error");
        }
        return;
    }
    while (length > 0) {
        if (from->skipTo > 0 && from->at == from->skipFrom && from->inStandIn < sizeof standIn) {
            const std::size_t n = std::min(length, sizeof standIn - from->inStandIn);
            std::memcpy(out, standIn + from->inStandIn, n);
            from->inStandIn += n;
            out += n;
            length -= n;
            if (from->inStandIn == sizeof standIn) from->at = from->skipTo;
            continue;
        }
        const std::size_t end = from->skipTo > 0 && from->at < from->skipFrom ? from->skipFrom : from->size;
        const std::size_t n = std::min(length, end - from->at);
        if (n == 0) {
            from->pastEnd = true;
            png_error(png, "Read Error");
        }
        std::memcpy(out, from->bytes + from->at, n);
        from->at += n;
        out += n;
        length -= n;
    }
}

void OnError(png_structp png, png_const_charp message) {
    static_cast<PngState*>(png_get_error_ptr(png))->message = message ? message : "libpng error";
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// libpng's own writer says only "Write Error"; this one keeps errno for the message.
void WriteData(png_structp png, png_bytep data, png_size_t length) {
    auto* s = static_cast<PngState*>(png_get_io_ptr(png));
    if (std::fwrite(data, 1, length, s->file) != length) {
        s->writeErrno = errno;
        png_error(png, "Write Error");
    }
}

void FlushData(png_structp png) {
    auto* s = static_cast<PngState*>(png_get_io_ptr(png));
    if (std::fflush(s->file) != 0) {
        s->writeErrno = errno;
        png_error(png, "Write Error");
    }
}

// ---------------------------------------------------------------------------------------
// Reading

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Texts are held as UTF-8, which iTXt chunks are; tEXt and zTXt chunks are Latin-1.
std::string Utf8Text(const char* text, int compression) {
    std::string value(text);
    if (compression == PNG_ITXT_COMPRESSION_NONE || compression == PNG_ITXT_COMPRESSION_zTXt) return value;
    std::string utf8;
    for (const unsigned char c : value) {
        if (c < 0x80) {
            utf8 += char(c);
        } else {
            utf8 += char(0xC0 | (c >> 6));
            utf8 += char(0x80 | (c & 0x3F));
        }
    }
    return utf8;
}

// 16-bit samples from the file's byte order into the host's Rgba16, moving forward: `to`
// may lie before `from` in the same buffer, never after it.
void BigEndianToHost(const unsigned char* from, std::size_t bytes, unsigned char* to) {
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= bytes; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8)));
    }
#endif
    for (; i + 2 <= bytes; i += 2) {
        const std::uint16_t v = std::uint16_t(from[i] << 8 | from[i + 1]);
        std::memcpy(to + i, &v, 2);
    }
}

// Reads the whole image into s.bytes as 8- or 16-bit RGB or RGBA rows; sets width, height,
// channels and depth. A size limit failure leaves s.message set and answers false.
bool ReadRows(PngState& s, std::uint64_t fileSize, png_uint_32& width, png_uint_32& height, int& channels, int& depth) {
    if (setjmp(png_jmpbuf(s.png))) return false;
    png_set_read_fn(s.png, s.source, ReadData);
    // Our own limit below gives the clearer message, so libpng's is lifted.
    png_set_user_limits(s.png, 0x7fffffff, 0x7fffffff);
    // A plate is read whole or not at all: what libpng would mend and go on with (a palette
    // index past the palette, a tRNS chunk of the wrong length, a damaged ancillary chunk)
    // is damage, not a warning.
    png_set_benign_errors(s.png, 0);
    png_set_crc_action(s.png, PNG_CRC_DEFAULT, PNG_CRC_ERROR_QUIT);
    // Every palette index is checked by us as the rows are converted, naming the pixel; libpng
    // 1.6.4x's own check would stop the read first and say less.
    png_set_check_for_invalid_index(s.png, 0);
    // Colour chunks are not used (values stay as stored), so their faults are none of ours.
    static const png_byte unused[] = "gAMA\0cHRM\0iCCP\0sRGB\0sBIT\0";
    png_set_keep_unknown_chunks(s.png, PNG_HANDLE_CHUNK_NEVER, unused, 5);
    png_read_info(s.png, s.info);
    int colorType = 0, interlace = 0;
    png_get_IHDR(s.png, s.info, &width, &height, &depth, &colorType, &interlace, nullptr, nullptr);
    if (width > png_uint_32(maxImageSide) || height > png_uint_32(maxImageSide)) {
        s.message = std::to_string(width) + " x " + std::to_string(height) + " pixels is more than the " +
                    std::to_string(maxImageSide) + " a side this host reads";
        return false;
    }
    // The image data is deflated, which packs at most 1032 bytes into one: a header that
    // claims more than the file can hold is refused before anything is allocated for it.
    const std::uint64_t stored = std::uint64_t(height) * (1 + png_get_rowbytes(s.png, s.info));
    if (stored > 1032 * fileSize + 1024) {
        s.message = "the file ends before its image does: " + std::to_string(width) + " x " + std::to_string(height) +
                    " pixels need " + std::to_string(stored) + " bytes of image data, more than the file's " +
                    std::to_string(fileSize) + " bytes can hold";
        return false;
    }
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        png_colorp colours = nullptr;
        int count = 0;
        if (png_get_PLTE(s.png, s.info, &colours, &count) != 0 && colours) s.palette.assign(colours, colours + count);
        s.paletteAlpha.assign(256, 255);
        png_bytep alpha = nullptr;
        int alphaCount = 0;
        if (png_get_tRNS(s.png, s.info, &alpha, &alphaCount, nullptr) != 0 && alpha) {
            std::copy(alpha, alpha + std::min(alphaCount, 256), s.paletteAlpha.begin());
            s.paletteHasAlpha = true;
        }
        png_set_packing(s.png);
    } else {
        if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(s.png);
        if (png_get_valid(s.png, s.info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(s.png);
    }
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(s.png);
    const int passes = png_set_interlace_handling(s.png);
    png_read_update_info(s.png, s.info);
    channels = png_get_channels(s.png, s.info);
    depth = png_get_bit_depth(s.png, s.info);
    const std::size_t rowBytes = png_get_rowbytes(s.png, s.info);
    if (s.data.end > 0) {
        // What libpng made of the header must be what the layout walk found.
        if (passes != 1 || width != s.data.width || height != s.data.height ||
            rowBytes != std::size_t(width) * std::size_t(s.data.bytesPerPixel)) {
            s.retryWithLibpng = true;
            return false;
        }
        const std::size_t raw = PngRawSize(s.data);
        if (s.data.bytesPerPixel == 8) {
            // The rows are inflated into the image's own pixels, which hold them with one
            // more pixel for every eight rows' filter bytes, then moved into place.
            const std::size_t pixels = std::size_t(width) * height;
            s.image.pixels.reserve(pixels + height / 8 + 1);
            s.image.pixels.resize(pixels + height / 8 + 1);
            auto* rows = reinterpret_cast<unsigned char*>(s.image.pixels.data());
            if (!DecodePngImageData(s.source->bytes, s.data, rows)) {
                s.retryWithLibpng = true;
                return false;
            }
            for (png_uint_32 y = 0; y < height; ++y)
                BigEndianToHost(rows + std::size_t(y) * (rowBytes + 1) + 1, rowBytes, rows + std::size_t(y) * rowBytes);
            s.image.pixels.resize(pixels);
            s.image.width = int(width);
            s.image.height = int(height);
            s.imageDone = true;
        } else {
            s.bytes.resize(raw);
            if (!DecodePngImageData(s.source->bytes, s.data, s.bytes.data())) {
                s.retryWithLibpng = true;
                return false;
            }
            s.rows.resize(height);
            for (png_uint_32 y = 0; y < height; ++y) s.rows[y] = s.bytes.data() + y * (rowBytes + 1) + 1;
        }
    } else if (passes > 1) {
        // Every pass writes into the whole image, which the bound above keeps in proportion.
        s.bytes.resize(rowBytes * height);
        s.rows.resize(height);
        for (png_uint_32 y = 0; y < height; ++y) s.rows[y] = s.bytes.data() + y * rowBytes;
        png_read_image(s.png, s.rows.data());
    } else {
        // Rows are kept as they are decoded, so a file cut short never had its claimed size.
        s.row.resize(rowBytes);
        for (png_uint_32 y = 0; y < height; ++y) {
            png_read_row(s.png, s.row.data(), nullptr);
            s.bytes.insert(s.bytes.end(), s.row.begin(), s.row.end());
        }
        s.rows.resize(height);
        for (png_uint_32 y = 0; y < height; ++y) s.rows[y] = s.bytes.data() + y * rowBytes;
    }
    png_read_end(s.png, s.info);
    png_textp text = nullptr;
    const int textCount = png_get_text(s.png, s.info, &text, nullptr);
    for (int i = 0; i < textCount; ++i)
        s.texts.push_back({text[i].key, Utf8Text(text[i].text ? text[i].text : "", text[i].compression)});
    return true;
}

// ---------------------------------------------------------------------------------------
// Writing

// Filters and zlib settings measured on 1920 x 1080 16-bit frames, a sparse star field and
// stars over a rendered plate (time, size, one thread): libpng's adaptive filters at zlib
// level 6 took 180 ms, 39 KB and 700 ms, 2.56 MB; the Up filter with zlib's run-length
// strategy 40 ms, 45 KB and 100 ms, 2.57 MB; adaptive filters with run-length matching
// 107 ms, 37 KB and 181 ms, 2.55 MB. A higher zlib level was no smaller and far slower.
void SetCompression(png_structp png, Compression compression) {
    switch (compression) {
    case Compression::Fast:
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
        png_set_compression_level(png, 0);
        break;
    case Compression::Default:
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
        png_set_compression_strategy(png, Z_RLE);
        break;
    case Compression::Small:
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
        png_set_compression_strategy(png, Z_RLE);
        break;
    }
    // Fewer, larger IDAT chunks and zlib calls.
    png_set_compression_buffer_size(png, 1 << 17);
}

// One row as PNG samples, RGB or RGBA (channels 3 or 4): big-endian 16-bit, or the high
// bytes at depth 8.
void PackRow(const Rgba16* pixels, int width, int depth, int channels, unsigned char* out) {
    static_assert(sizeof(Rgba16) == 8 && offsetof(Rgba16, a) == 6, "the channels in the file's order");
    if (channels == 4) {
        // RGBA keeps the pixel's own layout: only each value's bytes change.
        const auto* values = reinterpret_cast<const std::uint16_t*>(pixels);
        const std::size_t count = std::size_t(width) * 4;
        std::size_t i = 0;
#if defined(__SSE2__)
        if (depth == 16) {
            for (; i + 8 <= count; i += 8) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + i));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i),
                                 _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8)));
            }
        } else {
            for (; i + 16 <= count; i += 16) {
                const __m128i lo = _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(values + i)), 8);
                const __m128i hi = _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(values + i + 8)), 8);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
            }
        }
#endif
        if (depth == 16) {
            for (; i < count; ++i) {
                out[2 * i] = static_cast<unsigned char>(values[i] >> 8);
                out[2 * i + 1] = static_cast<unsigned char>(values[i]);
            }
            return;
        }
        for (; i < count; ++i) out[i] = static_cast<unsigned char>(values[i] >> 8);
        return;
    }
    if (depth == 16) {
        for (int x = 0; x < width; ++x) {
            const Rgba16& p = pixels[x];
            const std::uint16_t v[4] = {p.r, p.g, p.b, p.a};
            for (int c = 0; c < channels; ++c, out += 2) {
                out[0] = static_cast<unsigned char>(v[c] >> 8);
                out[1] = static_cast<unsigned char>(v[c]);
            }
        }
        return;
    }
    for (int x = 0; x < width; ++x) {
        const Rgba16& p = pixels[x];
        const std::uint16_t v[4] = {p.r, p.g, p.b, p.a};
        for (int c = 0; c < channels; ++c) *out++ = static_cast<unsigned char>(v[c] >> 8);
    }
}

int Channels(const Image& image) { return image.channels == 3 ? 3 : 4; }

// Above this much raw data the rows are streamed through libpng instead of held compressed.
constexpr std::size_t MaxHeldBytes = std::size_t(1) << 29;
std::atomic<int> writeThreads{0};  // 0: one per core

int WriteThreads() {
    const int chosen = writeThreads.load();
    if (chosen > 0) return chosen;
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

// The whole image data as zlib stream pieces in s.idat, made on the write threads (png_deflate.h
// says how each compression filters and deflates). False, with s.idat empty, leaves the rows
// to libpng, which then filters and compresses them as SetCompression chose: a frame too
// large to hold compressed, or a deflate that failed (out of memory).
bool CompressStrips(PngState& s, const Image& image, int depth, Compression compression) {
    s.idat.clear();
    const int channels = Channels(image);
    const int bytesPerPixel = channels * (depth == 16 ? 2 : 1);
    const std::size_t rowBytes = std::size_t(image.width) * std::size_t(bytesPerPixel);
    if (rowBytes * std::size_t(image.height) > MaxHeldBytes) return false;
    PngRows rows;
    rows.width = image.width;
    rows.height = image.height;
    rows.bytesPerPixel = bytesPerPixel;
    rows.pack = [&image, depth, channels](int y, unsigned char* out) {
        PackRow(&image.At(0, y), image.width, depth, channels, out);
    };
    const PngDeflate how = compression == Compression::Fast    ? PngDeflate::Stored
                           : compression == Compression::Small ? PngDeflate::Smallest
                                                               : PngDeflate::Filtered;
    return DeflatePngRows(rows, how, WriteThreads(), s.idat);
}

// pHYs gives pixels per unit across and down; their ratio is the pixel aspect (width over
// height of a pixel). The larger count is a million, so the ratio keeps six digits.
void PixelsPerUnit(float aspect, png_uint_32& across, png_uint_32& down) {
    constexpr double scale = 1e6, most = 0x7FFFFFFF;
    const double a = aspect;
    across = a >= 1.0 ? png_uint_32(scale) : png_uint_32(std::min(most, std::max(1.0, std::round(scale / a))));
    down = a >= 1.0 ? png_uint_32(std::min(most, std::max(1.0, std::round(scale * a)))) : png_uint_32(scale);
}

bool WriteRows(PngState& s, std::FILE* file, const Image& image, int depth, Compression compression) {
    if (setjmp(png_jmpbuf(s.png))) return false;
    s.file = file;
    png_set_write_fn(s.png, &s, WriteData, FlushData);
    const int channels = Channels(image);
    png_set_IHDR(s.png, s.info, png_uint_32(image.width), png_uint_32(image.height), depth,
                 channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Square pixels need no chunk; files of square-pixel frames stay as they always were.
    if (image.pixelAspect != 1.0f) {
        png_uint_32 across = 0, down = 0;
        PixelsPerUnit(image.pixelAspect, across, down);
        png_set_pHYs(s.png, s.info, across, down, PNG_RESOLUTION_UNKNOWN);
    }
    // Before the image data, so that a reader of the texts need not inflate the pixels first.
    std::vector<png_text>& texts = s.chunks;
    texts.assign(image.texts.size(), png_text{});
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const ImageText& t = image.texts[i];
        const bool ascii = std::all_of(t.value.begin(), t.value.end(), [](char c) { return (unsigned char)c < 0x80; });
        // tEXt is Latin-1; anything else is taken as UTF-8, which only iTXt says.
        texts[i].compression = ascii ? PNG_TEXT_COMPRESSION_NONE : PNG_ITXT_COMPRESSION_NONE;
        texts[i].key = const_cast<char*>(t.key.c_str());
        texts[i].text = const_cast<char*>(t.value.c_str());
        texts[i].text_length = t.value.size();
    }
    if (!texts.empty()) png_set_text(s.png, s.info, texts.data(), int(texts.size()));
    SetCompression(s.png, compression);
    png_write_info(s.png, s.info);
    if (!s.idat.empty()) {
        // The stream compressed ahead, in IDAT chunks of at most 1 GiB each.
        static const png_byte idat[5] = "IDAT";
        static const png_byte iend[5] = "IEND";
        for (const std::vector<unsigned char>& piece : s.idat)
            for (std::size_t at = 0; at < piece.size(); at += std::size_t(1) << 30)
                png_write_chunk(s.png, idat, piece.data() + at, std::min(piece.size() - at, std::size_t(1) << 30));
        png_write_chunk(s.png, iend, nullptr, 0);
        return true;
    }
    const std::size_t bytesPerChannel = depth == 16 ? 2 : 1;
    s.bytes.resize(std::size_t(image.width) * std::size_t(channels) * bytesPerChannel);
    for (int y = 0; y < image.height; ++y) {
        PackRow(&image.At(0, y), image.width, depth, channels, s.bytes.data());
        png_write_row(s.png, s.bytes.data());
    }
    png_write_end(s.png, nullptr);
    return true;
}

}  // namespace

void SetPngWriteThreads(int threads) { writeThreads = threads > 0 ? threads : 0; }

// ---------------------------------------------------------------------------------------
// The calls

bool ReadPng(const std::string& path, Image& out, std::string& error) {
    std::string why;
    std::unique_ptr<std::FILE, FileCloser> file(OpenInputFile(path, why));
    if (!file) {
        error = path + ": " + why;
        return false;
    }
    unsigned char signature[8] = {};
    if (std::fread(signature, 1, 8, file.get()) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
        error = path + ": not a PNG file";
        return false;
    }
    struct stat st {};
    const std::uint64_t fileSize = fstat(fileno(file.get()), &st) == 0 ? std::uint64_t(st.st_size) : 0;
    // Files up to this size are read whole and their image data may be decoded here; larger
    // ones are streamed through libpng.
    constexpr std::uint64_t mostHeld = std::uint64_t(512) << 20;
    std::vector<unsigned char> bytes(signature, signature + 8);
    if (fileSize > 8 && fileSize <= mostHeld) {
        bytes.resize(std::size_t(fileSize));
        bytes.resize(8 + std::fread(bytes.data() + 8, 1, bytes.size() - 8, file.get()));
    }
    // The image data decoded here when the file's layout allows, else (or when it does not
    // decode here) the whole file read by libpng, which then also says what is wrong.
    PngImageData data;
    const bool held = fileSize <= mostHeld;
    const bool ours = held && FindPngImageData(bytes.data(), bytes.size(), data);
    PngState s;
    png_uint_32 width = 0, height = 0;
    int channels = 0, depth = 0;
    bool ok = false;
    FileSource source;
    for (const bool fast : {true, false}) {
        if (fast && !ours) continue;
        s = PngState{};
        source = FileSource{};
        if (held) {
            source.bytes = bytes.data();
            source.size = bytes.size();
        } else {
            source.file = file.get();
        }
        if (fast) {
            source.skipFrom = data.begin;
            source.skipTo = data.end;
            s.data = data;
        }
        s.source = &source;
        s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s, OnError, OnWarning);
        if (s.png) s.info = png_create_info_struct(s.png);
        if (!s.png || !s.info) {
            png_destroy_read_struct(&s.png, &s.info, nullptr);
            error = path + ": out of memory";
            return false;
        }
        png_set_sig_bytes(s.png, 8);
        ok = ReadRows(s, fileSize, width, height, channels, depth);
        png_destroy_read_struct(&s.png, &s.info, nullptr);
        if (ok || !s.retryWithLibpng) break;
    }
    if (!ok) {
        // libpng words a file cut short as a bare "Read Error"; where the reading stopped says which.
        if (source.pastEnd && s.message.rfind("the file ends", 0) != 0)
            error = path + ": the file ends before its image does (libpng: " + Escaped(s.message) + ")";
        else
            error = path + ": " + Escaped(s.message);
        return false;
    }
    if (s.imageDone) {
        s.image.texts = std::move(s.texts);
        s.image.channels = channels == 4 ? 4 : 3;
        out = std::move(s.image);
        return true;
    }
    Image image{int(width), int(height)};
    image.texts = std::move(s.texts);
    const bool alpha = channels == 4;
    const std::size_t bytesPerChannel = depth == 16 ? 2 : 1;
    const bool indexed = !s.paletteAlpha.empty();
    for (png_uint_32 y = 0; y < height; ++y) {
        const unsigned char* p = s.rows[y];
        for (png_uint_32 x = 0; x < width; ++x) {
            if (indexed) {
                const unsigned index = *p++;
                if (index >= s.palette.size()) {
                    error = path + ": pixel " + std::to_string(x) + ", " + std::to_string(y) + " has palette index " +
                            std::to_string(index) + ", the palette holds " + std::to_string(s.palette.size()) +
                            " colours";
                    return false;
                }
                const png_color c = s.palette[index];
                image.At(int(x), int(y)) = {std::uint16_t(c.red << 8), std::uint16_t(c.green << 8),
                                            std::uint16_t(c.blue << 8),
                                            s.paletteHasAlpha ? std::uint16_t(s.paletteAlpha[index] << 8) : fullValue};
                continue;
            }
            std::uint16_t v[4] = {0, 0, 0, fullValue};
            for (int c = 0; c < channels; ++c, p += bytesPerChannel)
                v[c] = depth == 16 ? std::uint16_t(p[0] << 8 | p[1]) : std::uint16_t(p[0] << 8);
            if (!alpha) v[3] = fullValue;
            image.At(int(x), int(y)) = {v[0], v[1], v[2], v[3]};
        }
    }
    image.channels = alpha || s.paletteHasAlpha ? 4 : 3;
    out = std::move(image);
    return true;
}

bool WritePng(const std::string& path, const Image& image, int depth, std::string& error, Compression compression) {
    if (depth != 8 && depth != 16) {
        error = path + ": PNG depth " + std::to_string(depth) + " is neither 8 nor 16";
        return false;
    }
    if (image.width < 1 || image.height < 1 ||
        image.pixels.size() != std::size_t(image.width) * std::size_t(image.height)) {
        error = path + ": the image to write is empty or its pixels do not match its size";
        return false;
    }
    if (!CheckTexts(path, image.texts, error)) return false;
    OutputFile output;
    if (!output.Open(path, error)) return false;
    std::unique_ptr<std::FILE, FileCloser> file(fdopen(output.Descriptor(), "wb"));
    if (!file) {
        error = path + ": cannot write";
        return false;
    }
    output.Release();
    PngState s;
    s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &s, OnError, OnWarning);
    if (s.png) s.info = png_create_info_struct(s.png);
    if (!s.png || !s.info) {
        png_destroy_write_struct(&s.png, &s.info);
        error = path + ": out of memory";
        return false;
    }
    CompressStrips(s, image, depth, compression);
    const bool ok = WriteRows(s, file.get(), image, depth, compression);
    png_destroy_write_struct(&s.png, &s.info);
    if (!ok) {
        error = s.writeErrno ? WriteError(path, s.writeErrno) : path + ": " + s.message;
        return false;
    }
    // A full disk often shows only when the last buffer goes out.
    int cause = std::fflush(file.get()) == 0 ? 0 : errno;
    if (std::fclose(file.release()) != 0 && cause == 0) cause = errno;
    if (cause != 0) {
        error = WriteError(path, cause);
        return false;
    }
    return output.Commit(error);
}

}  // namespace studio
