// SPDX-License-Identifier: MIT
// The farm's parts that need no cluster: shell quoting read back by a real sh, the job script
// run by sh as a task would be, chunking, names, and the manifest's round trip and checks.
//
// Sections:
//   Quoting and scripts       hostile words through sh, a task's script
//   Values, chunks and names  directives, chunks, array specs
//   The manifest              round trip, damage, files, checksums
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "studio/farm/farm_manifest.h"
#include "studio/farm/farm_slurm.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------
// Quoting and scripts

std::string Read(const std::string& path) {
    // A file that can't be opened gives an empty string, the same as an empty file, so a caller
    // that needs the file to exist has to check for that itself.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Words a user may put in a path or a --set text, each meaning something to a shell.
const std::vector<std::string> HostileWords = {
    "",
    "plain",
    "a b",
    "it's",
    "''",
    "'",
    "\"",
    "$(touch x)",
    "`touch x`",
    "$HOME",
    "${IFS}",
    "a\nb",
    "tab\there",
    "\\",
    "\\'",
    "*",
    "?",
    "~",
    "~root",
    "a=b",
    "=a",
    "-x",
    "--frames",
    "#comment",
    "; rm -rf x",
    "a|b&c",
    "<in >out",
    "!",
    "{a,b}",
    "[ab]",
    "%s%n",
    "\xC3\xA9t\xC3\xA9",
    "\x01\x7F\xFF",
    "x;y",
    std::string(300, 'q'),
};

// Gives each test its own scratch folder, since gtest builds a new fixture object per test. The
// suites below are aliases of this one class. A test that moves the process into dir goes back to
// "/" before it ends, so that TearDown doesn't drop the folder while it is still the current one.
class ScratchTest : public ::testing::Test {
protected:
    void SetUp() override {
        scratch.emplace("farm-unit");
        dir = scratch->Path().string();
    }
    void TearDown() override { scratch.reset(); }
    std::optional<tervane_test::ScratchDir> scratch;
    std::string dir;
};

using FarmQuoteTest = ScratchTest;

// The quoted words, given to sh as one command line, come back byte for byte.
TEST_F(FarmQuoteTest, EveryWordReadsBackExactlyThroughSh) {
    // sh's printf uses its format again for each argument, so each word comes out followed by a
    // NUL. No argument can hold a NUL itself, so the word boundaries are certain, and an empty
    // word still shows as a lone NUL.
    std::string line = "printf '%s\\0'";
    std::string expected;
    for (const std::string& w : HostileWords) {
        line += " " + studio::ShellQuote(w);
        expected += w + '\0';
    }
    // The shells run in the empty scratch folder, so a word that gets out of its quotes, such as
    // $(touch x) or >out, leaves a file there for the is_empty check to find.
    ASSERT_EQ(chdir(dir.c_str()), 0);
    for (const char* shell : {"/bin/sh", "/bin/bash", "/bin/dash"}) {
        // Not every system has all three shells, so an absent one is skipped rather than failed.
        if (!fs::exists(shell)) continue;
        SCOPED_TRACE(shell);
        studio::ProcessResult r = studio::RunProcess({shell, "-c", line});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, expected);
        EXPECT_TRUE(fs::is_empty(dir)) << "a quoted word ran a command";
    }
    EXPECT_EQ(chdir("/"), 0);
}

using FarmScriptTest = ScratchTest;

// The script run by sh as a task of the array: the program gets --frames of its chunk and
// every other word as it stands, in the working folder, with its output in the chunk's log.
TEST_F(FarmScriptTest, ATaskRunsItsChunkWithEveryArgumentIntact) {
    // The folder name is itself hostile: a single quote, a command substitution, double quotes and
    // spaces. It serves as both working folder and log folder, so the script has to quote each of
    // them.
    std::string hostile = dir + "/it's $(touch x) \"here\"";
    fs::create_directories(hostile + "/logs");
    std::string helper = dir + "/record.sh";
    std::ofstream(helper) << "printf '%s\\0' \"$PWD\" \"$@\" >\"$RECORD\"\necho rendering\nexit 7\n";

    studio::JobScript job;
    job.title = "a test";
    // The indexes 1 and 3 leave a gap on purpose: the array spec has to be "1,3" and not a range,
    // and task 2 becomes an id that the script must turn down.
    job.chunks = {{1, 8, 15}, {3, 24, 27}};
    job.cpusPerTask = 2;
    job.partition = "main";
    job.timeLimit = "10:00";
    job.logFolder = hostile + "/logs";
    job.workingFolder = hostile;
    job.program = {"/bin/sh", helper};
    job.arguments = HostileWords;
    std::string script = studio::MakeJobScript(job);
    for (const char* directive : {"#SBATCH --array=1,3\n", "#SBATCH --cpus-per-task=2\n", "#SBATCH --partition=main\n",
                                  "#SBATCH --time=10:00\n"})
        EXPECT_NE(script.find(directive), std::string::npos) << directive << "\nin:\n" << script;
    std::ofstream(dir + "/job.sh") << script;

    struct Task {
        const char* id;
        int exitCode;
        const char* frames;  // null: not a task of this array
    };
    // Tasks 1 and 3 run the helper and pass on its 7. Task 2 has no chunk, so the script has to
    // exit with 2 and say so in a log of its own without starting the program.
    for (const Task& t : {Task{"1", 7, "8-15"}, Task{"3", 7, "24-27"}, Task{"2", 2, nullptr}}) {
        SCOPED_TRACE(std::string("task ") + t.id);
        // One record file per task, so that the check that task 2 left none can't be upset by what
        // task 1 or 3 wrote.
        std::string record = dir + "/args-" + t.id;
        // The script learns which task it is from these variables, as it would under Slurm. The
        // last argument, 1, replaces the value left by the previous turn of the loop.
        setenv("SLURM_ARRAY_TASK_ID", t.id, 1);
        setenv("SLURM_ARRAY_JOB_ID", "77", 1);
        setenv("RECORD", record.c_str(), 1);
        studio::ProcessResult r = studio::RunProcess({"/bin/sh", dir + "/job.sh"});
        EXPECT_EQ(r.exitCode, t.exitCode) << r.err;
        std::string log = Read(hostile + "/logs/chunk-" + t.id + ".log");
        EXPECT_NE(log.find(std::string("== job 77_") + t.id + " on "), std::string::npos) << log;
        if (!t.frames) {
            EXPECT_NE(log.find("this job has no chunk 2"), std::string::npos) << log;
            EXPECT_FALSE(fs::exists(record));
            continue;
        }
        EXPECT_NE(log.find("rendering"), std::string::npos) << log;
        // The '\0' is added as a char, because a NUL inside a string literal would end the text
        // there. For task 1 the record starts with the folder, then --frames, then 8-15, each
        // ended by a NUL, and job.arguments follow in their order.
        std::string expected = hostile + '\0' + "--frames" + '\0' + t.frames + '\0';
        for (const std::string& w : HostileWords) expected += w + '\0';
        EXPECT_EQ(Read(record), expected);
    }
    // The environment belongs to the whole test process, so values left here would reach programs
    // started by later tests.
    unsetenv("SLURM_ARRAY_TASK_ID");
    unsetenv("SLURM_ARRAY_JOB_ID");
    unsetenv("RECORD");
    // Both the folder name and the words hold a touch x. Had a shell run one, the file x would lie
    // in the folder that shell was in, so the working folder and the scratch folder are both
    // looked at.
    EXPECT_FALSE(fs::exists(hostile + "/x"));
    EXPECT_FALSE(fs::exists(dir + "/x"));
}

// The script submit prints, run by sh as Slurm would run each task, from another folder:
// every render option arrives as the render command takes it, paths resolve from anywhere,
// and the chunks together are the frames a local render makes of the same options.
TEST_F(FarmScriptTest, TheSubmittedScriptRendersWhatALocalRenderDoes) {
    // The options below use relative paths, which submit has to resolve against this folder. The
    // printed script is later run from "/", where the same relative paths would lead elsewhere.
    ASSERT_EQ(chdir(dir.c_str()), 0);
    fs::create_directories("out dir");
    fs::create_directories("local");
    fs::create_directories("stars");
    // Both the farm and the local render get exactly these options, so the two runs differ only in
    // how the frames are split and where they go. The relative map path is here to show that it
    // too is resolved at submit time.
    const std::vector<std::string> look = {"--size",    "64x48",      "--set", "seed=5",        "--set",
                                           "count=500", "--depth",    "8",     "--fps",         "24",
                                           "--quiet",   "--map-path", "stars", "--compression", "fast"};
    // Six frames in chunks of 4 make two chunks, 0-3 and 4-5, which is why the script is run below
    // for tasks 0 and 1. A change to the range or the chunk size has to change that list too.
    std::vector<std::string> submit = {TERVANE_PROGRAM, "farm", "submit", "--frames",           "0-5",
                                       "--chunk",       "4",    "--out",  "out dir/f_####.png", "--dry-run"};
    submit.insert(submit.end(), look.begin(), look.end());
    studio::ProcessResult dry = studio::RunProcess(submit);
    ASSERT_EQ(dry.exitCode, 0) << dry.err;
    EXPECT_TRUE(fs::is_empty("out dir")) << "--dry-run wrote into the output folder";
    std::ofstream(dir + "/job.sh") << dry.out;
    // What submit makes before it submits: the folder the logs go to.
    fs::create_directories("out dir/f_0000-0005.farm");

    ASSERT_EQ(chdir("/"), 0);
    for (const char* task : {"0", "1"}) {
        setenv("SLURM_ARRAY_TASK_ID", task, 1);
        setenv("SLURM_ARRAY_JOB_ID", "5", 1);
        studio::ProcessResult r = studio::RunProcess({"/bin/sh", dir + "/job.sh"});
        // The job's output goes to its chunk's log, so a failure prints that log and not the
        // output of sh.
        EXPECT_EQ(r.exitCode, 0) << Read(dir + "/out dir/f_0000-0005.farm/chunk-" + task + ".log");
    }
    unsetenv("SLURM_ARRAY_TASK_ID");
    unsetenv("SLURM_ARRAY_JOB_ID");
    ASSERT_EQ(chdir(dir.c_str()), 0);

    std::vector<std::string> render = {TERVANE_PROGRAM, "render", "--frames", "0-5", "--out", "local/f_####.png"};
    render.insert(render.end(), look.begin(), look.end());
    studio::ProcessResult local = studio::RunProcess(render);
    ASSERT_EQ(local.exitCode, 0) << local.err;
    for (int f = 0; f <= 5; ++f) {
        // The pattern's #### stands for four digits. The fixed "f_000" fits only while f has one
        // digit, so a range past frame 9 needs real padding.
        std::string name = "f_000" + std::to_string(f) + ".png";
        std::string farmed = Read(dir + "/out dir/" + name);
        // Read returns an empty string for a missing file, so without this check two missing
        // frames would compare as equal.
        EXPECT_FALSE(farmed.empty()) << name << " was not rendered";
        EXPECT_EQ(farmed, Read(dir + "/local/" + name)) << name;
    }
    EXPECT_EQ(chdir("/"), 0);
}

// ---------------------------------------------------------------------------------------
// Values, chunks and names

TEST(FarmSbatchValuesTest, OnlyWhatSlurmTakesGoesIntoADirective) {
    // For a refused value, fault is how the message must begin, so each row also pins down which
    // option gets the blame. An accepted value gives an empty message.
    struct Case {
        const char* partition;
        const char* time;
        int cpus;
        const char* fault;  // empty: accepted
    };
    // Every value here ends up in an #SBATCH line, which sbatch reads itself.
    const Case cases[] = {
        {"", "", 1, ""},
        {"main", "1:00:00", 4, ""},
        {"gpu,long", "2-12:00", 1, ""},
        {"main", "UNLIMITED", 1, ""},
        {"main\n#SBATCH --wrap=x", "", 1, "--partition"},
        {"a b", "", 1, "--partition"},
        {"main", "1:00 --mem=9G", 1, "--time"},
        {"main", "forever", 1, "--time"},
        {"main", "90", 1, ""},
        {"main", "30:00", 1, ""},
        {"main", "7-0", 1, ""},
        {"main", "7-12:30:00", 1, ""},
        {"main", "INFINITE", 1, ""},
        {"main", "1:00:00:00", 1, "--time"},
        {"main", "1-2-3", 1, "--time"},
        {"main", "::", 1, "--time"},
        {"main", "1:000", 1, "--time"},
        {"main", "999999999", 1, "--time"},
        {"main", "1:00\n#SBATCH --comment=x", 1, "--time"},
        {"gpu,,long", "", 1, "--partition"},
        {"gpu,", "", 1, "--partition"},
        {"\n#SBATCH --comment=injected", "", 1, "--partition"},
        {"main\x1b[2J", "", 1, "--partition"},
        {"", "", 0, "--cpus-per-task 0"},
        {"main", "", 5000, "--cpus-per-task 5000"},
        {"main", "", 2147483647, "--cpus-per-task 2147483647"},
    };
    // A line break in a value would start a directive of its own in the script, hence the rows
    // with an embedded #SBATCH. The time rows fix the accepted shapes: 7-12:30:00 passes, while
    // 1:00:00:00 has a field too many and 1:000 a field too long.
    for (const Case& c : cases) {
        std::string wrong = studio::CheckSbatchValues(c.partition, c.time, c.cpus);
        // The message may quote the refused value, so neither an escape character nor a line break
        // may come through raw.
        EXPECT_EQ(wrong.find('\x1b'), std::string::npos) << wrong;
        EXPECT_EQ(wrong.find('\n'), std::string::npos) << wrong;
        if (*c.fault == '\0')
            EXPECT_EQ(wrong, "") << c.partition << " / " << c.time;
        else
            EXPECT_EQ(wrong.rfind(c.fault, 0), 0u) << wrong;
    }
}

TEST(FarmChunkTest, ChunksCoverTheRangeInOrderAndNoneIsLongerThanAsked) {
    struct Case {
        int first, last, size;
        std::vector<std::pair<int, int>> chunks;
    };
    // The range 0-59 holds 60 frames, so chunks of 8 give seven full ones and a last one of four,
    // 56-59. The last row sits near the top of int: its second chunk starts at 2147483640, and
    // adding 39 to find its end would overflow, so the end has to be limited to the range without
    // that sum.
    const Case cases[] = {
        {0, 59, 8, {{0, 7}, {8, 15}, {16, 23}, {24, 31}, {32, 39}, {40, 47}, {48, 55}, {56, 59}}},
        {0, 15, 8, {{0, 7}, {8, 15}}},
        {5, 5, 8, {{5, 5}}},
        {-5, -2, 3, {{-5, -3}, {-2, -2}}},
        {0, 2, 1, {{0, 0}, {1, 1}, {2, 2}}},
        {2147483600, 2147483640, 40, {{2147483600, 2147483639}, {2147483640, 2147483640}}},
    };
    for (const Case& c : cases) {
        std::vector<studio::FarmChunk> chunks = studio::SplitIntoChunks({c.first, c.last}, c.size);
        ASSERT_EQ(chunks.size(), c.chunks.size()) << c.first << "-" << c.last << " by " << c.size;
        for (size_t i = 0; i < chunks.size(); ++i) {
            // The index is the chunk's place in the list, counted from 0, even when the frames
            // start elsewhere, as at -5.
            EXPECT_EQ(chunks[i].index, static_cast<int>(i));
            EXPECT_EQ(std::make_pair(chunks[i].first, chunks[i].last), c.chunks[i]);
        }
    }
}

TEST(FarmNamesTest, ArraySpecsAndManifestPaths) {
    // Neighbouring indexes join into a range and a lone one stands by itself, so 0,2,4,5,6,9
    // becomes 0,2,4-6,9.
    EXPECT_EQ(studio::ArraySpec({0, 1, 2, 3, 4, 5, 6, 7}), "0-7");
    EXPECT_EQ(studio::ArraySpec({1, 3, 4}), "1,3-4");
    EXPECT_EQ(studio::ArraySpec({5}), "5");
    EXPECT_EQ(studio::ArraySpec({0, 2, 4, 5, 6, 9}), "0,2,4-6,9");

    struct Case {
        const char* out;
        int first, last;
        const char* manifest;
    };
    // The run of # becomes first-last, each padded to the width of the run: ## with 7 to 12 gives
    // 07-12. A minus sign comes on top of the width, so -3 in #### is -0003. With no # the range
    // is left out. The extension is dropped, but the dot in the folder /a.b is not taken for one.
    const Case cases[] = {
        {"/a/b/stars_####.png", 0, 59, "/a/b/stars_0000-0059.farm.json"},
        {"/a/shot.##.exr", 7, 12, "/a/shot.07-12.farm.json"},
        {"/a/s.png", 3, 3, "/a/s.farm.json"},
        {"/a/x_####_v2.png", -3, 2, "/a/x_-0003-0002_v2.farm.json"},
        {"/a.b/frame####", 0, 1, "/a.b/frame0000-0001.farm.json"},
    };
    for (const Case& c : cases) {
        studio::FarmPaths p = studio::FarmPathsFor(c.out, {c.first, c.last});
        EXPECT_EQ(p.manifest, c.manifest);
        EXPECT_EQ(p.folder + ".json", p.manifest);
    }
}

// ---------------------------------------------------------------------------------------
// The manifest

studio::FarmManifest SampleManifest() {
    studio::FarmManifest m;
    // The quotes and the line break have to be escaped in JSON, so the round trip covers escaping
    // too.
    m.workingFolder = "/shots/it's \"here\"\n";
    m.programPath = "/opt/bin/tervane";
    m.programVersion = "0.1.0";
    m.programChecksum = "crc32:0badf00d";
    m.modulePath = "/opt/lib/Tervane.flt";
    m.moduleVersion = "0x00000001";
    m.moduleChecksum = "crc32:12345678";
    m.settingsChecksum = "crc32:9abcdef0";
    m.frames = {0, 19};
    m.chunkSize = 8;
    m.out = "/shots/f_####.png";
    m.width = 640;
    m.height = 480;
    m.command = {"/opt/bin/tervane", "render", "--skip-existing", "--set", "fileName=a b.stb"};
    m.partition = "main";
    m.timeLimit = "1:00:00";
    m.cpusPerTask = 2;
    // Frames 0-19 by 8 give 0-7, 8-15 and 16-19. The damage test looks for these numbers in the
    // JSON text, so a change here has to be carried over there.
    m.chunks = studio::SplitIntoChunks(m.frames, 8);
    m.chunks[0].job = "12_0";
    // Chunk 1 belongs to the second submission, 15, and the others still to 12, which agrees with
    // the submissions listed below: the first sent all three chunks and the second sent chunk 1
    // again.
    m.chunks[1].job = "15_1";
    m.chunks[2].job = "12_2";
    m.submissions = {{"12", {0, 1, 2}, "/shots/f_0000-0019.farm/submit-1.sh", "2026-01-02T03:04:05Z", false},
                     {"15", {1}, "/shots/f_0000-0019.farm/submit-2.sh", "2026-01-02T04:04:05Z", true}};
    return m;
}

TEST(FarmManifestTest, RoundTripKeepsEveryField) {
    studio::FarmManifest m = SampleManifest();
    std::string error;
    std::optional<studio::FarmManifest> back = studio::ManifestFromJson(studio::ManifestToJson(m), error);
    ASSERT_TRUE(back) << error;
    // Comparing the two texts finds whatever is lost in reading, but a field that was not written
    // at all would be absent from both. The direct comparisons that follow cover that for some of
    // the fields.
    EXPECT_EQ(studio::ManifestToJson(*back), studio::ManifestToJson(m));
    EXPECT_EQ(back->workingFolder, m.workingFolder);
    EXPECT_EQ(back->command, m.command);
    EXPECT_EQ(back->chunks[1].job, "15_1");
    EXPECT_EQ(back->submissions[1].chunks, std::vector<int>{1});
    EXPECT_TRUE(back->submissions[1].forced);
    EXPECT_EQ(back->width, 640);
    EXPECT_EQ(back->cpusPerTask, 2);
}

// A manifest's start with a list of `count` zeros.
std::string ManyValues(int count) {
    // The kind and format are valid, so a refusal has to come from the number of values. The first
    // zero is already in this text, which is why the loop starts at 1.
    std::string text = "{\"kind\": \"tervane farm manifest\", \"format\": 1, \"x\": [0";
    for (int i = 1; i < count; ++i) text += ",0";
    return text + "]}";
}

TEST(FarmManifestTest, DamagedManifestsAreRefusedWithTheReason) {
    std::string good = studio::ManifestToJson(SampleManifest());
    // Damages the first match only. Text that isn't found fails the test, since otherwise a change
    // in how the JSON is laid out would leave a case testing an undamaged manifest.
    auto replaced = [&good](const std::string& from, const std::string& to) {
        std::string text = good;
        size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    struct Case {
        std::string text;
        const char* reason;
    };
    // Each row breaks one rule and names part of the message it must cause. Starting chunk 1 at 9
    // leaves frame 8 in no chunk after 0-7. Moving one range end from 19 to 25 makes the chunks
    // and the frames disagree. A chunk size of "8" in quotes is refused, not converted.
    const Case cases[] = {
        {"", "parse"},
        {"[1, 2]", "not a tervane farm manifest"},
        {good.substr(0, good.size() / 2), "parse"},
        {replaced("\"tervane farm manifest\"", "\"something else\""), "not a tervane farm manifest"},
        {replaced("\"format\": 1", "\"format\": 2"), "manifest format 2"},
        {replaced("\"out\":", "\"output\":"), "no \"out\""},
        {replaced("\"chunk_size\": 8", "\"chunk_size\": \"8\""), "\"chunk_size\": is not a whole number"},
        {replaced("\"first\": 8", "\"first\": 9"), "\"chunks[1]\": frames 9-15 of index 1 do not follow"},
        {replaced("\"last\": 19\n  }", "\"last\": 25\n  }"), "do not cover"},
        // Small files that would be large once parsed are refused while they are read.
        {ManyValues(5000000), "more than the 4000000 values a manifest may have"},
        {std::string(100000, '[') + std::string(100000, ']'), "nested deeper than the 16 levels"},
    };
    for (const Case& c : cases) {
        // A fresh string for each case, so a message left by an earlier one can't satisfy the
        // search.
        std::string error;
        EXPECT_FALSE(studio::ManifestFromJson(c.text, error)) << c.reason;
        EXPECT_NE(error.find(c.reason), std::string::npos) << "wanted '" << c.reason << "', got '" << error << "'";
    }
}

using FarmManifestFileTest = ScratchTest;

TEST_F(FarmManifestFileTest, WrittenWholeAndReadBack) {
    std::string path = dir + "/m.farm.json";
    std::string error;
    ASSERT_TRUE(studio::WriteManifest(path, SampleManifest(), error)) << error;
    studio::FarmManifest m;
    ASSERT_TRUE(studio::ReadManifest(path, m, error)) << error;
    EXPECT_EQ(studio::ManifestToJson(m), studio::ManifestToJson(SampleManifest()));
    // Nothing but the manifest stays in the folder: no temporary file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    // A failed write or read has to name the path in its message, so the user can tell which file
    // was meant.
    EXPECT_FALSE(studio::WriteManifest(dir + "/no/such/folder/m.json", m, error));
    EXPECT_NE(error.find("no/such/folder"), std::string::npos) << error;
    EXPECT_FALSE(studio::ReadManifest(dir + "/missing.json", m, error));
    EXPECT_NE(error.find("missing.json"), std::string::npos) << error;
}

// A manifest's name or contents reach the terminal escaped, whatever they hold.
TEST_F(FarmManifestFileTest, ErrorsPrintNoControlBytes) {
    // No file of this name is made, so the status command fails on it and has to name it. Printed
    // raw, the bytes would set the terminal's title, and the line break would split the message in
    // two.
    std::string sneaky = dir + "/m\x1b]0;title\x07\n.json";
    std::ofstream(dir + "/bad.json") << "{\"kind\": \"tervane farm manifest\", \"format\": 1, \"x\x1b[2J\": 1}";
    for (const std::string& path : {sneaky, dir + "/bad.json"}) {
        studio::ProcessResult r = studio::RunProcess({TERVANE_PROGRAM, "farm", "status", path});
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find('\x07'), std::string::npos) << r.err;
        // The one line break is the message's own end, so the one inside the file name has to come
        // out escaped.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

// A file's checksum is read in blocks: one across several of them is that of its bytes.
TEST_F(FarmManifestFileTest, FileChecksumIsThatOfTheFilesBytes) {
    // Three MiB and 17 bytes: the odd length can't be a whole number of blocks of any even size
    // above zero, so the last read is a short one.
    std::string bytes(3 * (1 << 20) + 17, '\0');
    // Varied bytes make the sum depend on the order of the data. The cast keeps bits 13 to 20 of
    // the product, so the pattern repeats only after 2^21 bytes.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
    const std::pair<std::string, std::string> files[] = {{"digits", "123456789"}, {"empty", ""}, {"long", bytes}};
    for (const auto& [name, content] : files) {
        // The temporary stream is closed at the end of this statement, so the whole content is in
        // the file before it is read back.
        std::ofstream(dir + "/" + name, std::ios::binary) << content;
        std::string error;
        // When the file can't be read, the error text takes the place of the checksum, so the
        // failed comparison shows the reason.
        EXPECT_EQ(studio::FileChecksum(dir + "/" + name, error).value_or(error),
                  studio::Checksum(content.data(), content.size()))
            << name;
    }
    std::string error;
    EXPECT_EQ(studio::FileChecksum(dir + "/digits", error).value_or(error), "crc32:cbf43926");
    // A folder has no bytes to sum, so it gives an error instead of the checksum of an empty file.
    EXPECT_FALSE(studio::FileChecksum(dir, error));
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
}

TEST(FarmChecksumTest, KnownValueAndEveryByteCounts) {
    // The CRC-32 of "123456789" is 0xCBF43926 by definition.
    EXPECT_EQ(studio::Checksum("123456789", 9), "crc32:cbf43926");
    std::string block(596, '\0');
    std::string sum = studio::Checksum(block.data(), block.size());
    // Changes the first byte, one near the start and the last one, index 595 of 596. A CRC-32
    // differs after any change confined to a single byte, so an equal sum would mean that the byte
    // was left out.
    for (size_t i : {size_t(0), size_t(4), size_t(595)}) {
        std::string changed = block;
        changed[i] = 1;
        EXPECT_NE(studio::Checksum(changed.data(), changed.size()), sum) << "byte " << i;
    }
}

}  // namespace
