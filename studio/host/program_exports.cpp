// SPDX-License-Identifier: MIT
// Compiled into each program that hosts the module with studio bitmaps: the optional
// services the module looks up among the program's exports.
#include <string_view>

#include "host/bitmap.h"
#include "studio/host/bitmap.h"

extern "C" __attribute__((visibility("default"))) BMM_Color_64* BitmapStorageDirectPixels(BitmapStorage* storage) {
    return studio::DirectPixelsOf(storage);
}

// The export's name and type are the ones the module asks for (and the link option names).
static_assert(std::string_view(DirectPixelsExport) == "BitmapStorageDirectPixels");
[[maybe_unused]] static constexpr DirectPixelsFunction exportedAs = &BitmapStorageDirectPixels;
