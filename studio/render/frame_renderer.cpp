// SPDX-License-Identifier: MIT
// One process's renderer: the module, settings, scene, plate and camera made ready once by
// Prepare, then each frame rendered, its fingerprint made and its file written.
//
// Sections:
//   Helpers            the scene and its camera, camera ticks, the star file's digest, the peak estimate
//   Frame files        the seed of a frame, a complete file, writing one
//   Prepare            module, settings, first plate, scene and camera
//   Fingerprints       what made a frame, and what is at its name
//   Messages           warnings of the camera's shape and of clipped plates
//   Rendering a frame  skip, plate, bitmap, the module's render, the file
#include "studio/render/frame_renderer.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "formats/star_file.h"
#include "host/bitmap.h"
#include "studio/host/bitmap.h"
#include "studio/host/host.h"
#include "studio/image/frame_alpha.h"
#include "studio/image/image_io.h"
#include "studio/render/exit_codes.h"
#include "studio/render/frame_fingerprint.h"
#include "studio/render/frame_names.h"
#include "studio/render/render_settings.h"
#include "studio/scene/default_scene.h"
#include "studio/scene/gltf_import.h"
#include "studio/text/escape.h"

namespace studio {

namespace {

// ---------------------------------------------------------------------------------------
// Helpers

constexpr size_t CameraNameOffset = SettingsFieldNamed("cameraName").offset;

// The scene under the host's root: the file, or the embedded scene.
bool LoadScene(const std::string& path, float frameAspect, Host& host, SceneInfo& info, std::string& error) {
    std::unique_ptr<SceneNode> root = std::make_unique<SceneNode>();
    bool ok = path.empty() ? ImportDefaultScene(frameAspect, *root, error, &info)
                           : ImportGltf(path, frameAspect, *root, error, &info);
    if (!ok) return false;
    host.SetRoot(std::move(root));
    if (info.animated) host.SetAnimationRange(info.keyRange);
    return true;
}

// The camera the module will find: the first camera node of that name in walk order.
SceneNode* FindCameraNode(SceneNode& node, const std::string& name) {
    for (int i = 0; i < node.ChildCount(); ++i) {
        SceneNode* child = node.Child(i);
        if (child->Name() == name && child->GetCamera()) return child;
        if (SceneNode* found = FindCameraNode(*child, name)) return found;
    }
    return nullptr;
}

// One line of JSON a frame on standard output: the frame, its time, the ticks per frame and
// every tick at which the module asked for the camera's transform, state or field of view,
// in increasing order. A front end samples its own camera at exactly these ticks.
void PrintCameraTicks(int frame, TimeValue time, int ticksPerFrame, SceneNode& camera) {
    std::vector<TimeValue> ticks = camera.transformQueries;
    ticks.insert(ticks.end(), camera.evaluateQueries.begin(), camera.evaluateQueries.end());
    ticks.insert(ticks.end(), camera.GetCamera()->fovQueries.begin(), camera.GetCamera()->fovQueries.end());
    std::sort(ticks.begin(), ticks.end());
    ticks.erase(std::unique(ticks.begin(), ticks.end()), ticks.end());
    camera.ClearQueries();
    fmt::print("{{\"frame\": {}, \"time\": {}, \"ticksPerFrame\": {}, \"cameraTicks\": [{}]}}\n", frame, time,
               ticksPerFrame, fmt::join(ticks, ", "));
    std::fflush(stdout);
}

// The star database the module will read: the name as it is, then in each map folder.
std::string StarFileDigest(const std::string& name, const std::vector<std::string>& mapPaths) {
    std::string error;
    std::vector<std::string> candidates{name};
    for (const std::string& dir : mapPaths) candidates.push_back(dir + name);
    for (const std::string& path : candidates) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            std::string digest = FileDigest(path, error);
            if (!digest.empty()) return digest;
        }
    }
    return "none";
}

// Still plates up to this size (pixels and values) are decoded once and kept for every frame.
constexpr std::size_t KeptPlateBytes = std::size_t(256) << 20;

// One worker's peak: the bitmap and the frame image written from it (the plate, when there
// is one, its float values too for an OpenEXR plate, only they under an OpenEXR frame), what the OpenEXR writer holds
// beside them, the module's sub-frame buffers, and every star's buffers.
PeakEstimate EstimateOf(const SettingsBlock& block, const RenderPlan& plan, std::size_t platePixelBytes,
                        std::size_t plateWorkerBytes, const ModuleErrorContext& context) {
    const int width = plan.width, height = plan.height;
    PeakEstimate e;
    e.width = width;
    e.height = height;
    const bool subframes = ReadInt32(block, SettingsFieldNamed("subframeOn").offset) != 0;
    const bool streaks = ReadInt32(block, SettingsFieldNamed("blurOn").offset) != 0;
    const bool useFile = ReadInt32(block, SettingsFieldNamed("useFile").offset) != 0;
    const double frame = double(e.FrameBytes());
    // An OpenEXR frame over a PNG plate is made from the plate and the bitmap as it is written;
    // an OpenEXR plate keeps one of its two copies.
    const double plate = frame > 0 ? double(plateWorkerBytes) / frame : 0;
    const double writer =
        frame > 0 && EndsWith(plan.out, ".exr")
            ? double(ExrWriteBytes(width, height, plan.channels, plan.depth, plan.compression)) / frame
            : 0;
    // Scratch frame, float sums of 16 bytes a pixel, one byte a pixel of changed channels.
    const double module = subframes ? 1 + 2 + 1.0 / 8 : 0;
    // Without a plate the frame image is made after the module has freed its buffers.
    e.frameCopies = (platePixelBytes ? 1 + plate + module : 1 + std::max(1.0, module)) + writer;
    // Reading a plate holds both its copies, before the bitmap.
    if (frame > 0) e.frameCopies = std::max(e.frameCopies, double(platePixelBytes) / frame);
    // The plate Prepare read stays in the process that forks the workers: once for all of them.
    e.sharedBytes = platePixelBytes;
    if (useFile) {
        struct stat st {};
        const std::string path = FindStarFile(context.starFile, context.mapPaths);
        if (!path.empty() && ::stat(path.c_str(), &st) == 0 && std::uint64_t(st.st_size) >= StarFileHeaderSize)
            e.stars = (std::uint64_t(st.st_size) - StarFileHeaderSize) / StarFileRecordSize;
    } else {
        e.stars = std::uint64_t(std::max(ReadInt32(block, SettingsFieldNamed("count").offset), 0));
    }
    e.bytesPerStar = BytesPerStar(streaks, subframes, !useFile);
    return e;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Frame files

unsigned FrameSeed(int frame, bool fields, int fieldOrder) {
    std::uint32_t x = static_cast<std::uint32_t>(frame) * 3u + (fields ? 1u + (fieldOrder != 0) : 0u);
    // A mix, so that neighbouring frames do not start from neighbouring seeds.
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

bool FrameFileComplete(const std::string& path, int width, int height) {
    Image image;
    std::string error;
    return ReadPlate(path, image, error) && image.width == width && image.height == height;
}

bool WriteFrameFile(const std::string& path, const Image& image, int depth, Compression compression,
                    std::string& error) {
    return EndsWith(path, ".exr") ? WriteExr(path, image, error, compression, depth)
                                  : WritePng(path, image, depth, error, compression);
}

// ---------------------------------------------------------------------------------------
// Prepare

std::unique_ptr<FrameRenderer> FrameRenderer::Prepare(const RenderPlan& plan, FrameEvents events, std::string& error) {
    std::unique_ptr<FrameRenderer> r(new FrameRenderer);
    r->plan_ = plan;
    r->events_ = std::move(events);

    Host& host = TheHost();
    host.Reset();
    host.SetTicksPerFrame(plan.ticksPerFrame);
    for (const std::string& dir : plan.mapPaths) host.AddMapPath(dir);
    FrameRenderer* self = r.get();
    for (int i = 0; i < host.MapPathCount(); ++i) r->errorContext_.mapPaths.push_back(host.MapPath(i));
    // The module's text as it gives it, and on the next line what the host knows about it.
    host.SetLogCallback([self](const LogEntry& e) {
        std::string message = fmt::format("{}: {}", e.title, e.text);
        if (self->moduleErrors_)
            if (std::string detail = self->moduleErrors_->Detail(e.text, self->errorContext_); !detail.empty())
                message += "\ntervane render: " + detail;
        self->Say(message);
        self->moduleReported_ = true;
    });

    r->module_ = LoadedModule::Open(plan.modulePath, error);
    if (!r->module_) return nullptr;
    r->moduleErrors_ = std::make_unique<ModuleErrors>(r->module_->Instance());
    r->filter_.reset(r->module_->CreateFilter());
    if (!r->filter_) {
        error = "the module could not create a filter";
        return nullptr;
    }

    SettingsBlock block{};
    if (!ComposeSettings(*r->filter_, plan, block, error)) return nullptr;
    for (const std::string& warning : SettingsWarnings(block)) r->Warn(warning);

    // The first plate fixes the frame size when --size is not given.
    std::size_t platePixelBytes = 0;
    std::size_t plateWorkerBytes = 0;
    if (!plan.plate.empty()) {
        Image plate;
        if (!ReadPlate(plan.FirstPlate(), plate, error)) return nullptr;
        r->plan_.TakePlateSize(plate);
        if (!HasFramePattern(plan.plate)) r->WarnAboutClipping(plan.plate, plate, EndsWith(plan.out, ".exr"));
        platePixelBytes = plate.pixels.size() * sizeof(Rgba16) + plate.values.size() * sizeof(float);
        // An OpenEXR plate keeps its floats alone under an OpenEXR frame, its pixels alone
        // under a PNG frame: the other copy goes before the bitmap is made.
        plateWorkerBytes = plate.values.empty()         ? platePixelBytes
                           : EndsWith(plan.out, ".exr") ? plate.values.size() * sizeof(float)
                                                        : plate.pixels.size() * sizeof(Rgba16);
        // A large plate is read again for every frame instead: kept, it would be a third copy
        // of the frame beside the bitmap and the frame written from it.
        if (!HasFramePattern(plan.plate) && platePixelBytes <= KeptPlateBytes)
            r->stillPlate_ = std::move(plate);
        else
            r->firstPlate_ = std::move(plate);
    }

    const float frameAspect = r->plan_.FrameAspect();
    SceneInfo scene;
    if (!LoadScene(plan.scene, frameAspect, host, scene, error)) return nullptr;

    std::string cameraName = plan.camera.empty() ? ReadText(block, CameraNameOffset) : plan.camera;
    if (plan.camera.empty() && cameraName.empty()) {
        if (scene.cameraNames.empty()) {
            error = fmt::format("{}: the scene has no camera", plan.scene.empty() ? "the embedded scene" : plan.scene);
            return nullptr;
        }
        cameraName = scene.cameraNames.front();
        if (cameraName.size() > size_t{SettingsTextSize - 1}) {
            error = fmt::format(
                "the scene's first camera, \"{}\", has a name of {} bytes; cameraName holds at most "
                "{}: name a camera with --camera",
                Escaped(cameraName), cameraName.size(), SettingsTextSize - 1);
            return nullptr;
        }
        r->chosenCamera_ = cameraName;
    }
    if (cameraName.size() > size_t{SettingsTextSize - 1}) {
        error = fmt::format("--camera {}: a camera name holds at most {} bytes, this one {}", Escaped(cameraName),
                            SettingsTextSize - 1, cameraName.size());
        return nullptr;
    }
    if (!ApplySetting(block, "cameraName=" + cameraName, error)) return nullptr;
    r->errorContext_.cameraAsked = cameraName;
    r->errorContext_.sceneCameras = scene.cameraNames;
    r->errorContext_.starFile = ReadText(block, SettingsFieldNamed("fileName").offset);
    if (ReadInt32(block, SettingsFieldNamed("useFile").offset) != 0) {
        error = StarFileRefusal(r->errorContext_.starFile, r->errorContext_.mapPaths);
        if (!error.empty()) return nullptr;
    }
    const auto at = std::find(scene.cameraNames.begin(), scene.cameraNames.end(), cameraName);
    if (at != scene.cameraNames.end() && size_t(at - scene.cameraNames.begin()) < scene.cameraShapes.size())
        r->WarnAboutAspect(cameraName, scene.cameraShapes[size_t(at - scene.cameraNames.begin())], frameAspect);
    if (!r->filter_->LoadSettings(block.data())) {
        error = "the module refused the settings block";
        return nullptr;
    }
    if (!r->MakeFingerprintBase(block, error)) return nullptr;
    r->estimate_ = EstimateOf(block, r->plan_, platePixelBytes, plateWorkerBytes, r->errorContext_);
    r->cameraNode_ = FindCameraNode(host.Root(), cameraName);
    r->orthographic_ = r->cameraNode_ && r->cameraNode_->GetCamera()->orthographic;

    r->window_ = std::make_unique<RenderWindow>();
    r->window_->OnProgress([self](int i, int n) {
        if (self->events_.subframe) self->events_.subframe(i, n);
    });
    r->window_->OnAbortQuery([self] { return self->events_.stop && self->events_.stop(); });
    return r;
}

// ---------------------------------------------------------------------------------------
// Fingerprints

bool FrameRenderer::MakeFingerprintBase(const SettingsBlock& block, std::string& error) {
    if (!plan_.write) return true;
    std::string scene = "embedded";
    if (!plan_.scene.empty() && (scene = FileDigest(plan_.scene, error)).empty()) return false;
    const bool useFile = ReadInt32(block, SettingsFieldNamed("useFile").offset) != 0;
    const std::string stars = useFile ? StarFileDigest(errorContext_.starFile, errorContext_.mapPaths) : "random";
    // Versions, not the files' bytes: an installed copy of the same build makes the same frames.
    const std::string& program = FingerprintProgram();
    if (!plan_.plate.empty() && !HasFramePattern(plan_.plate) &&
        (stillPlateDigest_ = FileDigest(plan_.plate, error)).empty())
        return false;
    const std::string format = EndsWith(plan_.out, ".exr") ? "exr" : fmt::format("png{}", plan_.depth);
    const std::string fields = !plan_.fields ? "none" : plan_.fieldOrder ? "even-first" : "odd-first";
    fingerprintBase_ = fmt::format(
        "size={}x{}; pixelAspect={}; ticksPerFrame={}; fields={}; format={}; settings={}; scene={}; stars={}; "
        "module=0x{:08X}; program={}",
        plan_.width, plan_.height, plan_.pixelAspect, plan_.ticksPerFrame, fields, format,
        BytesDigest(block.data(), block.size()), scene, stars, module_->Exports().LibVersion(), program);
    return true;
}

std::string FrameRenderer::FileName(int frame) const { return ExpandFramePattern(plan_.out, frame); }

std::string FrameRenderer::Fingerprint(int frame, std::string& error) const {
    std::string plate = "none";
    if (!plan_.plate.empty()) {
        // A still plate's file, kept decoded or read again for every frame, is digested once.
        plate = !HasFramePattern(plan_.plate) ? stillPlateDigest_
                                              : FileDigest(ExpandFramePattern(plan_.plate, frame), error);
        if (plate.empty()) return {};
    }
    return fmt::format("tervane frame 1; frame={}; plate={}; {}", frame, plate, fingerprintBase_);
}

ExistingFrame FrameRenderer::Existing(int frame, const std::string& name) const {
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0) return ExistingFrame::Missing;
    Image image;
    std::string error;
    if (!ReadPlate(name, image, error) || image.width != plan_.width || image.height != plan_.height)
        return ExistingFrame::Incomplete;
    const std::string* found = FindText(image.texts, FingerprintKey);
    // A plate that cannot be read makes no frame; whatever is there was made otherwise.
    const std::string expected = Fingerprint(frame, error);
    return found && !expected.empty() && *found == expected ? ExistingFrame::Matches : ExistingFrame::MadeOtherwise;
}

// ---------------------------------------------------------------------------------------
// Messages

FrameRenderer::~FrameRenderer() {
    // The filter goes before the module that holds its code; the host's callback before this.
    filter_.reset();
    TheHost().SetLogCallback(nullptr);
}

void FrameRenderer::Say(const std::string& line) const {
    if (events_.message) events_.message(line);
}

void FrameRenderer::Warn(const std::string& message) const { Say("tervane render: warning: " + Escaped(message, 0)); }

void FrameRenderer::WarnAboutAspect(const std::string& camera, const SceneInfo::CameraShape& shape,
                                    float frameAspect) const {
    if (!(shape.aspectRatio > 0.0) || std::fabs(shape.aspectRatio / frameAspect - 1.0) <= 0.01) return;
    const double degrees = 180.0 / 3.14159265358979323846;
    const double hfov = 2.0 * std::atan(std::tan(shape.yfov / 2.0) * shape.aspectRatio);
    const double vfov = 2.0 * std::atan(std::tan(hfov / 2.0) / frameAspect);
    Warn(fmt::format(
        "camera \"{}\": its aspectRatio {:.4g} differs from the frame's {:.4g} by {:.0f} %; the "
        "horizontal field of view, {:.2f} degrees, is kept, so the vertical one is {:.2f} degrees, not "
        "the file's yfov of {:.2f}",
        Escaped(camera), shape.aspectRatio, frameAspect, std::fabs(shape.aspectRatio / frameAspect - 1.0) * 100.0,
        hfov * degrees, vfov * degrees, shape.yfov * degrees));
}

void FrameRenderer::WarnAboutClipping(const std::string& name, const Image& plate, bool exrFrame) {
    if (plate.clippedValues == 0 || clippedPlates_ > 0) return;
    if (exrFrame && !plate.values.empty()) {
        // An OpenEXR frame keeps the plate's colour values; only alpha decides the compositing.
        std::int64_t count = 0;
        float lowest = 0, highest = 0;
        bool any = false;  // a number clipped, not NaN
        for (size_t i = 3; i < plate.values.size(); i += 4) {
            const float a = plate.values[i];
            if (a >= 0.0f && double(a) * fullValue <= 65535.0) continue;
            ++count;
            if (std::isnan(a)) continue;
            lowest = any ? std::min(lowest, a) : a;
            highest = any ? std::max(highest, a) : a;
            any = true;
        }
        if (count == 0) return;
        ++clippedPlates_;
        Warn(
            fmt::format("{}: {} alpha values lie outside 0 to {:.9g} and were clipped to it for compositing "
                        "(lowest {:g}, highest {:g}); later plates of this process are not reported",
                        name, count, 65535.0 / fullValue, lowest, highest));
        return;
    }
    ++clippedPlates_;
    Warn(
        fmt::format("{}: {} channel values lie outside 0 to {:.9g}, the range of the host's 16-bit frames, and "
                    "were clipped (lowest {:g}, highest {:g}); later plates of this process are not reported",
                    name, plate.clippedValues, 65535.0 / fullValue, plate.lowestClipped, plate.highestClipped));
}

// ---------------------------------------------------------------------------------------
// Rendering a frame

FrameOutcome FrameRenderer::StopWith(int exitCode, const std::string& message) {
    Say("tervane render: " + message);
    stopExitCode_ = exitCode;
    return FrameOutcome::Stop;
}

FrameOutcome FrameRenderer::Render(int frame) {
    const std::string name = FileName(frame);
    madeOtherwise_ = false;
    if (plan_.skipExisting != SkipExisting::None && plan_.write) {
        switch (Existing(frame)) {
        case ExistingFrame::Matches:
            return FrameOutcome::Skipped;
        case ExistingFrame::MadeOtherwise:
            if (plan_.skipExisting == SkipExisting::Any) return FrameOutcome::Skipped;
            madeOtherwise_ = true;
            break;
        case ExistingFrame::Incomplete:
            Say(fmt::format("tervane render: {} is there but not a complete {}x{} frame; rendering it again", name,
                            plan_.width, plan_.height));
            break;
        case ExistingFrame::Missing:
            break;
        }
    }
    std::string fingerprint;
    if (plan_.write) {
        std::string error;
        fingerprint = Fingerprint(frame, error);
        if (fingerprint.empty()) return StopWith(ExitBadInput, error);
    }

    // The plate becomes the frame file: its pixels are rewritten in place after the render,
    // and its texts and attributes go with it.
    std::optional<Image> plate;
    std::optional<FrameConversion> conversion;
    const bool exrFrame = EndsWith(name, ".exr");
    if (!plan_.plate.empty()) {
        std::string error;
        const std::string plateName = ExpandFramePattern(plan_.plate, frame);
        // The plate read to learn the frame's size serves the first frame rendered, when it is
        // that frame's plate; either way it is not held beyond it.
        std::optional<Image> first = std::move(firstPlate_);
        firstPlate_.reset();
        if (first && plateName != plan_.FirstPlate()) first.reset();
        if (stillPlate_) {
            plate = *stillPlate_;
        } else if (first) {
            plate = std::move(first);
        } else {
            plate.emplace();
            if (!ReadPlate(plateName, *plate, error)) return StopWith(ExitBadInput, error);
            WarnAboutClipping(plateName, *plate, exrFrame);
        }
        if (plate->width != plan_.width || plate->height != plan_.height)
            return StopWith(ExitBadInput, fmt::format("{}: the plate is {}x{}, the frame {}x{}", plateName,
                                                      plate->width, plate->height, plan_.width, plan_.height));
        conversion.emplace(*plate, plan_.plateAlpha.value_or(FormatConvention(*plate)), exrFrame, plan_.channels,
                           plan_.srgbLight);
    }
    // Made after the plate, which may free what it no longer needs (an OpenEXR plate's 16-bit
    // pixels under an OpenEXR frame) before the bitmap comes beside it.
    const int width = plan_.width, height = plan_.height;
    MemoryBitmap* bitmap = NewBitmap(width, height, plan_.pixelAspect);
    if (!bitmap) return StopWith(ExitFailed, fmt::format("cannot make a {}x{} frame", width, height));
    BitmapPtr owner(bitmap);
    const size_t pixelCount = size_t(width) * size_t(height);
    if (plate)
        for (size_t i = 0; i < pixelCount; ++i) {
            const Rgba16 p = conversion->HostPixel(i);
            bitmap->Pixels()[i] = BMM_Color_64{p.r, p.g, p.b, p.a};
        }
    RenderInfo info;
    info.projectionKind = orthographic_ ? 1 : 0;
    info.fieldRendering = plan_.fields ? 1 : 0;
    info.fieldOrder = plan_.fieldOrder;
    info.renderTime0 = frame * plan_.ticksPerFrame;
    info.renderTime1 = info.renderTime0 + (plan_.fields ? plan_.ticksPerFrame / 2 : 0);
    bitmap->AttachRenderInfo(info);

    moduleReported_ = false;
    std::srand(FrameSeed(frame, plan_.fields, plan_.fieldOrder));
    filter_->SetSource(bitmap);
    const bool ok = filter_->Render(window_->Handle()) != 0;
    filter_->SetSource(nullptr);
    // An abort still answers 1 with the sub-frames done so far: that frame is not the frame.
    if (events_.stop && events_.stop()) return FrameOutcome::Interrupted;
    if (!ok || moduleReported_) return FrameOutcome::Failed;
    if (plan_.cameraTicks && cameraNode_) {
        PrintCameraTicks(frame, info.renderTime0, plan_.ticksPerFrame, *cameraNode_);
        return FrameOutcome::Written;
    }
    if (!plan_.write) return FrameOutcome::Written;

    Image out;
    const bool valuesWhileWriting = plate && conversion->ValuesWhileWriting();
    if (plate) {
        if (!valuesWhileWriting)
            for (size_t i = 0; i < pixelCount; ++i) {
                const BMM_Color_64& p = bitmap->Pixels()[i];
                conversion->Result(i, Rgba16{p.r, p.g, p.b, p.a});
            }
        // Only the values an OpenEXR frame is written from are right now.
        if (!exrFrame) plate->values.clear();
        out = std::move(*plate);
        out.clippedValues = 0;
        out.texts = CarriedTexts(out.texts, exrFrame);
    } else {
        // Without a plate the frame is transparent everywhere: the same in every convention.
        out = Image(width, height);
        for (size_t i = 0; i < out.pixels.size(); ++i) {
            const BMM_Color_64& p = bitmap->Pixels()[i];
            out.pixels[i] = Rgba16{p.r, p.g, p.b, p.a};
        }
    }
    out.channels = plan_.channels;
    std::string error;
    out.pixelAspect = plan_.pixelAspect;
    // A plate that is itself a frame brings the fingerprint of what made it: this frame's replaces it.
    std::erase_if(out.texts, [](const ImageText& t) { return t.key == FingerprintKey; });
    out.texts.push_back({FingerprintKey, std::move(fingerprint)});
    if (valuesWhileWriting) {
        // The file's floats from the plate's pixels and the bitmap's, a row at a time.
        const Rgba16* stored = out.pixels.data();
        const BMM_Color_64* host = bitmap->Pixels().data();
        const FrameConversion& convert = *conversion;
        const ExrValueSource values = [stored, host, &convert](size_t first, size_t count, float* rgba) {
            for (size_t k = 0; k < count; ++k) {
                const BMM_Color_64& p = host[first + k];
                convert.FileValues(stored[first + k], Rgba16{p.r, p.g, p.b, p.a}, rgba + 4 * k);
            }
        };
        if (!WriteExr(name, out, values, error, plan_.compression, plan_.depth)) return StopWith(ExitFailed, error);
    } else if (!WriteFrameFile(name, out, plan_.depth, plan_.compression, error)) {
        return StopWith(ExitFailed, error);
    }
    return FrameOutcome::Written;
}

}  // namespace studio
