// SPDX-License-Identifier: MIT
// glTF 2.0 scenes (.gltf with its buffers, or .glb) imported into the studio's scene graph.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "host/types.h"
#include "studio/host/scene.h"

namespace studio {

// What an import found besides the nodes.
struct SceneInfo {
    // Names of the nodes that carry a camera, depth-first pre-order from the scene's roots:
    // the order the plug-in walks them in.
    std::vector<std::string> cameraNames;
    // For each of cameraNames: the perspective camera's aspectRatio and yfov (radians) as the
    // file gives them; 0 where it gives none, and for orthographic cameras.
    struct CameraShape {
        double aspectRatio = 0;
        double yfov = 0;
    };
    std::vector<CameraShape> cameraShapes;
    // Ticks from the earliest to the latest animation key; animated is false, and the range
    // empty, for a scene without animation.
    bool animated = false;
    Interval keyRange;
};

// Imports the file's default scene (scene 0 when it names none; the parentless nodes when
// it has no scenes) under root, which keeps what it already holds. Mapping:
// - node names and hierarchy (unnamed nodes are called "node N", N their glTF index);
// - cameras: perspective ones get the horizontal fov 2 atan(tan(yfov / 2) * aspect), aspect
//   the camera's aspectRatio, else frameAspect (width * pixel aspect / height); orthographic
//   ones are flagged orthographic; znear and zfar become the clip distances;
// - KHR_lights_punctual lights become light objects, meshes geometry objects, any other
//   node a node without object;
// - translation, rotation, scale or a matrix as the local transform;
// - animation channels on translation, rotation and scale (LINEAR, STEP, CUBICSPLINE) and,
//   through KHR_animation_pointer, on /cameras/N/perspective/yfov and /nodes/N/<path>,
//   as tracks that answer at tick T what glTF answers at T / 4800 s. Every animation in
//   the file plays; when two channels drive the same value, the first one does. Other
//   targets (morph weights, materials) are ignored.
// On failure root is unchanged and error names the file and the glTF object, for example
// "scene.gltf: animation 0 channel 2: sampler 5 does not exist".
bool ImportGltf(const std::string& path, float frameAspect, SceneNode& root, std::string& error,
                SceneInfo* info = nullptr);

// The same for a scene held in memory (data: URIs only), called `name` in errors.
bool ImportGltfMemory(const std::string& name, const void* data, std::size_t size, float frameAspect, SceneNode& root,
                      std::string& error, SceneInfo* info = nullptr);

}  // namespace studio
