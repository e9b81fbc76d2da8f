// SPDX-License-Identifier: MIT
#include "fuzz/module_harness.h"

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "fuzz/fuzz_check.h"
#include "platform/loader.h"
#include "plugin/module.h"
#include "plugin/module_memory.h"
#include "studio/catalogue/star_file.h"
#include "studio/host/bitmap.h"
#include "studio/host/host.h"
#include "studio/render/render_window.h"

// Makes one render call at a time and aborts when the answer, log, frame or live memory breaks a
// rule. Sandbox does the setup once, and both ResetHostScene and RenderChecked go through it, so
// either may come first. RenderChecked is the core: it lends the filter a bitmap, arms the
// requested failures, renders, disarms them and compares, calling itself without the failure when
// it needs a reference result. The window, abort counters, host and working directory are shared
// by the whole process, so renders must not overlap.
extern "C" const unsigned char TervaneResources[];

namespace fuzz {
namespace {

namespace fs = std::filesystem;

std::string sandbox;
std::string errorTitle;
std::string outOfMemoryText;

// Runs at exit. The error_code overload reports a failed delete through its argument instead of
// throwing, since an exception leaving an exit handler ends in std::terminate.
void RemoveSandbox() {
    std::error_code ignored;
    if (!sandbox.empty()) fs::remove_all(sandbox, ignored);
}

void WriteStars(const std::string& path, int32_t seed, int32_t count) {
    std::string error;
    FUZZ_CHECK(studio::WriteStarFile(path, studio::RandomSky(seed, count), error), "%s", error.c_str());
}

// Made once: the abort query counts through these.
studio::RenderWindow* window = nullptr;
int abortQueries = 0;
int abortAfter = -1;

}  // namespace

const std::string& Sandbox() {
    if (!sandbox.empty()) return sandbox;
    HINSTANCE instance = platform::InstanceForResources(TervaneResources);
    FUZZ_CHECK(instance && DllMain(instance, DLL_PROCESS_ATTACH, nullptr) == 1, "the module does not attach");
    errorTitle = LoadResString(IDS_ERROR_TITLE);
    outOfMemoryText = LoadResString(IDS_OUT_OF_MEMORY);

    std::string pattern = (fs::temp_directory_path() / "tervane-fuzz-XXXXXX").string();
    FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr, "cannot make a sandbox folder");
    sandbox = pattern;
    // Registered after the string was constructed, so the handler runs before the string is
    // destroyed. std::abort runs no exit handlers, so a broken property leaves the folder behind.
    std::atexit(RemoveSandbox);
    FUZZ_CHECK(chdir(sandbox.c_str()) == 0, "cannot enter %s", sandbox.c_str());
    // Star files the settings harness may name: good ones here and in the map folder,
    // one whose size disagrees with its count, and one that counts no stars.
    fs::create_directory("maps");
    WriteStars("near.stb", 7, 30);
    WriteStars("maps/far.stb", 9, 20);
    const int32_t damaged[2] = {4, 0};
    WriteFile("damaged.stb", damaged, sizeof damaged);
    const int32_t none = 0;
    WriteFile("zero.stb", &none, sizeof none);

    window = new studio::RenderWindow;
    // With abortAfter at 2 the first two queries count 1 and 2 and answer no, and the third counts
    // 3 and answers yes; 0 stops at the first. At -1 the short circuit leaves the counter alone.
    window->OnAbortQuery([] { return abortAfter >= 0 && ++abortQueries > abortAfter; });
    return sandbox;
}

void ResetHostScene() {
    Sandbox();
    studio::Host& host = studio::TheHost();
    host.Reset();
    host.SetAssertQuiet(true);
    host.AddMapPath("maps/");
    studio::SceneNode& cam = host.Root().AddChild("Cam");
    cam.MakeCamera(1.0f);
    std::vector<studio::Key<studio::Quat>> keys;
    // Five keys a quarter turn apart: tick 0 holds angle 0, 1200 holds pi/2 and 4800 a full turn.
    // The two end keys alone would not do, as a full turn ends in the orientation it started from.
    for (int k = 0; k <= 4; ++k)
        keys.emplace_back(k * 1200, studio::QuatFromAxisAngle(Point3(0, 1, 0), static_cast<float>(k * M_PI / 2)));
    cam.SetRotationTrack(studio::Track<studio::Quat>(studio::Interpolation::Linear, keys));
    host.Root().AddChild("Still").MakeCamera(0.6f);
    host.Root().AddChild("Lamp");
}

// CheckRecovers needs LoadSettings to accept this block, and the camera name has to match the node
// that ResetHostScene adds.
StarsSettings SmallSettings() {
    StarsSettings s;
    SetDefaultSettings(s);
    std::strcpy(s.cameraName, "Cam");
    s.count = 200;
    return s;
}

// Sizes are compared first so that memcmp stays inside both buffers, and empty vectors skip it
// because their data pointer may be null.
bool SamePixels(const std::vector<BMM_Color_64>& a, const std::vector<BMM_Color_64>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0);
}

void WriteFile(const std::string& path, const void* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();
    FUZZ_CHECK(out.good(), "cannot write %s", path.c_str());
}

FrameResult RenderChecked(StarsFilter& filter, const FrameCall& call) {
    Sandbox();
    FUZZ_CHECK(call.width >= 1 && call.width <= 64 && call.height >= 1 && call.height <= 64, "harness frame size");
    studio::Host& host = studio::TheHost();
    host.ClearLog();
    host.Root().ClearQueries();
    // A baseline rather than zero, because a nested reference render starts while the outer frame
    // is still alive.
    const int bitmapsBefore = studio::LiveBitmapCount();

    FrameResult result;
    {
        studio::BitmapPtr frame(studio::NewBitmap(call.width, call.height));
        studio::MemoryBitmap* map = studio::MemoryBitmap::From(frame.get());
        // Every channel of the canary differs, alpha included, so that a stray write shows
        // and compositing meets transparent, partly covered and opaque pixels.
        uint32_t h = call.canary * 2654435761u + 1;
        for (BMM_Color_64& p : map->Pixels()) {
            h = h * 1664525u + 1013904223u;
            // Alpha follows the top byte of h modulo 3: 6 gives 0, 7 gives 0xFF00 and 8 gives bits
            // 12 to 27 of h.
            p = {static_cast<uint16_t>(h >> 16), static_cast<uint16_t>(h), static_cast<uint16_t>(h >> 8),
                 static_cast<uint16_t>((h >> 24) % 3 == 0   ? 0
                                       : (h >> 24) % 3 == 1 ? 0xFF00
                                                            : h >> 12)};
        }
        const std::vector<BMM_Color_64> handedIn(map->Pixels().begin(), map->Pixels().end());
        RenderInfo info;
        info.fieldRendering = call.fields;
        info.fieldOrder = call.fieldOrder;
        info.renderTime0 = call.time0;
        info.renderTime1 = call.time1;
        map->AttachRenderInfo(info);

        abortQueries = 0;
        abortAfter = call.abortAfterQueries;
        ModuleAllocationReset(call.failAllocation);
        // Armed only now that the frame exists; earlier, the first creation to fail would be the
        // frame's own.
        if (call.failBitmaps > 0) studio::FailNextBitmapCreations(call.failBitmaps);
        // The dither table draws from the C library's generator: seed it so that the
        // same call gives the same frame.
        std::srand(1);
        filter.SetSource(frame.get());
        result.answer = filter.Render(window->Handle());
        filter.SetSource(nullptr);
        const ModuleAllocationStats stats = ModuleAllocationCounts();
        ModuleAllocationReset(0);
        studio::ResetBitmapHooks();
        // With failAllocation at 3, two allocations made mean the failure was not reached and
        // three mean it was. Bitmap creations are not counted here, so that failure is taken as
        // hit whenever the sub-frame stage is switched on.
        result.injectedFailureHit = (call.failAllocation > 0 && stats.made >= call.failAllocation) ||
                                    (call.failBitmaps > 0 && filter.settings.subframeOn != 0);

        // Copied out of the host now, because a nested render clears its log.
        for (const studio::LogEntry& e : host.LogEntries()) {
            FUZZ_CHECK(e.kind == 1 && e.showDialog == 1 && e.title == errorTitle, "log entry '%s: %s'", e.title.c_str(),
                       e.text.c_str());
            result.logTexts.push_back(e.text);
        }
        result.pixels.assign(map->Pixels().begin(), map->Pixels().end());

        FUZZ_CHECK(result.answer == 0 || result.answer == 1, "Render answered %d", result.answer);
        FUZZ_CHECK(stats.live == 0, "%ld module blocks outlive the render", stats.live);
        FUZZ_CHECK(!filter.stars && !filter.projNow && !filter.projPrev && !filter.ditherWeights,
                   "a per-run buffer is still held");
        FUZZ_CHECK(studio::LiveBitmapCount() == bitmapsBefore + 1, "%d bitmaps live, expected %d",
                   studio::LiveBitmapCount(), bitmapsBefore + 1);
        if (result.answer == 1) {
            // FUZZ_CHECK evaluates its message arguments only after the condition fails, so
            // logTexts[0] is read only when an entry exists.
            FUZZ_CHECK(result.logTexts.empty(), "a successful render logged '%s'", result.logTexts[0].c_str());
            // Only the kept sky may fail unseen: the run then builds every sub-frame's sky
            // afresh, so the frame must be exactly the one that no failure gives.
            if (call.failAllocation > 0 && stats.made >= call.failAllocation) {
                // Canary, times, abort count and bitmap failures stay the same, so the allocation
                // is the one difference. With failAllocation at 0 the nested call cannot come back
                // into this branch.
                FrameCall clean = call;
                clean.failAllocation = 0;
                const FrameResult unfailed = RenderChecked(filter, clean);
                FUZZ_CHECK(unfailed.answer == 1 && SamePixels(result.pixels, unfailed.pixels),
                           "allocation %ld failed and the render succeeded with another frame", call.failAllocation);
            }
        } else {
            FUZZ_CHECK(SamePixels(result.pixels, handedIn), "a failed render changed the frame");
            FUZZ_CHECK(result.logTexts.size() <= 1, "one failure logged %zu entries", result.logTexts.size());
            // An abort does not count as injected, so a render that fails on one must report it.
            // After an injected hit, an empty log or the out-of-memory text is accepted, and any
            // other text has to match a reference run.
            if (!result.injectedFailureHit)
                FUZZ_CHECK(result.logTexts.size() == 1, "a failure without a report");
            else if (!result.logTexts.empty() && result.logTexts[0] != outOfMemoryText) {
                // A kept sky that could not be had is no failure, so the run may still stop
                // for a reason of its own: then exactly as it stops without the injected failure.
                FrameCall clean = call;
                // Both injections go, since either may have set injectedFailureHit; the nested
                // call then has none left to hit and goes no deeper.
                clean.failAllocation = 0;
                clean.failBitmaps = 0;
                const FrameResult unfailed = RenderChecked(filter, clean);
                FUZZ_CHECK(unfailed.answer == 0 && unfailed.logTexts == result.logTexts,
                           "a failed allocation reported '%s'", result.logTexts[0].c_str());
            }
        }
    }
    FUZZ_CHECK(studio::LiveBitmapCount() == bitmapsBefore, "a bitmap leaked");
    return result;
}

FrameResult RenderTwiceChecked(StarsFilter& filter, const FrameCall& call) {
    const StarsSettings before = filter.settings;
    FrameResult first = RenderChecked(filter, call);
    FUZZ_CHECK(std::memcmp(&before, &filter.settings, sizeof before) == 0, "a render changed the settings");
    FrameResult second = RenderChecked(filter, call);
    FUZZ_CHECK(
        first.answer == second.answer && first.logTexts == second.logTexts && SamePixels(first.pixels, second.pixels),
        "the same render twice differs (answers %d and %d)", first.answer, second.answer);
    return first;
}

// Looks through "Cam", so the scene of ResetHostScene must be in place. The default FrameCall
// injects no failure and never aborts. The caller's settings are put back by plain assignment,
// which works even for a block that LoadSettings would refuse.
void CheckRecovers(StarsFilter& filter) {
    const StarsSettings saved = filter.settings;
    StarsSettings good = SmallSettings();
    FUZZ_CHECK(filter.LoadSettings(&good) == 1, "the module refused a valid block");
    FrameResult r = RenderChecked(filter, FrameCall{});
    FUZZ_CHECK(r.answer == 1 && r.logTexts.empty(), "a valid render after a failure answered %d", r.answer);
    filter.settings = saved;
}

}  // namespace fuzz
