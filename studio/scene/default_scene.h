// SPDX-License-Identifier: MIT
// The scene the program renders when it is given none, built into the library.
#pragma once

#include <string>

#include "studio/scene/gltf_import.h"

namespace studio {

// The default scene's glTF text, name in errors, and its one camera.
extern const char* const defaultSceneName;   // "default scene"
extern const char* const defaultCameraName;  // "Camera"
const std::string& DefaultSceneGltf();

// A helper node "Rig" that pans from 15 degrees left to 15 degrees right about +Y over
// 0 .. 1.6 s (frames 0 to 48 at 30 frames a second), carrying "Camera" tilted 8 degrees
// up (40 degree yfov, the frame's aspect); a directional light "Sun". Imported under root
// as ImportGltfMemory does.
bool ImportDefaultScene(float frameAspect, SceneNode& root, std::string& error, SceneInfo* info = nullptr);

}  // namespace studio
