// SPDX-License-Identifier: MIT
// The worker protocol of a --jobs render, free of processes and pipes: the records a worker
// sends, the cursor over the frames still to give out, and the parent's decisions on each
// record and on a worker's death. The render loop feeds these from its pipes and waitpid;
// tests feed them sequences of records and real file states.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "studio/render/frame_names.h"

namespace studio {

// What is at a frame's name, taken by the worker just before it begins the frame. Frames are
// written under a temporary name, created while the older file is still in place, and renamed
// over it, so a frame renamed into place since has another inode, whatever the file's times
// say (a clock step or a copy tool moves those; a file's times are not evidence).
struct FileIdentity {
    std::int64_t exists = 0;  // 0: nothing at the name
    std::int64_t device = 0;
    std::int64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};
static_assert(sizeof(FileIdentity) == 24, "sent as its bytes");

// lstat's view of path: a symbolic link is itself, not where it leads.
FileIdentity IdentityOf(const std::string& path);

// True when something is at path now and it is not what `before` saw: renamed into place
// since. A frame's death is judged by this, never by file times.
bool ReplacedSince(const std::string& path, const FileIdentity& before);

// The parent sends a worker a chunk as an int32 count and that many int32 frames; a count of
// 0 tells it to finish. A worker answers with records, each followed by textLength bytes.
enum class RecordKind : std::int32_t { Begin = 1, End = 2, Line = 3, ChunkDone = 4, Subframe = 5 };

struct Record {
    RecordKind kind{};
    std::int32_t frame = 0;          // Begin, End
    std::int32_t outcome = 0;        // End: a FrameOutcome
    std::int32_t stopCode = 0;       // End with Stop: the exit code the worker would give, 1 or 2
    std::int32_t subframe = 0;       // Subframe: the sub-frame that begins, from 0
    std::int32_t subframes = 0;      // Subframe: how many the frame has
    std::uint32_t textLength = 0;    // Line: the bytes of text that follow
    std::int32_t madeOtherwise = 0;  // End: 1 when the frame's file was there, complete, but made otherwise
    std::int64_t began = 0;          // Begin: the worker's wall clock in nanoseconds, before any byte is written
    FileIdentity before;             // Begin: the frame's name as it was then
};
static_assert(sizeof(Record) == 64, "a record is sent as its bytes: no padding");

// The frames still to give out, in order; frames a dead worker never began come back first.
class FrameCursor {
public:
    explicit FrameCursor(const FrameList& list);
    bool Next(int& frame);
    void GiveBack(const std::deque<int>& frames);
    long long Remaining() const;
    // Everything not given out, as ranges; the cursor is empty afterwards.
    void TakeRest(std::vector<FrameRange>& into);

private:
    FrameList list_;
    size_t range_ = 0;
    int next_ = 0;
    std::deque<int> returned_;
};

// The parent's view of one worker.
struct WorkerBook {
    std::deque<int> sent;    // frames sent and not yet ended, in order
    bool rendering = false;  // sent.front() has begun
    std::int64_t began = 0;  // when, by the worker's clock
    FileIdentity before;     // its file as it was when it began
    double partial = 0;      // of that frame, from its sub-frames
    std::vector<int> lost;   // frames it stopped in, not written
};

// What the frames of a render came to so far, over every worker.
struct FrameTally {
    long long written = 0, skipped = 0, failed = 0;
    long long madeOtherwise = 0;  // found complete but made otherwise, so rendered again
    std::vector<FrameRange> missing;
    int code = 0;  // the exit code so far: 0, 1 or 2
};

enum class AfterRecord {
    Nothing,
    GiveChunk,  // the worker finished its chunk: send it the next (or tell it to finish)
    StopAll,    // a frame ended the render: tell every worker to finish
};

// One record from a worker. stopping: the render is ending, so frames a worker hands back
// are missing rather than given out again.
AfterRecord HandleRecord(WorkerBook& w, const Record& r, bool stopping, FrameCursor& cursor, FrameTally& tally);

// Answers whether the frame's file, which was `before` when the frame began, has been put in
// place since and is the frame this render makes.
using RenamedInPlace = std::function<bool(int frame, const FileIdentity& before)>;

// The worker has ended (its results pipe closed). The frame it was in counts as written only
// when renamedInPlace says its file came after the frame began; otherwise it is lost and
// missing. Frames it never began go back to the cursor, or to missing when stopping.
void ReapWorker(WorkerBook& w, bool stopping, FrameCursor& cursor, FrameTally& tally,
                const RenamedInPlace& renamedInPlace);

}  // namespace studio
