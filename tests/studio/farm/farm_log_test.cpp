// SPDX-License-Identifier: MIT
// Where a chunk's last run started, read back from its log as farm status reads it.
#include "studio/farm/farm_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/scratch_dir.h"

namespace {

// Writes small logs to a scratch folder and checks which node NodeOfLastRun names for one task.
// The last complete header line for exactly that task decides; a header of another task, one cut
// off before its newline or one with an unfit node name yields an empty string.
TEST(FarmLogTest, NodeOfTheTasksLastRun) {
    // Must stay longer than the tail NodeOfLastRun reads: with less text after it, the header
    // would be found and the case expecting no node would fail.
    const std::string bulk(70 * 1024, 'x');
    struct Case {
        const char* what;
        std::string log;
        // Empty when no run of task 7_2 can be named.
        std::string node;
    };
    const Case cases[] = {
        {"one run", "== job 7_2 on node3 at 2027-01-02T08:00:00Z\ntervane render: 5 frames\n", "node3"},
        {"requeued: the later run", "== job 7_2 on node3 at T\nframe 10\n== job 7_2 on node1 at T\n", "node1"},
        {"another task's run after it", "== job 7_2 on node3 at T\n== job 7_21 on node4 at T\n== job 8_2 on n5 at T\n",
         "node3"},
        {"resubmitted: a run of another job only", "== job 8_2 on node4 at T\n", ""},
        {"a header quoted inside a message", "render: said == job 7_2 on fake at T\n", ""},
        {"the header's line not written to its end", "== job 7_2 on node3", ""},
        {"escape codes for a name", "== job 7_2 on \x1b]0;owned\x07 at T\n", ""},
        {"a name with a slash", "== job 7_2 on ../etc at T\n", ""},
        {"no header", "tervane render: looking through camera\n", ""},
        {"empty", "", ""},
        {"a long run after the header: only the tail is read", "== job 7_2 on node3 at T\n" + bulk + "\n", ""},
        {"a long log before the header", bulk + "\n== job 7_2 on node2 at T\n", "node2"},
    };
    tervane_test::ScratchDir dir("farm-log");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = (dir.Path() / "chunk-2.log").string();
        // The unnamed stream closes at the end of this statement, so the log is on disk before it
        // is read. All cases share one path, and truncating drops the previous case's text.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.log;
        EXPECT_EQ(studio::NodeOfLastRun(path, "7_2"), c.node);
    }
}

TEST(FarmLogTest, OnlyARegularFileIsRead) {
    tervane_test::ScratchDir dir("farm-log");
    const std::string fifo = (dir.Path() / "chunk-0.log").string(), folder = (dir.Path() / "chunk-1.log").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(folder);
    // A FIFO with no writer would block a reader for good.
    EXPECT_EQ(studio::NodeOfLastRun(fifo, "7_0"), "");
    // A folder gives the same empty answer as a missing log.
    EXPECT_EQ(studio::NodeOfLastRun(folder, "7_1"), "");
    EXPECT_EQ(studio::NodeOfLastRun((dir.Path() / "missing.log").string(), "7_1"), "");
}

}  // namespace
