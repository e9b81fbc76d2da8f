// SPDX-License-Identifier: MIT
// tervane farm against a real one-node Slurm cluster that each test starts and stops itself:
// shots submitted, followed, broken (a missing plate, a cancelled array, a changed program or
// settings file) and finished, every frame compared with a local render of the same frames.
//
// Sections:
//   Helpers                               submit's output, the tasks' states, plates
//   The cluster                           nothing outlives a killed test
//   Shots                                 rendered, failed, cancelled, refused, forgotten by the queue
//   Changed inputs and a lost controller  resubmit's refusals, the controller down, hostile manifests
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "shot_files.h"
#include "slurm_cluster.h"
#include "studio/farm/farm_manifest.h"
#include "studio/farm/farm_slurm.h"
#include "studio/image/image.h"
#include "studio/image/image_io.h"
#include "studio/render/frame_names.h"

namespace {

namespace fs = std::filesystem;
using namespace farm_test;

// ---------------------------------------------------------------------------------------
// Helpers

struct Submitted {
    // Digits only, kept as text because tests build task ids from it: job "12" and chunk 1 give
    // "12_1", the form squeue prints and the manifest stores for each chunk.
    std::string job;
    std::string manifest;
};

// The job id and manifest path that submit printed; empty when it did not.
Submitted ParseSubmit(const std::string& out) {
    std::smatch m;
    Submitted s;
    // The two searches are independent, so output with a job id but no manifest line fills one
    // field and leaves the other empty. Submit therefore checks both.
    if (std::regex_search(out, m, std::regex("submitted job ([0-9]+)"))) s.job = m[1];
    // Takes everything up to the end of the line, not up to a space, because the shot's folder may
    // hold spaces, quotes and semicolons, as HostileFolder does.
    if (std::regex_search(out, m, std::regex("manifest: ([^\n]+)"))) s.manifest = m[1];
    return s;
}

// "JOB_TASK" -> squeue's state word, for every task of the job.
std::map<std::string, std::string> TaskStates(const std::string& job) {
    // -r gives each array task a line of its own. Without it squeue folds waiting tasks into one
    // entry such as "12_[3-7]", and the number of entries would no longer be the number of tasks.
    // -t all keeps tasks that have already ended, and -h drops the header, which would otherwise
    // be read as a task.
    studio::ProcessResult r = studio::RunProcess({"squeue", "-h", "-r", "-t", "all", "-j", job, "-o", "%i %T"});
    std::map<std::string, std::string> states;
    std::istringstream in(r.out);
    // Reads two words at a time, which fits the "%i %T" format: an id and a one-word state. No
    // output gives an empty map.
    for (std::string id, state; in >> id >> state;) states[id] = state;
    return states;
}

// Writes plates of a small size, each frame's different, as 16-bit RGBA PNG.
void WritePlates(const std::string& pattern, int first, int last) {
    // Both ends are included: 0 to 23 writes 24 plates.
    for (int f = first; f <= last; ++f) {
        studio::Image plate(160, 120);
        for (int y = 0; y < plate.height; ++y)
            for (int x = 0; x < plate.width; ++x) {
                // A ramp across x, shifted by 997 per frame so that no two frames of a shot share
                // a plate. At x = 100, frame 2 the value is 40000 + 1994 = 41994; at x = 159,
                // frame 23 the sum 86531 passes 16 bits and the mask leaves 20995.
                uint16_t v = static_cast<uint16_t>((x * 400 + f * 997) & 0xFFFF);
                // Left half opaque, right half clear: the stars show on the right only.
                plate.At(x, y) = studio::Rgba16{v, static_cast<uint16_t>(y * 500), 0x4000,
                                                static_cast<uint16_t>(x < 80 ? 0xFF00 : 0)};
            }
        std::string error;
        // ASSERT_TRUE needs a function that returns void, and it leaves only this function. The
        // failure is recorded, but the calling test goes on to its next line.
        ASSERT_TRUE(studio::WritePng(studio::ExpandFramePattern(pattern, f), plate, 16, error)) << error;
    }
}

// ---------------------------------------------------------------------------------------
// The cluster

// The harness's promise: a test killed outright leaves no daemon, job or folder behind.
TEST(SlurmClusterTest, NothingOutlivesATestKilledWithSigkill) {
    // The child starts the cluster, sends the path of its configuration through this pipe and then
    // sleeps until it is killed. The parent finds the cluster's processes and folder from that
    // path alone, as it has no cluster object of its own.
    int fds[2];
    // Close-on-exec, or the daemons would hold the pipe open after the child dies.
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        std::string error;
        std::unique_ptr<SlurmCluster> cluster = SlurmCluster::Start(2, error);
        // One pipe carries either result: the configuration's path, or a text starting with
        // "error: ", which the parent tells apart by that prefix.
        std::string said = cluster ? cluster->Conf() : "error: " + error;
        // A job that would run for a minute, so that there is a job step to clear up too.
        if (cluster) studio::RunProcess({"sbatch", "--output=/dev/null", "--wrap", "sleep 60"});
        // _exit, not exit or return: the child is a copy of the test process and must not run its
        // exit handlers or go on with the tests after this one.
        if (write(fds[1], said.data(), said.size()) < 0) _exit(1);
        // Closing the last write end is what ends the parent's read loop, since the child itself
        // stays alive.
        close(fds[1]);
        // Keeps the cluster object alive until SIGKILL arrives. No destructor or handler of the
        // child runs then, so the clean-up has to come from somewhere other than this process.
        pause();
        _exit(0);
    }
    // The parent's own copy of the write end has to go too, or read would never see the end of the
    // pipe and the loop below would hang.
    close(fds[1]);
    std::string conf;
    char buffer[4096];
    // The path may arrive in pieces, so they are joined until read returns 0 at the end of the
    // pipe or a negative value on an error.
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) conf.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    // A child that could not start a cluster still reaches pause, so it has to be killed and
    // reaped here as well before the test gives up.
    if (conf.rfind("error: ", 0) == 0) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        FAIL() << conf;
    }
    // The job has started when its step runs.
    auto deadline = Clock::now() + std::chrono::seconds(20);
    // Ends at five processes or at the deadline. Running out of time is no failure yet: the count
    // is checked only after the child has been killed and reaped.
    while (ProcessesOfCluster(conf).size() < 5 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Counted before the kill, as afterwards the number is meant to fall to zero. Without this
    // count, a cluster that never ran would pass for one that was cleared up.
    size_t running = ProcessesOfCluster(conf).size();
    kill(child, SIGKILL);
    // Reaps the child, so that it does not stay behind as a zombie while the cluster is watched.
    waitpid(child, nullptr, 0);
    deadline = Clock::now() + std::chrono::seconds(15);
    // Waits for both to go, the processes and the folder that holds the configuration, since the
    // clean-up goes on after the child is dead and takes time of its own.
    while ((!ProcessesOfCluster(conf).empty() || fs::exists(fs::path(conf).parent_path())) && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_GE(running, 5u) << "munged, slurmctld, slurmd, a job step and its job were not all running";
    EXPECT_EQ(ProcessesOfCluster(conf).size(), 0u) << "processes of the cluster outlived the test";
    EXPECT_FALSE(fs::exists(fs::path(conf).parent_path())) << "the cluster's folder outlived the test";
}

// ---------------------------------------------------------------------------------------
// Shots

class FarmTest : public ::testing::Test {
protected:
    // Each test gets a cluster of its own, so its queue starts empty and a test may stop the
    // controller without harm to the next. If an assertion fails here, GoogleTest skips the test's
    // body but still calls TearDown.
    void SetUp() override {
        std::string error;
        cluster = SlurmCluster::Start(2, error);
        ASSERT_TRUE(cluster) << error;
        work = cluster->Folder() + "/work";
        fs::create_directories(work);
        // Makes the work folder the current one, so that relative names in the tests, such as
        // "out/f_####.png", are created inside it.
        ASSERT_EQ(chdir(work.c_str()), 0);
    }
    void TearDown() override {
        // The logs are read through the cluster object, so this has to come before the reset. The
        // pointer is null if SetUp could not start a cluster.
        if (HasFailure() && cluster) std::fprintf(stderr, "daemon logs:\n%s", cluster->Logs().c_str());
        // Leaves the work folder first, so that the test process does not stand in a folder below
        // the cluster's own when the cluster is released.
        if (chdir("/") != 0) std::perror("chdir /");
        cluster.reset();
    }

    // Uses EXPECT throughout because a function that returns a value cannot use ASSERT. After a
    // failed submit the caller gets empty fields, so tests check the manifest or the job again
    // before they go on.
    Submitted Submit(const std::vector<std::string>& args) {
        std::vector<std::string> all = {"farm", "submit"};
        all.insert(all.end(), args.begin(), args.end());
        studio::ProcessResult r = Tervane(all);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        Submitted s = ParseSubmit(r.out);
        EXPECT_FALSE(s.job.empty()) << r.out;
        EXPECT_FALSE(s.manifest.empty()) << r.out;
        return s;
    }

    // A manifest that cannot be read is recorded as a failure, but m is returned all the same.
    studio::FarmManifest Manifest(const std::string& path) {
        studio::FarmManifest m;
        std::string error;
        EXPECT_TRUE(studio::ReadManifest(path, m, error)) << error;
        return m;
    }

    // Null until SetUp has started a cluster. Owned here alone and released in TearDown, after the
    // logs have been printed.
    std::unique_ptr<SlurmCluster> cluster;
    std::string work;
};

// The shot's output folder holds every character a shell would act on: the job script must
// hand each path to the program exactly as it stands.
const char* const HostileFolder = "shot 'one' \"two\" $(touch PWNED) `touch PWNED` ;&|<> *";

// Sends one shot through submit, wait and status, then renders the same frames locally twice. The
// --jobs 1 render is the reference for the pixels; the --jobs 2 render is there for its time only.
TEST_F(FarmTest, SixtyFramesInChunksOfEightMatchALocalRender) {
    std::string out = std::string(HostileFolder) + "/f_####.png";
    fs::create_directories(HostileFolder);
    // The time runs from before submit until wait returns, so it includes queueing and polling as
    // well as rendering.
    auto start = Clock::now();
    Submitted s = Submit({"--frames", "0-59", "--chunk", "8", "--out", out});
    ASSERT_FALSE(s.manifest.empty());
    studio::ProcessResult waited = Tervane({"farm", "wait", s.manifest, "--interval", "0.1", "--timeout", "120"});
    double farmSeconds = Seconds(start);
    EXPECT_EQ(waited.exitCode, 0) << waited.out << waited.err;

    studio::FarmManifest m = Manifest(s.manifest);
    // Sixty frames in eights make seven full chunks, 0-7 up to 48-55, and an eighth that holds
    // only the last four, 56-59.
    ASSERT_EQ(m.chunks.size(), 8u);
    EXPECT_EQ(m.chunks.back().first, 56);
    EXPECT_EQ(m.chunks.back().last, 59);
    // The manifest lies beside the frames. Comparing its folder with the hostile name also shows
    // that submit printed the path whole and that ParseSubmit read it whole.
    EXPECT_EQ(fs::path(s.manifest).parent_path(), fs::path(work) / HostileFolder);

    studio::ProcessResult status = Tervane({"farm", "status", s.manifest});
    EXPECT_EQ(status.exitCode, 0) << status.out << status.err;
    for (int k = 0; k < 8; ++k) {
        // Chunk k starts at frame 8k. For k = 0 the line is "chunk 0 frames 0-7: completed, 8 of
        // 8"; for k = 7 the end is held at 59, which gives "chunk 7 frames 56-59: completed, 4 of
        // 4".
        std::string line = "chunk " + std::to_string(k) + " frames " + std::to_string(8 * k) + "-" +
                           std::to_string(k == 7 ? 59 : 8 * k + 7) + ": completed, " + (k == 7 ? "4 of 4" : "8 of 8");
        EXPECT_NE(status.out.find(line), std::string::npos) << line << "\nin:\n" << status.out;
    }
    EXPECT_NE(status.out.find("frames 0-59: 60 of 60 complete; chunks: 8 completed; done"), std::string::npos)
        << status.out;
    // A shell that expanded $(touch PWNED) or the backticks would leave this file in whatever
    // folder it ran in, so both the work folder and the shot's folder are looked at.
    EXPECT_FALSE(fs::exists(fs::path(work) / "PWNED"));
    EXPECT_FALSE(fs::exists(fs::path(work) / HostileFolder / "PWNED"));

    fs::create_directories("one");
    fs::create_directories("two");
    auto local = Clock::now();
    studio::ProcessResult one = Tervane({"render", "--frames", "0-59", "--jobs", "1", "--out", "one/f_####.png"});
    double oneSeconds = Seconds(local);
    ASSERT_EQ(one.exitCode, 0) << one.err;
    // CompareFrames answers with text, and an empty one means that it found no difference in
    // frames 0 to 59.
    EXPECT_EQ(CompareFrames(work + "/" + out, work + "/one/f_####.png", 0, 59), "");

    local = Clock::now();
    studio::ProcessResult two = Tervane({"render", "--frames", "0-59", "--jobs", "2", "--out", "two/f_####.png"});
    double twoSeconds = Seconds(local);
    ASSERT_EQ(two.exitCode, 0) << two.err;
    std::printf(
        "60 frames, 640x480: %.2f s on the test cluster (submit to done), %.2f s local --jobs 2, %.2f s local "
        "--jobs 1\n",
        farmSeconds, twoSeconds, oneSeconds);
    // Puts the times in GoogleTest's report. They are recorded and printed but never compared with
    // a limit, as they depend on the machine.
    RecordProperty("farm_seconds", std::to_string(farmSeconds));
    RecordProperty("local_jobs2_seconds", std::to_string(twoSeconds));
}

// Follows one shot from a failed chunk to a whole one: two plates are taken away, status names the
// gap, the plates come back, and resubmit fills in those two frames without touching the other 22.
TEST_F(FarmTest, FailedChunkIsNamedAndOnlyItsMissingFramesAreRenderedAgain) {
    fs::create_directories("plates");
    WritePlates(work + "/plates/p_####.png", 0, 23);
    // Chunk 1 (frames 8-15) loses the plates of its last two frames.
    fs::create_directories("kept");
    // Moved aside and not deleted, so that the very same plates can be put back before the
    // resubmit.
    for (int f : {14, 15})
        fs::rename(studio::ExpandFramePattern("plates/p_####.png", f),
                   studio::ExpandFramePattern("kept/p_####.png", f));
    // What the render itself answers for that chunk is what status must report.
    fs::create_directories("alone");
    fs::create_directories("local");
    studio::ProcessResult alone =
        Tervane({"render", "--frames", "8-15", "--plate", "plates/p_####.png", "--out", "alone/f_####.png"});
    // The rest of the test needs a chunk that fails, and a render that passed without its plates
    // would give none.
    ASSERT_NE(alone.exitCode, 0);

    fs::create_directories("out");
    Submitted s =
        Submit({"--frames", "0-23", "--chunk", "8", "--plate", "plates/p_####.png", "--out", "out/f_####.png"});
    ASSERT_FALSE(s.manifest.empty());
    studio::ProcessResult waited = Tervane({"farm", "wait", s.manifest, "--interval", "0.1", "--timeout", "60"});
    // Exit 1 says that the shot has stopped with frames missing. A finished shot gives 0, and
    // status gives 3 for one that is still running.
    EXPECT_EQ(waited.exitCode, 1) << waited.out << waited.err;

    studio::ProcessResult status = Tervane({"farm", "status", s.manifest});
    EXPECT_EQ(status.exitCode, 1) << status.out;
    // Frames 8-13 have their plates, so six of the chunk's eight are done. The text stops after
    // "log " because the path that follows is not checked here.
    std::string failed =
        "chunk 1 frames 8-15: failed (exit " + std::to_string(alone.exitCode) + "), 6 of 8 frames, missing 14-15, log ";
    EXPECT_NE(status.out.find(failed), std::string::npos) << failed << "\nin:\n" << status.out;
    EXPECT_NE(status.out.find("chunk 0 frames 0-7: completed, 8 of 8 frames"), std::string::npos) << status.out;
    EXPECT_NE(status.out.find("chunk 2 frames 16-23: completed, 8 of 8 frames"), std::string::npos) << status.out;
    // The count is 8 + 6 + 8 = 22 frames out of 24, from two completed chunks and the part that
    // the failed one wrote.
    EXPECT_NE(status.out.find("22 of 24 complete; chunks: 2 completed, 1 failed; missing 14-15; incomplete"),
              std::string::npos)
        << status.out;

    for (int f : {14, 15})
        fs::rename(studio::ExpandFramePattern("kept/p_####.png", f),
                   studio::ExpandFramePattern("plates/p_####.png", f));
    // Taken before the resubmit and compared afterwards to show which files were left alone. The
    // two frames without a file have no entry, hence 22 and not 24.
    auto before = Identities(work + "/out/f_####.png", 0, 23);
    ASSERT_EQ(before.size(), 22u);
    studio::ProcessResult again = Tervane({"farm", "resubmit", s.manifest});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_NE(again.out.find("chunks 1 for frames 14-15"), std::string::npos) << again.out;
    studio::FarmManifest m = Manifest(s.manifest);
    // A resubmit adds an entry to the list and keeps the first one, so submissions[0] is still the
    // original array.
    ASSERT_EQ(m.submissions.size(), 2u);
    EXPECT_EQ(m.submissions[1].chunks, std::vector<int>{1});
    // The array index is the chunk's index, not its place in the new array: chunk 1 becomes task
    // "_1" of the new job even as its only task. Chunk 0, which was not sent again, keeps its id
    // from the first job.
    EXPECT_EQ(m.chunks[1].job, m.submissions[1].job + "_1");
    EXPECT_EQ(m.chunks[0].job, s.job + "_0");
    EXPECT_EQ(TaskStates(m.submissions[1].job).size(), 1u) << "the new array has one task";

    waited = Tervane({"farm", "wait", s.manifest, "--interval", "0.1", "--timeout", "60"});
    EXPECT_EQ(waited.exitCode, 0) << waited.out << waited.err;
    auto after = Identities(work + "/out/f_####.png", 0, 23);
    EXPECT_EQ(after.size(), 24u);
    // Indexing the map would add an empty entry for a frame that is not in it, which is why the
    // size is checked above, before this loop.
    for (const auto& [frame, id] : before) EXPECT_EQ(after[frame], id) << "frame " << frame << " was rendered again";

    // The reference is rendered only now, with every plate back in place, since a render over the
    // gap would fail as chunk 1 did.
    ASSERT_EQ(
        Tervane({"render", "--frames", "0-23", "--plate", "plates/p_####.png", "--out", "local/f_####.png"}).exitCode,
        0);
    EXPECT_EQ(CompareFrames(work + "/out/f_####.png", work + "/local/f_####.png", 0, 23), "");
}

TEST_F(FarmTest, CancelledArrayShowsCancelledChunksAndResubmitFinishesTheShot) {
    // Slow frames (sub-frame blur) so that the array is caught part-way.
    std::vector<std::string> look = {"--set", "subframeOn=1", "--set", "subdivisions=32", "--size", "320x240"};
    // Twenty-four frames in threes make eight tasks, which leaves room for a moment when one has
    // finished and at least two have not.
    std::vector<std::string> args = {"--frames", "0-23", "--chunk", "3", "--out", "out/f_####.png"};
    args.insert(args.end(), look.begin(), look.end());
    fs::create_directories("out");
    Submitted s = Submit(args);
    ASSERT_FALSE(s.job.empty());

    // Cancel as soon as one chunk has finished and others wait; while it runs, status says 3.
    auto deadline = Clock::now() + std::chrono::seconds(60);
    bool caught = false;
    // Stays at -1 until status has been asked, a value that cannot be mistaken for the 3 expected
    // below.
    int runningStatus = -1;
    while (Clock::now() < deadline && !caught) {
        auto states = TaskStates(s.job);
        int completed = 0, waiting = 0;
        for (const auto& [id, state] : states) {
            // Each comparison adds 0 or 1. A task in a passing state such as COMPLETING counts on
            // neither side and is seen again in the next round.
            completed += state == "COMPLETED";
            waiting += state == "PENDING" || state == "RUNNING";
        }
        // Asks for two unfinished tasks and not one, because the status call below takes time and
        // a single task might end before scancel reaches it.
        if (completed >= 1 && waiting >= 2) {
            // Asked before the cancel, since 3 is the answer only while tasks are still waiting or
            // running.
            runningStatus = Tervane({"farm", "status", s.manifest}).exitCode;
            ASSERT_EQ(studio::RunProcess({"scancel", s.job}).exitCode, 0);
            caught = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(caught) << "the array was never caught part-way";
    EXPECT_EQ(runningStatus, 3);

    studio::ProcessResult waited = Tervane({"farm", "wait", s.manifest, "--interval", "0.1", "--timeout", "60"});
    EXPECT_EQ(waited.exitCode, 1) << waited.out << waited.err;
    studio::ProcessResult status = Tervane({"farm", "status", s.manifest});
    EXPECT_EQ(status.exitCode, 1) << status.out;
    std::smatch summary;
    // Lets nothing but completed and cancelled stand between "chunks:" and "missing", so a chunk
    // reported as failed or gone would not match. The third group is a list of frames and ranges,
    // such as "9-14,18".
    ASSERT_TRUE(
        std::regex_search(status.out, summary,
                          std::regex("chunks: ([0-9]+) completed, ([0-9]+) cancelled; missing ([0-9,-]+); incomplete")))
        << status.out;
    EXPECT_GE(std::stoi(summary[1]), 1);
    EXPECT_GE(std::stoi(summary[2]), 1);
    std::string missing = summary[3];

    // The chunks with frames missing, from the files themselves.
    std::vector<int> expected;
    studio::FarmManifest m = Manifest(s.manifest);
    for (const studio::FarmChunk& c : m.chunks) {
        bool gap = false;
        // One absent frame is enough to mark the whole chunk, because a chunk is what goes to the
        // farm again, as one array task.
        for (int f = c.first; f <= c.last; ++f) gap |= !fs::exists(studio::ExpandFramePattern("out/f_####.png", f));
        // A chunk whose frames are all on disk has nothing to render, whatever state its task
        // ended in, so neither its state nor its index is expected below.
        if (!gap) continue;
        expected.push_back(c.index);
        EXPECT_NE(status.out.find("chunk " + std::to_string(c.index) + " frames " + std::to_string(c.first) + "-" +
                                  std::to_string(c.last) + ": cancelled"),
                  std::string::npos)
            << status.out;
    }
    // With no gap there would be nothing to send again, and the checks on resubmit would prove
    // nothing.
    ASSERT_FALSE(expected.empty());

    studio::ProcessResult again = Tervane({"farm", "resubmit", s.manifest});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    // Ties three sources together: the chunks come from the files on disk, the frames are the very
    // text that status printed, and resubmit has to name both.
    EXPECT_NE(again.out.find("chunks " + studio::ArraySpec(expected) + " for frames " + missing), std::string::npos)
        << again.out;
    waited = Tervane({"farm", "wait", s.manifest, "--interval", "0.1", "--timeout", "90"});
    EXPECT_EQ(waited.exitCode, 0) << waited.out << waited.err;

    fs::create_directories("local");
    std::vector<std::string> local = {"render", "--frames", "0-23", "--jobs", "2", "--out", "local/f_####.png"};
    // The same settings and size as the submitted shot; without them the local frames would differ
    // for that reason alone.
    local.insert(local.end(), look.begin(), look.end());
    ASSERT_EQ(Tervane(local).exitCode, 0);
    EXPECT_EQ(CompareFrames(work + "/out/f_####.png", work + "/local/f_####.png", 0, 23), "");
}

TEST_F(FarmTest, BadSubmitQueuesNothing) {
    struct Case {
        std::vector<std::string> args;
        const char* message;  // in what submit says
        bool renderOption;    // tervane render refuses it with the same words
        // 2 when an option is refused before the scheduler is asked, 1 when sbatch itself turns
        // the job down, as for the partition "nosuch".
        int exitCode;
    };
    const Case cases[] = {
        {{"--frames", "9-0", "--chunk", "2"}, "--frames 9-0", true, 2},
        {{"--frames", "0-9", "--chunk", "2", "--size", "0x10"}, "--size 0x10", true, 2},
        {{"--frames", "0-9", "--chunk", "2", "--set", "nosuch=1"}, "nosuch", true, 2},
        {{"--frames", "0-9", "--chunk", "2", "--set", "count=many"}, "count", true, 2},
        {{"--frames", "0-9", "--chunk", "2", "--out", "f.png"}, "--out f.png", true, 2},
        {{"--frames", "0-9", "--chunk", "2", "--scene", "missing.gltf"}, "missing.gltf", true, 2},
        {{"--frames", "0-9", "--chunk", "2", "--settings", "missing.tvs"}, "missing.tvs", true, 2},
        {{"--frames", "0-9", "--chunk", "2", "--no-such-option", "1"}, "--no-such-option", true, 2},
        {{"--frames", "0-9", "--chunk", "2", "--module", "missing.flt"}, "missing.flt", true, 2},
        {{"--chunk", "2"}, "--frames A-B is required", false, 2},
        {{"--frames", "0-9", "--chunk", "0"}, "--chunk 0", false, 2},
        {{"--frames", "0-9", "--chunk", "2", "--partition", "main\n#SBATCH --wrap=x"}, "--partition", false, 2},
        {{"--frames", "0-9", "--chunk", "2", "--time", "1:00; touch x"}, "--time", false, 2},
        {{"--frames", "0-9", "--chunk", "2", "--cpus-per-task", "0"}, "--cpus-per-task 0", false, 2},
        // Checked by the scheduler itself: sbatch refuses, and nothing stays behind.
        {{"--frames", "0-9", "--chunk", "2", "--partition", "nosuch"}, "sbatch", false, 1},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.args) shown += " " + a;
        SCOPED_TRACE("farm submit" + shown);
        std::vector<std::string> args = {"farm", "submit"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        studio::ProcessResult r = Tervane(args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // A refused submit prints nothing on standard output, so a caller that reads the job id
        // from there finds none.
        EXPECT_EQ(r.out, "");
        // Holds for each case on its own, because the loop empties the folder at the end of every
        // round. It is checked before the render below, which might write files too.
        EXPECT_TRUE(fs::is_empty(work)) << "submit left files behind";
        if (c.renderOption) {
            std::vector<std::string> render = {"render"};
            render.insert(render.end(), c.args.begin(), c.args.end());
            // The render would take --chunk for a bad option of its own; leave it out.
            auto chunk = std::find(render.begin(), render.end(), "--chunk");
            // Removes two arguments, the option and its value: "render --frames 0-9 --chunk 2
            // --size 0x10" becomes "render --frames 0-9 --size 0x10".
            if (chunk != render.end()) render.erase(chunk, chunk + 2);
            studio::ProcessResult rendered = Tervane(render);
            EXPECT_EQ(rendered.exitCode, 2);
            // Drops everything up to and including the first ": ", so that "name: reason" leaves
            // "reason". Only the reason has to be the same in both commands, not what stands
            // before it.
            std::string reason = r.err.substr(r.err.find(": ") + 2);
            EXPECT_NE(rendered.err.find(reason), std::string::npos) << "render says: " << rendered.err;
        }
        for (const auto& entry : fs::directory_iterator(work)) fs::remove_all(entry.path());
    }
    // -t all lists ended jobs as well, so a job that was queued and finished at once would still
    // show up.
    studio::ProcessResult queue = studio::RunProcess({"squeue", "-h", "-t", "all", "-o", "%i"});
    EXPECT_EQ(queue.exitCode, 0) << queue.err;
    EXPECT_EQ(queue.out, "") << "jobs were queued";

    // The same options made good are taken, which shows the cases failed for their fault alone.
    studio::ProcessResult good = Tervane({"farm", "submit", "--frames", "0-9", "--chunk", "2", "--dry-run"});
    EXPECT_EQ(good.exitCode, 0) << good.err;
    // Ten frames in twos make five tasks, numbered 0 to 4.
    EXPECT_NE(good.out.find("#SBATCH --array=0-4"), std::string::npos) << good.out;
    EXPECT_TRUE(fs::is_empty(work)) << "--dry-run wrote files";
    EXPECT_EQ(studio::RunProcess({"squeue", "-h", "-t", "all", "-o", "%i"}).out, "") << "--dry-run queued a job";
}

// A shot whose jobs the controller no longer knows: status reads the frames themselves and
// tells a cut-short file and one of the wrong size from a complete frame.
TEST_F(FarmTest, StatusOfAShotTheQueueHasForgottenComesFromTheFrames) {
    // Sets up four frames in four conditions: 0 is whole, 1 is cut to half its bytes, 2 is 320x240
    // in a shot of 640x480, and 3 is never written.
    fs::create_directories("out");
    ASSERT_EQ(Tervane({"render", "--frames", "0", "--out", "out/f_0000.png"}).exitCode, 0);
    std::string whole = Read("out/f_0000.png");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before status reads it.
    std::ofstream("out/f_0001.png", std::ios::binary) << whole.substr(0, whole.size() / 2);
    ASSERT_EQ(Tervane({"render", "--frames", "2", "--size", "320x240", "--out", "out/f_0002.png"}).exitCode, 0);

    // Written by hand and not by submit, because the shot needs job ids that this cluster has
    // never given out.
    studio::FarmManifest m;
    m.workingFolder = work;
    m.programPath = TERVANE_PROGRAM;
    m.modulePath = fs::path(TERVANE_PROGRAM).parent_path() / "Tervane.flt";
    m.frames = {0, 3};
    m.chunkSize = 2;
    m.out = work + "/out/f_####.png";
    // The size frames are held against: frame 2, a sound image of 320x240, counts as damaged
    // because of these two lines.
    m.width = 640;
    m.height = 480;
    m.programVersion = "0.0.0";
    m.moduleVersion = "0x00000000";
    m.programChecksum = m.moduleChecksum = m.settingsChecksum = "crc32:00000000";
    m.command = {TERVANE_PROGRAM, "render", "--skip-existing", "--out", m.out, "--module", m.modulePath};
    m.chunks = studio::SplitIntoChunks(m.frames, 2);
    // Job ids of a fresh cluster start at 1.
    for (studio::FarmChunk& c : m.chunks) c.job = "4242_" + std::to_string(c.index);
    // One submission covers both chunks, so it carries the job number that the ids above, "4242_0"
    // and "4242_1", begin with.
    m.submissions = {{"4242", {0, 1}, work + "/submit-1.sh", "2026-01-01T00:00:00Z", false}};
    std::string error;
    const std::string path = "out/f_0000-0003.farm.json";
    ASSERT_TRUE(studio::WriteManifest(path, m, error)) << error;

    // A damaged frame counts as missing and is named a second time as damaged. Chunk 1 therefore
    // misses 2-3 but has only 2 damaged, since frame 3 has no file at all.
    studio::ProcessResult status = Tervane({"farm", "status", path});
    EXPECT_EQ(status.exitCode, 1) << status.out << status.err;
    for (const char* line : {"chunk 0 frames 0-1: gone (from the queue), 1 of 2 frames, missing 1, damaged 1\n",
                             "chunk 1 frames 2-3: gone (from the queue), 0 of 2 frames, missing 2-3, damaged 2\n",
                             "frames 0-3: 1 of 4 complete; chunks: 2 gone; missing 1-3; incomplete\n"})
        EXPECT_NE(status.out.find(line), std::string::npos) << line << "in:\n" << status.out;
    // With an interval of 5 s, a single pause between two polls would already break the limit
    // below, so a quicker return shows that wait answered from its first look.
    auto start = Clock::now();
    studio::ProcessResult waited = Tervane({"farm", "wait", path, "--interval", "5"});
    EXPECT_EQ(waited.exitCode, 1);
    EXPECT_LT(Seconds(start), 5.0) << "wait polled a shot with nothing in the queue";
}

// ---------------------------------------------------------------------------------------
// Changed inputs and a lost controller

// A copy of the program, its libraries and the module, so that the test can change them.
std::string CopyProgram(const std::string& to) {
    // The target must not hold these files yet, as copy_file refuses to overwrite. Subfolders are
    // left out; only the regular files beside the program are copied.
    fs::create_directories(to);
    fs::path bin = fs::path(TERVANE_PROGRAM).parent_path();
    for (const auto& e : fs::directory_iterator(bin))
        if (e.is_regular_file()) fs::copy_file(e.path(), fs::path(to) / e.path().filename());
    return to + "/tervane";
}

// Writes a new file and renames it over path, keeping its mode. Writing the program in place
// is refused (ETXTBSY) for a while after a process that ran it has been reaped (30 ms measured
// here), so an unchecked write right after a run of it could be lost.
::testing::AssertionResult Replace(const std::string& path, const std::string& bytes) {
    // Beside the target and so on the same file system, which rename needs in order to swap the
    // file in one step.
    const std::string temporary = path + ".new";
    {
        std::ofstream f(temporary, std::ios::binary | std::ios::trunc);
        f << bytes;
        // Flushing here brings out a failed write, such as on a full disk, before the rename could
        // put a short file in place.
        if (!f.flush()) return ::testing::AssertionFailure() << "cannot write " << temporary;
    }
    std::error_code ec;
    // A new file gets the default mode, so the old one's is copied over; the program would
    // otherwise lose its execute permission.
    fs::permissions(temporary, fs::status(path).permissions(), ec);
    // Both calls report through ec, and the rename is skipped if the mode could not be set. The
    // line below then covers either failure.
    if (!ec) fs::rename(temporary, path, ec);
    if (ec) return ::testing::AssertionFailure() << path << ": " << ec.message();
    if (Read(path) != bytes) return ::testing::AssertionFailure() << path << " does not hold what was written";
    return ::testing::AssertionSuccess();
}

TEST_F(FarmTest, ResubmitRefusesAChangedProgramModuleOrSettingsUnlessForced) {
    // The changes below are made to this copy, which leaves the built program alone for the other
    // tests.
    std::string program = CopyProgram(work + "/bin");
    ASSERT_EQ(Tervane({"settings", "new", "look.tvs", "--set", "seed=99"}).exitCode, 0);
    fs::create_directories("out");
    // Runs the copy by its own path and not through Tervane, so that the program and module
    // recorded for the shot are the files changed below.
    studio::ProcessResult submitted = studio::RunProcess({program, "farm", "submit", "--frames", "0-5", "--chunk", "2",
                                                          "--settings", "look.tvs", "--out", "out/f_####.png"});
    ASSERT_EQ(submitted.exitCode, 0) << submitted.err;
    Submitted s = ParseSubmit(submitted.out);
    ASSERT_EQ(Tervane({"farm", "wait", s.manifest, "--interval", "0.1", "--timeout", "60"}).exitCode, 0);
    // Leaves a gap in chunk 1, so that a resubmit has something to send and a refusal can only be
    // due to the changed file.
    fs::remove(studio::ExpandFramePattern("out/f_####.png", 3));

    struct Change {
        const char* what;
        std::string file;
        std::string bytes;  // appended, or for the settings the new block
        std::string message;
    };
    // A valid settings file that differs in its seed, so the refusal is for a change and not for a
    // file that cannot be read.
    std::string other = work + "/other.tvs";
    ASSERT_EQ(Tervane({"settings", "new", other, "--set", "seed=100"}).exitCode, 0);
    // std::string(1, '\0') is written out because a string made from the literal "\0" would be
    // empty. The added byte lies past the end of what the loader maps, so the changed program can
    // still start and report the change in itself.
    const Change changes[] = {
        {"settings", work + "/look.tvs", Read(other), "the settings block changed"},
        {"program", program, std::string(1, '\0'), "the program " + program + " changed"},
        {"module", work + "/bin/Tervane.flt", std::string(1, '\0'), "the module " + work + "/bin/Tervane.flt changed"},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        std::string original = Read(c.file);
        // A single byte means "append to the original"; anything longer replaces the whole file,
        // which is the settings case.
        ASSERT_TRUE(Replace(c.file, c.bytes.size() == 1 ? original + c.bytes : c.bytes));
        studio::ProcessResult r = studio::RunProcess({program, "farm", "resubmit", s.manifest});
        EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("nothing was queued"), std::string::npos) << r.err;
        EXPECT_EQ(Manifest(s.manifest).submissions.size(), 1u);
        // Frames 0-5 in twos made three tasks, and the first job still has just those.
        EXPECT_EQ(TaskStates(s.job).size(), 3u);
        // Put back before the next case, so that each refusal has one change behind it.
        ASSERT_TRUE(Replace(c.file, original));
    }
    // Compares how much text the two lists hold: the whole queue against this job alone. Any other
    // job would add a line to the first and make it longer.
    EXPECT_EQ(studio::RunProcess({"squeue", "-h", "-t", "all", "-o", "%i"}).out.size(),
              studio::RunProcess({"squeue", "-h", "-t", "all", "-j", s.job, "-o", "%i"}).out.size())
        << "a refused resubmit queued a job";

    // Forced over a changed settings file: submitted, and the manifest says so.
    // Every frame was made with the old settings, so every chunk goes again.
    ASSERT_TRUE(Replace(work + "/look.tvs", Read(other)));
    // Only frame 3 is missing, yet all three chunks are expected, because the settings they were
    // rendered with no longer hold.
    studio::ProcessResult forced = studio::RunProcess({program, "farm", "resubmit", s.manifest, "--force"});
    ASSERT_EQ(forced.exitCode, 0) << forced.err;
    EXPECT_NE(forced.out.find("chunks 0-2 for frames 0-5"), std::string::npos) << forced.out;
    studio::FarmManifest m = Manifest(s.manifest);
    ASSERT_EQ(m.submissions.size(), 2u);
    // The mark belongs to the single submission and not to the shot, so the first entry stays
    // unforced.
    EXPECT_TRUE(m.submissions[1].forced);
    EXPECT_FALSE(m.submissions[0].forced);
    EXPECT_EQ(Tervane({"farm", "wait", s.manifest, "--interval", "0.1", "--timeout", "60"}).exitCode, 0);
}

// A shot of four small frames, done, with frame 1 removed: what the next tests break.
Submitted SmallShot(FarmTest& test, const std::function<studio::ProcessResult(std::vector<std::string>)>& run) {
    // Relative to the current folder, so this counts on SetUp having moved into the work folder.
    // The caller's run decides which program is used.
    fs::create_directories("out");
    studio::ProcessResult r = run({"farm", "submit", "--frames", "0-3", "--chunk", "2", "--size", "64x48", "--set",
                                   "count=100", "--out", "out/f_####.png"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    Submitted s = ParseSubmit(r.out);
    EXPECT_EQ(run({"farm", "wait", s.manifest, "--interval", "0.1", "--timeout", "60"}).exitCode, 0);
    // Removed only after wait has returned, or a task still running could write the frame again.
    // Chunk 0 now has a gap and chunk 1 is whole.
    fs::remove("out/f_0001.png");
    (void)test;
    return s;
}

// The controller gone: every command says so within its scheduler timeout (squeue itself
// takes about 18 s to give up here) and queues nothing.
TEST_F(FarmTest, ControllerDownIsSaidWithinTheTimeoutAndNothingIsQueued) {
    Submitted s = SmallShot(*this, Tervane);
    ASSERT_FALSE(s.manifest.empty());
    // The full text, compared byte for byte at the end to show that none of the commands changed
    // the manifest.
    std::string before = Read(s.manifest);
    // Stops the controller only; the other daemons of the cluster are not part of this request.
    ASSERT_EQ(studio::RunProcess({"scontrol", "shutdown", "slurmctld"}).exitCode, 0);
    auto deadline = Clock::now() + std::chrono::seconds(15);
    // The request returns without waiting for the controller to be gone, so ping is repeated until
    // it reports DOWN. If the deadline passes first, the cases below run all the same.
    while (Clock::now() < deadline &&
           studio::RunProcess({"scontrol", "ping"}, {2.0, 1 << 16, 1 << 16}).out.find("DOWN") == std::string::npos)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));

    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    };
    // The commands on an existing shot answer 2, while submit answers 1, as it does when sbatch
    // refuses a job.
    const Case cases[] = {
        {{"farm", "status", s.manifest, "--scheduler-timeout", "2"}, 2, "squeue -j " + s.job},
        {{"farm", "resubmit", s.manifest, "--scheduler-timeout", "2"},
         2,
         "without the scheduler's answer nothing is resubmitted"},
        {{"farm", "wait", s.manifest, "--scheduler-timeout", "2", "--grace", "2"},
         2,
         "the scheduler did not answer for 2 s"},
        {{"farm", "submit", "--frames", "0-3", "--chunk", "2", "--out", "again/f_####.png", "--scheduler-timeout", "2"},
         1,
         "nothing was queued"},
    };
    // Made beforehand and left empty, so that any file found in it at the end must come from the
    // submit.
    fs::create_directories("again");
    // Side by side: each waits out its own timeout.
    std::vector<std::future<std::pair<studio::ProcessResult, double>>> runs;
    for (const Case& c : cases)
        runs.push_back(std::async(std::launch::async, [&c] {
            // Timed inside the thread, so that each command is measured alone and not by when its
            // result is collected.
            auto start = Clock::now();
            studio::ProcessResult r = Tervane(c.args);
            return std::make_pair(r, Seconds(start));
        }));
    for (size_t i = 0; i < runs.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.args[1]);
        // Results are taken in the order of the cases, so index i stands for the same command in
        // both. get blocks until that command has ended.
        auto [r, took] = runs[i].get();
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // Room for the timeout of 2 s and some work around it, yet far below the time squeue needs
        // to give up by itself.
        EXPECT_LT(took, 5.0);
        std::printf("controller down, farm %s: exit %d after %.2f s\n", c.args[1].c_str(), r.exitCode, took);
    }
    EXPECT_EQ(Read(s.manifest), before);
    EXPECT_TRUE(fs::is_empty("again")) << "a submit with no controller left files";
}

// Hostile manifests against the real sbatch and squeue: refused by key before either is
// asked, so that no directive of theirs reaches the cluster; a job that is not the farm's is
// reported, not taken for the shot's.
TEST_F(FarmTest, HostileManifestsNeverReachTheRealScheduler) {
    Submitted s = SmallShot(*this, Tervane);
    ASSERT_FALSE(s.manifest.empty());
    const std::string original = Read(s.manifest);
    // The file that would appear if the second line of the edited partition were ever run as a
    // shell command.
    const std::string marker = work + "/MARKER";
    // Someone else's array in the same queue.
    studio::ProcessResult other = studio::RunProcess(
        {"sbatch", "--parsable", "--job-name=other", "--array=0-1", "--output=/dev/null", "--wrap", "sleep 30"});
    ASSERT_EQ(other.exitCode, 0) << other.err;
    // --parsable prints the id alone or "id;cluster", so the text is cut at whichever comes first:
    // "12;main" and "12" both give "12".
    const std::string foreign = other.out.substr(0, other.out.find_first_of(";\n"));

    using Json = nlohmann::json;
    struct Case {
        const char* what;
        // Changes a parsed copy of the good manifest in place; everything the edit does not touch
        // stays valid, so the refusal can be laid to that one value.
        std::function<void(Json&)> edit;
        std::string message;
    };
    const Case cases[] = {
        {"partition with a command", [&](Json& j) { j["sbatch"]["partition"] = "main\ntouch " + marker; },
         "\"sbatch.partition\""},
        {"partition with a directive", [](Json& j) { j["sbatch"]["partition"] = "\n#SBATCH --comment=injected"; },
         "\"sbatch.partition\""},
        {"time with a directive", [](Json& j) { j["sbatch"]["time"] = "10\n#SBATCH --output=slurm-%A_%a.out"; },
         "\"sbatch.time\""},
        {"cpus_per_task 2147483647", [](Json& j) { j["sbatch"]["cpus_per_task"] = 2147483647; },
         "\"sbatch.cpus_per_task\""},
        {"a malformed job id", [](Json& j) { j["chunks"][0]["job"] = "x_0"; }, "\"chunks[0].job\""},
        {"another user's job as the shot's",
         [&](Json& j) {
             // The submission and all its chunks are changed together, so the ids agree and are
             // well formed. The other array also has tasks 0 and 1, like the shot's two chunks,
             // which leaves the job's name, 'other', to tell them apart.
             j["submissions"][0]["job"] = foreign;
             for (Json& c : j["chunks"]) c["job"] = foreign + "_" + std::to_string(c["index"].get<int>());
         },
         "job " + foreign + " is not a job the farm submitted: its name is 'other'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Parsed afresh from the original text in every round, so that the edits do not add up.
        Json j = Json::parse(original);
        c.edit(j);
        { std::ofstream(s.manifest, std::ios::trunc) << j.dump(2); }
        // Both commands read the same edited file, one that only reports and one that would queue
        // jobs.
        for (const char* command : {"status", "resubmit"}) {
            SCOPED_TRACE(command);
            studio::ProcessResult r = Tervane({"farm", command, s.manifest});
            EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        }
    }
    // %F is the id of the whole array, the same for each of its tasks, so the set reduces the
    // queue to one entry per job: the shot's own and the foreign one.
    std::set<std::string> jobs;
    std::istringstream queue(studio::RunProcess({"squeue", "-h", "-t", "all", "-o", "%F"}).out);
    for (std::string id; queue >> id;) jobs.insert(id);
    EXPECT_EQ(jobs, (std::set<std::string>{s.job, foreign})) << "jobs were queued";
    EXPECT_FALSE(fs::exists(marker));
    // rfind from position 0 matches only at the start of the name. "slurm-" is how sbatch names
    // its output by default, and also what the edited time limit asks for, so such a file would
    // show that a job had been accepted.
    for (const auto& e : fs::recursive_directory_iterator(work))
        EXPECT_EQ(e.path().filename().string().rfind("slurm-", 0), std::string::npos) << e.path();
    // The shot itself, put back, finishes as before, once the other job is out of its way.
    EXPECT_EQ(studio::RunProcess({"scancel", foreign}).exitCode, 0);
    { std::ofstream(s.manifest, std::ios::trunc) << original; }
    // The original manifest is back and frame 1 is still missing, so chunk 0 goes out again and
    // wait can end with 0.
    studio::ProcessResult again = Tervane({"farm", "resubmit", s.manifest});
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(Tervane({"farm", "wait", s.manifest, "--interval", "0.1", "--timeout", "60"}).exitCode, 0);
}

}  // namespace
