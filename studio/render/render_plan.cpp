// SPDX-License-Identifier: MIT
#include "studio/render/render_plan.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "studio/text/escape.h"
#include "studio/text/input_file.h"

namespace studio {

bool EndsWith(const std::string& s, const char* suffix) {
    size_t n = std::strlen(suffix);
    return s.size() >= n && std::equal(s.end() - static_cast<long>(n), s.end(), suffix,
                                       [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

std::optional<RenderPlan> PlanRender(const RenderOptions& o, std::string& error) {
    RenderPlan p;
    std::optional<FrameList> frames = ParseFrameList(o.frames);
    if (!frames) {
        error = fmt::format(
            "--frames {}: expected a decimal frame A or a range A-B with A <= B, or several separated by commas",
            Escaped(o.frames));
        return std::nullopt;
    }
    p.frames = *frames;
    p.range = FrameRange{p.frames.First(), p.frames.Last()};
    if (!(o.fps > 0.0) || !std::isfinite(o.fps) || 4800.0 / o.fps < 1.0 || 4800.0 / o.fps > 4800.0 * 60) {
        error = fmt::format("--fps {}: expected a frame rate from 1/60 to 4800 frames a second", o.fps);
        return std::nullopt;
    }
    p.ticksPerFrame = static_cast<int>(std::lround(4800.0 / o.fps));
    // The host's times are 32-bit ticks: a frame whose ticks do not fit has no time to render at.
    for (int frame : {p.range.first, p.range.last}) {
        const int64_t start = int64_t(frame) * p.ticksPerFrame;
        if (start < INT32_MIN || start + p.ticksPerFrame / 2 > INT32_MAX) {
            error = fmt::format("--frames {}: frame {} at {} ticks a frame lies outside the 32-bit tick range",
                                o.frames, frame, p.ticksPerFrame);
            return std::nullopt;
        }
    }
    if (!(o.pixelAspect > 0.0f) || !std::isfinite(o.pixelAspect)) {
        error = fmt::format("--pixel-aspect {}: expected a positive number", o.pixelAspect);
        return std::nullopt;
    }
    if (!o.size.empty()) {
        auto size = ParseSize(o.size, MaxFrameSide);
        if (!size) {
            error = fmt::format("--size {}: expected WxH, each side 1 to {}", o.size, MaxFrameSide);
            return std::nullopt;
        }
        p.width = size->first;
        p.height = size->second;
    }
    if (!o.fields.empty()) {
        if (o.fields != "odd-first" && o.fields != "even-first") {
            error = fmt::format("--fields {}: expected odd-first or even-first", o.fields);
            return std::nullopt;
        }
        p.fields = true;
        p.fieldOrder = o.fields == "odd-first" ? 1 : 0;
    }
    if (o.depth != 0 && o.depth != 8 && o.depth != 16 && o.depth != 32) {
        error = fmt::format("--depth {}: expected 8 or 16 for PNG, 16 or 32 for OpenEXR", o.depth);
        return std::nullopt;
    }
    p.depth = o.depth != 0 ? o.depth : 16;
    if (o.channels != "rgb" && o.channels != "rgba") {
        error = fmt::format("--channels {}: expected rgb or rgba", Escaped(o.channels));
        return std::nullopt;
    }
    p.channels = o.channels == "rgb" ? 3 : 4;
    if (o.exrLight != "linear" && o.exrLight != "srgb") {
        error = fmt::format("--exr-light {}: expected linear or srgb", Escaped(o.exrLight));
        return std::nullopt;
    }
    p.srgbLight = o.exrLight == "srgb";
    if (!o.plateAlpha.empty()) {
        AlphaConvention convention{};
        if (!ParseAlphaConvention(o.plateAlpha, convention)) {
            error = fmt::format("--plate-alpha {}: expected straight, premultiplied or straight-srgb",
                                Escaped(o.plateAlpha));
            return std::nullopt;
        }
        p.plateAlpha = convention;
    }
    if (!ParseCompression(o.compression, p.compression)) {
        error = fmt::format("--compression {}: expected fast, default or small", o.compression);
        return std::nullopt;
    }
    p.write = !o.noOutput;
    if (o.jobs < 1 || o.jobs > 256) {
        error = fmt::format("--jobs {}: expected 1 to 256", o.jobs);
        return std::nullopt;
    }
    p.out = o.out.empty() ? (p.frames.Count() > 1 ? "stars_####.png" : "stars.png") : o.out;
    if (!EndsWith(p.out, ".png") && !EndsWith(p.out, ".exr")) {
        error = fmt::format("--out {}: the name must end in .png or .exr", p.out);
        return std::nullopt;
    }
    if (o.depth == 8 && EndsWith(p.out, ".exr")) {
        error = fmt::format("--depth {}: OpenEXR frames are half (16) or float (32)", o.depth);
        return std::nullopt;
    }
    if (o.depth == 32 && !EndsWith(p.out, ".exr")) {
        error = fmt::format("--depth {}: PNG frames are 8 or 16 bits a channel", o.depth);
        return std::nullopt;
    }
    if (p.frames.Count() > 1 && !HasFramePattern(p.out)) {
        error = fmt::format("--out {}: a range of frames needs #### in the name for the frame number", p.out);
        return std::nullopt;
    }
    // A folder that is not there is found now, not after the first frame has been rendered.
    const size_t slash = p.out.find_last_of('/');
    if (p.write && !o.cameraTicks && slash != std::string::npos && slash > 0) {
        const std::string folder = p.out.substr(0, slash);
        struct stat st {};
        if (!HasFramePattern(folder)) {
            const bool found = ::stat(folder.c_str(), &st) == 0;
            if (!found || !S_ISDIR(st.st_mode)) {
                error = fmt::format("--out {}: the folder {} {}", p.out, folder,
                                    found || errno == ENOTDIR ? "is not a folder"
                                    : errno == ENOENT         ? "does not exist"
                                                      : std::string("cannot be reached: ") + std::strerror(errno));
                return std::nullopt;
            }
        }
    }
    // A FIFO, device or folder where a frame goes is nobody's frame: --skip-existing would wait
    // on it for ever, and a render would replace it.
    if (p.write && !o.cameraTicks) {
        for (const FrameRange& r : p.frames.ranges) {
            for (long long f = r.first; f <= r.last; ++f) {
                const std::string name = ExpandFramePattern(p.out, static_cast<int>(f));
                if (const std::string kind = SpecialFileKind(name); !kind.empty()) {
                    error = fmt::format("{}: not a regular file but {}, where frame {} goes", name, kind, f);
                    return std::nullopt;
                }
            }
        }
    }
    // One plate for every frame of a range is allowed: a still background.
    return p;
}

}  // namespace studio
