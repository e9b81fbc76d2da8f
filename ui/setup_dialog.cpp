// SPDX-License-Identifier: MIT
#include "ui/setup_dialog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "host/interface.h"
#include "plugin/module.h"
#include "plugin/module_memory.h"
#include "plugin/stars_filter.h"
#include "ui/preview.h"
#include "ui/setup_ids.h"

// Runs the modal setup dialog that edits one filter's settings. ShowSetup opens it, and
// SetupDialogProc remembers the filter passed with WM_INITDIALOG and forwards messages to its
// HandleSetupMessage. That method fills the controls from settings, refreshes the preview on
// changes and releases the host controls at WM_DESTROY. ReadSetupDialog carries the values back,
// on OK and before a preview render. The filter pointer, spinners and swatches are globals, so the
// code serves one open dialog at a time.
StarsFilter* dialogFilter = nullptr;

// These pointers are filled by SetUpSpinner and cleared again by ReleaseSpinners. One is null
// while the dialog is closed or when its control could not be obtained, so users must check before
// calling through it.
ISpinnerControl* dimmestSpin = nullptr;
ISpinnerControl* brightestSpin = nullptr;
ISpinnerControl* starSizeSpin = nullptr;
ISpinnerControl* amountSpin = nullptr;
ISpinnerControl* dimmingSpin = nullptr;
ISpinnerControl* seedSpin = nullptr;
ISpinnerControl* countSpin = nullptr;
ISpinnerControl* durationSpin = nullptr;
ISpinnerControl* subdivisionsSpin = nullptr;
ISpinnerControl* ditherSpin = nullptr;
IColorSwatch* colourSwatches[4] = {};

namespace {

// One spinner with its edit field and the setting it edits: an int32 or a float32 field.
struct SpinnerSlot {
    // Points at the global above, so the constant tables can say where the live control is to be
    // stored.
    ISpinnerControl** spinner;
    int spinnerId;
    int editId;
    // Exactly one of the two member pointers is set, by the matching Slot overload. SetUpSpinner
    // takes a non-null floatField to mean a float setting.
    int32_t StarsSettings::*intField;
    float StarsSettings::*floatField;
    // Integer limits are also held as floats and cast back in SetUpSpinner, which is exact for
    // magnitudes up to 16777216.
    float min;
    float max;
};

// The spinner's range is the field table's.
constexpr SpinnerSlot Slot(ISpinnerControl** spinner, int spinnerId, int editId, int32_t StarsSettings::*field,
                           const SettingsField& range) {
    return {spinner,
            spinnerId,
            editId,
            field,
            nullptr,
            static_cast<float>(range.minimum),
            static_cast<float>(range.maximum)};
}
// The type of the member pointer selects the overload, so changing a setting between int32_t and
// float moves its table row to the other kind without an edit there.
constexpr SpinnerSlot Slot(ISpinnerControl** spinner, int spinnerId, int editId, float StarsSettings::*field,
                           const SettingsField& range) {
    return {spinner,
            spinnerId,
            editId,
            nullptr,
            field,
            static_cast<float>(range.minimum),
            static_cast<float>(range.maximum)};
}

// Taken at WM_INITDIALOG in two runs: these seven before the slider, the last three after it.
const SpinnerSlot firstSpinners[] = {
    Slot(&dimmestSpin, IDC_DIMMEST_SPIN, IDC_DIMMEST_EDIT, &StarsSettings::dimmest, SettingsFieldNamed("dimmest")),
    Slot(&brightestSpin, IDC_BRIGHTEST_SPIN, IDC_BRIGHTEST_EDIT, &StarsSettings::brightest,
         SettingsFieldNamed("brightest")),
    Slot(&starSizeSpin, IDC_STAR_SIZE_SPIN, IDC_STAR_SIZE_EDIT, &StarsSettings::starSize,
         SettingsFieldNamed("starSize")),
    Slot(&amountSpin, IDC_AMOUNT_SPIN, IDC_AMOUNT_EDIT, &StarsSettings::blurAmount, SettingsFieldNamed("blurAmount")),
    Slot(&dimmingSpin, IDC_DIMMING_SPIN, IDC_DIMMING_EDIT, &StarsSettings::blurDimming,
         SettingsFieldNamed("blurDimming")),
    Slot(&seedSpin, IDC_SEED_SPIN, IDC_SEED_EDIT, &StarsSettings::seed, SettingsFieldNamed("seed")),
    Slot(&countSpin, IDC_COUNT_SPIN, IDC_COUNT_EDIT, &StarsSettings::count, SettingsFieldNamed("count")),
};
// A spinner added to either table is set up and released by the loops, but ReadSetupDialog names
// its spinners one by one and needs its own line for it.
const SpinnerSlot lastSpinners[] = {
    Slot(&durationSpin, IDC_DURATION_SPIN, IDC_DURATION_EDIT, &StarsSettings::duration, SettingsFieldNamed("duration")),
    Slot(&subdivisionsSpin, IDC_SUBDIVISIONS_SPIN, IDC_SUBDIVISIONS_EDIT, &StarsSettings::subdivisions,
         SettingsFieldNamed("subdivisions")),
    Slot(&ditherSpin, IDC_DITHER_SPIN, IDC_DITHER_EDIT, &StarsSettings::ditherPercent,
         SettingsFieldNamed("ditherPercent")),
};

// Stores the control even when it is null, so the global never keeps a pointer from an earlier
// dialog. A null control is then left alone, and its setting keeps its value.
void SetUpSpinner(HWND dialog, const SpinnerSlot& slot, StarsSettings& settings) {
    ISpinnerControl* spinner = GetISpinner(GetDlgItem(dialog, slot.spinnerId));
    *slot.spinner = spinner;
    if (spinner == nullptr) return;
    const bool isFloat = slot.floatField != nullptr;
    spinner->AttachEdit(GetDlgItem(dialog, slot.editId), isFloat ? 1 : 0);
    if (isFloat) {
        spinner->SetFloatRange(slot.min, slot.max, 0);
        spinner->SetFloatValue(settings.*slot.floatField, 0);
    } else {
        spinner->SetIntRange(static_cast<int>(slot.min), static_cast<int>(slot.max), 0);
        spinner->SetIntValue(settings.*slot.intField, 0);
    }
}

// N is deduced from the array, which lets one function serve both tables despite their different
// lengths. Clearing the pointer afterwards makes a second release do nothing and sends later reads
// back to the stored setting.
template <size_t N>
void ReleaseSpinners(const SpinnerSlot (&slots)[N]) {
    for (const SpinnerSlot& slot : slots) {
        if (*slot.spinner == nullptr) continue;
        ReleaseISpinner(*slot.spinner);
        *slot.spinner = nullptr;
    }
}

// Without a spinner the current setting is returned, so assigning the result back changes nothing.
int IntValue(ISpinnerControl* spinner, int32_t current) { return spinner ? spinner->GetIntValue() : current; }
float FloatValue(ISpinnerControl* spinner, float current) { return spinner ? spinner->GetFloatValue() : current; }

// Reduces the button state to 0 or 1; an indeterminate state counts as 0.
int Checked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED ? 1 : 0; }

// CheckRadioButton clears every button whose id lies from first to second, so the two ids must be
// in ascending order with no unrelated radio button between them. Any non-zero value selects the
// second one.
void CheckPair(HWND dialog, int first, int second, int32_t value) {
    CheckRadioButton(dialog, first, second, value != 0 ? second : first);
}

// The format must take exactly one int. Text beyond 39 characters is cut; the longest label used
// here, Current Frame: with an eleven-character number, needs 25.
void SetLabel(HWND dialog, int id, const char* format, int value) {
    char text[40];
    std::snprintf(text, sizeof text, format, value);
    SetDlgItemTextA(dialog, id, text);
}

// The selected camera-list entry into cameraName; nothing without a selection. The entry
// is read whole into a buffer of its own length, then cut to what cameraName holds.
void CopySelectedCamera(HWND dialog, char (&cameraName)[SettingsTextSize]) {
    const LRESULT selected = SendDlgItemMessageA(dialog, CameraListId, CB_GETCURSEL, 0, 0);
    if (selected == CB_ERR) return;
    // CB_GETLBTEXT takes no buffer size, so the length has to be asked for first. It excludes the
    // terminator, hence the extra byte in the allocation.
    const LRESULT length = SendDlgItemMessageA(dialog, CameraListId, CB_GETLBTEXTLEN, static_cast<WPARAM>(selected), 0);
    if (length < 0) return;
    auto* entry = static_cast<char*>(ModuleAllocate(static_cast<size_t>(length) + 1));
    if (entry == nullptr) return;
    const LRESULT copied = SendDlgItemMessageA(dialog, CameraListId, CB_GETLBTEXT, static_cast<WPARAM>(selected),
                                               reinterpret_cast<LPARAM>(entry));
    // cameraName is touched only after a successful read, so a failure keeps the previous name.
    // The buffer is freed either way.
    if (copied >= 0) {
        const size_t keep = std::min(std::strlen(entry), size_t{SettingsTextSize - 1});
        std::memcpy(cameraName, entry, keep);
        cameraName[keep] = '\0';
    }
    ModuleFree(entry);
}

}  // namespace

// Both registrations come before the dialog is created, because creating it needs the window
// classes to exist. The result is 1 for OK and 0 for Cancel, as passed to EndDialog, and -1 when
// Windows cannot create the dialog.
int StarsFilter::ShowSetup(HWND window) {
    InitCustomControls(moduleInstance);
    RegisterPreviewClass(moduleInstance);
    return static_cast<int>(DialogBoxParamA(moduleInstance, MAKEINTRESOURCEA(SetupTemplateId), window, SetupDialogProc,
                                            reinterpret_cast<LPARAM>(this)));
}

INT_PTR CALLBACK SetupDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) dialogFilter = reinterpret_cast<StarsFilter*>(lParam);
    // Windows sends some messages, such as WM_SETFONT, before WM_INITDIALOG. With no filter known
    // yet, 0 leaves them to the default handling.
    if (dialogFilter == nullptr) return 0;
    return dialogFilter->HandleSetupMessage(dialog, message, wParam, lParam);
}

int StarsFilter::HandleSetupMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG: {
        CreatePreviewBitmap();
        CenterWindow(dialog, GetParent(dialog));
        SetCursor(LoadCursorA(nullptr, IDC_ARROW));
        ListCameras(dialog);
        CheckPair(dialog, LinearId, LogarithmicId, settings.logScale);
        CheckPair(dialog, RandomId, CustomId, settings.useFile);
        // Any non-zero value is "on"; a check box has no third state to show it with.
        CheckDlgButton(dialog, BlurOnId, settings.blurOn != 0 ? BST_CHECKED : BST_UNCHECKED);
        for (const SpinnerSlot& slot : firstSpinners) SetUpSpinner(dialog, slot, settings);
        CheckDlgButton(dialog, SubframeOnId, settings.subframeOn != 0 ? BST_CHECKED : BST_UNCHECKED);

        const Interval range = TheManager->HostInterface()->AnimationRange();
        const int ticksPerFrame = GetTicksPerFrame();
        // The host's range is in ticks while the slider works in frames: at 160 ticks per frame, a
        // range of 0 to 16000 gives 0 to 100.
        const int startFrame = range.Start() / ticksPerFrame;
        const int endFrame = range.End() / ticksPerFrame;
        SendDlgItemMessageA(dialog, SliderId, TBM_SETRANGE, 1, MAKELONG(startFrame, endFrame));
        SetLabel(dialog, StartFrameLabelId, "%i", startFrame);
        SetLabel(dialog, EndFrameLabelId, "%i", endFrame);
        SetLabel(dialog, CurrentFrameLabelId, "Current Frame:%i", startFrame);

        for (const SpinnerSlot& slot : lastSpinners) SetUpSpinner(dialog, slot, settings);
        for (int k = 0; k < 4; ++k) {
            colourSwatches[k] = GetIColorSwatch(GetDlgItem(dialog, FirstColourSwatchId + k));
            if (colourSwatches[k] != nullptr) colourSwatches[k]->SetSwatchColour(settings.colours[k], 0);
        }
        SetDlgItemTextA(dialog, FileNameId, SettingsText(settings.fileName).c_str());
        // Has to follow the firstSpinners loop, which obtains the seed and count spinners. Run
        // earlier, it would find them null and leave their state unset.
        UpdateSourceControls(dialog);
        CheckPair(dialog, BackgroundId, ForegroundId, settings.foreground);
        // Lets Windows give the keyboard focus to the dialog's first suitable control.
        return 1;
    }
    case WM_COMMAND:
        // Every command refreshes a live preview first; a failing one switches it off.
        if (Checked(dialog, RealTimeId)) CheckDlgButton(dialog, RealTimeId, RenderPreview(dialog));
        switch (LOWORD(wParam)) {
        case OkId:
            // Reads the controls before the dialog is closed; the 1 passed on below becomes
            // ShowSetup's result.
            ReadSetupDialog(dialog);
            EndDialog(dialog, 1);
            break;
        case CancelId:
            EndDialog(dialog, 0);
            break;
        case RandomId:
        case CustomId:
            // Stored before the call below, since UpdateSourceControls looks at the setting and
            // not at the buttons.
            settings.useFile = Checked(dialog, RandomId) ? 0 : 1;
            UpdateSourceControls(dialog);
            break;
        case CameraListId:
            // A combo box also reports focus changes and its list opening through WM_COMMAND, and
            // those must not copy a name.
            if (HIWORD(wParam) == CBN_SELCHANGE) CopySelectedCamera(dialog, settings.cameraName);
            break;
        case PreviewButtonId:
            RenderPreview(dialog);
            break;
        default:
            break;
        }
        return 1;
    case WM_HSCROLL: {
        // The position is asked from the slider because wParam carries it only for some of the
        // scroll codes.
        const int frame = static_cast<int>(SendDlgItemMessageA(dialog, SliderId, TBM_GETPOS, 0, 0));
        SetLabel(dialog, CurrentFrameLabelId, "Current Frame:%i", frame);
        // A slider move keeps "Real Time" as it is, whatever the preview answers.
        if (Checked(dialog, RealTimeId)) RenderPreview(dialog);
        return 0;
    }
    // Spinners and swatches announce changes with messages of their own, so the live preview done
    // for WM_COMMAND is repeated here.
    case CC_SPINNER_CHANGE:
    case CC_COLOR_CHANGE:
        if (Checked(dialog, RealTimeId)) CheckDlgButton(dialog, RealTimeId, RenderPreview(dialog));
        return 0;
    // Reached after OK and Cancel alike. A parent gets this message before its children are
    // destroyed, so the controls still exist while they are released.
    case WM_DESTROY:
        ReleaseSpinners(firstSpinners);
        DeletePreviewBitmap();
        // Taken by reference so that the assignment below clears the array element and not a copy.
        for (IColorSwatch*& swatch : colourSwatches) {
            if (swatch == nullptr) continue;
            ReleaseIColorSwatch(swatch);
            swatch = nullptr;
        }
        ReleaseSpinners(lastSpinners);
        return 0;
    default:
        return 0;
    }
}

// Copies the controls into settings and is the counterpart of the WM_INITDIALOG filling. Where a
// spinner, a swatch or a camera selection is missing, the old value stays.
void StarsFilter::ReadSetupDialog(HWND dialog) {
    settings.dimmest = IntValue(dimmestSpin, settings.dimmest);
    settings.brightest = IntValue(brightestSpin, settings.brightest);
    // Only the first button of the pair is looked at, mirroring CheckPair: Linear checked gives 0,
    // anything else gives 1. The source and layer pairs below work the same way.
    settings.logScale = Checked(dialog, LinearId) ? 0 : 1;
    settings.starSize = FloatValue(starSizeSpin, settings.starSize);
    settings.blurOn = Checked(dialog, BlurOnId);
    settings.blurAmount = IntValue(amountSpin, settings.blurAmount);
    settings.blurDimming = IntValue(dimmingSpin, settings.blurDimming);
    settings.useFile = Checked(dialog, RandomId) ? 0 : 1;
    settings.seed = IntValue(seedSpin, settings.seed);
    settings.count = IntValue(countSpin, settings.count);
    // The limit passed to GetDlgItemTextA includes the terminator, so one character fewer than
    // FileNameReadLimit can be read.
    GetDlgItemTextA(dialog, FileNameId, settings.fileName, FileNameReadLimit);
    settings.foreground = Checked(dialog, BackgroundId) ? 0 : 1;
    CopySelectedCamera(dialog, settings.cameraName);
    for (int k = 0; k < 4; ++k)
        if (colourSwatches[k] != nullptr) settings.colours[k] = colourSwatches[k]->GetSwatchColour();
    settings.subframeOn = static_cast<int32_t>(IsDlgButtonChecked(dialog, SubframeOnId));
    settings.duration = FloatValue(durationSpin, settings.duration);
    settings.subdivisions = IntValue(subdivisionsSpin, settings.subdivisions);
    settings.ditherPercent = IntValue(ditherSpin, settings.ditherPercent);
}

// Seed and count apply to random stars and the file name to stars from a file, so one group is
// enabled while the other is disabled. It relies on settings.useFile being current when called.
void StarsFilter::UpdateSourceControls(HWND dialog) {
    const bool random = settings.useFile == 0;
    if (random) {
        if (seedSpin != nullptr) seedSpin->EnableSpinner(1);
        if (countSpin != nullptr) countSpin->EnableSpinner(1);
    } else {
        if (seedSpin != nullptr) seedSpin->DisableSpinner();
        if (countSpin != nullptr) countSpin->DisableSpinner();
    }
    EnableWindow(GetDlgItem(dialog, FileNameId), random ? FALSE : TRUE);
}
