// SPDX-License-Identifier: MIT
#include "studio/image/frame_alpha.h"

#include <algorithm>
#include <cmath>

namespace studio {

namespace {

// Host units, 0xFF00 for 1.0, into a 16-bit channel.
std::uint16_t Level(double v) {
    if (!(v > 0.0)) return 0;
    return v >= 65535.0 ? 65535 : std::uint16_t(v + 0.5);
}

// A host alpha as a fraction from 0 to 1.
double Opacity(std::uint16_t a) { return a >= fullValue ? 1.0 : double(a) / fullValue; }

// The sRGB curve, on host units (0xFF00 for 1.0); values above 1.0 stay linear in slope.
double SrgbToLinear(double units) {
    const double v = std::max(units, 0.0) / fullValue;
    const double linear = v <= 0.04045 ? v / 12.92
                          : v >= 1.0   ? 1.0 + (v - 1.0) * 2.4
                                       : std::pow((v + 0.055) / 1.055, 2.4);
    return linear * fullValue;
}

double LinearToSrgb(double units) {
    const double v = std::max(units, 0.0) / fullValue;
    const double encoded = v <= 0.0031308 ? v * 12.92
                           : v >= 1.0     ? 1.0 + (v - 1.0) / 2.4
                                          : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
    return encoded * fullValue;
}

}  // namespace

bool ParseAlphaConvention(const std::string& text, AlphaConvention& out) {
    if (text == "straight") {
        out = AlphaConvention::Straight;
    } else if (text == "premultiplied") {
        out = AlphaConvention::Premultiplied;
    } else if (text == "straight-srgb") {
        out = AlphaConvention::StraightSrgb;
    } else {
        return false;
    }
    return true;
}

AlphaConvention FormatConvention(const Image& plate) {
    return plate.values.empty() ? AlphaConvention::Straight : AlphaConvention::Premultiplied;
}

Rgba16 SrgbPremultipliedPixel(Rgba16 p) {
    const double a = Opacity(p.a);
    const auto times = [a](std::uint16_t c) { return Level(LinearToSrgb(SrgbToLinear(c) * a)); };
    return {times(p.r), times(p.g), times(p.b), p.a};
}

FrameConversion::FrameConversion(Image& plate, AlphaConvention convention, bool exrFrame, int channels, bool srgbLight)
    : plate_(plate),
      convention_(convention),
      exr_(exrFrame),
      floats_(plate.values.size() == std::size_t(plate.width) * std::size_t(plate.height) * 4),
      lightOnly_(exrFrame && floats_),
      channels_(channels == 3 ? 3 : 4),
      srgbLight_(srgbLight) {
    // What the file is made from stays; the other copy goes before the bitmap comes.
    if (lightOnly_) std::vector<Rgba16>().swap(plate_.pixels);
    if (!exr_) std::vector<float>().swap(plate_.values);
    // Left alone, a pixel is already what the file holds where the file keeps the plate's
    // own values, its floats or its straight colour; over black it is what the host got.
    const bool straight = convention_ != AlphaConvention::Premultiplied;
    if (lightOnly_)
        untouched_ = straight ? Untouched::Recompute : Untouched::Kept;
    else if (exr_)
        untouched_ = Untouched::Later;
    else if (channels_ == 4)
        untouched_ = straight ? Untouched::Kept : Untouched::Recompute;
    else
        untouched_ = Untouched::OverBlack;
}

// In host units: whole numbers wherever the plate is opaque or transparent, so those pixels
// come out exactly as the host left them.
void FrameConversion::Levels(Rgba16 stored, Rgba16 in, Rgba16 host, double level[3]) const {
    const bool srgb = convention_ == AlphaConvention::StraightSrgb;
    const bool straight = convention_ == AlphaConvention::Straight || srgb;
    const std::uint16_t hostIn[3] = {in.r, in.g, in.b}, hostOut[3] = {host.r, host.g, host.b};
    const std::uint16_t storedColour[3] = {stored.r, stored.g, stored.b};
    const double plateOpacity = Opacity(stored.a);
    for (int c = 0; c < 3; ++c) {
        const double own = srgb ? double(hostIn[c]) : straight ? storedColour[c] * plateOpacity : storedColour[c];
        level[c] = own + double(hostOut[c]) - hostIn[c];
    }
}

void FrameConversion::FileValues(Rgba16 stored, Rgba16 host, float rgba[4]) const {
    double level[3];
    Levels(stored, PremultipliedPixel(stored, convention_), host, level);
    for (int c = 0; c < 3; ++c) rgba[c] = float(level[c]) / float(fullValue);
    rgba[3] = float(host.a) / float(fullValue);
}

void FrameConversion::Recompute(std::size_t i, Rgba16 host) {
    const Rgba16 in = HostPixel(i);
    const bool srgb = convention_ == AlphaConvention::StraightSrgb;
    const bool straight = convention_ == AlphaConvention::Straight || srgb;
    const std::uint16_t hostIn[3] = {in.r, in.g, in.b}, hostOut[3] = {host.r, host.g, host.b};
    if (lightOnly_) {
        // The plate's own floats, with the light on top.
        float* values = &plate_.values[i * 4];
        const double a = std::clamp(double(values[3]), 0.0, 1.0);
        for (int c = 0; c < 3; ++c) {
            const double own = straight ? values[c] * a : values[c];
            const double light = double(hostOut[c]) - double(hostIn[c]);
            values[c] = float(own + (srgbLight_ && light > 0 ? SrgbToLinear(light) : light) / fullValue);
        }
        if (host.a != in.a) values[3] = float(host.a) / float(fullValue);
        return;
    }
    Rgba16& stored = plate_.pixels[i];
    const std::uint16_t storedColour[3] = {stored.r, stored.g, stored.b};
    const double a = Opacity(host.a);
    double level[3];
    Levels(stored, in, host, level);
    std::uint16_t out[3];
    for (int c = 0; c < 3; ++c) {
        if (channels_ == 3)
            out[c] = Level(level[c]);
        else if (straight && hostOut[c] == hostIn[c] && host.a == stored.a)
            out[c] = storedColour[c];  // left alone: the plate's own straight colour
        else if (a <= 0.0)
            out[c] = Level(storedColour[c] + double(hostOut[c]) - hostIn[c]);  // no straight colour shows it
        else if (a >= 1.0)
            out[c] = Level(level[c]);
        else if (srgb)
            out[c] = Level(LinearToSrgb(SrgbToLinear(level[c]) / a));
        else
            out[c] = Level(level[c] / a);
    }
    stored = {out[0], out[1], out[2], host.a};
}

}  // namespace studio
