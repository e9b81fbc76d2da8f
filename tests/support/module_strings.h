// SPDX-License-Identifier: MIT
// The module's string table as a host reads it: every id with its text, and the ids around
// them that must have none. The tests of the linked-in module and of the Windows DLL both
// check the table the module was built with against this one.
#pragma once

#include "resources/resource.h"

namespace tervane_test {

struct ModuleString {
    unsigned id;
    const char* text;  // null: no string has this id
};

inline constexpr ModuleString ModuleStrings[] = {
    {0, nullptr},
    {IDS_CLASS_NAME, "Stars with real Motion Blur"},
    {IDS_CATEGORY, "Image Filter"},
    {IDS_LIB_DESCRIPTION, "Stars image filter"},
    {IDS_NOT_PERSPECTIVE, "Not a perspective view"},
    {IDS_NO_RENDER_INFO, "No rendering info"},
    {IDS_NO_STAR_DATABASE, "Can't locate star database file"},
    {IDS_BAD_STAR_DATABASE, "Error in star database file"},
    {IDS_ERROR_TITLE, "Lumenfall Error"},
    {IDS_CAMERA_NOT_FOUND, "Camera not found"},
    {IDS_OUT_OF_MEMORY, "Not enough memory"},
    {IDS_SHORT_DESCRIPTION, "Lumenfall Blur"},
    {12, nullptr},
    {13, nullptr},
    {15, nullptr},
};

}  // namespace tervane_test
