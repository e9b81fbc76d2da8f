// SPDX-License-Identifier: MIT
// Device contexts painting into window surfaces, and the paint marks that InvalidateRect sets and
// WM_PAINT clears.
#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "platform/device_context.h"
#include "platform/display/display.h"
#include "platform/gdi.h"
#include "platform/last_error.h"
#include "platform/window_model.h"

namespace platform {
namespace {

// Keeps window pixels, painting contexts and the list of windows awaiting a repaint in one shared
// state, looked up by handle. A context only names a window, so drawing goes from its handle to
// the live window and then to that window's surface, which is created or resized at that moment.
// InvalidateRect marks a window, DeliverPendingPaints clears the mark and sends WM_PAINT if the
// window is shown, and a handler brackets its drawing with BeginPaint and EndPaint. Contexts and
// surfaces of dead windows stay until a new one is made, which sweeps them out.
constexpr DWORD ErrorInvalidWindowHandle = 1400;
constexpr int BlackOnWhite = 1;  // every context's stretch mode to begin with
constexpr int Halftone = 4;      // the highest mode
constexpr COLORREF ClrInvalid = 0xFFFFFFFF;
constexpr unsigned char White = 0xFF;

struct DeviceContext {
    HWND window = nullptr;
    int stretchMode = BlackOnWhite;
};

struct PaintState {
    std::unordered_map<uintptr_t, DeviceContext> contexts;
    uintptr_t nextContext = 0x4000000;  // never reused, as window handles are not
    std::unordered_map<uintptr_t, Surface> surfaces;
    std::vector<HWND> marked;  // in marking order
};

PaintState& State() {
    // Built on first use, so code that runs during static initialisation can already call it.
    static PaintState state;
    return state;
}

uintptr_t Key(const void* handle) { return reinterpret_cast<uintptr_t>(handle); }

DeviceContext* ContextOf(HDC dc) {
    auto& contexts = State().contexts;
    auto it = contexts.find(Key(dc));
    // A context outlives its window in the map, so finding the entry is not enough: the window
    // must still be live too.
    if (it == contexts.end() || FindWindowObject(it->second.window) == nullptr) {
        SetLastErrorCode(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return &it->second;
}

HDC NewContext(HWND window) {
    PaintState& state = State();
    // Contexts of windows that are gone can never be used again.
    std::erase_if(state.contexts, [](const auto& entry) { return FindWindowObject(entry.second.window) == nullptr; });
    const uintptr_t key = state.nextContext;
    // The first handles are 0x4000000 and 0x4000010. Because the counter only grows, a released
    // handle finds no entry instead of reaching a newer context.
    state.nextContext += 16;
    state.contexts.emplace(key, DeviceContext{window, BlackOnWhite});
    return reinterpret_cast<HDC>(key);
}

// Fits the surface to the window's present size on each call. The reference stays good until the
// entry is swept, but a later call may replace the rgb buffer, so don't hold pointers into it.
Surface& SurfaceFor(const Window& w) {
    PaintState& state = State();
    auto it = state.surfaces.find(Key(w.handle));
    if (it == state.surfaces.end()) {
        std::erase_if(state.surfaces, [](const auto& entry) {
            return FindWindowObject(reinterpret_cast<HWND>(entry.first)) == nullptr;
        });
        it = state.surfaces.emplace(Key(w.handle), Surface{}).first;
    }
    Surface& surface = it->second;
    const int width = std::max(w.width, 0);
    const int height = std::max(w.height, 0);
    if (surface.width != width || surface.height != height) {
        std::vector<unsigned char> rgb(static_cast<size_t>(width) * height * 3, White);
        const int keepWidth = std::min(width, surface.width);
        const int keepHeight = std::min(height, surface.height);
        // Rows are copied one by one because the two widths may differ. Going from 100 x 50 to 80
        // x 60 copies 50 rows of 240 bytes, read 300 bytes apart and written 240 apart; the last
        // 10 rows stay white.
        for (int y = 0; y < keepHeight; ++y)
            std::memcpy(&rgb[static_cast<size_t>(y) * width * 3],
                        &surface.rgb[static_cast<size_t>(y) * surface.width * 3], static_cast<size_t>(keepWidth) * 3);
        surface.width = width;
        surface.height = height;
        surface.rgb = std::move(rgb);
    }
    return surface;
}

void Unmark(HWND window) {
    auto& marked = State().marked;
    marked.erase(std::remove(marked.begin(), marked.end(), window), marked.end());
}

bool ShownOnScreen(const Window* w) {
    for (; w != nullptr; w = w->parent) {
        if ((w->style & WS_VISIBLE) == 0) return false;
        // A window without WS_CHILD ends the walk, so whatever its parent field names has no say
        // in whether it is shown.
        if ((w->style & WS_CHILD) == 0) break;
    }
    return true;
}

}  // namespace

Window* Live(HWND window) {
    Window* w = FindWindowObject(window);
    if (w == nullptr) SetLastErrorCode(ErrorInvalidWindowHandle);
    return w;
}

Surface* SurfaceOfContext(HDC dc) {
    DeviceContext* context = ContextOf(dc);
    if (context == nullptr) return nullptr;
    return &SurfaceFor(*FindWindowObject(context->window));
}

void Put(Surface& surface, int x, int y, unsigned char red, unsigned char green, unsigned char blue) {
    if (x < 0 || y < 0 || x >= surface.width || y >= surface.height) return;
    // Three bytes per pixel, rows without padding: in a surface 10 wide, pixel (3, 2) starts at
    // byte (2 * 10 + 3) * 3 = 69.
    unsigned char* p = &surface.rgb[(static_cast<size_t>(y) * surface.width + x) * 3];
    p[0] = red;
    p[1] = green;
    p[2] = blue;
}

// Checks no bounds; the caller must, as SurfacePixel does. Red is the low byte: 0x11, 0x22, 0x33
// give 0x332211.
COLORREF Surface::Pixel(int x, int y) const {
    const unsigned char* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
    return static_cast<COLORREF>(p[0]) | static_cast<COLORREF>(p[1]) << 8 | static_cast<COLORREF>(p[2]) << 16;
}

const Surface* WindowSurface(HWND window) {
    const Window* w = FindWindowObject(window);
    return w != nullptr ? &SurfaceFor(*w) : nullptr;
}

COLORREF SurfacePixel(HWND window, int x, int y) {
    const Surface* surface = WindowSurface(window);
    // The top byte of a real pixel is zero, so ClrInvalid can't be mistaken for a colour.
    if (surface == nullptr || x < 0 || y < 0 || x >= surface->width || y >= surface->height) return ClrInvalid;
    return surface->Pixel(x, y);
}

HWND WindowOfDC(HDC dc) {
    DeviceContext* context = ContextOf(dc);
    return context != nullptr ? context->window : nullptr;
}

bool FillRect(HDC dc, const RECT& rect, COLORREF colour) {
    Surface* surface = SurfaceOfContext(dc);
    if (surface == nullptr) return false;
    // Right and bottom are exclusive. On a surface 12 wide, left -5 and right 20 fill columns 0 to
    // 11; an empty or inverted rectangle paints nothing and still succeeds.
    const int left = std::max<LONG>(rect.left, 0), right = std::min<LONG>(rect.right, surface->width);
    const int top = std::max<LONG>(rect.top, 0), bottom = std::min<LONG>(rect.bottom, surface->height);
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            Put(*surface, x, y, colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
    return true;
}

bool NeedsPaint(HWND window) {
    const auto& marked = State().marked;
    return std::find(marked.begin(), marked.end(), window) != marked.end();
}

int DeliverPendingPaints() {
    int sent = 0;
    // Rounds, because painting may mark windows again; a window that marks itself every time it
    // paints would otherwise keep the pump busy for ever.
    for (int round = 0; round < 64; ++round) {
        // Copied, because handlers change the marks while this round runs.
        const std::vector<HWND> due = State().marked;
        bool any = false;
        for (HWND window : due) {
            const Window* w = FindWindowObject(window);
            if (w == nullptr) {
                Unmark(window);
                continue;
            }
            // An earlier handler in the round may have cleared this mark. A hidden window keeps
            // its mark and is painted by a call made once it is shown.
            if (!NeedsPaint(window) || !ShownOnScreen(w)) continue;
            // Cleared before sending, so that a mark set while the handler runs survives for the
            // next round.
            Unmark(window);
            SendMessageA(window, WM_PAINT, 0, 0);
            ++sent;
            any = true;
        }
        if (!any) break;
    }
    return sent;
}

}  // namespace platform

using platform::Window;

extern "C" {

BOOL WINAPI InvalidateRect(HWND window, const RECT*, BOOL) {
    // The whole client area is repainted whatever part is named.
    if (platform::Live(window) == nullptr) return FALSE;
    // A window is listed once at most, but the display is told every time.
    if (!platform::NeedsPaint(window)) platform::State().marked.push_back(window);
    platform::CurrentDisplay().Invalidate(window);
    return TRUE;
}

HDC WINAPI GetDC(HWND window) {
    // There is no screen to paint on: a context belongs to a window.
    if (platform::Live(window) == nullptr) return nullptr;
    return platform::NewContext(window);
}

int WINAPI ReleaseDC(HWND window, HDC dc) {
    auto& contexts = platform::State().contexts;
    auto it = contexts.find(platform::Key(dc));
    // The window must be the one the context was made for; a mismatch leaves the context in place.
    if (it == contexts.end() || it->second.window != window) return 0;
    contexts.erase(it);
    return 1;
}

HDC WINAPI BeginPaint(HWND window, PAINTSTRUCT* paint) {
    const Window* w = platform::Live(window);
    if (w == nullptr || paint == nullptr) return nullptr;
    // Needed when painting begins outside DeliverPendingPaints, which would otherwise send another
    // WM_PAINT for the same mark.
    platform::Unmark(window);
    *paint = PAINTSTRUCT{};
    paint->hdc = platform::NewContext(window);
    paint->rcPaint = {0, 0, w->width, w->height};
    return paint->hdc;
}

BOOL WINAPI EndPaint(HWND window, const PAINTSTRUCT* paint) {
    if (paint == nullptr) return FALSE;
    ReleaseDC(window, paint->hdc);
    return TRUE;
}

int WINAPI SetStretchBltMode(HDC dc, int mode) {
    platform::DeviceContext* context = platform::ContextOf(dc);
    if (context == nullptr) return 0;
    // Valid modes start at 1, so a returned 0 can only mean failure.
    if (mode < platform::BlackOnWhite || mode > platform::Halftone) {
        platform::SetLastErrorCode(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const int previous = context->stretchMode;
    context->stretchMode = mode;
    return previous;
}
}  // extern "C"
