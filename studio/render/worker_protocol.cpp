// SPDX-License-Identifier: MIT
#include "studio/render/worker_protocol.h"

#include <sys/stat.h>

#include <algorithm>

#include "studio/render/exit_codes.h"
#include "studio/render/frame_renderer.h"

namespace studio {

// Keeps the parent's account of the frames shared out among workers. FrameCursor gives frames out,
// HandleRecord books each record and answers what the caller does next, and ReapWorker settles
// what an ended worker left. They meet in the worker's sent queue: its front is the one frame that
// can begin, and a frame is removed when it is settled, so it is not counted twice. File
// identities decide whether a frame cut short had already reached its name; a failed lstat gives
// the same identity as an empty name.
FileIdentity IdentityOf(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return {};
    return {1, std::int64_t(st.st_dev), std::int64_t(st.st_ino)};
}

bool ReplacedSince(const std::string& path, const FileIdentity& before) {
    const FileIdentity now = IdentityOf(path);
    // A file that has vanished is not a replacement, while one that appears where there was
    // nothing is.
    return now.exists && now != before;
}

FrameCursor::FrameCursor(const FrameList& list) : list_(list) {
    // With an empty list next_ stays unused, since Next finds no range and answers false.
    if (!list_.ranges.empty()) next_ = list_.ranges.front().first;
}

bool FrameCursor::Next(int& frame) {
    if (!returned_.empty()) {
        frame = returned_.front();
        returned_.pop_front();
        return true;
    }
    if (range_ >= list_.ranges.size()) return false;
    frame = next_;
    // Comparing before the increment means next_ never steps past a range's last frame, so a range
    // ending at the largest int does not overflow. Ranges 1-2 and 5-5 give 1, 2, 5.
    if (next_ == list_.ranges[range_].last) {
        if (++range_ < list_.ranges.size()) next_ = list_.ranges[range_].first;
    } else {
        ++next_;
    }
    return true;
}

void FrameCursor::GiveBack(const std::deque<int>& frames) {
    // Inserting the whole queue at the front keeps its order: 7, 8 given back before a waiting 12
    // come out as 7, 8, 12.
    returned_.insert(returned_.begin(), frames.begin(), frames.end());
}

long long FrameCursor::Remaining() const {
    // The current range counts from next_: range 1-10 with next_ at 4 leaves 10 - 4 + 1 = 7.
    long long n = static_cast<long long>(returned_.size());
    for (size_t r = range_; r < list_.ranges.size(); ++r)
        n += static_cast<long long>(list_.ranges[r].last) - (r == range_ ? next_ : list_.ranges[r].first) + 1;
    return n;
}

void FrameCursor::TakeRest(std::vector<FrameRange>& into) {
    for (int f : returned_) into.push_back({f, f});
    returned_.clear();
    for (size_t r = range_; r < list_.ranges.size(); ++r)
        into.push_back({r == range_ ? next_ : list_.ranges[r].first, list_.ranges[r].last});
    range_ = list_.ranges.size();
}

namespace {

// Frames a worker was sent and will not begin: another worker takes them, unless the render
// is ending.
void HandBack(WorkerBook& w, bool stopping, FrameCursor& cursor, FrameTally& tally) {
    if (stopping) {
        for (int f : w.sent) tally.missing.push_back({f, f});
    } else {
        cursor.GiveBack(w.sent);
    }
    // Emptying the queue keeps a ChunkDone followed by the worker's end from handing the same
    // frames back twice.
    w.sent.clear();
}

}  // namespace

AfterRecord HandleRecord(WorkerBook& w, const Record& r, bool stopping, FrameCursor& cursor, FrameTally& tally) {
    switch (r.kind) {
    case RecordKind::Begin:
        // A Begin for a frame it was not sent, or out of turn, would make the parent judge
        // the wrong file at its death: only the frame at the front of what it was sent begins.
        if (!w.sent.empty() && w.sent.front() == r.frame) {
            w.rendering = true;
            w.began = r.began;
            w.before = r.before;
            w.partial = 0;
        }
        return AfterRecord::Nothing;
    case RecordKind::Subframe:
        w.partial = r.subframes > 0 ? double(r.subframe) / r.subframes : 0;
        return AfterRecord::Nothing;
    case RecordKind::Line:
        return AfterRecord::Nothing;
    case RecordKind::ChunkDone:
        HandBack(w, stopping, cursor, tally);
        return AfterRecord::GiveChunk;
    case RecordKind::End:
        break;
    }
    // The whole queue is searched, not just its front. A second End for the same frame finds
    // nothing and changes no count.
    auto found = std::find(w.sent.begin(), w.sent.end(), r.frame);
    if (found == w.sent.end()) return AfterRecord::Nothing;  // not one of its frames: nothing to count
    w.sent.erase(found);
    // Without this, a worker ending before its next Begin would have the new front frame judged as
    // begun.
    w.rendering = false;
    w.partial = 0;
    if (r.madeOtherwise) ++tally.madeOtherwise;
    switch (static_cast<FrameOutcome>(r.outcome)) {
    case FrameOutcome::Written:
        ++tally.written;
        return AfterRecord::Nothing;
    case FrameOutcome::Skipped:
        ++tally.skipped;
        return AfterRecord::Nothing;
    case FrameOutcome::Failed:
        ++tally.failed;
        tally.missing.push_back({r.frame, r.frame});
        tally.code = std::max(tally.code, int(ExitFailed));
        return AfterRecord::Nothing;
    case FrameOutcome::Interrupted:
        tally.missing.push_back({r.frame, r.frame});
        // An interrupted frame is missing and lost, but it neither counts as failed nor changes
        // the exit code.
        w.lost.push_back(r.frame);
        return AfterRecord::Nothing;
    case FrameOutcome::Stop:
        break;
    }
    // Stop comes here, as does an outcome that no case names. A stopCode other than ExitBadInput
    // is taken as ExitFailed, and max keeps a higher code already recorded.
    ++tally.failed;
    tally.missing.push_back({r.frame, r.frame});
    tally.code = std::max(tally.code, r.stopCode == ExitBadInput ? int(ExitBadInput) : int(ExitFailed));
    return AfterRecord::StopAll;
}

void ReapWorker(WorkerBook& w, bool stopping, FrameCursor& cursor, FrameTally& tally,
                const RenamedInPlace& renamedInPlace) {
    if (w.rendering && !w.sent.empty()) {
        const int frame = w.sent.front();
        // The begun frame leaves the queue before HandBack, so a frame that ended one worker is
        // not given to another. Without a renamedInPlace function it counts as lost.
        w.sent.pop_front();
        if (renamedInPlace && renamedInPlace(frame, w.before)) {
            // Killed after the rename and before it could say so: the frame is there.
            ++tally.written;
        } else {
            w.lost.push_back(frame);
            tally.missing.push_back({frame, frame});
        }
    }
    w.rendering = false;
    w.partial = 0;
    HandBack(w, stopping, cursor, tally);
}

}  // namespace studio
