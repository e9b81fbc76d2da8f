// SPDX-License-Identifier: MIT
// The header attributes an OpenEXR plate carries into the frames written over it.
#pragma once

#include <ImfHeader.h>

#include "studio/image/image.h"

namespace studio {

// Every attribute of the plate's header but its string attributes (those are the image's
// text entries) and those that describe the file's own layout.
struct ExrAttributes {
    Imf::Header header;
};

// Attributes that say how a file is laid out (its windows, channels, compression, tiles,
// parts): each writer sets its own, so a plate's are never copied.
bool ExrLayoutAttribute(const char* name);

}  // namespace studio
