// SPDX-License-Identifier: MIT
// Bounds-checked reads of glTF accessors: every byte read is inside its buffer view and
// its buffer, whatever the file claims.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace tinygltf {
class Model;
}

namespace studio::gltf {

// Reads accessor `index` as doubles, width numbers an element (1 for SCALAR, 3 for VEC3,
// 4 for VEC4), into out (count * width numbers). The accessor's type must give that width
// and its component type must be one of `components` (TINYGLTF_COMPONENT_TYPE_*); integer
// components must be normalized and become -1 .. 1 or 0 .. 1 as glTF maps them. Sparse
// accessors are applied; an accessor without a buffer view reads as zeros. Values must be
// finite; at most 16 Mi elements are read. On failure error says what is wrong, starting "accessor N: ".
bool ReadAccessor(const tinygltf::Model& model, int index, int width, std::span<const int> components,
                  std::vector<double>& out, std::string& error);

}  // namespace studio::gltf
