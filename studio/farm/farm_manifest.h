// SPDX-License-Identifier: MIT
// The manifest of a shot on the cluster: a JSON file beside the outputs that says how the
// frames are cut into chunks, which job last ran each chunk, the command every task runs, and
// what the frames were made with (program, module, settings), so that status and resubmit
// need nothing but this file, the scheduler and the outputs themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "studio/render/frame_names.h"

namespace studio {

struct FarmChunk {
    int index = 0;  // the array task id, 0 up, in frame order
    int first = 0;
    int last = 0;
    std::string job;  // "JOB_INDEX" of the task that last ran it
};

struct FarmSubmission {
    std::string job;
    std::vector<int> chunks;
    std::string script;
    std::string submitted;  // UTC, ISO 8601
    bool forced = false;    // resubmitted with --force over a changed program or settings
    // What this array's frames are made with; empty in manifests written before they were kept.
    std::string programPath{}, programChecksum{};
    std::string modulePath{}, moduleChecksum{};
    std::string settingsChecksum{};
};

struct FarmManifest {
    std::string workingFolder;
    std::string programPath, programVersion, programChecksum;
    std::string modulePath, moduleVersion, moduleChecksum;
    std::string settingsChecksum;  // of the block the frames start from: defaults, --settings, --set
    FrameRange frames;
    int chunkSize = 1;
    std::string out;  // absolute output name with its #### run
    int width = 0;    // the frames' size; 0 when the plates decide it
    int height = 0;
    std::vector<std::string> command;  // program, "render", then every task's options but --frames
    std::string partition, timeLimit;
    int cpusPerTask = 1;
    std::vector<FarmChunk> chunks;
    std::vector<FarmSubmission> submissions;
};

// What a shot may hold: a manifest or a submit past these is refused.
inline constexpr long long MaxShotFrames = 1000000;
inline constexpr long long MaxShotChunks = 100000;
// A manifest file larger than this is refused before it is parsed.
inline constexpr size_t MaxManifestBytes = size_t(64) << 20;

// Frames of a range, in 64 bits whatever its ends.
inline long long FrameCount(FrameRange r) { return static_cast<long long>(r.last) - r.first + 1; }

// Consecutive chunks of at most size frames covering the range, indexed from 0.
std::vector<FarmChunk> SplitIntoChunks(FrameRange frames, int size);

// Where a shot's manifest and its folder (job scripts and chunk logs) go: beside the outputs,
// named after the output pattern with the range in place of its #### run.
struct FarmPaths {
    std::string manifest;  // DIR/NAME.farm.json
    std::string folder;    // DIR/NAME.farm
};
FarmPaths FarmPathsFor(const std::string& absoluteOut, FrameRange frames);

// Texts that are not valid UTF-8 (paths may hold any bytes) are written as {"hex": "..."}
// and read back byte for byte.
std::string ManifestToJson(const FarmManifest& m);
// Null with error saying what is wrong when the text is not a manifest, naming the key at
// fault. Every value is held to what submit writes: numbers in range, the chunks exactly
// those of the range and chunk size, job ids as sbatch gives them and each in the
// submission that ran it, the sbatch values as CheckSbatchValues takes them, paths
// absolute, no control characters outside paths. The command's render options are for the
// caller to check with the render command's parser.
std::optional<FarmManifest> ManifestFromJson(const std::string& text, std::string& error);

// A regular file of at most MaxManifestBytes, read and checked as ManifestFromJson does.
bool ReadManifest(const std::string& path, FarmManifest& m, std::string& error);
// Writes `text` to `path` through a temporary file and a rename: never half a file.
bool WriteTextFile(const std::string& path, const std::string& text, std::string& error);
// Written whole through a temporary file and a rename: a reader sees the old or the new one.
bool WriteManifest(const std::string& path, const FarmManifest& m, std::string& error);

// "crc32:XXXXXXXX" of bytes, or of a file's contents (null with error when it cannot be read).
std::string Checksum(const void* data, size_t size);
std::optional<std::string> FileChecksum(const std::string& path, std::string& error);

// The current time as UTC ISO 8601, to the second.
std::string UtcNow();

}  // namespace studio
