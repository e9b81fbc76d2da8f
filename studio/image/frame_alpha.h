// SPDX-License-Identifier: MIT
// A plate's colour into the host's frame and the host's frame back into a frame file, each
// in its own alpha convention. The host's frame is premultiplied, as a renderer's frame
// buffer is: the module adds light behind a pixel in proportion to its transparency, so its
// colour must already be what the pixel contributes. A PNG holds straight colour, an
// OpenEXR file premultiplied colour; an RGB frame file is the frame over black.
#pragma once

#include <cstddef>
#include <string>

#include "studio/image/image.h"

namespace studio {

// StraightSrgb: straight colour encoded with the sRGB curve, as a renderer writes PNG for a
// display; alpha then applies in linear light, so that the frame over black is the
// renderer's own frame over black.
enum class AlphaConvention { Straight, Premultiplied, StraightSrgb };

// "straight", "premultiplied" or "straight-srgb"; false (out unchanged) for any other text.
bool ParseAlphaConvention(const std::string& text, AlphaConvention& out);

// What a plate's format holds: premultiplied for OpenEXR (a plate with values), straight
// for PNG.
AlphaConvention FormatConvention(const Image& plate);

// The host's pixel for a plate pixel as stored: straight colour times alpha, rounded (for
// sRGB-encoded colour, times alpha in linear light, encoded again); an opaque pixel (alpha
// 0xFF00 or more) is as stored.
Rgba16 SrgbPremultipliedPixel(Rgba16 stored);
inline Rgba16 PremultipliedPixel(Rgba16 p, AlphaConvention convention) {
    if (convention == AlphaConvention::Premultiplied || p.a >= fullValue) return p;
    if (p.a == 0) return {0, 0, 0, 0};
    if (convention == AlphaConvention::StraightSrgb) return SrgbPremultipliedPixel(p);
    const auto times = [a = std::uint32_t(p.a)](std::uint16_t c) {
        return std::uint16_t((std::uint32_t(c) * a + fullValue / 2) / fullValue);
    };
    return {times(p.r), times(p.g), times(p.b), p.a};
}

// Turns a plate, pixel by pixel, into the frame file written over it. Result(i, host)
// rewrites pixel i in place: the host's frame went in as HostPixel(i), came back as host;
// what the module changed is added to the plate's own value. Pixels the module left alone
// keep the plate's values exactly, in the file's convention: an OpenEXR plate's floats
// (above 1 too) in an OpenEXR frame, a PNG plate's straight colour in an RGBA PNG frame.
//   OpenEXR frame over an OpenEXR plate: the module gets the plate's alpha under no colour,
//     so that what it adds is the star light alone, which no 16-bit saturation has cut;
//     each channel is the plate's float plus that light. The plate's 16-bit pixels are not
//     needed and are freed when the conversion is made: its floats are two frames' worth.
//     Under a PNG frame it is the other way round: an OpenEXR plate's floats are freed.
//   OpenEXR frame over a PNG plate: premultiplied floats, alpha as the host's; made while
//     the frame is written, from the plate's pixel and the host's, by FileValues (Result
//     leaves the plate as it is), so that no frame of floats is held beside the two.
//   PNG frame, 4 channels: straight colour, divided by alpha where alpha is above 0 and
//     below full. Where alpha is 0 no straight colour could show the star light: the
//     colour channels hold the plate's colour plus the light, as they always did.
//   PNG frame, 3 channels: the frame over black.
class FrameConversion {
public:
    // srgbLight: over an OpenEXR plate, the module's light is a display level, taken into the
    // plate's linear floats through the sRGB curve, so that a star reads the same there as in
    // a PNG frame; otherwise level / 255 is added as it is.
    FrameConversion(Image& plate, AlphaConvention convention, bool exrFrame, int channels, bool srgbLight = false);
    Rgba16 HostPixel(std::size_t i) const {
        if (lightOnly_) return {0, 0, 0, plate_.channels == 3 ? fullValue : HostLevel(plate_.values[i * 4 + 3])};
        return PremultipliedPixel(plate_.pixels[i], convention_);
    }
    void Result(std::size_t i, Rgba16 host) {
        if (untouched_ == Untouched::Later) return;
        // Most pixels of a frame: untouched, and already what the file holds.
        if (untouched_ != Untouched::Recompute) {
            const Rgba16 in = HostPixel(i);
            if (host == in) {
                if (untouched_ == Untouched::OverBlack) plate_.pixels[i] = in;
                return;
            }
        }
        Recompute(i, host);
    }
    // True when the file's values are made while it is written, by FileValues.
    bool ValuesWhileWriting() const { return untouched_ == Untouched::Later; }
    // The OpenEXR file's red, green, blue and alpha for a plate pixel stored so that went to
    // the host as HostPixel and came back as host.
    void FileValues(Rgba16 stored, Rgba16 host, float rgba[4]) const;
    // True when the plate's colour never reaches the module, so only its alpha was clipped.
    bool KeepsColourValues() const { return lightOnly_; }

private:
    Image& plate_;
    AlphaConvention convention_;
    bool exr_;
    bool floats_;  // the plate came with values
    bool lightOnly_;
    int channels_;
    bool srgbLight_;
    // What Result does with a pixel the module left alone: keeps the plate's, takes the
    // host's (the frame over black), or works it out; or nothing with any pixel, whose
    // values FileValues makes later.
    enum class Untouched { Kept, OverBlack, Recompute, Later } untouched_;
    void Recompute(std::size_t i, Rgba16 host);
    void Levels(Rgba16 stored, Rgba16 in, Rgba16 host, double level[3]) const;
};

}  // namespace studio
