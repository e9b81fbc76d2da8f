// SPDX-License-Identifier: MIT
#include "plugin/stars_filter.h"

#include <cstring>

#include "plugin/module.h"

// Covers a filter's lifetime, its identity and the exchange of its settings with the host, and
// defines the drawing state that all filters share. Settings travel as one raw block, whose
// leading version decides whether a load is accepted.
Bitmap* targetBitmap = nullptr;
int hostRender = 1;
BMM_Color_64 starColour = {0xFF00, 0xFF00, 0xFF00, 0};

StarsFilter::StarsFilter() {
    SetDefaultSettings(settings);
    rngState = 1;
    // Null buffers let the destructor free them even if no frame was ever rendered.
    stars = nullptr;
    projNow = nullptr;
    projPrev = nullptr;
}

StarsFilter::~StarsFilter() { FreeStarBuffers(); }

const char* StarsFilter::ShortDescription() { return LoadResString(IDS_SHORT_DESCRIPTION); }

const char* StarsFilter::AuthorName() { return "Tervane developers"; }

const char* StarsFilter::CopyrightMessage() { return "Copyright 2026 the Tervane developers"; }

unsigned StarsFilter::Version() { return 200; }

unsigned StarsFilter::Capability() { return CapabilitySetup | CapabilityFilter; }

DWORD StarsFilter::SettingsSize() { return sizeof(StarsSettings); }

BOOL StarsFilter::LoadSettings(void* block) {
    if (!block) return 0;
    int32_t version;
    // Checked before the full copy, so a refused block leaves the current settings intact. Copying
    // also avoids relying on the block's alignment.
    std::memcpy(&version, block, sizeof version);
    if (version != SettingsBlockVersion) return 0;
    std::memcpy(&settings, block, sizeof settings);
    return 1;
}

BOOL StarsFilter::SaveSettings(void* destination) {
    if (!destination) return 0;
    std::memcpy(destination, &settings, sizeof settings);
    return 1;
}
