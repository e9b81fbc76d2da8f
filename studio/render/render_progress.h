// SPDX-License-Identifier: MIT
// The progress of a render on standard error: on a terminal one line rewritten in place with a
// bar, frames done of the total, frames a second, the time taken and the time left; otherwise a
// plain line every few seconds; at the end one summary line.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

#include "studio/render/repeated_messages.h"

namespace studio {

class RenderProgress {
public:
    enum class Style { Terminal, Plain, Quiet };
    using Clock = std::chrono::steady_clock;

    // total frames; pattern is the output name as given, for the summary, or empty when the
    // frames are rendered and no file is written.
    RenderProgress(Style style, long long total, std::string pattern, std::FILE* to = stderr);

    // The style for standard error: Terminal when it is one, Quiet when asked.
    static Style StyleFor(bool quiet);

    void Written() { Count(written_); }
    void Failed() { Count(failed_); }
    void Skipped() { Count(skipped_); }
    // Sub-frame i of n of the one frame being rendered in this process.
    void Subframe(int i, int n) { Partial(n > 0 ? double(i) / n : 0); }
    // The frames in progress, as the sum of their finished fractions.
    void Partial(double frames);
    // A line that must not be mixed into the progress line (an error, a notice). A line that
    // comes again exactly is only counted; Summary says how often.
    void Message(const std::string& line);
    // Called now and then while nothing else happens, so that the plain line keeps coming.
    void Tick();
    // The summary line; the progress line is finished first.
    void Summary();

    long long WrittenCount() const { return written_; }
    long long FailedCount() const { return failed_; }
    long long SkippedCount() const { return skipped_; }
    // The text of the progress line at this moment, without the terminal's controls.
    std::string Line() const;

    // Whole seconds as 0:07, 12:34 or 1:02:03.
    static std::string Duration(double seconds);

private:
    void Count(long long& counter);
    void Show(bool force);
    void Clear();
    double Elapsed() const;
    double Rate() const;

    Style style_;
    long long total_;
    std::string pattern_;
    std::FILE* to_;
    Clock::time_point start_;
    Clock::time_point lastShown_;
    long long written_ = 0, failed_ = 0, skipped_ = 0;
    double subframeFraction_ = 0;  // of the frames in progress, summed
    bool lineShown_ = false;
    RepeatedMessages repeats_;
};

}  // namespace studio
