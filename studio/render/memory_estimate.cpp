// SPDX-License-Identifier: MIT
#include "studio/render/memory_estimate.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "formats/star_file.h"

namespace studio {

namespace {

std::string GiB(std::uint64_t bytes) {
    // Chosen before rounding, so a size just under 1 GiB prints as "1024 MiB", not "1.0 GiB".
    if (bytes < (1ull << 30)) return fmt::format("{:.0f} MiB", double(bytes) / double(1ull << 20));
    return fmt::format("{:.1f} GiB", double(bytes) / double(1ull << 30));
}

// Every figure of the estimate, for a person to check it against the machine.
std::string Figures(const PeakEstimate& e) {
    std::string stars = e.stars == 0 ? std::string()
                                     : fmt::format(" and {} stars at {} bytes each ({})", e.stars, e.bytesPerStar,
                                                   GiB(e.stars * std::uint64_t(e.bytesPerStar)));
    return fmt::format("{:.3g} copies of the {}x{} frame at {} each{}", e.frameCopies, e.width, e.height,
                       GiB(e.FrameBytes()), stars);
}

}  // namespace

std::uint64_t PeakEstimate::PerWorker() const {
    // Only the frame part can be fractional, so it alone is rounded up: 5.125 copies of a
    // 1920x1080 frame (16,588,800 bytes) come to 85,017,600 bytes before the stars.
    return std::uint64_t(std::ceil(frameCopies * double(FrameBytes()))) + stars * std::uint64_t(bytesPerStar);
}

int BytesPerStar(bool streaks, bool subframes, bool randomSky) {
    constexpr int projected = 12;  // screen x and y as floats, a visibility code
    // Streaks raise the projected part from 12 to 24 bytes; the second catalogue record counts
    // only when sub-frames and a random sky come together.
    return int(StarFileRecordSize) + projected * (streaks ? 2 : 1) +
           (subframes && randomSky ? int(StarFileRecordSize) : 0);
}

JobsDecision FitJobs(const PeakEstimate& e, int jobs, bool jobsGiven, std::uint64_t available) {
    if (available == 0 || jobs < 1) return {jobs, {}};
    const std::uint64_t each = e.PerWorker();
    // Shared bytes come off once, not per worker; the comparison keeps the unsigned subtraction
    // from wrapping when they exceed what is available.
    const std::uint64_t room = available > e.sharedBytes ? available - e.sharedBytes : 0;
    // Rounds down to whole workers: 10 GiB available, 1 shared and 2 per worker give 9 / 2 = 4. An
    // estimate of zero bytes skips the division and fits any count.
    const std::uint64_t fit = each == 0 ? std::uint64_t(jobs) : room / each;
    if (fit >= std::uint64_t(jobs)) return {jobs, {}};
    const std::string need = fmt::format("each worker needs about {} at its peak ({})", GiB(each), Figures(e));
    const std::string have =
        fmt::format("{} of memory is available (MemAvailable{})", GiB(available),
                    e.sharedBytes ? fmt::format(", {} of it for the still plate all workers share", GiB(e.sharedBytes))
                                  : std::string());
    if (fit == 0) return {0, fmt::format("not enough memory for one worker: {}; {}", need, have)};
    if (jobsGiven)
        return {0, fmt::format("--jobs {}: not enough memory: {}, {} of them {}; {}; at most --jobs {} fit", jobs, need,
                               jobs, GiB(each * std::uint64_t(jobs)), have, fit)};
    // Here fit lies between 1 and jobs - 1, so narrowing it to int loses nothing.
    return {int(fit), fmt::format("rendering with {} workers, not {}: {}; {}", fit, jobs, need, have)};
}

std::uint64_t AvailableMemory() {
    std::FILE* file = std::fopen("/proc/meminfo", "r");
    if (!file) return 0;
    char line[256];
    std::uint64_t kib = 0;
    while (std::fgets(line, sizeof line, file)) {
        unsigned long long value = 0;
        // Other lines fail on the literal prefix and convert nothing, so the loop reads on.
        if (std::sscanf(line, "MemAvailable: %llu kB", &value) == 1) {
            kib = value;
            break;
        }
    }
    std::fclose(file);
    // Without a matching line this is still 0, which FitJobs takes as unknown.
    return kib * 1024;
}

}  // namespace studio
