// SPDX-License-Identifier: MIT
// Reading a glTF 2.0 scene into tinygltf's model: the .gltf or .glb container, the
// external buffers it names and the limits this host puts on both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tinygltf {
class Model;
}

namespace studio::gltf {

// The most a scene may make us hold: the scene file and its buffers together.
constexpr std::uint64_t maxSceneBytes = std::uint64_t(256) << 20;

// Loads a .gltf (JSON text) or .glb (binary container), told apart by their first bytes.
// Buffer URIs are data: URIs or relative paths that resolve inside the scene's folder;
// absolute paths, other schemes, `..` escapes and symbolic links that lead out of the
// folder are refused. Extensions listed as required must be ones this host knows. Every
// error starts with the file name as given.
bool LoadFile(const std::string& path, tinygltf::Model& model, std::string& error);

// The same for a scene held in memory, named `name` in errors; it may use data: URIs only.
bool LoadMemory(const std::string& name, const unsigned char* data, std::size_t size, tinygltf::Model& model,
                std::string& error);

}  // namespace studio::gltf
