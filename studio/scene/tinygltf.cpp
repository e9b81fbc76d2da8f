// SPDX-License-Identifier: MIT
// tinygltf's implementation, compiled once, here. It only parses: CMakeLists.txt defines
// the macros that leave out image decoding and reading images from disk for every file of
// ours that includes it, and files reach it only through the callbacks in gltf_file.cpp.
#define TINYGLTF_IMPLEMENTATION
#include <tiny_gltf.h>
