// SPDX-License-Identifier: MIT
// The peak a render's workers are worked out to hold, and how many of them a machine's
// available memory lets run: the arithmetic as a table, then the program refusing before any
// frame is rendered.
#include "studio/render/memory_estimate.h"

#include <gtest/gtest.h>

#include <string>

#include "run_program.h"

namespace {

constexpr std::uint64_t GiB = 1ull << 30;

TEST(MemoryEstimate, JobsThatDoNotFitAreRefusedOrLowered) {
    // A 16384 x 16384 frame is 2 GiB a copy.
    auto frames = [](double copies, std::uint64_t shared = 0) {
        studio::PeakEstimate e;
        e.width = e.height = 16384;
        e.frameCopies = copies;
        e.sharedBytes = shared;
        return e;
    };
    studio::PeakEstimate stars;
    stars.width = 640;
    stars.height = 480;
    stars.frameCopies = 2;
    stars.stars = 400'000'000;
    stars.bytesPerStar = 41;
    struct Case {
        const char* name;
        studio::PeakEstimate estimate;
        int jobs;
        bool given;
        std::uint64_t available;
        int want;
        std::vector<std::string> says;
    };
    const Case cases[] = {
        {"four that fit", frames(2), 4, true, 20 * GiB, 4, {}},
        {"given, two of four fit",
         frames(2),
         4,
         true,
         9 * GiB,
         0,
         {"--jobs 4: not enough memory: each worker needs about 4.0 GiB at its peak (2 copies of the 16384x16384 "
          "frame at 2.0 GiB each), 4 of them 16.0 GiB; 9.0 GiB of memory is available (MemAvailable); at most "
          "--jobs 2 fit"}},
        {"not given, two of four fit",
         frames(2),
         4,
         false,
         9 * GiB,
         2,
         {"rendering with 2 workers, not 4: each worker needs about 4.0 GiB"}},
        {"not one fits, given", frames(5.125), 1, true, 8 * GiB, 0, {"not enough memory for one worker", "10.2 GiB"}},
        {"not one fits, not given", frames(5.125), 3, false, 8 * GiB, 0, {"not enough memory for one worker"}},
        {"a still plate shared by all",
         frames(2, 3 * GiB),
         3,
         true,
         11 * GiB,
         0,
         {"at most --jobs 2 fit", "3.0 GiB of it for the still plate all workers share"}},
        {"stars beyond the dialog's count",
         stars,
         1,
         false,
         14 * GiB,
         0,
         {"400000000 stars at 41 bytes each (15.3 GiB)"}},
        {"the same stars where they fit", stars, 1, false, 16 * GiB, 1, {}},
        {"memory unknown", frames(5.125), 8, true, 0, 8, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const studio::JobsDecision d = studio::FitJobs(c.estimate, c.jobs, c.given, c.available);
        EXPECT_EQ(d.jobs, c.want);
        EXPECT_EQ(d.message.empty(), c.says.empty()) << d.message;
        for (const std::string& text : c.says) EXPECT_NE(d.message.find(text), std::string::npos) << d.message;
    }
}

class MemoryRefusalTest : public ProgramTest {};

// Refused before the first frame, with exit 2, the figures, and nothing written.
TEST_F(MemoryRefusalTest, RenderThatCannotFitIsRefusedBeforeAnyFrame) {
    const std::uint64_t available = studio::AvailableMemory();
    ASSERT_GT(available, 0u) << "no MemAvailable in /proc/meminfo";
    struct Case {
        const char* args;
        std::uint64_t needs;  // at least, for the machine to be too small
        std::string says;
    };
    const Case cases[] = {
        // 256 workers of 4.125 copies of a 2 GiB frame: over 2 TiB.
        {"--size 16384x16384 --set subframeOn=1 --frames 0-255 --jobs 256", 2048 * GiB,
         "--jobs 256: not enough memory: each worker needs about 8.3 GiB"},
        // Two thousand million random stars with streaks: 41 bytes each.
        {"--set count=2000000000", 76 * GiB, "not enough memory for one worker"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        if (available >= c.needs) continue;
        const ProgramRun run = Run(std::string("render --out f_####.png ") + c.args);
        EXPECT_EQ(run.exitCode, 2) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("of memory is available (MemAvailable)"), std::string::npos) << run.err;
        EXPECT_FALSE(Exists("f_0000.png")) << run.err;
    }
}

}  // namespace
