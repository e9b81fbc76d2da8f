// SPDX-License-Identifier: MIT
// Small fixtures for the platform tests: a private folder of files the test writes itself.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace platform_test {

// A fresh folder of the platform tests' own, removed with everything in it at the end.
class ScratchDir : public tervane_test::ScratchDir {
public:
    ScratchDir() : tervane_test::ScratchDir("platform") {}
};

// A 24-bit bottom-up BMP file of `width` x `height` pixels, each row padded to 4 bytes; pixel
// (x, y) has blue x, green y, red 200.
std::string TinyBmp(int width, int height);

}  // namespace platform_test
