// SPDX-License-Identifier: MIT
#include "camera/scene_walk.h"
#include "host/interface.h"
#include "plugin/settings.h"
#include "plugin/stars_filter.h"

int StarsFilter::ListCameras(HWND dialog) {
    SendDlgItemMessageA(dialog, CameraLister::CameraComboId, CB_RESETCONTENT, 0, 0);
    CameraLister lister(dialog);
    Interface* host = HostInterface();
    if (host != nullptr) WalkScene(host->SceneRoot(), lister);
    if (lister.anyListed == 1) {
        // The list is sorted and its search ignores case, so the saved name may match an
        // entry that differs from it in case; without a match the first entry is shown.
        const SettingsText saved(settings.cameraName);
        LRESULT index = SendDlgItemMessageA(dialog, CameraLister::CameraComboId, CB_FINDSTRINGEXACT,
                                            static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(saved.c_str()));
        if (index == CB_ERR) index = 0;
        SendDlgItemMessageA(dialog, CameraLister::CameraComboId, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    }
    return lister.anyListed;
}
