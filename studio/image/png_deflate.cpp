// SPDX-License-Identifier: MIT
// The fast deflate is zlib's, run-length matches only (Z_RLE at level 1), strip by strip:
// its bytes depend on the rows alone. ISA-L's level 1 was 2 to 3 times faster and on star
// frames 25 to 30 % smaller, but did not always give the same bytes for the same strip:
// with the same rows, parameters and freshly zeroed buffers, its streaming call now and
// then gave another valid encoding when the machine was busy (14 of 800 runs of the
// byte-for-byte test, eight at once); memcheck found no uninitialised read, and no
// standalone program reproduced it. Measured on 1920 x 1080 16-bit RGBA frames, one
// thread, the whole write of the filtered rows (time, size): ISA-L 1 gave 10.1 ms, 61 KB
// on the sparse star frame, 12.9 ms, 518 KB with 200,000 stars, 23.4 ms, 2.74 MB over a
// rendered plate; zlib's Z_RLE gives 19.2 ms, 82 KB; 26.3 ms, 737 KB; 48.5 ms, 2.54 MB.
// zlib's level 1 with its default matching was larger on all three (109 KB, 448 KB,
// 2.85 MB) and slower on the plate (67 ms); level 4 was smaller on stars (45 KB) at twice
// the time. libdeflate has no flush to join strips, and whole it took 4 to 20 times as long
// for files 1 to 18 % smaller.
// The filter follows the content (measured with ISA-L): Up doubles a star frame (streaks on black), no filter
// makes a plate 36 % larger. Choosing per row (by libpng's sum of absolute values) made the
// star frame 12 to 16 % larger than no filter, since rows that switch filters match each
// other less; one choice for each strip of rows, None or Up by the same sum, gave the
// smaller of the two on both frames. Sub and Paeth won the sum on star frames and lost the
// deflate, so they are not candidates. Small deflates the same filtered rows whole with
// libdeflate's level 12: 44 KB and 2.55 MB, at 390 and 780 ms. Inflating the plate: zlib
// 38 ms, libdeflate 9.5 ms.
//
// Sections:
//   Strips          rows in strips, filters, stored blocks, threads
//   Deflating       one strip filtered and encoded; all of them
//   Inflating       the row filters undone
//   The image data  finding the IDAT stream, its size, decoding it
#include "studio/image/png_deflate.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace studio {
namespace {

// ---------------------------------------------------------------------------------------
// Strips

// Rows per strip. Each thread holds one strip's rows, so shorter strips touch less fresh
// memory; each strip starts the deflater afresh, so longer ones come out smaller. On the
// 1080p star frame (with the earlier deflater) 8, 16, 32 and 64 rows gave 67, 64, 62 and
// 61 KB; the plate frame was the same size with each.
constexpr int StripRows = 32;
constexpr int FilterNone = 0;
constexpr int FilterUp = 2;

struct Strip {
    int first = 0;  // rows first .. last - 1
    int last = 0;
    std::vector<unsigned char> out;
    std::uint32_t adler = 1;
    std::size_t length = 0;  // bytes before compression, filter bytes included
    bool ok = false;
};

// The sums of every byte taken as a signed value: of the row itself (filter None) and of
// the row minus the row above (filter Up). The smaller sum usually deflates smaller.
void FilterCosts(const unsigned char* row, const unsigned char* above, std::size_t n, std::uint64_t& none,
                 std::uint64_t& up) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    __m128i sumNone = zero, sumUp = zero;
    for (; i + 16 <= n; i += 16) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
        const __m128i d = _mm_sub_epi8(c, _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + i)));
        // |v| of a signed byte is the smaller of v and -v read unsigned.
        sumNone = _mm_add_epi64(sumNone, _mm_sad_epu8(_mm_min_epu8(c, _mm_sub_epi8(zero, c)), zero));
        sumUp = _mm_add_epi64(sumUp, _mm_sad_epu8(_mm_min_epu8(d, _mm_sub_epi8(zero, d)), zero));
    }
    std::uint64_t lanes[2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), sumNone);
    none += lanes[0] + lanes[1];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), sumUp);
    up += lanes[0] + lanes[1];
#endif
    for (; i < n; ++i) {
        const auto magnitude = [](unsigned char v) { return std::uint64_t(std::min<unsigned>(v, 256u - v)); };
        none += magnitude(row[i]);
        up += magnitude(static_cast<unsigned char>(row[i] - above[i]));
    }
}

void SubtractRow(unsigned char* row, const unsigned char* above, std::size_t n) {
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= n; i += 16) {
        __m128i* at = reinterpret_cast<__m128i*>(row + i);
        _mm_storeu_si128(
            at, _mm_sub_epi8(_mm_loadu_si128(at), _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + i))));
    }
#endif
    for (; i < n; ++i) row[i] = static_cast<unsigned char>(row[i] - above[i]);
}

void AddRow(unsigned char* row, const unsigned char* above, std::size_t n) {
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= n; i += 16) {
        __m128i* at = reinterpret_cast<__m128i*>(row + i);
        _mm_storeu_si128(
            at, _mm_add_epi8(_mm_loadu_si128(at), _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + i))));
    }
#endif
    for (; i < n; ++i) row[i] = static_cast<unsigned char>(row[i] + above[i]);
}

// Stored blocks of at most 65535 bytes, appended; byte-aligned, so strips join as they are.
void StoreBlocks(const unsigned char* data, std::size_t size, bool final, std::vector<unsigned char>& out) {
    out.reserve(out.size() + size + (size / 65535 + 1) * 5);
    std::size_t at = 0;
    do {
        const std::size_t n = std::min<std::size_t>(65535, size - at);
        const bool last = final && at + n == size;
        out.push_back(last ? 1 : 0);
        out.push_back(static_cast<unsigned char>(n));
        out.push_back(static_cast<unsigned char>(n >> 8));
        out.push_back(static_cast<unsigned char>(~n));
        out.push_back(static_cast<unsigned char>(~n >> 8));
        out.insert(out.end(), data + at, data + at + n);
        at += n;
    } while (at < size);
}

// Runs `work` on the calling thread and on threads - 1 more, and waits for them all.
template <class Work>
void RunOnThreads(Work& work, int threads) {
    std::vector<std::thread> workers;
    try {
        for (int t = 1; t < threads; ++t) workers.emplace_back(std::ref(work));
    } catch (const std::system_error&) {
        // Fewer threads only take longer.
    }
    work();
    for (std::thread& t : workers) t.join();
}

// ---------------------------------------------------------------------------------------
// Deflating

// zlib's raw deflater, made once for each thread and reset for every strip.
class StripDeflater {
public:
    StripDeflater() = default;
    StripDeflater(const StripDeflater&) = delete;
    StripDeflater& operator=(const StripDeflater&) = delete;
    ~StripDeflater() {
        if (ready_) deflateEnd(&z_);
    }
    // The strip's raw deflate stream: ended with the last block after the last strip, with
    // a full flush (an empty stored block, byte-aligned, nothing referred back to) before.
    bool Deflate(unsigned char* data, std::size_t size, bool final, std::vector<unsigned char>& out) {
        if (!ready_) {
            // Run-length matches only, 32 KiB window (zlib's header says so), raw.
            if (deflateInit2(&z_, 1, Z_DEFLATED, -15, 8, Z_RLE) != Z_OK) return false;
            ready_ = true;
        } else if (deflateReset(&z_) != Z_OK) {
            return false;
        }
        // The bound covers a finished stream; a flush adds its empty stored block.
        out.resize(deflateBound(&z_, uLong(size)) + 16);
        z_.next_in = data;
        z_.avail_in = uInt(size);
        std::size_t written = 0;
        for (;;) {
            z_.next_out = out.data() + written;
            z_.avail_out = uInt(out.size() - written);
            const int result = deflate(&z_, final ? Z_FINISH : Z_FULL_FLUSH);
            written = out.size() - z_.avail_out;
            if (result == Z_STREAM_ERROR) return false;
            // Done when the stream ended, or after a flush with output space to spare (zlib
            // fills the output to the last byte when the flush did not fit).
            if (final ? result == Z_STREAM_END : z_.avail_in == 0 && z_.avail_out > 0) break;
            out.resize(out.size() * 2);
        }
        out.resize(written);
        return true;
    }

private:
    z_stream z_{};
    bool ready_ = false;
};

// What one thread keeps from strip to strip: the strip's filtered rows and the deflater.
// Default-initialised, so only the pages used are ever touched.
struct StripScratch {
    std::unique_ptr<unsigned char[]> rows;
    std::size_t rowsSize = 0;
    StripDeflater deflater;
    unsigned char* Rows(std::size_t n) {
        if (n > rowsSize) rows.reset(new unsigned char[rowsSize = n]);
        return rows.get();
    }
};

// One strip's rows packed into `buffer`, the filter chosen from them (None or Up, the
// smaller sum) and applied; answers the bytes written.
std::size_t FilterStrip(const PngRows& rows, PngDeflate how, const Strip& strip, unsigned char* buffer) {
    const std::size_t rowBytes = std::size_t(rows.width) * std::size_t(rows.bytesPerPixel);
    const std::size_t stride = rowBytes + 1;
    const int count = strip.last - strip.first;
    for (int i = 0; i < count; ++i) rows.pack(strip.first + i, buffer + std::size_t(i) * stride + 1);
    int filter = FilterNone;
    if (how != PngDeflate::Stored) {
        std::vector<unsigned char> before(rowBytes, 0);  // above the image every byte is 0
        if (strip.first > 0) rows.pack(strip.first - 1, before.data());
        std::uint64_t none = 0, up = 0;
        for (int i = 0; i < count; ++i) {
            const unsigned char* row = buffer + std::size_t(i) * stride + 1;
            FilterCosts(row, i == 0 ? before.data() : row - stride, rowBytes, none, up);
        }
        if (up < none) {
            filter = FilterUp;
            // Bottom row first, so each row's neighbour above is still unfiltered.
            for (int i = count - 1; i >= 0; --i) {
                unsigned char* row = buffer + std::size_t(i) * stride + 1;
                SubtractRow(row, i == 0 ? before.data() : row - stride, rowBytes);
            }
        }
    }
    for (int i = 0; i < count; ++i) buffer[std::size_t(i) * stride] = static_cast<unsigned char>(filter);
    return stride * std::size_t(count);
}

void EncodeStrip(const PngRows& rows, PngDeflate how, bool final, Strip& strip, StripScratch& scratch) {
    const std::size_t stride = std::size_t(rows.width) * std::size_t(rows.bytesPerPixel) + 1;
    unsigned char* const buffer = scratch.Rows(stride * std::size_t(strip.last - strip.first));
    const std::size_t size = FilterStrip(rows, how, strip, buffer);
    strip.length = size;
    strip.adler = std::uint32_t(libdeflate_adler32(1, buffer, size));
    if (how == PngDeflate::Stored) {
        StoreBlocks(buffer, size, final, strip.out);
        strip.ok = true;
    } else {
        strip.ok = scratch.deflater.Deflate(buffer, size, final, strip.out);
    }
}

// Smallest: the strips filtered on the threads into one buffer, then deflated whole by
// libdeflate at its highest level, which cannot be split across threads.
bool DeflateWhole(const PngRows& rows, std::vector<Strip>& parts, int threads,
                  std::vector<std::vector<unsigned char>>& pieces) {
    const std::size_t stride = std::size_t(rows.width) * std::size_t(rows.bytesPerPixel) + 1;
    const std::size_t size = stride * std::size_t(rows.height);
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[size]);
    std::atomic<int> next{0};
    auto work = [&] {
        for (int k; (k = next.fetch_add(1)) < int(parts.size());) {
            const Strip& part = parts[std::size_t(k)];
            FilterStrip(rows, PngDeflate::Smallest, part, buffer.get() + std::size_t(part.first) * stride);
        }
    };
    RunOnThreads(work, std::min<int>(threads, int(parts.size())));
    struct Free {
        void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
    };
    std::unique_ptr<libdeflate_compressor, Free> compressor(libdeflate_alloc_compressor(12));
    if (!compressor) return false;
    std::vector<unsigned char> out(libdeflate_zlib_compress_bound(compressor.get(), size));
    const std::size_t n = libdeflate_zlib_compress(compressor.get(), buffer.get(), size, out.data(), out.size());
    if (n == 0) return false;
    out.resize(n);
    pieces.push_back(std::move(out));
    return true;
}

}  // namespace

bool DeflatePngRows(const PngRows& rows, PngDeflate how, int threads, std::vector<std::vector<unsigned char>>& pieces) {
    pieces.clear();
    if (rows.width < 1 || rows.height < 1 || !rows.pack) return false;
    const int strips = (rows.height + StripRows - 1) / StripRows;
    std::vector<Strip> parts(static_cast<std::size_t>(strips));
    for (int k = 0; k < strips; ++k) {
        parts[std::size_t(k)].first = k * StripRows;
        parts[std::size_t(k)].last = std::min(rows.height, (k + 1) * StripRows);
    }
    std::atomic<bool> failed{false};
    if (how == PngDeflate::Smallest) {
        try {
            return DeflateWhole(rows, parts, threads, pieces);
        } catch (const std::bad_alloc&) {
            pieces.clear();
            return false;
        }
    }
    std::atomic<int> next{0};
    auto work = [&] {
        try {
            StripScratch scratch;
            for (int k; (k = next.fetch_add(1)) < strips;)
                EncodeStrip(rows, how, k + 1 == strips, parts[std::size_t(k)], scratch);
        } catch (const std::bad_alloc&) {
            failed = true;
        }
    };
    RunOnThreads(work, std::min(threads, strips));
    if (failed) return false;
    for (const Strip& part : parts)
        if (!part.ok) return false;

    uLong adler = parts[0].adler;
    for (std::size_t k = 1; k < parts.size(); ++k)
        adler = adler32_combine(adler, parts[k].adler, z_off_t(parts[k].length));
    // zlib's header: deflate with a 32 KiB window; the check bits make 0x7801 a multiple of 31.
    pieces.push_back({0x78, 0x01});
    for (Strip& part : parts) pieces.push_back(std::move(part.out));
    pieces.push_back({static_cast<unsigned char>(adler >> 24), static_cast<unsigned char>(adler >> 16),
                      static_cast<unsigned char>(adler >> 8), static_cast<unsigned char>(adler)});
    return true;
}

namespace {

#if defined(__SSE2__)
// Sub, Average and Paeth depend on the pixel to the left, so a row goes pixel by pixel;
// the pixel's bytes (up to 8) go together, as 16-bit lanes.
__m128i LoadPixel(const unsigned char* p, std::size_t bpp) {
    std::uint64_t v = 0;
    std::memcpy(&v, p, bpp);
    return _mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<long long>(v)), _mm_setzero_si128());
}

// ---------------------------------------------------------------------------------------
// Inflating

void StorePixel(unsigned char* p, __m128i lanes, std::size_t bpp) {
    const std::uint64_t v = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_packus_epi16(lanes, lanes)));
    std::memcpy(p, &v, bpp);
}

__m128i Magnitude(__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); }

// The row's pixels from x = 0 with the given predictor of (left, above, above-left), each
// pixel's sum taken modulo 256.
template <class Predict>
void UnfilterPixels(unsigned char* row, const unsigned char* above, std::size_t rowBytes, std::size_t bpp,
                    Predict predict) {
    const __m128i byteMask = _mm_set1_epi16(0xFF);
    __m128i left = _mm_setzero_si128(), aboveLeft = _mm_setzero_si128();
    for (std::size_t i = 0; i + bpp <= rowBytes; i += bpp) {
        const __m128i up = LoadPixel(above + i, bpp);
        const __m128i x = _mm_and_si128(_mm_add_epi16(LoadPixel(row + i, bpp), predict(left, up, aboveLeft)), byteMask);
        StorePixel(row + i, x, bpp);
        left = x;
        aboveLeft = up;
    }
}
#endif

// Filter types 0 to 4 undone in place; false at any other.
bool UnfilterRows(unsigned char* rows, std::size_t rowBytes, std::uint32_t height, int bytesPerPixel) {
    const std::size_t stride = rowBytes + 1, bpp = std::size_t(bytesPerPixel);
    const std::vector<unsigned char> zero(rowBytes, 0);
    for (std::uint32_t y = 0; y < height; ++y) {
        unsigned char* row = rows + std::size_t(y) * stride + 1;
        const unsigned char* above = y == 0 ? zero.data() : row - stride;
        switch (row[-1]) {
        case 0:
            break;
        case 2:
            AddRow(row, above, rowBytes);
            break;
#if defined(__SSE2__)
        case 1:
            UnfilterPixels(row, above, rowBytes, bpp, [](__m128i a, __m128i, __m128i) { return a; });
            break;
        case 3:
            UnfilterPixels(row, above, rowBytes, bpp,
                           [](__m128i a, __m128i b, __m128i) { return _mm_srli_epi16(_mm_add_epi16(a, b), 1); });
            break;
        case 4:
            UnfilterPixels(row, above, rowBytes, bpp, [](__m128i a, __m128i b, __m128i c) {
                // The neighbour nearest to a + b - c, ties to a, then b.
                const __m128i pa = Magnitude(_mm_sub_epi16(b, c)), pb = Magnitude(_mm_sub_epi16(a, c));
                const __m128i pc = Magnitude(_mm_sub_epi16(_mm_add_epi16(a, b), _mm_add_epi16(c, c)));
                const __m128i takeA = _mm_andnot_si128(_mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc)),
                                                       _mm_set1_epi16(-1));
                const __m128i takeB = _mm_andnot_si128(_mm_cmpgt_epi16(pb, pc), _mm_set1_epi16(-1));
                const __m128i bOrC = _mm_or_si128(_mm_and_si128(takeB, b), _mm_andnot_si128(takeB, c));
                return _mm_or_si128(_mm_and_si128(takeA, a), _mm_andnot_si128(takeA, bOrC));
            });
            break;
#else
        case 1:
            for (std::size_t i = bpp; i < rowBytes; ++i) row[i] = static_cast<unsigned char>(row[i] + row[i - bpp]);
            break;
        case 3:
            for (std::size_t i = 0; i < bpp && i < rowBytes; ++i)
                row[i] = static_cast<unsigned char>(row[i] + (above[i] >> 1));
            for (std::size_t i = bpp; i < rowBytes; ++i)
                row[i] = static_cast<unsigned char>(row[i] + ((unsigned(row[i - bpp]) + above[i]) >> 1));
            break;
        case 4:
            for (std::size_t i = 0; i < bpp && i < rowBytes; ++i)
                row[i] = static_cast<unsigned char>(row[i] + above[i]);
            for (std::size_t i = bpp; i < rowBytes; ++i) {
                const int a = row[i - bpp], b = above[i], c = above[i - bpp];
                const int p = a + b - c;
                const int pa = p > a ? p - a : a - p, pb = p > b ? p - b : b - p, pc = p > c ? p - c : c - p;
                const int predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
                row[i] = static_cast<unsigned char>(row[i] + predicted);
            }
            break;
#endif
        default:
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// The image data

std::uint32_t BigEndian(const unsigned char* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

bool Is(const unsigned char* type, const char* name) { return std::memcmp(type, name, 4) == 0; }

}  // namespace

bool FindPngImageData(const unsigned char* file, std::size_t size, PngImageData& data) {
    data = PngImageData{};
    // IHDR, right after the signature: width, height, depth, colour type, compression,
    // filter method, interlace.
    if (size < 8 + 25 || BigEndian(file + 8) != 13 || !Is(file + 12, "IHDR")) return false;
    const unsigned char* header = file + 16;
    const int depth = header[8], colourType = header[9];
    if ((depth != 8 && depth != 16) || (colourType != 2 && colourType != 6) || header[10] != 0 || header[11] != 0 ||
        header[12] != 0)
        return false;
    data.width = BigEndian(header);
    data.height = BigEndian(header + 4);
    data.bytesPerPixel = (colourType == 6 ? 4 : 3) * depth / 8;
    if (data.width == 0 || data.height == 0) return false;
    bool inRun = false, runEnded = false;
    for (std::size_t at = 8;;) {
        if (size - at < 12) return false;
        const std::uint32_t length = BigEndian(file + at);
        if (length > 0x7FFFFFFFu || length > size - at - 12) return false;
        const unsigned char* type = file + at + 4;
        if (Is(type, "IDAT")) {
            if (runEnded) return false;
            if (!inRun) data.begin = at;
            inRun = true;
        } else {
            if (inRun) data.end = at;
            runEnded = runEnded || inRun;
            inRun = false;
            if (!runEnded && Is(type, "tRNS")) return false;
        }
        at += 12 + std::size_t(length);
        if (Is(type, "IEND")) return runEnded;
    }
}

std::size_t PngRawSize(const PngImageData& data) {
    return (std::size_t(data.width) * std::size_t(data.bytesPerPixel) + 1) * data.height;
}

namespace {

// Inflates the run, its chunks' data moved together in place first.
bool InflateRun(unsigned char* file, const PngImageData& data, unsigned char* rows, std::size_t raw,
                std::vector<std::size_t>& lengths) {
    unsigned char* const stream = file + data.begin;
    std::size_t streamSize = 0;
    // libpng allows an IDAT chunk the raw rows stored plus zlib's and every block's header,
    // counting a block for each row or 32566 bytes; this never allows more.
    const std::size_t longest = raw + 6 + 5 * (raw / 32566 + 1);
    for (std::size_t at = data.begin; at < data.end;) {
        const std::uint32_t length = BigEndian(file + at);
        if (length > longest) return false;
        const unsigned char* body = file + at + 4;
        if (std::uint32_t(libdeflate_crc32(0, body, 4 + std::size_t(length))) != BigEndian(body + 4 + length))
            return false;
        lengths.push_back(length);
        std::memmove(stream + streamSize, body + 4, length);
        streamSize += length;
        at += 12 + std::size_t(length);
    }
    struct Free {
        void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
    };
    thread_local std::unique_ptr<libdeflate_decompressor, Free> decompressor(libdeflate_alloc_decompressor());
    if (!decompressor || streamSize == 0) return false;
    std::size_t used = 0;
    // No size pointer for the output: anything but exactly the rows' bytes fails.
    return libdeflate_zlib_decompress_ex(decompressor.get(), stream, streamSize, rows, raw, &used, nullptr) ==
               LIBDEFLATE_SUCCESS &&
           used == streamSize;
}

// Puts the moved chunk data back where it was and rewrites each chunk's length, type and
// CRC, so that libpng reads the file as it came.
void RestoreRun(unsigned char* file, const PngImageData& data, const std::vector<std::size_t>& lengths) {
    std::size_t moved = 0;
    for (std::size_t length : lengths) moved += length;
    for (std::size_t k = lengths.size(); k-- > 0;) {
        moved -= lengths[k];
        const std::size_t chunk = data.begin + moved + 12 * k;
        std::memmove(file + chunk + 8, file + data.begin + moved, lengths[k]);
        const std::uint32_t length = std::uint32_t(lengths[k]);
        const unsigned char header[8] = {static_cast<unsigned char>(length >> 24),
                                         static_cast<unsigned char>(length >> 16),
                                         static_cast<unsigned char>(length >> 8),
                                         static_cast<unsigned char>(length),
                                         'I',
                                         'D',
                                         'A',
                                         'T'};
        std::memcpy(file + chunk, header, 8);
        const std::uint32_t crc = std::uint32_t(libdeflate_crc32(0, file + chunk + 4, 4 + lengths[k]));
        const unsigned char check[4] = {static_cast<unsigned char>(crc >> 24), static_cast<unsigned char>(crc >> 16),
                                        static_cast<unsigned char>(crc >> 8), static_cast<unsigned char>(crc)};
        std::memcpy(file + chunk + 8 + lengths[k], check, 4);
    }
}

}  // namespace

bool DecodePngImageData(unsigned char* file, const PngImageData& data, unsigned char* rows) {
    const std::size_t rowBytes = std::size_t(data.width) * std::size_t(data.bytesPerPixel);
    std::vector<std::size_t> lengths;  // of the chunks whose data was moved
    if (InflateRun(file, data, rows, PngRawSize(data), lengths) &&
        UnfilterRows(rows, rowBytes, data.height, data.bytesPerPixel))
        return true;
    RestoreRun(file, data, lengths);
    return false;
}

}  // namespace studio
