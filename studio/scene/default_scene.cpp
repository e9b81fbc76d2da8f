// SPDX-License-Identifier: MIT
// The default scene, as glTF text. Its buffer (base64 below) holds, as float32:
//   bytes  0..7   key times 0 and 1.6 s
//   bytes  8..39  Rig rotations (x, y, z, w) at those times: 15 and -15 degrees about +Y
#include "studio/scene/default_scene.h"

#include "studio/scene/gltf_import.h"

namespace studio {

// Supplies a ready-made scene from text in the program, so rendering it needs no scene file.
// DefaultSceneGltf holds the text, and ImportDefaultScene passes it to the glTF importer in memory
// under the name given here.
const char* const defaultSceneName = "default scene";
// Matches the name of the camera node in the text below; the two have to change together.
const char* const defaultCameraName = "Camera";

const std::string& DefaultSceneGltf() {
    static const std::string text = R"({
  "asset": {"version": "2.0", "generator": "Tervane default scene"},
  "extensionsUsed": ["KHR_lights_punctual"],
  "extensionsRequired": ["KHR_lights_punctual"],
  "extensions": {"KHR_lights_punctual": {"lights": [
    {"name": "SunData", "type": "directional", "color": [1.0, 0.95, 0.9], "intensity": 3.0}]}},
  "scene": 0,
  "scenes": [{"name": "DefaultScene", "nodes": [0, 2]}],
  "nodes": [
    {"name": "Rig", "children": [1], "rotation": [0.0, 0.13052619, 0.0, 0.99144486]},
    {"name": "Camera", "camera": 0, "translation": [0.0, 1.5, 0.0],
     "rotation": [0.06975647, 0.0, 0.0, 0.99756405]},
    {"name": "Sun", "extensions": {"KHR_lights_punctual": {"light": 0}},
     "rotation": [-0.5, 0.5, 0.5, 0.5]}
  ],
  "cameras": [{"name": "CameraData", "type": "perspective",
               "perspective": {"yfov": 0.6981317, "znear": 0.1, "zfar": 1000.0}}],
  "buffers": [{"byteLength": 40,
               "uri": "data:application/octet-stream;base64,AAAAAM3MzD8AAAAAqKgFPgAAAABVz30/AAAAAKioBb4AAAAAVc99Pw=="}],
  "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 8},
                  {"buffer": 0, "byteOffset": 8, "byteLength": 32}],
  "accessors": [
    {"bufferView": 0, "componentType": 5126, "count": 2, "type": "SCALAR", "min": [0.0], "max": [1.6]},
    {"bufferView": 1, "componentType": 5126, "count": 2, "type": "VEC4"}
  ],
  "animations": [{"name": "Pan",
    "samplers": [{"input": 0, "output": 1, "interpolation": "LINEAR"}],
    "channels": [{"sampler": 0, "target": {"node": 0, "path": "rotation"}}]}]
})";
    return text;
}

bool ImportDefaultScene(float frameAspect, SceneNode& root, std::string& error, SceneInfo* info) {
    // The reference stays valid after the call, since the string is static.
    const std::string& text = DefaultSceneGltf();
    return ImportGltfMemory(defaultSceneName, text.data(), text.size(), frameAspect, root, error, info);
}

}  // namespace studio
