// SPDX-License-Identifier: MIT
// The subset of the Win32 API that the module calls, with the Win32 names and values.
// On these machines libtervane-platform implements it; nothing here knows the module.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
// <windows.h> comes before the headers that build on it.
// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on
#else

#define WINAPI
#define CALLBACK
#define APIENTRY

using BOOL = int;
using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using LONG = int32_t;
using UINT = unsigned int;
using INT_PTR = intptr_t;
using UINT_PTR = uintptr_t;
using LONG_PTR = intptr_t;
using WPARAM = UINT_PTR;
using LPARAM = LONG_PTR;
using LRESULT = LONG_PTR;
using LPSTR = char*;
using LPCSTR = const char*;
using LPVOID = void*;
using COLORREF = DWORD;

// BOOL is an int and any nonzero value counts as true, so test a caller's BOOL against FALSE, as
// EnableWindow does, not against TRUE.
#define TRUE 1
#define FALSE 0

// Gives each handle its own incomplete struct, so passing an HDC where an HWND is expected does
// not compile, while any of them still converts to the void* handles below.
#define DECLARE_TERVANE_HANDLE(name) \
    struct name##__;                 \
    using name = name##__*
DECLARE_TERVANE_HANDLE(HINSTANCE);
DECLARE_TERVANE_HANDLE(HWND);
DECLARE_TERVANE_HANDLE(HDC);
DECLARE_TERVANE_HANDLE(HBRUSH);
DECLARE_TERVANE_HANDLE(HCURSOR);
DECLARE_TERVANE_HANDLE(HICON);
DECLARE_TERVANE_HANDLE(HMENU);
DECLARE_TERVANE_HANDLE(HBITMAP);
#undef DECLARE_TERVANE_HANDLE
using HMODULE = HINSTANCE;
using HANDLE = void*;
using HGLOBAL = void*;
using HLOCAL = void*;
using HGDIOBJ = void*;
using FARPROC = void (*)();

#define LOWORD(l) (static_cast<WORD>(static_cast<uintptr_t>(l) & 0xFFFF))
// The mask after the shift drops sign-extended bits: -1 gives 0xFFFF, and 0x00050003 gives 5. The
// result is unsigned, so a signed coordinate must be cast back to 16 bits.
#define HIWORD(l) (static_cast<WORD>((static_cast<uintptr_t>(l) >> 16) & 0xFFFF))
// Each half is cut to 16 bits, so MAKELONG(3, 5) is 0x00050003. The high half becomes a DWORD
// before the shift because a WORD would promote to int, which 0x8000 << 16 does not fit.
#define MAKELONG(lo, hi) \
    (static_cast<LONG>(static_cast<DWORD>(static_cast<WORD>(lo)) | (static_cast<DWORD>(static_cast<WORD>(hi)) << 16)))
// Passes through DWORD so that a set top bit is not sign-extended where WPARAM is 64 bits:
// MAKEWPARAM(1, 0x8000) stays 0x80000001.
#define MAKEWPARAM(lo, hi) (static_cast<WPARAM>(static_cast<DWORD>(MAKELONG(lo, hi))))
#define MAKELPARAM(lo, hi) (static_cast<LPARAM>(static_cast<DWORD>(MAKELONG(lo, hi))))
// The result is a number in a pointer's clothes and must never be dereferenced; check with
// IS_INTRESOURCE before reading a name as text.
#define MAKEINTRESOURCEA(i) (reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(static_cast<WORD>(i))))
// Null passes this test too, so code that treats null differently must check for it separately.
#define IS_INTRESOURCE(p) ((reinterpret_cast<uintptr_t>(p) >> 16) == 0)

// Module entry reasons.
#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

// right and bottom are exclusive, so the width is right - left. Code fills this with brace lists,
// which makes the field order matter.
struct RECT {
    LONG left, top, right, bottom;
};
struct POINT {
    LONG x, y;
};
struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
};

using WNDPROC = LRESULT(CALLBACK*)(HWND, UINT, WPARAM, LPARAM);
using DLGPROC = INT_PTR(CALLBACK*)(HWND, UINT, WPARAM, LPARAM);

// RegisterClassA here reads just lpszClassName and lpfnWndProc. The name must be real, non-empty
// text and the procedure non-null.
struct WNDCLASSA {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
};

#pragma pack(push, 2)
// Packed to 2 bytes so that bfSize sits at offset 2, as in a bitmap file. Natural alignment would
// move it to 4 and make the struct 16 bytes.
struct BITMAPFILEHEADER {
    WORD bfType;
    DWORD bfSize;
    WORD bfReserved1;
    WORD bfReserved2;
    DWORD bfOffBits;
};
#pragma pack(pop)
static_assert(sizeof(BITMAPFILEHEADER) == 14);

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    // Positive means the rows are stored bottom-up, negative top-down.
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    // 0 means the full table for the bit depth, such as 256 entries at 8 bits per pixel.
    DWORD biClrUsed;
    DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);
static_assert(offsetof(BITMAPINFOHEADER, biBitCount) == 14);
static_assert(offsetof(BITMAPINFOHEADER, biClrUsed) == 32);

// biSize and bcSize share the first four bytes, so a reader can look there to tell the headers
// apart: 40 against 12.
struct BITMAPCOREHEADER {
    DWORD bcSize;
    WORD bcWidth;
    WORD bcHeight;
    WORD bcPlanes;
    WORD bcBitCount;
};
static_assert(sizeof(BITMAPCOREHEADER) == 12);

// Blue comes first, whereas a COLORREF keeps red in its lowest byte, so the two cannot be copied
// onto each other.
struct RGBQUAD {
    BYTE rgbBlue, rgbGreen, rgbRed, rgbReserved;
};
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    // Stands for a table of variable length: 256 colours need 40 + 256 * 4 = 1064 bytes, not
    // sizeof(BITMAPINFO).
    RGBQUAD bmiColors[1];
};
#define BI_RGB 0

// Window messages.
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
// Does not count the terminator, while the size given with WM_GETTEXT does: "abc" has length 3 and
// needs a buffer of 4.
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_SETCURSOR 0x0020
#define WM_INITDIALOG 0x0110
// wParam holds the control id in its low word and the notification in its high word; lParam is the
// control's handle. UserSelectComboItem builds it this way.
#define WM_COMMAND 0x0111
#define WM_HSCROLL 0x0114
// Numbers from here up belong to the window class, so the TBM_ messages mean something only when
// sent to a trackbar.
#define WM_USER 0x0400

// Buttons.
#define BN_CLICKED 0
#define BM_GETCHECK 0x00F0
#define BM_SETCHECK 0x00F1
#define BST_UNCHECKED 0
#define BST_CHECKED 1

// Combo boxes.
#define CB_ERR (-1)
#define CB_ADDSTRING 0x0143
#define CB_GETCOUNT 0x0146
#define CB_GETCURSEL 0x0147
// Carries no buffer size. Ask CB_GETLBTEXTLEN first and provide one byte more for the terminator.
#define CB_GETLBTEXT 0x0148
#define CB_GETLBTEXTLEN 0x0149
#define CB_RESETCONTENT 0x014B
#define CB_SETCURSEL 0x014E
#define CB_FINDSTRINGEXACT 0x0158
// Reports a user's pick; CB_SETCURSEL changes the selection without sending it.
#define CBN_SELCHANGE 1

// Trackbars.
#define TRACKBAR_CLASSA "msctls_trackbar32"
#define TBM_GETPOS (WM_USER)
#define TBM_GETRANGEMIN (WM_USER + 1)
#define TBM_GETRANGEMAX (WM_USER + 2)
#define TBM_SETPOS (WM_USER + 5)
#define TBM_SETRANGE (WM_USER + 6)
#define TB_THUMBTRACK 5
#define TB_ENDTRACK 8

// Window styles.
#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_VISIBLE 0x10000000L
// The L suffix makes these constants 64 bits wide on some platforms, so cast to DWORD before
// complementing one, as EnableWindow does with this style.
#define WS_DISABLED 0x08000000L
// Two bits, one of them WS_BORDER, so a caption is present only when style & WS_CAPTION equals
// WS_CAPTION.
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
#define WS_EX_CLIENTEDGE 0x00000200L
// The low 16 bits mean different things per class: 0x80 is DS_MODALFRAME on a dialog but
// ES_AUTOHSCROLL on an edit.
#define DS_SETFONT 0x40L
#define DS_MODALFRAME 0x80L
#define DS_CENTER 0x0800L
#define BS_PUSHBUTTON 0x0L
#define BS_DEFPUSHBUTTON 0x1L
#define BS_CHECKBOX 0x2L
#define BS_AUTOCHECKBOX 0x3L
#define BS_RADIOBUTTON 0x4L
#define BS_GROUPBOX 0x7L
#define BS_AUTORADIOBUTTON 0x9L
// Button kinds are numbers, not flags: BS_GROUPBOX (7) contains the bits of BS_RADIOBUTTON (4).
// Mask first, then compare for equality.
#define BS_TYPEMASK 0xFL
#define BS_PUSHLIKE 0x1000L
#define SS_LEFT 0x0L
#define SS_CENTER 0x1L
#define SS_RIGHT 0x2L
#define SS_BITMAP 0xEL
#define SS_TYPEMASK 0x1FL
#define SS_SUNKEN 0x1000L
#define ES_LEFT 0x0L
#define ES_AUTOHSCROLL 0x80L
#define CBS_DROPDOWNLIST 0x3L
// The combo box reads this once, at WM_CREATE; changing the style later does not sort the list.
#define CBS_SORT 0x100L
#define TBS_HORZ 0x0L
#define TBS_BOTH 0x8L
#define TBS_NOTICKS 0x10L

// Painting.
#define COLORONCOLOR 3
#define DIB_RGB_COLORS 0
#define SRCCOPY 0x00CC0020L
#define WHITE_BRUSH 0
#define BLACK_BRUSH 4
#define IDC_ARROW MAKEINTRESOURCEA(32512)

// Answers of GetLastError.
#define ERROR_SUCCESS 0
#define ERROR_INVALID_HANDLE 6
#define ERROR_NOT_ENOUGH_MEMORY 8
#define ERROR_INVALID_PARAMETER 87
#define ERROR_MOD_NOT_FOUND 126
#define ERROR_PROC_NOT_FOUND 127
#define ERROR_BAD_EXE_FORMAT 193
#define ERROR_DLL_INIT_FAILED 1114
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814

extern "C" {
// Loader.
HINSTANCE WINAPI LoadLibraryA(LPCSTR path);
// Null name: the program itself, whose exports GetProcAddress then finds. Otherwise a module
// already loaded, by its file name. Adds no reference.
HMODULE WINAPI GetModuleHandleA(LPCSTR name);
FARPROC WINAPI GetProcAddress(HINSTANCE module, LPCSTR name);
BOOL WINAPI FreeLibrary(HINSTANCE module);
// Meaningful only after a call has reported failure, since successful calls need not reset it.
DWORD WINAPI GetLastError();

// Resources.
int WINAPI LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int bufferMax);

// Memory handed between host and module.
HLOCAL WINAPI LocalAlloc(UINT flags, size_t bytes);
HLOCAL WINAPI LocalFree(HLOCAL memory);
void* WINAPI GlobalLock(HGLOBAL memory);
BOOL WINAPI GlobalUnlock(HGLOBAL memory);
#define LMEM_FIXED 0x0000
#define LMEM_ZEROINIT 0x0040
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)

// Windows and messages.
BOOL WINAPI RegisterClassA(const WNDCLASSA* windowClass);
// WM_CREATE runs before this returns, so the procedure sees the handle before the caller does.
// With WS_CHILD a parent is required and menuOrId is the control id.
HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR text, DWORD style, int x, int y, int width,
                            int height, HWND parent, HMENU menuOrId, HINSTANCE instance, LPVOID param);
BOOL WINAPI DestroyWindow(HWND window);
LRESULT WINAPI DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Runs the window's procedure before returning, and that may destroy the window. 0 is also the
// answer for a dead handle.
LRESULT WINAPI SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT WINAPI SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
// Searches direct children in creation order, so the first of several with the same id wins.
HWND WINAPI GetDlgItem(HWND dialog, int id);
int WINAPI GetDlgCtrlID(HWND window);
HWND WINAPI GetParent(HWND window);
BOOL WINAPI SetWindowTextA(HWND window, LPCSTR text);
int WINAPI GetWindowTextA(HWND window, LPSTR buffer, int bufferMax);
// Answers whether the window was disabled before, not whether the call succeeded.
BOOL WINAPI EnableWindow(HWND window, BOOL enable);
BOOL WINAPI IsWindowEnabled(HWND window);
BOOL WINAPI GetClientRect(HWND window, RECT* rect);
BOOL WINAPI GetWindowRect(HWND window, RECT* rect);
BOOL WINAPI MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
BOOL WINAPI InvalidateRect(HWND window, const RECT* rect, BOOL erase);
HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR name);
HCURSOR WINAPI SetCursor(HCURSOR cursor);

// Dialogs.
INT_PTR WINAPI DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC procedure,
                               LPARAM initParam);
BOOL WINAPI EndDialog(HWND dialog, INT_PTR result);
BOOL WINAPI CheckRadioButton(HWND dialog, int firstId, int lastId, int checkId);
BOOL WINAPI CheckDlgButton(HWND dialog, int id, UINT check);
UINT WINAPI IsDlgButtonChecked(HWND dialog, int id);
UINT WINAPI GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int bufferMax);
BOOL WINAPI SetDlgItemTextA(HWND dialog, int id, LPCSTR text);

// Painting.
HDC WINAPI GetDC(HWND window);
// Closes what GetDC opened; a context from BeginPaint is closed by EndPaint instead.
int WINAPI ReleaseDC(HWND window, HDC dc);
HDC WINAPI BeginPaint(HWND window, PAINTSTRUCT* paint);
BOOL WINAPI EndPaint(HWND window, const PAINTSTRUCT* paint);
HGDIOBJ WINAPI GetStockObject(int object);
int WINAPI SetStretchBltMode(HDC dc, int mode);
int WINAPI SetDIBitsToDevice(HDC dc, int xDest, int yDest, DWORD width, DWORD height, int xSrc, int ySrc,
                             UINT startScan, UINT scanLines, const void* bits, const BITMAPINFO* info, UINT usage);
int WINAPI StretchDIBits(HDC dc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc, int srcWidth,
                         int srcHeight, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop);
}

#endif
