// SPDX-License-Identifier: MIT
// The module's resources as the platform layer sees them: the table index the loader keeps and
// the decoded dialog templates and bitmaps the window layer builds from. Platform-internal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/win32.h"

namespace platform {

struct ResourceEntry {
    uint16_t type;
    uint32_t id;
    std::span<const unsigned char> data;
};

// Index of one resource table, sorted by (type, id) as the table is.
struct ResourceTable {
    std::vector<ResourceEntry> entries;

    // Empty span when absent.
    std::span<const unsigned char> Find(uint16_t type, uint32_t id) const;
};

// Checks a table (resource_format.h) and indexes it. `available` is how many bytes the blob may
// span (SIZE_MAX when unknown); the table's own size must fit in it. On failure answers false and
// puts the reason in `why`.
bool ParseResourceTable(const unsigned char* blob, size_t available, ResourceTable& table, std::string& why);

// One control of a dialog template, in template order (which is the tab order).
// Positions and sizes are dialog units.
struct DialogControl {
    int id = 0;             // -1 when the template gives none
    std::string className;  // "Button", "Edit", "Static", "ComboBox", "msctls_trackbar32", ...
                            // or a class a host registers ("CustEdit")
    std::string text;
    bool textIsId = false;  // text is a resource id (the bitmap a static picture shows)
    int textId = 0;         // that id, when textIsId
    DWORD style = 0;        // WS_CHILD and WS_VISIBLE included as the template sets them
    DWORD exStyle = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
};

struct DialogTemplate {
    bool extended = false;  // written as DIALOGEX
    std::string caption;
    DWORD style = 0;  // DS_SETFONT set when a font is named, WS_CAPTION when a caption is
    DWORD exStyle = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
    std::string fontName;  // empty with pointSize 0 when the template names no font
    int pointSize = 0;
    int weight = 0;
    bool italic = false;
    int charset = 0;
    std::vector<DialogControl> controls;
};

// Decodes dialog resource bytes; false when they are damaged.
bool DecodeDialogTemplate(std::span<const unsigned char> data, DialogTemplate& dialog);

// Dialog template `id` of a loaded module. False, with GetLastError set, when the instance is
// unknown, there is no such dialog, or its bytes are damaged; `dialog` may then hold partial data.
bool LoadDialogTemplate(HINSTANCE instance, int id, DialogTemplate& dialog);

// Bitmap `id` of a loaded module as a packed DIB (BITMAPINFOHEADER or BITMAPCOREHEADER, colour
// table, pixel rows). Empty when absent. Points into the module.
std::span<const unsigned char> LoadBitmapResource(HINSTANCE instance, int id);

}  // namespace platform
