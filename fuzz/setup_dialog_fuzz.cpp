// SPDX-License-Identifier: MIT
// The setup dialog on the headless display, worked by a user whose every action comes from
// the input: clicks, typing, spinner clicks, colour picks, camera picks, slider drags, Enter,
// Escape and the close box, until one of the last three (or OK, or Cancel) ends it.
//
// Input: actions, each an opcode byte and its arguments. Typed texts are at most 6 bytes and
// spinner clicks at most ±127 a time, so that a preview of a huge sky cannot make one run slow.
//
// Properties: the dialog ends without the display having to force it; every window, bitmap,
// control handle and module block it made is given back; OK leaves every spinner's setting
// inside its spinner's range and a terminated file name; the same actions give the same
// answer and the same settings twice.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_check.h"
#include "fuzz/module_harness.h"
#include "platform/display/headless.h"
#include "platform/win32.h"
#include "platform/window_model.h"
#include "plugin/module.h"
#include "plugin/module_memory.h"
#include "studio/host/bitmap.h"
#include "studio/host/controls.h"
#include "studio/host/host.h"
#include "ui/setup_ids.h"

namespace {

const int ButtonIds[] = {OkId,          CancelId,     RandomId,     CustomId,        BlurOnId,   LinearId,
                         LogarithmicId, BackgroundId, ForegroundId, PreviewButtonId, RealTimeId, SubframeOnId};
const int EditIds[] = {FileNameId,         IDC_AMOUNT_EDIT,       IDC_COUNT_EDIT,   IDC_DIMMEST_EDIT,
                       IDC_BRIGHTEST_EDIT, IDC_STAR_SIZE_EDIT,    IDC_DIMMING_EDIT, IDC_SEED_EDIT,
                       IDC_DURATION_EDIT,  IDC_SUBDIVISIONS_EDIT, IDC_DITHER_EDIT};
const int SpinnerIds[] = {IDC_AMOUNT_SPIN,       IDC_COUNT_SPIN,   IDC_DIMMEST_SPIN, IDC_BRIGHTEST_SPIN,
                          IDC_STAR_SIZE_SPIN,    IDC_DIMMING_SPIN, IDC_SEED_SPIN,    IDC_DURATION_SPIN,
                          IDC_SUBDIVISIONS_SPIN, IDC_DITHER_SPIN};

struct Range {
    int32_t StarsSettings::*intField;
    float StarsSettings::*floatField;
    const SettingsField& field;
};
// The spinners' settings; their ranges are the field table's, which the dialog sets up.
const Range Ranges[] = {
    {&StarsSettings::dimmest, nullptr, SettingsFieldNamed("dimmest")},
    {&StarsSettings::brightest, nullptr, SettingsFieldNamed("brightest")},
    {nullptr, &StarsSettings::starSize, SettingsFieldNamed("starSize")},
    {&StarsSettings::blurAmount, nullptr, SettingsFieldNamed("blurAmount")},
    {&StarsSettings::blurDimming, nullptr, SettingsFieldNamed("blurDimming")},
    {&StarsSettings::seed, nullptr, SettingsFieldNamed("seed")},
    {&StarsSettings::count, nullptr, SettingsFieldNamed("count")},
    {nullptr, &StarsSettings::duration, SettingsFieldNamed("duration")},
    {&StarsSettings::subdivisions, nullptr, SettingsFieldNamed("subdivisions")},
    {&StarsSettings::ditherPercent, nullptr, SettingsFieldNamed("ditherPercent")},
};

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool More() const { return at_ < size_; }
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    template <size_t N>
    int Pick(const int (&ids)[N]) {
        return ids[Byte() % N];
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// One action; answers true when it ended the dialog.
bool Act(HWND dialog, Reader& in) {
    switch (in.Byte() % 10) {
    case 0: {
        const int id = in.Pick(ButtonIds);
        return platform::Click(dialog, id) && (id == OkId || id == CancelId);
    }
    case 1: {
        const int id = in.Pick(EditIds);
        std::string text;
        for (int n = in.Byte() % 7; n > 0; --n) text += static_cast<char>(in.Byte());
        platform::TypeText(dialog, id, text);
        return false;
    }
    case 2: {
        platform::UserInput input;
        input.value = static_cast<int8_t>(in.Byte());
        platform::Act(dialog, in.Pick(SpinnerIds), "spin", input);
        return false;
    }
    case 3: {
        platform::UserInput input;
        input.value = in.Byte() | in.Byte() << 8 | in.Byte() << 16;
        platform::Act(dialog, FirstColourSwatchId + in.Byte() % 4, "pick colour", input);
        return false;
    }
    case 4:
        platform::PickComboItem(dialog, CameraListId, static_cast<int8_t>(in.Byte()) % 4);
        return false;
    case 5:
        platform::DragTrackbar(dialog, SliderId, static_cast<int16_t>(in.Byte() | in.Byte() << 8));
        return false;
    case 6:
        return platform::PressEnter(dialog);
    case 7:
        return platform::PressEscape(dialog);
    case 8:
        return platform::CloseBox(dialog);
    default:
        return false;
    }
}

struct Outcome {
    int answer;
    StarsSettings settings;
};

Outcome RunDialog(const uint8_t* data, size_t size) {
    fuzz::ResetHostScene();
    platform::HeadlessDisplay& display = platform::HeadlessDisplay::Default();
    display.Reset();
    const int windows = platform::LiveWindowCount();
    const int bitmaps = studio::LiveBitmapCount();
    const int handles = studio::HeldControlHandles();
    ModuleAllocationReset(0);

    StarsFilter filter;
    filter.settings = fuzz::SmallSettings();
    display.SetDriver([&](HWND dialog) {
        Reader in(data, size);
        while (in.More())
            if (Act(dialog, in)) return;
    });
    const int answer = filter.ShowSetup(nullptr);

    FUZZ_CHECK(answer == 0 || answer == 1, "ShowSetup answered %d", answer);
    FUZZ_CHECK(display.ForcedEnds() == 0, "the dialog had to be forced to end");
    FUZZ_CHECK(platform::LiveWindowCount() == windows, "%d windows left", platform::LiveWindowCount() - windows);
    FUZZ_CHECK(studio::LiveBitmapCount() == bitmaps, "the preview bitmap was kept");
    FUZZ_CHECK(studio::HeldControlHandles() == handles, "control handles were kept");
    FUZZ_CHECK(ModuleAllocationCounts().live == 0, "module blocks were kept");
    FUZZ_CHECK(targetBitmap == nullptr, "the module still draws into a bitmap");
    if (answer == 1) {
        for (const Range& r : Ranges) {
            const float v =
                r.intField ? static_cast<float>(filter.settings.*r.intField) : filter.settings.*r.floatField;
            const float min = static_cast<float>(r.field.minimum), max = static_cast<float>(r.field.maximum);
            FUZZ_CHECK(v >= min && v <= max, "OK kept %g outside %g to %g (%s)", v, min, max, r.field.name);
        }
        FUZZ_CHECK(std::memchr(filter.settings.fileName, 0, sizeof filter.settings.fileName), "unterminated file name");
    }
    display.Reset();
    return {answer, filter.settings};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Outcome first = RunDialog(data, size);
    const Outcome second = RunDialog(data, size);
    FUZZ_CHECK(
        first.answer == second.answer && std::memcmp(&first.settings, &second.settings, sizeof first.settings) == 0,
        "the same actions twice end differently");
    return 0;
}
