// SPDX-License-Identifier: MIT
// Shared set-up of the catalogue tests: the module attached with its real string table,
// a fresh studio host, a counted heap and a scratch directory for star files.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/star_record.h"
#include "platform/loader.h"
#include "plugin/module.h"
#include "plugin/module_memory.h"
#include "plugin/stars_filter.h"
#include "studio/host/host.h"
#include "tests/support/attached_module.h"
#include "tests/support/scratch_dir.h"

namespace catalogue_test {

namespace fs = std::filesystem;

using Bytes = std::vector<unsigned char>;

inline StarRecord Star(float x, float y, float z, float magnitude, uint8_t brightness = 0) {
    StarRecord r;
    r.x = x;
    r.y = y;
    r.z = z;
    r.magnitude = magnitude;
    r.brightness = brightness;
    return r;
}

// A star file: the count word as given, then the records, then any trailing bytes.
inline Bytes StarFile(int32_t count, const std::vector<StarRecord>& records, size_t extra = 0) {
    Bytes bytes(StarFileHeaderSize + records.size() * sizeof(StarRecord) + extra, 0xEE);
    std::memcpy(bytes.data(), &count, sizeof count);
    if (!records.empty())
        std::memcpy(bytes.data() + StarFileHeaderSize, records.data(), records.size() * sizeof(StarRecord));
    return bytes;
}

// A file of count records with magnitudes 0, 1, 2, ... so files can be told apart.
inline Bytes NumberedStarFile(int32_t count) {
    std::vector<StarRecord> records;
    for (int32_t i = 0; i < count; ++i) records.push_back(Star(0.0f, 0.0f, -1000.0f, float(i)));
    return StarFile(count, records);
}

inline void WriteBytes(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

// Open descriptors of this process, to see that every path closes the star file.
inline int OpenDescriptors() {
    int n = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++n;
    }
    return n;
}

inline void SetFileName(StarsSettings& settings, const std::string& name) {
    ASSERT_LT(name.size(), sizeof settings.fileName);
    std::memset(settings.fileName, 0, sizeof settings.fileName);
    std::memcpy(settings.fileName, name.data(), name.size());
}

class CatalogueTest : public ::testing::Test {
protected:
    void SetUp() override {
        instance = tervane_test::AttachModule();
        ASSERT_NE(instance, nullptr);
        studio::TheHost().Reset();
        ModuleAllocationReset(0);
        liveAtStart = ModuleAllocationCounts().live;
        scratchDir.emplace("catalogue");
        scratch = scratchDir->Path();
    }

    void TearDown() override {
        filter.FreeStarBuffers();
        studio::TheHost().Reset();
        tervane_test::DetachModule(instance);
        scratchDir.reset();
    }

    const std::vector<studio::LogEntry>& Log() { return studio::TheHost().LogEntries(); }

    // Exactly one error-log entry, as the module reports its errors.
    void ExpectOneError(const char* text) {
        ASSERT_EQ(Log().size(), 1u) << "expected only: " << text;
        EXPECT_EQ(Log()[0].kind, 1);
        EXPECT_EQ(Log()[0].showDialog, 1);
        EXPECT_EQ(Log()[0].title, "Lumenfall Error");
        EXPECT_EQ(Log()[0].text, text);
    }

    // After a failed build: no buffer kept and no block left behind.
    void ExpectNothingHeld() {
        EXPECT_EQ(filter.stars, nullptr);
        EXPECT_EQ(filter.projNow, nullptr);
        EXPECT_EQ(filter.projPrev, nullptr);
        EXPECT_EQ(ModuleAllocationCounts().live, liveAtStart);
    }

    void UseFile(const std::string& name) {
        filter.settings.useFile = 1;
        SetFileName(filter.settings, name);
    }

    HINSTANCE instance = nullptr;
    long liveAtStart = 0;
    std::optional<tervane_test::ScratchDir> scratchDir;
    fs::path scratch;
    StarsFilter filter;
};

}  // namespace catalogue_test
