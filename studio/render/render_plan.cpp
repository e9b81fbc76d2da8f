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

#include "host/types.h"
#include "studio/module/program_paths.h"
#include "studio/text/escape.h"
#include "studio/text/input_file.h"

namespace studio {

bool EndsWith(const std::string& s, const char* suffix) {
    size_t n = std::strlen(suffix);
    return s.size() >= n && std::equal(s.end() - static_cast<long>(n), s.end(), suffix,
                                       [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

std::string RenderPlan::FirstPlate() const { return ExpandFramePattern(plate, range.first); }

void RenderPlan::TakePlateSize(const Image& firstPlate) {
    if (!sizeAwaitsPlate) return;
    width = firstPlate.width;
    height = firstPlate.height;
    sizeAwaitsPlate = false;
}

float RenderPlan::FrameAspect() const {
    return shapeAspect > 0.0f ? shapeAspect : static_cast<float>(width) * pixelAspect / static_cast<float>(height);
}

std::optional<int> TicksPerFrame(double fps, std::string& error) {
    constexpr double perSecond = TicksPerSecond;
    if (!(fps > 0.0) || !std::isfinite(fps) || perSecond / fps < 1.0 || perSecond / fps > perSecond * 60) {
        error = fmt::format("--fps {}: expected a frame rate from 1/60 to {} frames a second", fps, TicksPerSecond);
        return std::nullopt;
    }
    return static_cast<int>(std::lround(perSecond / fps));
}

bool ReadPlateSize(RenderPlan& plan, std::string& error) {
    if (!plan.sizeAwaitsPlate) return true;
    Image plate;
    if (!ReadPlate(plan.FirstPlate(), plate, error)) return false;
    plan.TakePlateSize(plate);
    return true;
}

std::optional<RenderPlan> PlanRender(const RenderOptions& o, std::string& error) {
    RenderPlan p;
    p.modulePath = o.modulePath;
    p.settingsFile = o.settingsFile;
    p.sets = o.sets;
    p.scene = o.scene;
    p.camera = o.camera;
    p.plate = o.plate;
    p.cameraTicks = o.cameraTicks;
    p.waitLock = o.waitLock;
    p.quiet = o.quiet;
    p.jobsGiven = o.jobsGiven;
    // The module appends the file name to a map directory directly; a user's folder name works
    // with or without its trailing separator. The star folder the build fills comes after the
    // user's folders, so that theirs win.
    for (std::string dir : o.mapPaths) {
        if (!dir.empty() && dir.back() != '/') dir += '/';
        p.mapPaths.push_back(dir);
    }
    if (std::string stars = DefaultStarDirectory(); !stars.empty()) p.mapPaths.push_back(stars);
    std::optional<FrameList> frames = ParseFrameList(o.frames);
    if (!frames) {
        error = fmt::format(
            "--frames {}: expected a decimal frame A or a range A-B with A <= B, or several separated by commas",
            Escaped(o.frames));
        return std::nullopt;
    }
    p.frames = *frames;
    p.range = FrameRange{p.frames.First(), p.frames.Last()};
    const std::optional<int> ticks = TicksPerFrame(o.fps, error);
    if (!ticks) return std::nullopt;
    p.ticksPerFrame = *ticks;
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
    p.pixelAspect = o.pixelAspect;
    if (!o.size.empty()) {
        auto size = ParseSize(o.size, MaxFrameSide);
        if (!size) {
            error = fmt::format("--size {}: expected WxH, each side 1 to {}", o.size, MaxFrameSide);
            return std::nullopt;
        }
        p.width = size->first;
        p.height = size->second;
    }
    p.sizeAwaitsPlate = o.size.empty() && !o.plate.empty();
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
    // Camera ticks draw nothing and write nothing, in one process whatever --jobs says.
    p.write = !o.noOutput && !o.cameraTicks;
    if (!o.cameraTicks && (o.jobs < 1 || o.jobs > 256)) {
        error = fmt::format("--jobs {}: expected 1 to 256", o.jobs);
        return std::nullopt;
    }
    p.jobs = o.cameraTicks ? 1 : o.jobs;
    p.skipExisting = o.skipExisting == "any"     ? SkipExisting::Any
                     : o.skipExisting == "match" ? SkipExisting::Matching
                                                 : SkipExisting::None;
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
    if (p.write && slash != std::string::npos && slash > 0) {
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
    if (p.write) {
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
    if (p.cameraTicks) {
        // The ticks depend on the settings and the frames alone, so the smallest frame does;
        // the frame's shape still decides the camera's, and with it what the render warns of.
        // The plates need not be there yet: without the first one the shape is the default size's.
        std::string unread;
        if (!ReadPlateSize(p, unread)) p.sizeAwaitsPlate = false;
        p.shapeAspect = p.FrameAspect();
        p.width = p.height = 1;
        p.plate.clear();
        p.sizeAwaitsPlate = false;
    }
    // One plate for every frame of a range is allowed: a still background.
    return p;
}

}  // namespace studio
