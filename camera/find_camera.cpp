// SPDX-License-Identifier: MIT
#include "camera/scene_walk.h"
#include "host/interface.h"
#include "plugin/stars_filter.h"

// Walks the scene depth first, stopping at the first camera called name; without a host, returns
// null.
INode* StarsFilter::FindCamera(const char* name) {
    CameraFinder finder(name);
    Interface* host = HostInterface();
    if (host == nullptr) return nullptr;
    WalkScene(host->SceneRoot(), finder);
    return finder.found;
}
