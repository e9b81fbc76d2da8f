// OpenEXR through its RGBA interface, which also turns luminance files into grey RGB.
#include <ImathBox.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfRgbaFile.h>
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
#include <vector>

#include "studio/image/image_io.h"
#include "studio/image/output_file.h"
#include "studio/image/write_threads.h"
#include "studio/text/escape.h"

namespace studio {
namespace {

std::uint16_t FromHalf(half h) {
    const float f = float(h);
    if (!(f > 0.0f)) return 0;  // also NaN
    const double v = double(f) * fullValue;
    return v >= 65535.0 ? 65535 : std::uint16_t(std::lround(v));
}

half ToHalf(std::uint16_t v) { return half(float(v) / float(fullValue)); }

// The library's pool is process-wide and starts empty. It is sized before the first file
// is written, unless the program has chosen a size already. The library counts the
// threads besides the caller's: 0 leaves all the work to the caller.
std::mutex poolLock;
bool poolSized = false;

void SizePool(int threads, bool choice) {
    const std::lock_guard<std::mutex> hold(poolLock);
    if (poolSized && !choice) return;
    Imf::setGlobalThreadCount(threads > 1 ? threads : 0);
    poolSized = true;
}

// Measured on 1920 x 1080 frames, one thread (time, size), a sparse star field and stars
// over a rendered plate: ZIP at the library's level 105 ms, 53 KB and 145 ms, 1.10 MB;
// ZIP at level 9 181 ms, 46 KB and 811 ms, 1.04 MB; no compression 21 ms, 16.6 MB. ZIP
// compresses blocks of rows on the pool's threads: with eight threads it took 28 and 34 ms.
Imf::Header HeaderFor(const Image& image, Compression compression) {
    Imf::Header header(image.width, image.height, image.pixelAspect);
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

// The library takes a header attribute's size word on trust and allocates that much before it
// reads, so a few hundred bytes can ask for 2 GiB. The headers are walked here first: an
// attribute that runs past the end of the file is refused. Only what the walk can read is
// judged; anything else is left to the library.
//   per header: attributes, then a NUL; an attribute is name NUL, type NUL, int32 size, value
//   multi-part files (version bit 12) hold headers until an empty one
bool AttributesFit(const std::string& path, std::string& why) {
    std::error_code ec;
    const std::uintmax_t fileSize = std::filesystem::file_size(path, ec);
    if (ec) return true;
    std::ifstream in(path, std::ios::binary);
    std::vector<char> head(static_cast<std::size_t>(std::min<std::uintmax_t>(fileSize, std::uintmax_t(1) << 20)));
    if (!in.read(head.data(), std::streamsize(head.size()))) return true;
    const auto text = [&](std::size_t& at, std::string& out) {
        const auto end = std::find(head.begin() + std::ptrdiff_t(at), head.end(), '\0');
        if (end == head.end()) return false;
        out.assign(head.begin() + std::ptrdiff_t(at), end);
        at = std::size_t(end - head.begin()) + 1;
        return true;
    };
    if (head.size() < 8) return true;
    const bool multipart = (static_cast<unsigned char>(head[5]) & 0x10) != 0;
    std::size_t at = 8;
    for (;;) {
        std::string name, type;
        if (!text(at, name)) return true;
        if (name.empty()) {
            // The end of a header; a multi-part file ends with an empty header.
            if (!multipart || at >= head.size() || head[at] == '\0') return true;
            continue;
        }
        if (!text(at, type) || at + 4 > head.size()) return true;
        std::int32_t size;
        std::memcpy(&size, &head[at], 4);
        at += 4;
        if (size < 0 || std::uintmax_t(size) > fileSize - at) {
            why = "the header attribute '" + name + "' claims " + std::to_string(size) + " bytes, more than the file holds";
            return false;
        }
        at += std::size_t(size);
    }
}

}  // namespace

void SetExrWriteThreads(int threads) {
    SizePool(threads > 0 ? threads : int(std::thread::hardware_concurrency()), true);
}

bool ReadExr(const std::string& path, Image& out, std::string& error) {
    std::string why;
    if (!AttributesFit(path, why)) {
        error = path + ": " + Escaped(why, 0);
        return false;
    }
    try {
        Imf::RgbaInputFile file(path.c_str());
        const Imath::Box2i display = file.displayWindow();
        const Imath::Box2i data = file.dataWindow();
        const std::int64_t width = std::int64_t(display.max.x) - display.min.x + 1;
        const std::int64_t height = std::int64_t(display.max.y) - display.min.y + 1;
        const std::int64_t dataWidth = std::int64_t(data.max.x) - data.min.x + 1;
        const std::int64_t dataHeight = std::int64_t(data.max.y) - data.min.y + 1;
        if (width < 1 || height < 1 || width > maxImageSide || height > maxImageSide || dataWidth > maxImageSide ||
            dataHeight > maxImageSide) {
            error = path + ": " + std::to_string(std::max(width, dataWidth)) + " x " +
                    std::to_string(std::max(height, dataHeight)) + " pixels is not within the 1 to " +
                    std::to_string(maxImageSide) + " a side this host reads";
            return false;
        }
        Image image{int(width), int(height)};
        if (dataWidth >= 1 && dataHeight >= 1) {
            std::vector<Imf::Rgba> pixels(std::size_t(dataWidth * dataHeight));
            // OpenEXR addresses the buffer by absolute pixel coordinates; the base is
            // offset in integer arithmetic so no out-of-range pointer is ever formed by us.
            const std::uintptr_t base =
                reinterpret_cast<std::uintptr_t>(pixels.data()) -
                std::uintptr_t((std::int64_t(data.min.x) + std::int64_t(data.min.y) * dataWidth) *
                               std::int64_t(sizeof(Imf::Rgba)));
            file.setFrameBuffer(reinterpret_cast<Imf::Rgba*>(base), 1, std::size_t(dataWidth));
            file.readPixels(data.min.y, data.max.y);
            const bool alpha = (file.channels() & Imf::WRITE_A) != 0;
            bool anyClipped = false;  // a number clipped, not NaN
            const auto take = [&image, &anyClipped](half h) {
                const float f = float(h);
                if (!(f >= 0.0f && double(f) * fullValue <= 65535.0)) {
                    ++image.clippedValues;
                    if (!std::isnan(f)) {
                        if (!anyClipped || f < image.lowestClipped) image.lowestClipped = f;
                        if (!anyClipped || f > image.highestClipped) image.highestClipped = f;
                        anyClipped = true;
                    }
                }
                return FromHalf(h);
            };
            for (std::int64_t y = 0; y < dataHeight; ++y)
                for (std::int64_t x = 0; x < dataWidth; ++x) {
                    const std::int64_t ix = x + data.min.x - display.min.x, iy = y + data.min.y - display.min.y;
                    if (ix < 0 || iy < 0 || ix >= width || iy >= height) continue;
                    const Imf::Rgba& p = pixels[std::size_t(y * dataWidth + x)];
                    image.At(int(ix), int(iy)) = {take(p.r), take(p.g), take(p.b), alpha ? take(p.a) : fullValue};
                }
        }
        out = std::move(image);
        return true;
    } catch (const std::exception& e) {
        // The library's messages quote names from the file.
        error = path + ": " + Escaped(e.what(), 600);
        return false;
    }
}

bool WriteExr(const std::string& path, const Image& image, std::string& error, Compression compression) {
    if (image.width < 1 || image.height < 1 ||
        image.pixels.size() != std::size_t(image.width) * std::size_t(image.height)) {
        error = path + ": the image to write is empty or its pixels do not match its size";
        return false;
    }
    std::vector<Imf::Rgba> pixels(image.pixels.size());
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const Rgba16& p = image.pixels[i];
        pixels[i] = Imf::Rgba(ToHalf(p.r), ToHalf(p.g), ToHalf(p.b), ToHalf(p.a));
    }
    OutputFile output;
    if (!output.Open(path, error)) return false;
    DescriptorStream stream(output.Descriptor(), output.TemporaryPath().c_str());
    try {
        SizePool(int(std::thread::hardware_concurrency()), false);
        Imf::RgbaOutputFile file(stream, HeaderFor(image, compression), Imf::WRITE_RGBA);
        file.setFrameBuffer(pixels.data(), 1, std::size_t(image.width));
        file.writePixels(image.height);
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

}  // namespace studio
