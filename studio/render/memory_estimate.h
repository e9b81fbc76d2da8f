// SPDX-License-Identifier: MIT
// How much memory a render takes at its peak, worked out before it starts, and how many
// workers of that size the machine has room for.
#pragma once

#include <cstdint>
#include <string>

namespace studio {

// What one worker holds at its peak, in frame copies and stars.
struct PeakEstimate {
    int width = 0;
    int height = 0;
    // Full copies of the frame at 8 bytes a pixel: the host's bitmap and the frame image it is
    // written from, and while sub-frames are averaged the module's scratch frame, its float
    // sums (two copies' worth) and its changed-channel marks (an eighth).
    double frameCopies = 0;
    std::uint64_t stars = 0;
    int bytesPerStar = 0;
    // Held once for all workers (a still plate decoded before they start, shared with them).
    std::uint64_t sharedBytes = 0;

    std::uint64_t FrameBytes() const { return std::uint64_t(width) * std::uint64_t(height) * 8; }
    std::uint64_t PerWorker() const;
};

// The module's buffers of one star for a frame: the catalogue record, its projected position
// (twice with streaks: the view before too) and, across sub-frames, the kept random sky.
int BytesPerStar(bool streaks, bool subframes, bool randomSky);

struct JobsDecision {
    int jobs = 0;         // 0: refused
    std::string message;  // a warning when lowered, the reason when refused, with the figures
};

// `jobs` workers of the estimate within `available` bytes. Given explicitly, --jobs stands or
// the render is refused; otherwise it is lowered to what fits, with a warning. Even one
// worker that does not fit is refused. An unknown `available` (0) lets any count through.
JobsDecision FitJobs(const PeakEstimate& estimate, int jobs, bool jobsGiven, std::uint64_t available);

// MemAvailable of /proc/meminfo in bytes, or 0 when it cannot be read.
std::uint64_t AvailableMemory();

}  // namespace studio
