// SPDX-License-Identifier: MIT
// OpenEXR frames out; plates are read in exr_read.cpp.
#include <ImathBox.h>
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfOutputFile.h>
#include <ImfStringAttribute.h>
#include <ImfThreading.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "studio/image/exr_attributes.h"
#include "studio/image/image_io.h"
#include "studio/image/output_file.h"
#include "studio/image/write_threads.h"
#include "studio/text/escape.h"

namespace studio {
namespace {

float ToFloat(std::uint16_t v) { return float(v) / float(fullValue); }

// The half of every 16-bit value, worked out once: a frame's 8 million conversions become
// lookups (13 ms of float division and rounding a 1080p frame before).
const half& HalfOf(std::uint16_t v) {
    static const std::vector<half> table = [] {
        std::vector<half> t(65536);
        for (std::size_t i = 0; i < t.size(); ++i) t[i] = half(ToFloat(std::uint16_t(i)));
        return t;
    }();
    return table[v];
}

// The library's pool is process-wide and starts empty. It is sized before the first file
// is written, unless the program has chosen a size already. The library counts the
// threads besides the caller's: 0 leaves all the work to the caller.
std::mutex poolLock;
bool poolSized = false;
int chosenThreads = 0;  // what the pool was sized with, once it is

void SizePool(int threads, bool choice) {
    const std::lock_guard<std::mutex> hold(poolLock);
    if (poolSized && !choice) return;
    Imf::setGlobalThreadCount(threads > 1 ? threads : 0);
    chosenThreads = threads;
    poolSized = true;
}

// Every lossless codec of the library measured on 1920 x 1080 half RGBA frames, one thread,
// writing through the library (time, size): frame 1 of the default sky (streaks on black)
// and frame 0 over the 1080p plate. None 22 ms, 16.6 MB and 26 ms, 16.6 MB; RLE 45 ms,
// 389 KB and 31 ms, 2.07 MB; ZIPS 76 ms, 116 KB and 89 ms, 1.13 MB; ZIP 62 ms, 67 KB and
// 67 ms, 1.06 MB; PIZ 41 ms, 192 KB and 42 ms, 1.18 MB; PXR24 45 ms, 68 KB and 205 ms,
// 1.31 MB. ZIP at zlib's level 1 or 2 was 26 ms, 137 KB on the star frame. Only ZIP and
// PXR24 keep a star frame near its smallest, and PXR24 is slow over plates: the default
// stays ZIP at the library's level. ZIP at level 9 took 181 ms, 46 KB and 811 ms, 1.04 MB.
// ZIP compresses blocks of rows on the pool's threads: with eight threads 36 and 31 ms.
Imf::Header HeaderFor(const Image& image, Compression compression, bool wholeFloats) {
    Imf::Header header(image.width, image.height, image.pixelAspect);
    if (image.exrAttributes)
        for (Imf::Header::ConstIterator a = image.exrAttributes->header.begin(); a != image.exrAttributes->header.end();
             ++a)
            if (!ExrLayoutAttribute(a.name())) header.insert(a.name(), a.attribute());
    const Imf::PixelType type = wholeFloats ? Imf::FLOAT : Imf::HALF;
    for (const char* name : {"R", "G", "B", "A"})
        if (image.channels != 3 || name[0] != 'A') header.channels().insert(name, Imf::Channel(type));
    switch (compression) {
    case Compression::Fast:
        header.compression() = Imf::NO_COMPRESSION;
        break;
    case Compression::Default:
        header.compression() = Imf::ZIP_COMPRESSION;
        break;
    case Compression::Small:
        header.compression() = Imf::ZIP_COMPRESSION;
        header.zipCompressionLevel() = 9;
        break;
    }
    for (const ImageText& t : image.texts) header.insert(t.key, Imf::StringAttribute(t.value));
    return header;
}

// The library's own file stream reports a failed write without its cause; this one writes
// the descriptor directly and keeps errno for the message.
class DescriptorStream : public Imf::OStream {
public:
    DescriptorStream(int fd, const char* name) : Imf::OStream(name), fd_(fd) {}
    void write(const char c[], int n) override {
        while (n > 0) {
            const ssize_t done = ::write(fd_, c, std::size_t(n));
            if (done < 0 && errno == EINTR) continue;
            if (done <= 0) {
                failure = done < 0 ? errno : EIO;
                throw std::runtime_error("write failed");
            }
            c += done;
            n -= int(done);
            position_ += std::uint64_t(done);
        }
    }
    std::uint64_t tellp() override { return position_; }
    void seekp(std::uint64_t pos) override {
        if (::lseek(fd_, off_t(pos), SEEK_SET) < 0) {
            failure = errno;
            throw std::runtime_error("seek failed");
        }
        position_ = pos;
    }
    int failure = 0;

private:
    int fd_;
    std::uint64_t position_ = 0;
};

// Rows y0 .. y0 + rows - 1 with the channels interleaved, in the file's type: from the
// source when there is one, else from the image's values when it has them, else from its
// pixels.
template <typename T>
void Interleaved(const Image& image, const ExrValueSource* source, int y0, int rows, std::vector<T>& out) {
    const std::size_t channels = image.channels == 3 ? 3 : 4, n = std::size_t(image.width) * std::size_t(image.height);
    const std::size_t width = std::size_t(image.width), first = std::size_t(y0) * width,
                      count = std::size_t(rows) * width;
    out.resize(count * channels);
    if (source) {
        // A row of floats at a time: as the values would have been stored, then as from them.
        std::vector<float> row(width * 4);
        for (std::size_t r = 0; r < std::size_t(rows); ++r) {
            (*source)(first + r * width, width, row.data());
            T* to = &out[r * width * channels];
            for (std::size_t k = 0; k < width; ++k)
                for (std::size_t c = 0; c < channels; ++c) to[k * channels + c] = T(row[k * 4 + c]);
        }
        return;
    }
    const bool values = image.values.size() == n * 4;
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t i = first + k;
        if (values) {
            for (std::size_t c = 0; c < channels; ++c) out[k * channels + c] = T(image.values[i * 4 + c]);
            continue;
        }
        const Rgba16& p = image.pixels[i];
        if constexpr (std::is_same_v<T, half>) {
            const std::uint16_t v[4] = {p.r, p.g, p.b, p.a};
            for (std::size_t c = 0; c < channels; ++c) out[k * channels + c] = HalfOf(v[c]);
            continue;
        }
        const float v[4] = {ToFloat(p.r), ToFloat(p.g), ToFloat(p.b), ToFloat(p.a)};
        for (std::size_t c = 0; c < channels; ++c) out[k * channels + c] = T(v[c]);
    }
}

// The frame buffer of those rows, which start at row y0 of the file.
template <typename T>
Imf::FrameBuffer BufferOf(std::vector<T>& data, const Image& image, Imf::PixelType type, int y0, int rows) {
    const std::size_t channels = image.channels == 3 ? 3 : 4;
    Imf::FrameBuffer buffer;
    const char* names[4] = {"R", "G", "B", "A"};
    for (std::size_t c = 0; c < channels; ++c)
        buffer.insert(names[c],
                      Imf::Slice::Make(type, data.data() + c, Imath::V2i(0, y0), image.width, rows,
                                       channels * sizeof(T), channels * sizeof(T) * std::size_t(image.width)));
    return buffer;
}

// Rows are converted to the file's type this many bytes at a time: the whole frame converted
// at once would be one more copy of it beside the image.
constexpr std::size_t StripBytes = std::size_t(64) << 20;

// Whole line buffers of every compression (at most 256 rows) in each strip but the last.
int StripRows(std::size_t rowBytes, int height) {
    return int(std::min(std::max<std::size_t>(StripBytes / rowBytes / 256 * 256, 256), std::size_t(height)));
}

}  // namespace

void SetExrWriteThreads(int threads) {
    SizePool(threads > 0 ? threads : int(std::thread::hardware_concurrency()), true);
}

namespace {

bool Write(const std::string& path, const Image& image, const ExrValueSource* source, std::string& error,
           Compression compression, int bits) {
    const std::size_t n = std::size_t(std::max(image.width, 0)) * std::size_t(std::max(image.height, 0));
    if (image.width < 1 || image.height < 1 || (!source && image.pixels.size() != n && image.values.size() != n * 4)) {
        error = path + ": the image to write is empty or its pixels do not match its size";
        return false;
    }
    if (bits != 16 && bits != 32) {
        error = path + ": OpenEXR channels of " + std::to_string(bits) + " bits are neither half (16) nor float (32)";
        return false;
    }
    if (!CheckTexts(path, image.texts, error)) return false;
    // The attributes the library writes or reads itself: a text of that name would replace one.
    for (const ImageText& t : image.texts)
        if (ExrLayoutAttribute(t.key.c_str())) {
            error = path + ": the text \"" + Escaped(t.key) + "\" would replace an attribute OpenEXR itself writes";
            return false;
        }
    OutputFile output;
    if (!output.Open(path, error)) return false;
    DescriptorStream stream(output.Descriptor(), output.TemporaryPath().c_str());
    try {
        SizePool(int(std::thread::hardware_concurrency()), false);
        Imf::OutputFile file(stream, HeaderFor(image, compression, bits == 32));
        const std::size_t rowBytes = std::size_t(image.width) * (image.channels == 3 ? 3 : 4) * (bits / 8);
        const int strip = StripRows(rowBytes, image.height);
        std::vector<half> halves;
        std::vector<float> floats;
        for (int y0 = 0; y0 < image.height; y0 += strip) {
            const int rows = std::min(strip, image.height - y0);
            if (bits == 32) {
                Interleaved(image, source, y0, rows, floats);
                file.setFrameBuffer(BufferOf(floats, image, Imf::FLOAT, y0, rows));
            } else {
                Interleaved(image, source, y0, rows, halves);
                file.setFrameBuffer(BufferOf(halves, image, Imf::HALF, y0, rows));
            }
            file.writePixels(rows);
        }
    } catch (const std::exception& e) {
        error = stream.failure ? WriteError(path, stream.failure) : path + ": " + e.what();
        return false;
    }
    // The file's destructor writes the table of line offsets and swallows any failure to: a
    // file without it is not a file, so the stream's own record decides.
    if (stream.failure) {
        error = WriteError(path, stream.failure);
        return false;
    }
    return output.Commit(error);
}

}  // namespace

std::uint64_t ExrWriteBytes(int width, int height, int channels, int bits, Compression compression) {
    if (width < 1 || height < 1) return 0;
    const std::size_t rowBytes = std::size_t(width) * (channels == 3 ? 3 : 4) * (bits == 32 ? 4 : 2);
    int threads = 0;
    {
        const std::lock_guard<std::mutex> hold(poolLock);
        threads = poolSized ? chosenThreads : int(std::thread::hardware_concurrency());
    }
    // The library keeps two line buffers a thread of its pool (one without a pool), each of a
    // block of rows (16 for ZIP, 1 uncompressed) and its compressor's as much again. Measured
    // on 16384-pixel RGBA rows, 15 threads, over a PNG frame's peak: 188 MiB for half, 312 MiB
    // for float; this says 184 and 304.
    const std::uint64_t buffers = std::uint64_t(threads > 1 ? 2 * threads : 1);
    const std::uint64_t blockRows = compression == Compression::Fast ? 1 : 16;
    return std::uint64_t(StripRows(rowBytes, height)) * rowBytes + buffers * 2 * blockRows * rowBytes;
}

bool WriteExr(const std::string& path, const Image& image, std::string& error, Compression compression, int bits) {
    return Write(path, image, nullptr, error, compression, bits);
}

bool WriteExr(const std::string& path, const Image& image, const ExrValueSource& values, std::string& error,
              Compression compression, int bits) {
    return Write(path, image, &values, error, compression, bits);
}

}  // namespace studio
