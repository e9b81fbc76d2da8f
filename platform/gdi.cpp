// Window geometry, device contexts painting into window surfaces, DIB transfers, stock objects
// and cursors.
#include "platform/gdi.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "platform/display/display.h"
#include "platform/last_error.h"
#include "platform/window_model.h"

namespace platform {
namespace {

constexpr DWORD ErrorInvalidWindowHandle = 1400;
constexpr int BlackOnWhite = 1;  // every context's stretch mode to begin with
constexpr int Halftone = 4;      // the highest mode
constexpr COLORREF ClrInvalid = 0xFFFFFFFF;
constexpr unsigned char White = 0xFF;

// Packed DIB headers, as the formats lay them out.
constexpr DWORD InfoHeaderSize = 40;
constexpr DWORD CoreHeaderSize = 12;
static_assert(offsetof(BITMAPINFOHEADER, biWidth) == 4 && offsetof(BITMAPINFOHEADER, biHeight) == 8);
static_assert(offsetof(BITMAPINFOHEADER, biCompression) == 16);
static_assert(offsetof(BITMAPCOREHEADER, bcWidth) == 4 && offsetof(BITMAPCOREHEADER, bcHeight) == 6);
static_assert(offsetof(BITMAPCOREHEADER, bcBitCount) == 10);
constexpr int InfoColourEntry = 4;  // RGBQUAD: blue, green, red, reserved
constexpr int CoreColourEntry = 3;  // RGBTRIPLE: blue, green, red

struct DeviceContext {
    HWND window = nullptr;
    int stretchMode = BlackOnWhite;
};

struct PaintState {
    std::unordered_map<uintptr_t, DeviceContext> contexts;
    uintptr_t nextContext = 0x4000000;  // never reused, as window handles are not
    std::unordered_map<uintptr_t, Surface> surfaces;
    std::vector<HWND> marked;  // in marking order
    HCURSOR cursor = nullptr;
};

PaintState& State() {
    static PaintState state;
    return state;
}

uintptr_t Key(const void* handle) { return reinterpret_cast<uintptr_t>(handle); }

Window* Live(HWND window) {
    Window* w = FindWindowObject(window);
    if (w == nullptr) SetLastErrorCode(ErrorInvalidWindowHandle);
    return w;
}

DeviceContext* ContextOf(HDC dc) {
    auto& contexts = State().contexts;
    auto it = contexts.find(Key(dc));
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
    state.nextContext += 16;
    state.contexts.emplace(key, DeviceContext{window, BlackOnWhite});
    return reinterpret_cast<HDC>(key);
}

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
        for (int y = 0; y < keepHeight; ++y)
            std::memcpy(&rgb[static_cast<size_t>(y) * width * 3],
                        &surface.rgb[static_cast<size_t>(y) * surface.width * 3], static_cast<size_t>(keepWidth) * 3);
        surface.width = width;
        surface.height = height;
        surface.rgb = std::move(rgb);
    }
    return surface;
}

// The surface a live context paints; null (last error set) otherwise.
Surface* SurfaceOfContext(HDC dc) {
    DeviceContext* context = ContextOf(dc);
    if (context == nullptr) return nullptr;
    return &SurfaceFor(*FindWindowObject(context->window));
}

void Put(Surface& surface, int x, int y, unsigned char red, unsigned char green, unsigned char blue) {
    if (x < 0 || y < 0 || x >= surface.width || y >= surface.height) return;
    unsigned char* p = &surface.rgb[(static_cast<size_t>(y) * surface.width + x) * 3];
    p[0] = red;
    p[1] = green;
    p[2] = blue;
}

// A DIB's header and rows as the transfer functions read them.
struct DibSource {
    const unsigned char* bits = nullptr;
    const unsigned char* table = nullptr;
    int colours = 0;     // colour table entries
    int entryBytes = 0;  // bytes per entry
    int width = 0;
    int height = 0;  // rows, positive
    bool topDown = false;
    int bitCount = 0;
    size_t stride = 0;  // bytes per row, padded to 4

    // Pixel x of the row starting at row, as red, green, blue.
    void Read(const unsigned char* row, int x, unsigned char rgb[3]) const {
        int index = 0;
        switch (bitCount) {
        case 24:
        case 32: {
            const unsigned char* p = row + static_cast<size_t>(x) * (bitCount / 8);
            rgb[0] = p[2];
            rgb[1] = p[1];
            rgb[2] = p[0];
            return;
        }
        case 8:
            index = row[x];
            break;
        case 4:
            index = (row[x / 2] >> ((x % 2) != 0 ? 0 : 4)) & 0x0F;
            break;
        default:  // 1
            index = (row[x / 8] >> (7 - x % 8)) & 1;
            break;
        }
        // An index past the table is black.
        if (index >= colours) {
            rgb[0] = rgb[1] = rgb[2] = 0;
            return;
        }
        const unsigned char* entry = table + static_cast<size_t>(index) * entryBytes;
        rgb[0] = entry[2];
        rgb[1] = entry[1];
        rgb[2] = entry[0];
    }
};

// Reads the header of a DIB handed to a transfer function. False for headers, compressions and
// pixel depths these functions do not draw.
bool DescribeDib(const BITMAPINFO* info, const void* bits, UINT usage, DibSource& dib) {
    if (info == nullptr || bits == nullptr || usage != DIB_RGB_COLORS) return false;
    DWORD headerSize = 0;
    std::memcpy(&headerSize, info, sizeof headerSize);
    const auto* base = reinterpret_cast<const unsigned char*>(info);
    DWORD clrUsed = 0;
    if (headerSize >= InfoHeaderSize) {
        // Longer headers begin as BITMAPINFOHEADER does.
        BITMAPINFOHEADER h;
        std::memcpy(&h, base, sizeof h);
        if (h.biCompression != BI_RGB || h.biWidth <= 0 || h.biHeight == 0 || h.biPlanes != 1) return false;
        dib.width = h.biWidth;
        // A negative height is a top-down DIB.
        dib.topDown = h.biHeight < 0;
        const long long rows = dib.topDown ? -static_cast<long long>(h.biHeight) : h.biHeight;
        dib.height = static_cast<int>(std::min<long long>(rows, 0x7FFFFFFF));
        dib.bitCount = h.biBitCount;
        dib.entryBytes = InfoColourEntry;
        clrUsed = h.biClrUsed;
    } else if (headerSize == CoreHeaderSize) {
        BITMAPCOREHEADER h;
        std::memcpy(&h, base, sizeof h);
        if (h.bcWidth == 0 || h.bcHeight == 0 || h.bcPlanes != 1) return false;
        dib.width = h.bcWidth;
        dib.height = h.bcHeight;
        dib.bitCount = h.bcBitCount;
        dib.entryBytes = CoreColourEntry;
    } else {
        return false;
    }
    const int depth = dib.bitCount;
    if (depth != 1 && depth != 4 && depth != 8 && depth != 24 && depth != 32) return false;
    if (depth <= 8) {
        const int full = 1 << depth;
        dib.colours = clrUsed != 0 && clrUsed < static_cast<DWORD>(full) ? static_cast<int>(clrUsed) : full;
        dib.table = base + headerSize;
    }
    dib.stride = (static_cast<size_t>(dib.width) * depth + 31) / 32 * 4;
    dib.bits = static_cast<const unsigned char*>(bits);
    return true;
}

void Unmark(HWND window) {
    auto& marked = State().marked;
    marked.erase(std::remove(marked.begin(), marked.end(), window), marked.end());
}

bool ShownOnScreen(const Window* w) {
    for (; w != nullptr; w = w->parent) {
        if ((w->style & WS_VISIBLE) == 0) return false;
        if ((w->style & WS_CHILD) == 0) break;
    }
    return true;
}

POINT ScreenOrigin(const Window& w) {
    POINT origin{w.x, w.y};
    // Children sit in their parent's client area; a top-level window's position is the screen's.
    if ((w.style & WS_CHILD) != 0 && w.parent != nullptr) {
        const POINT parent = ScreenOrigin(*w.parent);
        origin.x += parent.x;
        origin.y += parent.y;
    }
    return origin;
}

}  // namespace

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
    const int left = std::max<LONG>(rect.left, 0), right = std::min<LONG>(rect.right, surface->width);
    const int top = std::max<LONG>(rect.top, 0), bottom = std::min<LONG>(rect.bottom, surface->height);
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            Put(*surface, x, y, colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
    return true;
}

bool ParsePackedDib(std::span<const unsigned char> dib, PackedDib& out) {
    if (dib.size() < CoreHeaderSize) return false;
    DWORD headerSize = 0;
    std::memcpy(&headerSize, dib.data(), sizeof headerSize);
    if (headerSize != CoreHeaderSize && (headerSize < InfoHeaderSize || headerSize > dib.size())) return false;
    const auto* info = reinterpret_cast<const BITMAPINFO*>(dib.data());
    DibSource source;
    // The rows' address is not known yet; any non-null one lets the header be read.
    if (!DescribeDib(info, dib.data(), DIB_RGB_COLORS, source)) return false;
    const size_t table = static_cast<size_t>(source.colours) * source.entryBytes;
    const size_t rows = source.stride * static_cast<size_t>(source.height);
    if (headerSize + table > dib.size() || rows > dib.size() - headerSize - table) return false;
    out.info = info;
    out.bits = dib.data() + headerSize + table;
    out.width = source.width;
    out.height = source.height;
    out.topDown = source.topDown;
    out.bitCount = source.bitCount;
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
        const std::vector<HWND> due = State().marked;
        bool any = false;
        for (HWND window : due) {
            const Window* w = FindWindowObject(window);
            if (w == nullptr) {
                Unmark(window);
                continue;
            }
            if (!NeedsPaint(window) || !ShownOnScreen(w)) continue;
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

BOOL WINAPI GetClientRect(HWND window, RECT* rect) {
    const Window* w = platform::Live(window);
    if (w == nullptr || rect == nullptr) return FALSE;
    // Windows here have no frame: the client area is the whole window.
    *rect = {0, 0, w->width, w->height};
    return TRUE;
}

BOOL WINAPI GetWindowRect(HWND window, RECT* rect) {
    const Window* w = platform::Live(window);
    if (w == nullptr || rect == nullptr) return FALSE;
    const POINT origin = platform::ScreenOrigin(*w);
    *rect = {origin.x, origin.y, origin.x + w->width, origin.y + w->height};
    return TRUE;
}

BOOL WINAPI MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint) {
    Window* w = platform::Live(window);
    if (w == nullptr) return FALSE;
    w->x = x;
    w->y = y;
    w->width = std::max(width, 0);
    w->height = std::max(height, 0);
    if (repaint) {
        InvalidateRect(window, nullptr, TRUE);
        if ((w->style & WS_CHILD) != 0 && w->parent != nullptr) InvalidateRect(w->parent->handle, nullptr, TRUE);
    }
    return TRUE;
}

BOOL WINAPI InvalidateRect(HWND window, const RECT*, BOOL) {
    // The whole client area is repainted whatever part is named.
    if (platform::Live(window) == nullptr) return FALSE;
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
    if (it == contexts.end() || it->second.window != window) return 0;
    contexts.erase(it);
    return 1;
}

HDC WINAPI BeginPaint(HWND window, PAINTSTRUCT* paint) {
    const Window* w = platform::Live(window);
    if (w == nullptr || paint == nullptr) return nullptr;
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

HGDIOBJ WINAPI GetStockObject(int object) {
    // Brushes 0 to 5, pens 6 to 8, fonts 10 to 17, the palette 15 and the DC brush and pen 18
    // and 19: one fixed address each. 9 names nothing.
    static unsigned char stock[20];
    if (object < 0 || object >= 20 || object == 9) return nullptr;
    return &stock[object];
}

int WINAPI SetStretchBltMode(HDC dc, int mode) {
    platform::DeviceContext* context = platform::ContextOf(dc);
    if (context == nullptr) return 0;
    if (mode < platform::BlackOnWhite || mode > platform::Halftone) {
        platform::SetLastErrorCode(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const int previous = context->stretchMode;
    context->stretchMode = mode;
    return previous;
}

int WINAPI SetDIBitsToDevice(HDC dc, int xDest, int yDest, DWORD width, DWORD height, int xSrc, int ySrc,
                             UINT startScan, UINT scanLines, const void* bits, const BITMAPINFO* info, UINT usage) {
    platform::Surface* surface = platform::SurfaceOfContext(dc);
    platform::DibSource dib;
    if (surface == nullptr) return 0;
    if (!platform::DescribeDib(info, bits, usage, dib)) {
        platform::SetLastErrorCode(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // bits holds rows startScan to startScan + lines - 1 of the DIB, counted from the bottom
    // for a bottom-up DIB (from the top for a top-down one), in the order they are stored.
    if (startScan >= static_cast<UINT>(dib.height)) return 0;
    const int first = static_cast<int>(startScan);
    const int lines = static_cast<int>(std::min<long long>(scanLines, dib.height - first));
    const int w = static_cast<int>(std::min<DWORD>(width, 0x7FFFFFFF));
    const int h = static_cast<int>(std::min<DWORD>(height, 0x7FFFFFFF));
    unsigned char rgb[3];
    for (int k = 0; k < h; ++k) {
        // Row k of the source rectangle counted from its corner at (xSrc, ySrc): the lower-left
        // corner for a bottom-up DIB, so the rectangle's last destination row shows row ySrc.
        const long long row = static_cast<long long>(ySrc) + k;
        if (row < first || row >= first + lines) continue;
        const int destY = dib.topDown ? yDest + k : yDest + (h - 1 - k);
        if (destY < 0 || destY >= surface->height) continue;
        const unsigned char* stored = dib.bits + static_cast<size_t>(row - first) * dib.stride;
        for (int i = 0; i < w; ++i) {
            const long long sx = static_cast<long long>(xSrc) + i;
            const long long dx = static_cast<long long>(xDest) + i;
            if (sx < 0 || sx >= dib.width || dx < 0 || dx >= surface->width) continue;
            dib.Read(stored, static_cast<int>(sx), rgb);
            platform::Put(*surface, static_cast<int>(dx), destY, rgb[0], rgb[1], rgb[2]);
        }
    }
    return lines;
}

int WINAPI StretchDIBits(HDC dc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc, int srcWidth,
                         int srcHeight, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop) {
    platform::Surface* surface = platform::SurfaceOfContext(dc);
    platform::DibSource dib;
    if (surface == nullptr) return 0;
    if (rop != SRCCOPY || !platform::DescribeDib(info, bits, usage, dib)) {
        platform::SetLastErrorCode(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (destWidth == 0 || destHeight == 0 || srcWidth == 0 || srcHeight == 0) return 0;
    // A negative extent mirrors along that axis; two mirror images cancel.
    long long dx0 = xDest, dy0 = yDest, sx0 = xSrc, sy0 = ySrc;
    long long dw = destWidth, dh = destHeight, sw = srcWidth, sh = srcHeight;
    bool flipX = false, flipY = false;
    if (dw < 0) dx0 += dw, dw = -dw, flipX = !flipX;
    if (sw < 0) sx0 += sw, sw = -sw, flipX = !flipX;
    if (dh < 0) dy0 += dh, dh = -dh, flipY = !flipY;
    if (sh < 0) sy0 += sh, sh = -sh, flipY = !flipY;
    unsigned char rgb[3];
    // Every mode samples the nearest source pixel: the one under each destination pixel's centre.
    for (long long j = 0; j < dh; ++j) {
        const long long destY = dy0 + j;
        if (destY < 0 || destY >= surface->height) continue;
        const long long fromTop = ((flipY ? dh - 1 - j : j) * 2 + 1) * sh / (2 * dh);
        // The source rectangle's corner (xSrc, ySrc) is its lower left in a bottom-up DIB.
        const long long row = dib.topDown ? sy0 + fromTop : sy0 + sh - 1 - fromTop;
        if (row < 0 || row >= dib.height) continue;
        const unsigned char* stored = dib.bits + static_cast<size_t>(row) * dib.stride;
        for (long long i = 0; i < dw; ++i) {
            const long long destX = dx0 + i;
            if (destX < 0 || destX >= surface->width) continue;
            const long long sx = sx0 + ((flipX ? dw - 1 - i : i) * 2 + 1) * sw / (2 * dw);
            if (sx < 0 || sx >= dib.width) continue;
            dib.Read(stored, static_cast<int>(sx), rgb);
            platform::Put(*surface, static_cast<int>(destX), static_cast<int>(destY), rgb[0], rgb[1], rgb[2]);
        }
    }
    // The source rectangle's rows that lie inside the DIB.
    const long long low = std::max<long long>(sy0, 0), high = std::min<long long>(sy0 + sh, dib.height);
    return static_cast<int>(std::max<long long>(high - low, 0));
}

HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR name) {
    // The system's cursors (IDC_ARROW 32512 to IDC_HELP 32651) have one handle each; a module
    // here has no cursor resources.
    static unsigned char systemCursors[32651 - 32512 + 1];
    const uintptr_t id = reinterpret_cast<uintptr_t>(name);
    if (instance == nullptr && IS_INTRESOURCE(name) && id >= 32512 && id <= 32651)
        return reinterpret_cast<HCURSOR>(&systemCursors[id - 32512]);
    platform::SetLastErrorCode(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
}

HCURSOR WINAPI SetCursor(HCURSOR cursor) {
    HCURSOR previous = platform::State().cursor;
    platform::State().cursor = cursor;
    return previous;
}

}  // extern "C"
