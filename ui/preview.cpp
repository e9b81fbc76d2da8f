// SPDX-License-Identifier: MIT
#include "ui/preview.h"

#include "host/bitmap.h"
#include "host/controls.h"
#include "host/interface.h"
#include "plugin/stars_filter.h"
#include "ui/dib.h"
#include "ui/setup_ids.h"

// Renders the filter with the dialog's current values into an off-screen bitmap and shows it in
// the setup dialog's pane. RenderPreview draws the result straight away, and WM_PAINT uses the
// same PaintPreview to bring the last picture back later. Both share targetBitmap, which has to be
// created before a picture can appear; while it is null the pane shows only its border.
int32_t previewClassRegistered = 0;
int32_t previewBusy = 0;

namespace {

constexpr float PreviewAspect = 1.333f;

}  // namespace

void CreatePreviewBitmap() {
    BitmapInfo info;
    info.SetType(BMM_TRUE_64);
    info.SetWidth(PreviewWidth);
    info.SetHeight(PreviewHeight);
    info.SetFlags(MAP_HAS_ALPHA);
    targetBitmap = TheManager->Create(&info);
    if (targetBitmap != nullptr) targetBitmap->Fill(0, 0, 0, 0);
}

void DeletePreviewBitmap() {
    if (targetBitmap == nullptr) return;
    targetBitmap->DeleteThis();
    targetBitmap = nullptr;
}

void RegisterPreviewClass(HINSTANCE instance) {
    if (previewClassRegistered != 0) return;
    // Set before the attempt, so a refused registration is not tried again.
    previewClassRegistered = 1;
    WNDCLASSA windowClass{};
    windowClass.style = 0;
    windowClass.lpfnWndProc = PreviewWindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    windowClass.lpszClassName = "PreviewControl";
    // The setup template cannot be built without the class, so a refusal shows up there.
    RegisterClassA(&windowClass);
}

LRESULT CALLBACK PreviewWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // BeginPaint below also validates the window's dirty region. Without it Windows would keep
    // sending WM_PAINT.
    if (message != WM_PAINT) return DefWindowProcA(window, message, wParam, lParam);
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    PaintPreview(window, dc);
    EndPaint(window, &paint);
    return 0;
}

void PaintPreview(HWND window, HDC dc) {
    RECT client{};
    GetClientRect(window, &client);
    WhiteRect3D(dc, Box2{client.left, client.top, client.right, client.bottom}, 1);
    if (targetBitmap == nullptr) return;
    void* dib = targetBitmap->ToDib(24, nullptr, 0);
    // Runs from 2 to 322 across and 2 to 198 down, the same size as the source, so BlitDib copies
    // without stretching.
    const Box2 destination{PreviewInset, PreviewInset, PreviewInset + PreviewWidth, PreviewInset + PreviewHeight};
    const Box2 source{0, 0, PreviewWidth, PreviewHeight};
    BlitDib(dc, destination, dib, source);
    LocalFree(dib);
}

// The setup dialog hands the result to CheckDlgButton for its Real Time box, where 1 keeps the box
// checked and 0 clears it. That is why a call made while another runs answers 1.
int StarsFilter::RenderPreview(HWND dialog) {
    // A message handled inside a nested loop (the host's error box) must not start another.
    if (previewBusy == 1) return 1;
    previewBusy = 1;
    // Brings the settings up to date first, so the picture shows what the controls hold now.
    ReadSetupDialog(dialog);
    if (targetBitmap != nullptr) targetBitmap->Fill(0, 0, 0, 0);
    const int frame = static_cast<int>(SendDlgItemMessageA(dialog, SliderId, TBM_GETPOS, 0, 0));

    aspect = PreviewAspect;
    fieldRendering = 0;
    // Slider positions are frames and render times are ticks: at 160 ticks per frame, frame 10
    // becomes 1600.
    time0 = frame * GetTicksPerFrame();
    time1 = time0;
    fieldOrder = 1;
    // No progress or abort messages: the dialog is not a render window.
    hostRender = 0;
    const int result = RenderStage(dialog);

    HWND pane = GetDlgItem(dialog, PreviewPaneId);
    HDC dc = GetDC(pane);
    // Painted directly instead of by invalidating the pane, so the new picture is on screen before
    // the method returns.
    PaintPreview(pane, dc);
    ReleaseDC(pane, dc);
    previewBusy = 0;
    return result;
}
