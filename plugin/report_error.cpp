// SPDX-License-Identifier: MIT
#include "camera/camera_view.h"
#include "catalogue/star_record.h"
#include "host/cstr.h"
#include "host/interface.h"
#include "plugin/module.h"
#include "plugin/module_memory.h"
#include "plugin/stars_filter.h"

void StarsFilter::ReportError(int code) {
    // Both texts come through the one string buffer: keep the title before loading the text.
    CStr title(LoadResString(IDS_ERROR_TITLE));
    CStr text(LoadResString(code));
    Interface* host = HostInterface();
    if (!host) return;
    ErrorLogger* log = host->ErrorLog();
    if (log) log->AddLogEntry(1, 1, title.data(), text.data());
}

void StarsFilter::FreeStarBuffers() {
    ModuleFree(stars);
    stars = nullptr;
    ModuleFree(projNow);
    projNow = nullptr;
    ModuleFree(projPrev);
    projPrev = nullptr;
}
