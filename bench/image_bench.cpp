// SPDX-License-Identifier: MIT
// Frames in and out: the deflaters and inflaters on the same rows of real frames, and an
// OpenEXR plate read with every check against the library's own read of it.
#include <ImfFrameBuffer.h>
#include <ImfInputFile.h>
#include <ImfRgbaFile.h>
#include <benchmark/benchmark.h>
#include <isa-l/igzip_lib.h>
#include <libdeflate.h>
#include <sys/resource.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "studio/image/image.h"
#include "studio/image/image_io.h"
#include "studio/image/png_deflate.h"

namespace bench {

// Compares ways of compressing and reading frames on images that the program renders itself. Frame
// renders and caches an image, and FrameRows turns it into PNG rows for the codecs that take one
// buffer, while DeflateStrips packs rows straight from the image. InflatePlate and ReadExrPlate
// cover the way back in. Preparation happens before the timed loops, and a failed step is reported
// through the benchmark state.
std::string Workspace();

namespace {

// User and system time together, summed over the threads of the process.
double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// The process's CPU time over the timed loop, every thread's, per iteration.
struct CpuCounter {
    // The clock starts when the object is made, so it has to be created after the setup and right
    // before the loop.
    double start = ProcessCpuSeconds();
    void Report(benchmark::State& state) const {
        // Half a second of CPU over 5 iterations reports 100 ms. The lower limit of 1 avoids a
        // division by zero.
        state.counters["cpu_ms"] =
            (ProcessCpuSeconds() - start) * 1e3 / double(std::max<benchmark::IterationCount>(1, state.iterations()));
    }
};

// A frame's rows as a PNG file stores them (16-bit RGBA, big-endian), unfiltered and with
// the Up filter, each with its filter byte.
struct Rows {
    // Counts the pixel bytes only; each row in the vectors takes one byte more for its filter
    // type.
    std::size_t rowBytes = 0;
    int height = 0;
    std::vector<unsigned char> none, up;
};

// The frames the figures run on, rendered once by the program into the workspace: the
// default sky's frame 1 at 1920 x 1080 (streaks on black), the same with 200,000 stars, and
// frame 0 over the 1080p plate.
const std::map<std::string, std::string>& FrameOptions() {
    static const std::map<std::string, std::string> options = {
        {"stars", "--frames 1 --size 1920x1080"},
        {"stars-200k", "--frames 1 --size 1920x1080 --set count=200000"},
        {"plate", "--frames 0 --plate " + std::string(TERVANE_BENCH_DATA) + "/plate-1080p.png"},
    };
    return options;
}

// Returns null when rendering or reading fails. Failures are not cached, so the next figure that
// asks tries again. The returned pointers stay valid because a map does not move its entries when
// others are added.
const studio::Image* Frame(const std::string& name) {
    static std::map<std::string, studio::Image> frames;
    if (auto found = frames.find(name); found != frames.end()) return &found->second;
    const std::string path = Workspace() + "/input-" + name + ".png";
    // The name must be one of the keys in FrameOptions, since at() throws on an unknown one.
    const std::string command = std::string(TERVANE_PROGRAM) + " render " + FrameOptions().at(name) +
                                " --compression fast --quiet --out " + path + " > /dev/null 2>&1";
    studio::Image image;
    std::string error;
    if (std::system(command.c_str()) != 0 || !studio::ReadPng(path, image, error)) return nullptr;
    return &frames.emplace(name, std::move(image)).first->second;
}

const Rows* FrameRows(const std::string& name) {
    static std::map<std::string, Rows> cache;
    if (auto found = cache.find(name); found != cache.end()) return &found->second;
    const studio::Image* image = Frame(name);
    if (!image) return nullptr;
    Rows rows;
    rows.rowBytes = std::size_t(image->width) * 8;
    rows.height = image->height;
    // The row above the first counts as zeros, so the first Up row holds the same pixel bytes as
    // the unfiltered one.
    std::vector<unsigned char> previous(rows.rowBytes, 0), current(rows.rowBytes);
    for (int y = 0; y < image->height; ++y) {
        for (int x = 0; x < image->width; ++x) {
            const studio::Rgba16& p = image->At(x, y);
            const std::uint16_t v[4] = {p.r, p.g, p.b, p.a};
            for (int c = 0; c < 4; ++c) {
                // High byte first: 0x1234 is stored as 0x12, 0x34.
                current[std::size_t(x) * 8 + std::size_t(c) * 2] = static_cast<unsigned char>(v[c] >> 8);
                current[std::size_t(x) * 8 + std::size_t(c) * 2 + 1] = static_cast<unsigned char>(v[c]);
            }
        }
        rows.none.push_back(0);
        rows.none.insert(rows.none.end(), current.begin(), current.end());
        // PNG's filter type 2 is Up and type 0 is None.
        rows.up.push_back(2);
        // The difference wraps modulo 256: 3 below 5 gives 254, and a decoder adding 5 gets 3
        // back.
        for (std::size_t i = 0; i < rows.rowBytes; ++i)
            rows.up.push_back(static_cast<unsigned char>(current[i] - previous[i]));
        // The swap has to follow both copies. It makes this row the one above for the next round
        // without copying it.
        std::swap(previous, current);
    }
    return &cache.emplace(name, std::move(rows)).first->second;
}

enum class Codec { Memcpy, ZlibRle, Isal1, Libdeflate1, Libdeflate6 };

// Compresses the whole input in one call and returns the number of bytes written, with 0 meaning
// failure. Compressor setup belongs to the measured work, apart from the ISA-L level buffer, which
// is kept between calls.
std::size_t Deflate(Codec codec, const std::vector<unsigned char>& in, std::vector<unsigned char>& out) {
    // Leaves room for data that grows: 1,000,000 bytes get 1,190,536. The caller passes the same
    // vector each time, so later calls do not allocate.
    out.resize(in.size() + in.size() / 8 + 65536);
    switch (codec) {
    case Codec::Memcpy:
        std::memcpy(out.data(), in.data(), in.size());
        return in.size();
    case Codec::ZlibRle: {
        // The old default: zlib's run-length strategy at level 6.
        z_stream z{};
        if (deflateInit2(&z, 6, Z_DEFLATED, 15, 8, Z_RLE) != Z_OK) return 0;
        z.next_in = const_cast<unsigned char*>(in.data());
        z.avail_in = uInt(in.size());
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        const int result = deflate(&z, Z_FINISH);
        // The total is read before deflateEnd releases the stream's state.
        const std::size_t n = z.total_out;
        deflateEnd(&z);
        // Z_FINISH in a single call is complete only at Z_STREAM_END; any other result means that
        // the output did not fit or the stream broke off.
        return result == Z_STREAM_END ? n : 0;
    }
    case Codec::Isal1: {
        static std::vector<unsigned char> level(ISAL_DEF_LVL1_SMALL);
        isal_zstream z{};
        isal_deflate_stateless_init(&z);
        z.level = 1;
        z.level_buf = level.data();
        z.level_buf_size = std::uint32_t(level.size());
        // Asks for the zlib header and checksum, so the size can be compared with the other
        // codecs, which also write zlib streams.
        z.gzip_flag = IGZIP_ZLIB;
        z.end_of_stream = 1;
        z.next_in = const_cast<unsigned char*>(in.data());
        z.avail_in = std::uint32_t(in.size());
        z.next_out = out.data();
        z.avail_out = std::uint32_t(out.size());
        return isal_deflate_stateless(&z) == COMP_OK ? z.total_out : 0;
    }
    case Codec::Libdeflate1:
    case Codec::Libdeflate6: {
        libdeflate_compressor* c = libdeflate_alloc_compressor(codec == Codec::Libdeflate1 ? 1 : 6);
        const std::size_t n = c ? libdeflate_zlib_compress(c, in.data(), in.size(), out.data(), out.size()) : 0;
        libdeflate_free_compressor(c);
        return n;
    }
    }
    return 0;
}

void DeflateRows(benchmark::State& state, std::string frame, Codec codec, bool up) {
    const Rows* rows = FrameRows(frame);
    if (!rows) {
        state.SkipWithError("the frame could not be rendered");
        return;
    }
    const std::vector<unsigned char>& in = up ? rows->up : rows->none;
    std::vector<unsigned char> out;
    std::size_t bytes = 0;
    for (auto _ : state) {
        // The size is the same work's result each time, so the value left by the last iteration
        // serves for the counter and the failure check.
        bytes = Deflate(codec, in, out);
        benchmark::DoNotOptimize(out.data());
    }
    if (bytes == 0) state.SkipWithError("the deflater failed");
    state.counters["bytes"] = double(bytes);
}

// The program's own default: the frame's rows in strips, each strip filtered and deflated
// on its own, on one thread or on every core; the size is the whole zlib stream.
void DeflateStrips(benchmark::State& state, std::string frame, int threads) {
    const studio::Image* image = Frame(frame);
    if (!image) {
        state.SkipWithError("the frame could not be rendered");
        return;
    }
    studio::PngRows rows;
    rows.width = image->width;
    rows.height = image->height;
    rows.bytesPerPixel = 8;
    // Writes row y without a filter byte, eight bytes a pixel with the high byte first. It only
    // reads the shared image, so rows can be packed at the same time.
    rows.pack = [image](int y, unsigned char* out) {
        for (int x = 0; x < image->width; ++x) {
            const studio::Rgba16& p = image->At(x, y);
            const std::uint16_t v[4] = {p.r, p.g, p.b, p.a};
            for (int c = 0; c < 4; ++c) {
                *out++ = static_cast<unsigned char>(v[c] >> 8);
                *out++ = static_cast<unsigned char>(v[c]);
            }
        }
    };
    std::vector<std::vector<unsigned char>> pieces;
    bool ok = true;
    for (auto _ : state) {
        // The call stands left of the &&, so it still runs after an earlier failure, and one
        // failure is remembered to the end.
        ok = studio::DeflatePngRows(rows, studio::PngDeflate::Filtered, threads, pieces) && ok;
        benchmark::DoNotOptimize(pieces.data());
    }
    if (!ok) state.SkipWithError("the deflater failed");
    std::size_t bytes = 0;
    for (const auto& piece : pieces) bytes += piece.size();
    state.counters["bytes"] = double(bytes);
}

// The plate's own image data (as its renderer wrote it), inflated.
void InflatePlate(benchmark::State& state, int which) {
    std::ifstream file(std::string(TERVANE_BENCH_DATA) + "/plate-1080p.png", std::ios::binary);
    const std::string png((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::string stream;
    // Walks the PNG chunks after the 8-byte signature. Length, type and checksum take 12 bytes
    // around the data, so a 13-byte header chunk at 8 puts the next one at 33.
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const auto byte = [&](std::size_t i) { return std::uint32_t(static_cast<unsigned char>(png[i])); };
        const std::uint32_t length = byte(at) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3);
        // The image data may be split over several chunks that form one zlib stream, so they are
        // joined in file order.
        if (png.compare(at + 4, 4, "IDAT") == 0) stream += png.substr(at + 8, length);
        at += 12 + length;
    }
    // The exact inflated size of 1080 rows with 1920 pixels of 8 bytes and a filter byte: 15361 *
    // 1080 = 16589880. A plate of another size or depth fails the checks below.
    std::vector<unsigned char> out(std::size_t(1920 * 8 + 1) * 1080);
    const auto* in = reinterpret_cast<const unsigned char*>(stream.data());
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    bool ok = true;
    for (auto _ : state) {
        if (which == 0) {
            // uncompress takes the capacity in size and replaces it with the bytes written, so it
            // must be set again for each iteration.
            uLongf size = uLongf(out.size());
            ok = uncompress(out.data(), &size, in, uLong(stream.size())) == Z_OK && size == out.size();
        } else if (which == 1) {
            inflate_state s;
            isal_inflate_init(&s);
            s.crc_flag = ISAL_ZLIB;
            s.next_in = const_cast<unsigned char*>(in);
            s.avail_in = std::uint32_t(stream.size());
            s.next_out = out.data();
            s.avail_out = std::uint32_t(out.size());
            // Nothing left in the output means that it was filled completely, the counterpart of
            // the size check above.
            ok = isal_inflate_stateless(&s) == ISAL_DECOMP_OK && s.avail_out == 0;
        } else {
            // With a null pointer for the actual size, libdeflate reports success only if the
            // output is filled exactly.
            ok =
                libdeflate_zlib_decompress(d, in, stream.size(), out.data(), out.size(), nullptr) == LIBDEFLATE_SUCCESS;
        }
        benchmark::DoNotOptimize(out.data());
    }
    libdeflate_free_decompressor(d);
    if (!ok) state.SkipWithError("the plate did not inflate");
}

// The frame over the plate as an OpenEXR plate (our writer, its default compression), read
// by ReadExr with every check, and by the library alone: through its RGBA interface into
// halves, and into four floats a pixel as ReadExr keeps them. The window is the display
// window at 0, 0.
enum class ExrReader { Checked, LibraryHalf, LibraryFloat };

void ReadExrPlate(benchmark::State& state, ExrReader reader) {
    const std::string path = Workspace() + "/plate.exr";
    std::string error;
    const studio::Image* frame = Frame("plate");
    // The plate is written once and reused by the other readers while it exists in the workspace.
    if (!frame || (!std::filesystem::exists(path) && !studio::WriteExr(path, *frame, error))) {
        state.SkipWithError("the plate could not be written");
        return;
    }
    const CpuCounter cpu;
    for (auto _ : state) {
        if (reader == ExrReader::Checked) {
            studio::Image image;
            if (!studio::ReadExr(path, image, error)) state.SkipWithError(error.c_str());
            benchmark::DoNotOptimize(image.pixels.data());
        } else if (reader == ExrReader::LibraryFloat) {
            // Four floats a pixel, as ReadExr keeps them.
            Imf::InputFile file(path.c_str());
            const Imath::Box2i window = file.header().dataWindow();
            // Both ends of an OpenEXR window are inclusive: 0 to 1919 makes 1920 columns.
            const int width = window.max.x - window.min.x + 1, height = window.max.y - window.min.y + 1;
            std::vector<float> values(std::size_t(width) * std::size_t(height) * 4);
            Imf::FrameBuffer buffer;
            const char* names[4] = {"R", "G", "B", "A"};
            // The channels share one interleaved array: each starts c floats in, steps 16 bytes to
            // the next pixel and 16 * width bytes to the next row.
            for (int c = 0; c < 4; ++c)
                buffer.insert(names[c], Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(&values[std::size_t(c)]),
                                                   4 * sizeof(float), 4 * sizeof(float) * std::size_t(width)));
            file.setFrameBuffer(buffer);
            file.readPixels(window.min.y, window.max.y);
            benchmark::DoNotOptimize(values.data());
        } else {
            Imf::RgbaInputFile file(path.c_str());
            const Imath::Box2i window = file.dataWindow();
            const int width = window.max.x - window.min.x + 1, height = window.max.y - window.min.y + 1;
            std::vector<Imf::Rgba> pixels(std::size_t(width) * std::size_t(height));
            // Strides count pixels here, not bytes: 1 to the next pixel and a full width to the
            // next row.
            file.setFrameBuffer(pixels.data(), 1, std::size_t(width));
            file.readPixels(window.min.y, window.max.y);
            benchmark::DoNotOptimize(pixels.data());
        }
    }
    cpu.Report(state);
}

}  // namespace

void RegisterImageBenchmarks() {
    // Registers a figure with a fixed 5 iterations and hands back the benchmark, so that a caller
    // can chain further options.
    auto add = [](const std::string& name, auto&&... args) {
        return benchmark::RegisterBenchmark(name.c_str(), args...)->Unit(benchmark::kMillisecond)->Iterations(5);
    };
    for (const char* frame : {"stars", "stars-200k", "plate"}) {
        const std::string f = frame;
        add("codec/" + f + "/memcpy", DeflateRows, f, Codec::Memcpy, false);
        add("codec/" + f + "/zlib-rle-up", DeflateRows, f, Codec::ZlibRle, true);
        add("codec/" + f + "/isal1-none", DeflateRows, f, Codec::Isal1, false);
        add("codec/" + f + "/isal1-up", DeflateRows, f, Codec::Isal1, true);
        add("codec/" + f + "/libdeflate6-none", DeflateRows, f, Codec::Libdeflate6, false);
        add("codec/" + f + "/libdeflate1-up", DeflateRows, f, Codec::Libdeflate1, true);
        add("codec/" + f + "/strips-1-thread", DeflateStrips, f, 1);
        // Work done on other threads would be missing from the calling thread's CPU time, hence
        // the wall clock. hardware_concurrency may return 0, which becomes one thread.
        add("codec/" + f + "/strips-all-cores", DeflateStrips, f,
            int(std::max(1u, std::thread::hardware_concurrency())))
            ->UseRealTime();
    }
    add("inflate/plate/zlib", InflatePlate, 0);
    add("inflate/plate/isal", InflatePlate, 1);
    add("inflate/plate/libdeflate", InflatePlate, 2);
    // The three readers are timed by the wall clock, and their cpu_ms counter shows what all
    // threads spent together.
    add("exr-read/plate/checked", ReadExrPlate, ExrReader::Checked)->UseRealTime();
    add("exr-read/plate/library-half", ReadExrPlate, ExrReader::LibraryHalf)->UseRealTime();
    add("exr-read/plate/library-float", ReadExrPlate, ExrReader::LibraryFloat)->UseRealTime();
}

}  // namespace bench
