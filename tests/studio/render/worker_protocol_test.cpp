// SPDX-License-Identifier: MIT
// The parent's side of the worker protocol, without processes: sequences of records from one
// worker, then its death, over real files at the frame's name, against the frames the render
// must call written and missing. The worker's view of the file before the frame is taken as
// a worker takes it, when its Begin is sent.
//
// Sections:
//   Frames  files at a frame's name, made by this render or not
//   Cases   record sequences and what they must give
//   Tests   records, sub-frames, the cursor, file identity
#include "studio/render/worker_protocol.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "studio/image/image_io.h"
#include "studio/render/frame_fingerprint.h"
#include "studio/render/frame_renderer.h"
#include "tests/support/scratch_dir.h"

namespace {

using studio::AfterRecord;
using studio::FileIdentity;
using studio::FrameOutcome;
using studio::Record;
using studio::RecordKind;

// ---------------------------------------------------------------------------------------
// Frames

// A complete 4x3 frame whose fingerprint says who made it.
void WriteFrame(const std::string& path, const std::string& madeBy) {
    studio::Image image(4, 3);
    image.texts.push_back({studio::FingerprintKey, madeBy});
    std::string error;
    ASSERT_TRUE(studio::WritePng(path, image, 16, error)) << error;
}

// The render's own test of a frame file: complete, and with this render's fingerprint.
bool MadeByThisRender(const std::string& path) {
    studio::Image image;
    std::string error;
    if (!studio::ReadPlate(path, image, error) || image.width != 4 || image.height != 3) return false;
    const std::string* found = studio::FindText(image.texts, studio::FingerprintKey);
    return found && *found == "this render";
}

// OlderSame: an older frame of the same inputs (an earlier run of the same command): even so
// it was not written by this render, so a death in its frame leaves it named as not written.
enum class Before { NoFile, OlderFrame, OlderSame };
// What happens at the name between the frame's Begin and the worker's death.
enum class Then {
    Nothing,
    RenamedIn,        // the worker's new frame is renamed into place
    TemporaryOnly,    // the worker got as far as its temporary file
    OlderTimesMoved,  // the older frame's times set after the Begin (a clock step, a copy tool)
    OlderRemoved,     // someone removed the older frame
    OlderRewritten,   // an older frame written again (not by this render) after the Begin
};

// ---------------------------------------------------------------------------------------
// Cases

struct Step {
    RecordKind kind;
    int frame = 0;
    FrameOutcome outcome = FrameOutcome::Written;
    int stopCode = 0;
    bool madeOtherwise = false;
};

struct Case {
    const char* name;
    Before before;
    std::vector<Step> steps;  // the worker was sent frames 5, 6 and 7
    Then then;                // to frame `steps`' last Begin
    bool stopping;
    long long written, skipped, failed, madeOtherwise;
    std::set<int> missing;
    std::vector<int> givenBack;  // to the cursor, for other workers
    int code;
};

const Step Begin5{RecordKind::Begin, 5}, Begin6{RecordKind::Begin, 6};
const Step End5{RecordKind::End, 5}, End6{RecordKind::End, 6};
const Step Done{RecordKind::ChunkDone};

const Case cases[] = {
    // A worker killed in a frame whose older file is there: never written, whatever the file's times.
    {"killed over an older frame", Before::OlderFrame, {Begin5}, Then::Nothing, false, 0, 0, 0, 0, {5}, {6, 7}, 0},
    {"killed over an older frame of the same inputs",
     Before::OlderSame,
     {Begin5},
     Then::Nothing,
     false,
     0,
     0,
     0,
     0,
     {5},
     {6, 7},
     0},
    {"killed over an older frame of the same inputs whose times moved",
     Before::OlderSame,
     {Begin5},
     Then::OlderTimesMoved,
     false,
     0,
     0,
     0,
     0,
     {5},
     {6, 7},
     0},
    {"killed after renaming over an older frame of the same inputs",
     Before::OlderSame,
     {Begin5},
     Then::RenamedIn,
     false,
     1,
     0,
     0,
     0,
     {},
     {6, 7},
     0},
    {"killed over an older frame whose times moved",
     Before::OlderFrame,
     {Begin5},
     Then::OlderTimesMoved,
     false,
     0,
     0,
     0,
     0,
     {5},
     {6, 7},
     0},
    {"killed over an older frame rewritten by others",
     Before::OlderFrame,
     {Begin5},
     Then::OlderRewritten,
     false,
     0,
     0,
     0,
     0,
     {5},
     {6, 7},
     0},
    {"killed with only its temporary file",
     Before::OlderFrame,
     {Begin5},
     Then::TemporaryOnly,
     false,
     0,
     0,
     0,
     0,
     {5},
     {6, 7},
     0},
    {"killed after the older frame was removed",
     Before::OlderFrame,
     {Begin5},
     Then::OlderRemoved,
     false,
     0,
     0,
     0,
     0,
     {5},
     {6, 7},
     0},
    {"killed before any file", Before::NoFile, {Begin5}, Then::Nothing, false, 0, 0, 0, 0, {5}, {6, 7}, 0},
    // Killed between the rename and its End record: the frame is there and counts.
    {"killed after renaming over an older frame",
     Before::OlderFrame,
     {Begin5},
     Then::RenamedIn,
     false,
     1,
     0,
     0,
     0,
     {},
     {6, 7},
     0},
    {"killed after renaming where no file was",
     Before::NoFile,
     {Begin5},
     Then::RenamedIn,
     false,
     1,
     0,
     0,
     0,
     {},
     {6, 7},
     0},
    // The second frame is judged against the file as it was when that frame began.
    {"killed in its second frame",
     Before::OlderFrame,
     {Begin5, End5, Begin6},
     Then::Nothing,
     false,
     1,
     0,
     0,
     0,
     {6},
     {7},
     0},
    {"killed after renaming its second frame",
     Before::OlderFrame,
     {Begin5, End5, Begin6},
     Then::RenamedIn,
     false,
     2,
     0,
     0,
     0,
     {},
     {7},
     0},
    // Between frames nothing is lost; the frames not begun go to the others, or are missing when the render ends.
    {"killed between frames", Before::OlderFrame, {Begin5, End5}, Then::Nothing, false, 1, 0, 0, 0, {}, {6, 7}, 0},
    {"killed between frames while stopping",
     Before::OlderFrame,
     {Begin5, End5},
     Then::Nothing,
     true,
     1,
     0,
     0,
     0,
     {6, 7},
     {},
     0},
    {"killed in a frame while stopping", Before::NoFile, {Begin5}, Then::Nothing, true, 0, 0, 0, 0, {5, 6, 7}, {}, 0},
    // A Begin out of turn is not the frame it is in: its death loses nothing it did not begin.
    {"a Begin for a frame not first in line",
     Before::OlderFrame,
     {Begin6},
     Then::Nothing,
     false,
     0,
     0,
     0,
     0,
     {},
     {5, 6, 7},
     0},
    // Outcomes the worker reported.
    {"a whole chunk",
     Before::OlderFrame,
     {Begin5,
      End5,
      Begin6,
      {RecordKind::End, 6, FrameOutcome::Skipped},
      {RecordKind::Begin, 7},
      {RecordKind::End, 7, FrameOutcome::Written, 0, true},
      Done},
     Then::Nothing,
     false,
     2,
     1,
     0,
     1,
     {},
     {},
     0},
    {"a failed frame",
     Before::NoFile,
     {Begin5, {RecordKind::End, 5, FrameOutcome::Failed}, Done},
     Then::Nothing,
     false,
     0,
     0,
     1,
     0,
     {5},
     {6, 7},
     1},
    {"an interrupted frame",
     Before::NoFile,
     {Begin5, {RecordKind::End, 5, FrameOutcome::Interrupted}, Done},
     Then::Nothing,
     true,
     0,
     0,
     0,
     0,
     {5, 6, 7},
     {},
     0},
    {"a frame that stops the render for bad input",
     Before::NoFile,
     {Begin5, {RecordKind::End, 5, FrameOutcome::Stop, 2}},
     Then::Nothing,
     false,
     0,
     0,
     1,
     0,
     {5},
     {6, 7},
     2},
    {"an End for a frame it was not sent",
     Before::NoFile,
     {Begin5, {RecordKind::End, 9}},
     Then::RenamedIn,
     false,
     1,
     0,
     0,
     0,
     {},
     {6, 7},
     0},
};

// ---------------------------------------------------------------------------------------
// Tests

TEST(WorkerProtocolTest, RecordsAndFileStatesGiveTheWrittenAndMissingFrames) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tervane_test::ScratchDir dir("protocol");
        const std::string name = (dir.Path() / "f_0005.png").string();
        const std::string second = (dir.Path() / "f_0006.png").string();
        if (c.before != Before::NoFile) {
            const char* madeBy = c.before == Before::OlderSame ? "this render" : "an older render";
            WriteFrame(name, madeBy);
            WriteFrame(second, madeBy);
        }

        studio::FrameCursor cursor(studio::FrameList{});
        studio::FrameTally tally;
        studio::WorkerBook book;
        book.sent = {5, 6, 7};
        std::string judged = name;
        bool stopAll = false;
        for (const Step& s : c.steps) {
            Record r;
            r.kind = s.kind;
            r.frame = s.frame;
            r.outcome = static_cast<std::int32_t>(s.outcome);
            r.stopCode = s.stopCode;
            r.madeOtherwise = s.madeOtherwise;
            if (s.kind == RecordKind::Begin) {
                judged = s.frame == 6 ? second : name;
                r.before = studio::IdentityOf(judged);
                r.began = 1;
            }
            if (studio::HandleRecord(book, r, c.stopping, cursor, tally) == AfterRecord::StopAll) stopAll = true;
        }
        // Coarse file times: a second frame written at once may share its predecessor's time stamp.
        switch (c.then) {
        case Then::Nothing:
            break;
        case Then::RenamedIn:
            WriteFrame(judged, "this render");
            break;
        case Then::TemporaryOnly: {
            const std::string temporary = (dir.Path() / ".f_0005.png.tmp-4242-0").string();
            WriteFrame(temporary + ".png", "this render");
            std::filesystem::rename(temporary + ".png", temporary);
            break;
        }
        case Then::OlderTimesMoved: {
            const timespec later[2] = {{time(nullptr) + 3600, 0}, {time(nullptr) + 3600, 0}};
            ASSERT_EQ(utimensat(AT_FDCWD, judged.c_str(), later, 0), 0);
            break;
        }
        case Then::OlderRemoved:
            std::filesystem::remove(judged);
            break;
        case Then::OlderRewritten:
            WriteFrame(judged, "an older render");
            break;
        }
        studio::ReapWorker(book, c.stopping, cursor, tally, [&](int frame, const FileIdentity& before) {
            const std::string path = frame == 6 ? second : name;
            return studio::ReplacedSince(path, before) && MadeByThisRender(path);
        });

        EXPECT_EQ(tally.written, c.written);
        EXPECT_EQ(tally.skipped, c.skipped);
        EXPECT_EQ(tally.failed, c.failed);
        EXPECT_EQ(tally.madeOtherwise, c.madeOtherwise);
        EXPECT_EQ(tally.code, c.code);
        EXPECT_EQ(stopAll, c.code == 2);
        std::set<int> missing;
        for (const studio::FrameRange& r : tally.missing)
            for (int f = r.first; f <= r.last; ++f) missing.insert(f);
        EXPECT_EQ(missing, c.missing);
        std::vector<studio::FrameRange> rest;
        cursor.TakeRest(rest);
        std::vector<int> givenBack;
        for (const studio::FrameRange& r : rest)
            for (int f = r.first; f <= r.last; ++f) givenBack.push_back(f);
        EXPECT_EQ(givenBack, c.givenBack);
        // Every frame it was sent is accounted for once: ended, missing or given back.
        EXPECT_TRUE(book.sent.empty());
    }
}

TEST(WorkerProtocolTest, SubframeRecordsGiveTheFractionOfTheFrameDone) {
    studio::FrameCursor cursor(studio::FrameList{});
    studio::FrameTally tally;
    studio::WorkerBook book;
    book.sent = {3};
    Record begin;
    begin.kind = RecordKind::Begin;
    begin.frame = 3;
    studio::HandleRecord(book, begin, false, cursor, tally);
    struct Progress {
        int subframe, subframes;
        double fraction;
    };
    for (auto [subframe, subframes, fraction] : {Progress{0, 4, 0.0}, Progress{3, 4, 0.75}, Progress{1, 0, 0.0}}) {
        Record r;
        r.kind = RecordKind::Subframe;
        r.subframe = subframe;
        r.subframes = subframes;
        EXPECT_EQ(studio::HandleRecord(book, r, false, cursor, tally), AfterRecord::Nothing);
        EXPECT_DOUBLE_EQ(book.partial, fraction) << subframe << " of " << subframes;
    }
    Record end;
    end.kind = RecordKind::End;
    end.frame = 3;
    studio::HandleRecord(book, end, false, cursor, tally);
    EXPECT_EQ(book.partial, 0.0) << "an ended frame is no longer in progress";
}

TEST(WorkerProtocolTest, CursorGivesFramesInOrderAndReturnedOnesFirst) {
    std::optional<studio::FrameList> list = studio::ParseFrameList("0-2,7,10-11");
    ASSERT_TRUE(list);
    studio::FrameCursor cursor(*list);
    std::vector<int> got;
    for (int f = 0, i = 0; i < 3 && cursor.Next(f); ++i) got.push_back(f);
    EXPECT_EQ(got, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(cursor.Remaining(), 3);
    cursor.GiveBack({1, 2});
    EXPECT_EQ(cursor.Remaining(), 5);
    got.clear();
    for (int f = 0, i = 0; i < 3 && cursor.Next(f); ++i) got.push_back(f);
    EXPECT_EQ(got, (std::vector<int>{1, 2, 7}));
    std::vector<studio::FrameRange> rest;
    cursor.TakeRest(rest);
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(rest[0].first, 10);
    EXPECT_EQ(rest[0].last, 11);
    EXPECT_EQ(cursor.Remaining(), 0);
    int f = 0;
    EXPECT_FALSE(cursor.Next(f));
}

TEST(WorkerProtocolTest, IdentityTellsARenamedFileFromOneWithMovedTimes) {
    tervane_test::ScratchDir dir("protocol");
    const std::string name = (dir.Path() / "f.png").string();
    EXPECT_EQ(studio::IdentityOf(name).exists, 0);
    WriteFrame(name, "a");
    const FileIdentity first = studio::IdentityOf(name);
    EXPECT_EQ(first.exists, 1);
    EXPECT_EQ(studio::IdentityOf(name), first) << "unchanged, the same";
    const timespec later[2] = {{time(nullptr) + 3600, 0}, {time(nullptr) + 3600, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, name.c_str(), later, 0), 0);
    EXPECT_EQ(studio::IdentityOf(name), first) << "moved times are the same file";
    EXPECT_FALSE(studio::ReplacedSince(name, first));
    WriteFrame(name, "a");
    const FileIdentity renamed = studio::IdentityOf(name);
    EXPECT_NE(renamed.inode, first.inode) << "a rename brings another inode";
    EXPECT_TRUE(studio::ReplacedSince(name, first));
    std::filesystem::remove(name);
    EXPECT_FALSE(studio::ReplacedSince(name, first)) << "nothing there is not a frame";
    WriteFrame(name, "a");
    // A symbolic link at the name is itself: where it leads does not make it a frame.
    const std::string link = (dir.Path() / "l.png").string();
    ASSERT_EQ(symlink(name.c_str(), link.c_str()), 0);
    EXPECT_NE(studio::IdentityOf(link), studio::IdentityOf(name));
}

}  // namespace
