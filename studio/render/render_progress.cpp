// SPDX-License-Identifier: MIT
#include "studio/render/render_progress.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace studio {

namespace {

// A terminal line is redrawn at most this often; a plain line comes this often.
constexpr double TerminalInterval = 0.1;
constexpr double PlainInterval = 5.0;
constexpr int BarWidth = 24;

}  // namespace

// start_ is declared before lastShown_, so it already holds a time when lastShown_ copies it. The
// first plain line therefore comes one full interval after construction.
RenderProgress::RenderProgress(Style style, long long total, std::string pattern, std::FILE* to)
    : style_(style), total_(total), pattern_(std::move(pattern)), to_(to), start_(Clock::now()), lastShown_(start_) {}

RenderProgress::Style RenderProgress::StyleFor(bool quiet) {
    if (quiet) return Style::Quiet;
    // This tests the process's standard error, not the stream given to the constructor, so it
    // suits the default stream.
    return isatty(STDERR_FILENO) ? Style::Terminal : Style::Plain;
}

std::string RenderProgress::Duration(double seconds) {
    // Negative, infinite and NaN values become 0, since converting the last two to an integer is
    // undefined. The fraction is cut off, not rounded: 3723.9 gives 1:02:03.
    long long s = seconds > 0 && std::isfinite(seconds) ? static_cast<long long>(seconds) : 0;
    if (s >= 3600) return fmt::format("{}:{:02}:{:02}", s / 3600, s / 60 % 60, s % 60);
    return fmt::format("{}:{:02}", s / 60, s % 60);
}

double RenderProgress::Elapsed() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

double RenderProgress::Rate() const {
    const double elapsed = Elapsed();
    // Skipped frames are left out, as they would inflate the render rate. The fraction makes the
    // rate positive before the first frame is finished.
    const double rendered = double(written_ + failed_) + subframeFraction_;
    return elapsed > 0 ? rendered / elapsed : 0;
}

std::string RenderProgress::Line() const {
    const long long done = written_ + failed_ + skipped_;
    const double rate = Rate();
    std::string left = "--:--";
    // With 100 frames, 20 done, half a frame in progress and 2 frames a second, 79.5 / 2 = 39.75
    // shows as 0:39. At rate 0 the dashes stay.
    if (rate > 0) left = Duration((double(total_ - done) - subframeFraction_) / rate);
    std::string text =
        fmt::format("{}/{} frames  {:.1f} fps  {} elapsed  {} left", done, total_, rate, Duration(Elapsed()), left);
    if (skipped_ > 0) text += fmt::format("  {} skipped", skipped_);
    if (failed_ > 0) text += fmt::format("  {} failed", failed_);
    return text;
}

void RenderProgress::Count(long long& counter) {
    ++counter;
    // The frame that ended is now in a counter, so keeping its fraction would count it twice.
    subframeFraction_ = 0;
    Show(false);
}

void RenderProgress::Partial(double frames) {
    subframeFraction_ = frames;
    Show(false);
}

void RenderProgress::Tick() { Show(false); }

void RenderProgress::Show(bool force) {
    if (style_ == Style::Quiet) return;
    const Clock::time_point now = Clock::now();
    const double since = std::chrono::duration<double>(now - lastShown_).count();
    if (style_ == Style::Plain) {
        if (!force && since < PlainInterval) return;
        lastShown_ = now;
        fmt::print(to_, "tervane render: {}\n", Line());
        std::fflush(to_);
        return;
    }
    const long long done = written_ + failed_ + skipped_;
    // After Clear, or before the first draw, lineShown_ is false and the line is drawn without
    // waiting for the interval.
    if (!force && lineShown_ && since < TerminalInterval) return;
    lastShown_ = now;
    // A total of 0 shows a full bar. The clamp keeps filled within 0 to BarWidth, without which
    // the size_t casts below could turn a negative length into a huge one. 30 of 100 frames gives
    // 7.2, so 7 marks and 17 dashes.
    const double fraction = total_ > 0 ? std::clamp((double(done) + subframeFraction_) / double(total_), 0.0, 1.0) : 1;
    const int filled = static_cast<int>(fraction * BarWidth);
    const std::string bar = std::string(size_t(filled), '#') + std::string(size_t(BarWidth - filled), '-');
    // \x1b[K clears what a longer earlier line left on the right.
    fmt::print(to_, "\r[{}] {}\x1b[K", bar, Line());
    std::fflush(to_);
    lineShown_ = true;
}

void RenderProgress::Clear() {
    if (style_ == Style::Terminal && lineShown_) {
        fmt::print(to_, "\r\x1b[K");
        lineShown_ = false;
    }
}

void RenderProgress::Message(const std::string& line) {
    // An error that comes again for every frame is printed once and counted in the summary.
    if (!repeats_.First(line)) return;
    Clear();
    fmt::print(to_, "{}\n", line);
    std::fflush(to_);
    // Puts the progress line back below the message at once, whatever the interval.
    if (style_ == Style::Terminal) Show(true);
}

void RenderProgress::Summary() {
    const std::vector<std::string> repeated = repeats_.Summary();
    // The repeat counts are printed even in the Quiet style, hence before its return. Clear also
    // resets lineShown_, so the block that keeps the last progress line is then passed over.
    if (!repeated.empty()) Clear();
    for (const std::string& line : repeated) fmt::print(to_, "tervane render: {}\n", line);
    if (style_ == Style::Quiet) return;
    if (style_ == Style::Terminal && lineShown_) {
        // The forced redraw shows the final counts, and the newline leaves them on the screen.
        // Resetting lineShown_ stops a later Clear from acting on the line below.
        Show(true);
        fmt::print(to_, "\n");
        lineShown_ = false;
    }
    const double elapsed = Elapsed();
    const double rate = elapsed > 0 ? double(written_ + failed_) / elapsed : 0;
    const std::string took = elapsed < 60 ? fmt::format("{:.1f} s", elapsed) : Duration(elapsed);
    fmt::print(to_, "tervane render: {} {}, {} failed, {} skipped of {} frames in {} ({:.1f} fps){}\n", written_,
               pattern_.empty() ? "rendered (no files)" : "written", failed_, skipped_, total_, took, rate,
               pattern_.empty() ? "" : ": " + pattern_);
    std::fflush(to_);
}

}  // namespace studio
