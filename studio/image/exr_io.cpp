// OpenEXR through its RGBA interface, which also turns luminance files into grey RGB.
#include <ImathBox.h>
#include <ImfRgbaFile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <vector>

#include "studio/image/image_io.h"
#include "studio/image/output_file.h"

namespace studio {
namespace {

std::uint16_t FromHalf(half h) {
    const float f = float(h);
    if (!(f > 0.0f)) return 0;  // also NaN
    const double v = double(f) * fullValue;
    return v >= 65535.0 ? 65535 : std::uint16_t(std::lround(v));
}

half ToHalf(std::uint16_t v) { return half(float(v) / float(fullValue)); }

}  // namespace

bool ReadExr(const std::string& path, Image& out, std::string& error) {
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
            for (std::int64_t y = 0; y < dataHeight; ++y)
                for (std::int64_t x = 0; x < dataWidth; ++x) {
                    const std::int64_t ix = x + data.min.x - display.min.x, iy = y + data.min.y - display.min.y;
                    if (ix < 0 || iy < 0 || ix >= width || iy >= height) continue;
                    const Imf::Rgba& p = pixels[std::size_t(y * dataWidth + x)];
                    image.At(int(ix), int(iy)) = {FromHalf(p.r), FromHalf(p.g), FromHalf(p.b),
                                                  alpha ? FromHalf(p.a) : fullValue};
                }
        }
        out = std::move(image);
        return true;
    } catch (const std::exception& e) {
        error = path + ": " + e.what();
        return false;
    }
}

bool WriteExr(const std::string& path, const Image& image, std::string& error) {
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
    try {
        // The library opens the file by name; the temporary already exists, so it is ours.
        Imf::RgbaOutputFile file(output.TemporaryPath().c_str(), image.width, image.height, Imf::WRITE_RGBA);
        file.setFrameBuffer(pixels.data(), 1, std::size_t(image.width));
        file.writePixels(image.height);
    } catch (const std::exception& e) {
        error = path + ": " + e.what();
        return false;
    }
    return output.Commit(error);
}

}  // namespace studio
