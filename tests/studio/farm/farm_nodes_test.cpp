// SPDX-License-Identifier: MIT
// tervane farm on a real Slurm cluster of four nodes that each test starts and stops: a shot
// spread over the nodes, a node lost while its chunks run (with Slurm requeueing the lost tasks
// and without), a drained node, and a test killed outright leaving nothing of the cluster behind.
// Every frame is compared with a local --jobs 1 render of the same frames.
//
// Sections:
//   Helpers      values joined, the chunks' logs, the running tasks
//   Four nodes   a shot over all of them, a drained node
//   A node lost  mid-shot: its chunks ended and resubmitted, or requeued by Slurm
//   The cluster  nothing outlives a killed test
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <numeric>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "shot_files.h"
#include "slurm_cluster.h"
#include "slurm_nodes.h"
#include "studio/farm/farm_manifest.h"
#include "studio/farm/farm_slurm.h"
#include "studio/render/frame_names.h"
#include "studio/render/frame_renderer.h"

namespace {

namespace fs = std::filesystem;
using namespace farm_test;

// ---------------------------------------------------------------------------------------
// Helpers

std::string Joined(const std::vector<int>& values) {
    std::string text;
    for (int v : values) text += (text.empty() ? "" : ",") + std::to_string(v);
    return text;
}

// Every run of a chunk, in order, as its log's first line for the run names it: (task, node).
std::vector<std::pair<std::string, std::string>> RunsInLog(const std::string& log) {
    std::vector<std::pair<std::string, std::string>> runs;
    std::string text = Read(log);
    std::regex header("== job ([0-9_]+) on ([^ \n]+) at ");
    for (std::sregex_iterator i(text.begin(), text.end(), header), end; i != end; ++i)
        runs.push_back({(*i)[1], (*i)[2]});
    return runs;
}

// Task id -> node, for the tasks of the job that squeue says are running.
std::map<std::string, std::string> RunningTasks(const std::string& job) {
    studio::ProcessResult r = studio::RunProcess({"squeue", "-h", "-r", "-t", "running", "-j", job, "-o", "%i %N"});
    std::map<std::string, std::string> running;
    std::istringstream in(r.out);
    for (std::string id, node; in >> id >> node;) running[id] = node;
    return running;
}

struct Submitted {
    std::string job;
    std::string manifest;
};

// ---------------------------------------------------------------------------------------
// Four nodes

class FourNodeFarmTest : public ::testing::Test {
protected:
    void StartCluster(const NodeClusterOptions& options) {
        std::string error;
        cluster = SlurmNodeCluster::Start(options, error);
        ASSERT_TRUE(cluster) << error;
        work = cluster->Folder() + "/work";
        fs::create_directories(work + "/out");
        fs::create_directories(work + "/local");
        ASSERT_EQ(chdir(work.c_str()), 0);
    }
    void TearDown() override {
        if (HasFailure() && cluster) std::fprintf(stderr, "daemon logs:\n%s", cluster->Logs().c_str());
        if (chdir("/") != 0) std::perror("chdir /");
        cluster.reset();
    }

    Submitted Submit(const std::vector<std::string>& args) {
        std::vector<std::string> all = {"farm", "submit"};
        all.insert(all.end(), args.begin(), args.end());
        studio::ProcessResult r = Tervane(all);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        Submitted s;
        std::smatch m;
        if (std::regex_search(r.out, m, std::regex("submitted job ([0-9]+)"))) s.job = m[1];
        if (std::regex_search(r.out, m, std::regex("manifest: ([^\n]+)"))) s.manifest = m[1];
        EXPECT_FALSE(s.manifest.empty()) << r.out;
        return s;
    }

    studio::FarmManifest Manifest(const std::string& path) {
        studio::FarmManifest m;
        std::string error;
        EXPECT_TRUE(studio::ReadManifest(path, m, error)) << error;
        return m;
    }

    std::string LogOf(const Submitted& s, int chunk) {
        return fs::path(s.manifest).replace_extension("").string() + "/chunk-" + std::to_string(chunk) + ".log";
    }

    // The same frames rendered here with one worker, compared byte for byte with the shot's.
    void ExpectLikeLocal(const std::vector<std::string>& look, const std::vector<int>& frames) {
        std::vector<studio::FrameRange> ranges;
        for (int f : frames) ranges.push_back({f, f});
        std::vector<std::string> local = {
            "render",           "--frames", studio::FormatFrameList(studio::MergeFrames(ranges)),
            "--jobs",           "1",        "--out",
            "local/f_####.png", "--quiet"};
        local.insert(local.end(), look.begin(), look.end());
        studio::ProcessResult r = Tervane(local);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::string problems;
        for (int f : frames) problems += CompareFrames(work + "/out/f_####.png", work + "/local/f_####.png", f, f);
        EXPECT_EQ(problems, "");
    }

    // Files in the output folder that are neither a complete frame nor a render's hidden
    // temporary file.
    std::vector<std::string> StrayOutputs(const std::string& manifest, int width, int height) {
        std::vector<std::string> stray;
        std::string farmFolder = fs::path(manifest).replace_extension("").filename().string();
        for (const auto& e : fs::directory_iterator(work + "/out")) {
            std::string name = e.path().filename().string();
            if (name == farmFolder || name == fs::path(manifest).filename().string() || name[0] == '.') continue;
            if (!studio::FrameFileComplete(e.path().string(), width, height)) stray.push_back(name);
        }
        return stray;
    }
    std::vector<std::string> TemporaryLeftovers() {
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(work + "/out"))
            if (e.path().filename().string().find(".tmp-") != std::string::npos)
                left.push_back(e.path().filename().string());
        return left;
    }

    std::unique_ptr<SlurmNodeCluster> cluster;
    std::string work;
};

TEST_F(FourNodeFarmTest, SixtyFramesInChunksOfFiveLandOnAllFourNodesAndMatchALocalRender) {
    ASSERT_NO_FATAL_FAILURE(StartCluster({}));
    auto start = Clock::now();
    Submitted s = Submit({"--frames", "0-59", "--chunk", "5", "--out", "out/f_####.png"});
    ASSERT_FALSE(s.manifest.empty());
    studio::ProcessResult waited = Tervane({"farm", "wait", s.manifest, "--interval", "0.1", "--timeout", "60"});
    double farmSeconds = Seconds(start);
    EXPECT_EQ(waited.exitCode, 0) << waited.out << waited.err;
    EXPECT_NE(waited.out.find("frames 0-59: 60 of 60 complete; chunks: 12 completed; done"), std::string::npos)
        << waited.out;

    // Each chunk ran once, and its log names the node it ran on, as the node calls itself.
    std::map<std::string, std::vector<int>> spread;
    for (int k = 0; k < 12; ++k) {
        auto runs = RunsInLog(LogOf(s, k));
        ASSERT_EQ(runs.size(), 1u) << "chunk " << k << ":\n" << Read(LogOf(s, k));
        EXPECT_EQ(runs[0].first, s.job + "_" + std::to_string(k));
        spread[runs[0].second].push_back(k);
    }
    std::string shown;
    for (const auto& [node, chunks] : spread) shown += " " + node + ": chunks " + Joined(chunks) + ";";
    std::printf("60 frames in 12 chunks, %.2f s submit to done, spread:%s\n", farmSeconds, shown.c_str());
    RecordProperty("spread", shown);
    std::set<std::string> expected, seen;
    for (int i = 0; i < 4; ++i) expected.insert(SlurmNodeCluster::NodeName(i));
    for (const auto& entry : spread) seen.insert(entry.first);
    EXPECT_EQ(seen, expected) << shown;

    std::vector<int> all(60);
    std::iota(all.begin(), all.end(), 0);
    ExpectLikeLocal({}, all);
}

TEST_F(FourNodeFarmTest, DrainedNodeTakesNoChunk) {
    ASSERT_NO_FATAL_FAILURE(StartCluster({}));
    ASSERT_EQ(
        studio::RunProcess({"scontrol", "update", "NodeName=node4", "State=DRAIN", "Reason=maintenance"}).exitCode, 0);
    ASSERT_EQ(cluster->NodeState(3), "drained");
    Submitted s = Submit({"--frames", "0-39", "--chunk", "5", "--out", "out/f_####.png"});
    ASSERT_FALSE(s.manifest.empty());
    studio::ProcessResult waited = Tervane({"farm", "wait", s.manifest, "--interval", "0.1", "--timeout", "60"});
    EXPECT_EQ(waited.exitCode, 0) << waited.out << waited.err;
    std::set<std::string> used;
    for (int k = 0; k < 8; ++k)
        for (const auto& [task, node] : RunsInLog(LogOf(s, k))) used.insert(node);
    EXPECT_EQ(used.count("node4"), 0u) << "the drained node ran a chunk";
    EXPECT_EQ(used.size(), 3u) << "the chunks did not spread over the three nodes left";
    EXPECT_EQ(cluster->NodeState(3), "drained");
}

// Slow frames, so that the node is lost while its chunks are part-way.
constexpr int ShotWidth = 160, ShotHeight = 120;
// (A million stars drawn ten times a frame: about a quarter of a second a frame here.)
const std::vector<std::string> SlowLook = {"--set", "subframeOn=1",  "--set",  "subdivisions=10",
                                           "--set", "count=1000000", "--size", "160x120"};

// ---------------------------------------------------------------------------------------
// A node lost

struct NodeLoss {
    std::vector<int> lostChunks;  // the chunks running on the node when it was lost
    int killed = 0;               // processes in its namespace; -1: some outlived the kill
    double downSeconds = 0;       // from the kill until slurmctld set the node DOWN
    std::vector<int> written;     // frames of the shot there right after the kill
};

// The shot a node is lost in: 40 frames in chunks of 5, one chunk for every CPU of the cluster.
constexpr int LossFrames = 40;

std::vector<int> FramesOf(const std::vector<int>& chunks) {
    std::vector<int> frames;
    for (int k : chunks)
        for (int f = 5 * k; f < 5 * k + 5; ++f) frames.push_back(f);
    return frames;
}

// Once the shot runs and a chunk on node3 has written a frame and not a chunk on node3 has written a frame and not
// all of its frames, kills the node.
NodeLoss LoseNodeMidShot(SlurmNodeCluster& cluster, const Submitted& s) {
    NodeLoss loss;
    const int node = 2;
    const std::string name = SlurmNodeCluster::NodeName(node);
    auto deadline = Clock::now() + std::chrono::seconds(40);
    while (Clock::now() < deadline && loss.lostChunks.empty()) {
        std::vector<int> onNode;
        bool partWay = false;
        for (const auto& [task, where] : RunningTasks(s.job)) {
            if (where != name) continue;
            int chunk = std::stoi(task.substr(task.find('_') + 1));
            onNode.push_back(chunk);
            int written = 0;
            for (int f = chunk * 5; f < chunk * 5 + 5; ++f)
                written += fs::exists(studio::ExpandFramePattern("out/f_####.png", f));
            partWay = partWay || (written >= 1 && written < 5);
        }
        if (partWay) {
            // What runs there now is what is lost: look again just before the kill.
            loss.killed = cluster.KillNode(node);
            for (int f = 0; f < LossFrames; ++f)
                if (fs::exists(studio::ExpandFramePattern("out/f_####.png", f))) loss.written.push_back(f);
            loss.lostChunks = onNode;
            break;
        }
        // A frame takes most of a second here. Asked 50 times a second, Slurm 24.11's controller
        // answered the tasks' own calls after their 3 s timeout, and no chunk was ever seen part-way.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    if (loss.lostChunks.empty()) return loss;
    std::sort(loss.lostChunks.begin(), loss.lostChunks.end());
    auto killedAt = Clock::now();
    deadline = killedAt + std::chrono::seconds(30);
    while (Clock::now() < deadline && cluster.NodeState(node).rfind("down", 0) != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    loss.downSeconds = Seconds(killedAt);
    return loss;
}

// Frames of the shot that are not there, from the files.
std::vector<int> MissingFrames(int first, int last) {
    std::vector<int> missing;
    for (int f = first; f <= last; ++f)
        if (!fs::exists(studio::ExpandFramePattern("out/f_####.png", f))) missing.push_back(f);
    return missing;
}

TEST_F(FourNodeFarmTest, NodeLostMidShotEndsItsChunksAndResubmitRendersExactlyTheMissingFrames) {
    ASSERT_NO_FATAL_FAILURE(StartCluster({.requeue = false}));
    auto start = Clock::now();
    std::vector<std::string> args = {"--frames",      "0-" + std::to_string(LossFrames - 1), "--chunk", "5", "--out",
                                     "out/f_####.png"};
    args.insert(args.end(), SlowLook.begin(), SlowLook.end());
    Submitted s = Submit(args);
    ASSERT_FALSE(s.manifest.empty());
    NodeLoss loss = LoseNodeMidShot(*cluster, s);
    ASSERT_FALSE(loss.lostChunks.empty()) << "no chunk was caught part-way on node3";
    EXPECT_GT(loss.killed, 0) << "processes of node3 outlived its loss";
    EXPECT_TRUE(cluster->NodeState(2).rfind("down", 0) == 0) << cluster->NodeState(2);

    studio::ProcessResult waited = Tervane({"farm", "wait", s.manifest, "--interval", "0.1", "--timeout", "60"});
    EXPECT_EQ(waited.exitCode, 1) << waited.out << waited.err;
    std::vector<int> missing = MissingFrames(0, LossFrames - 1);
    ASSERT_FALSE(missing.empty());
    // The other chunks finished; of the lost ones nothing came after the node was lost.
    std::vector<int> lostWritten, lostNow;
    for (int f : FramesOf(loss.lostChunks)) {
        if (std::count(loss.written.begin(), loss.written.end(), f)) lostWritten.push_back(f);
        if (!std::count(missing.begin(), missing.end(), f)) lostNow.push_back(f);
    }
    EXPECT_EQ(lostNow, lostWritten) << "frames of the lost chunks appeared after the node was lost";
    studio::ProcessResult status = Tervane({"farm", "status", s.manifest});
    EXPECT_EQ(status.exitCode, 1) << status.out;
    std::printf("node3 lost (%d processes killed), DOWN %.1f s later; chunks %s lost, frames %s missing\n%s",
                loss.killed, loss.downSeconds, Joined(loss.lostChunks).c_str(), Joined(missing).c_str(),
                status.out.c_str());
    std::vector<int> frames;
    for (int k : loss.lostChunks) {
        std::vector<int> gone;
        for (int f : missing)
            if (f / 5 == k) gone.push_back(f);
        std::string range = std::to_string(5 * k) + "-" + std::to_string(5 * k + 4);
        std::string line = "chunk " + std::to_string(k) + " frames " + range + ": failed (node failure on node3), " +
                           std::to_string(5 - static_cast<int>(gone.size())) + " of 5 frames, missing ";
        EXPECT_NE(status.out.find(line), std::string::npos) << line << "\nin:\n" << status.out;
        frames.insert(frames.end(), gone.begin(), gone.end());
    }
    EXPECT_EQ(frames, missing) << "frames are missing outside the lost chunks";
    EXPECT_NE(status.out.find(std::to_string(LossFrames - static_cast<int>(missing.size())) + " of " +
                              std::to_string(LossFrames) + " complete"),
              std::string::npos)
        << status.out;
    EXPECT_EQ(StrayOutputs(s.manifest, ShotWidth, ShotHeight), std::vector<std::string>{}) << "a partial frame file";

    auto before = Identities(work + "/out/f_####.png", 0, LossFrames - 1);
    studio::ProcessResult again = Tervane({"farm", "resubmit", s.manifest});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    studio::FarmManifest m = Manifest(s.manifest);
    ASSERT_EQ(m.submissions.size(), 2u);
    EXPECT_EQ(m.submissions[1].chunks, loss.lostChunks);
    waited = Tervane({"farm", "wait", s.manifest, "--interval", "0.1", "--timeout", "60"});
    EXPECT_EQ(waited.exitCode, 0) << waited.out << waited.err;
    std::printf("resubmitted: %sshot %.1f s from submit to done\n", again.out.c_str(), Seconds(start));

    // Exactly the missing frames were made again, on the nodes left.
    auto after = Identities(work + "/out/f_####.png", 0, LossFrames - 1);
    EXPECT_EQ(after.size(), static_cast<size_t>(LossFrames));
    for (const auto& [frame, id] : before) EXPECT_EQ(after[frame], id) << "frame " << frame << " was rendered again";
    for (int k : loss.lostChunks) {
        auto runs = RunsInLog(LogOf(s, k));
        ASSERT_EQ(runs.size(), 2u) << Read(LogOf(s, k));
        EXPECT_EQ(runs[0].second, "node3");
        EXPECT_EQ(runs[1].first, m.submissions[1].job + "_" + std::to_string(k));
        EXPECT_NE(runs[1].second, "node3");
    }
    EXPECT_EQ(StrayOutputs(s.manifest, ShotWidth, ShotHeight), std::vector<std::string>{});
    // Nor half-written ones of the killed tasks: the renders after them clear those away.
    EXPECT_EQ(TemporaryLeftovers(), std::vector<std::string>{});
    ExpectLikeLocal(SlowLook, FramesOf(loss.lostChunks));
}

// With Slurm's default JobRequeue=1 the lost tasks go back into the queue, held for the
// credential lifetime, and run again on the nodes left: the shot finishes with no resubmit.
TEST_F(FourNodeFarmTest, NodeLostMidShotIsRequeuedBySlurmAndStatusNamesTheNode) {
    ASSERT_NO_FATAL_FAILURE(StartCluster({.requeue = true, .credentialSeconds = 5}));
    std::vector<std::string> args = {"--frames",      "0-" + std::to_string(LossFrames - 1), "--chunk", "5", "--out",
                                     "out/f_####.png"};
    args.insert(args.end(), SlowLook.begin(), SlowLook.end());
    Submitted s = Submit(args);
    ASSERT_FALSE(s.manifest.empty());
    NodeLoss loss = LoseNodeMidShot(*cluster, s);
    ASSERT_FALSE(loss.lostChunks.empty()) << "no chunk was caught part-way on node3";
    EXPECT_GT(loss.killed, 0) << "processes of node3 outlived its loss";

    // Right after the node is set DOWN the lost chunks wait in the queue, and status says where
    // they last ran.
    studio::ProcessResult status = Tervane({"farm", "status", s.manifest});
    std::printf("node3 lost (%d processes killed), DOWN %.1f s later; chunks %s lost\n%s", loss.killed,
                loss.downSeconds, Joined(loss.lostChunks).c_str(), status.out.c_str());
    for (int k : loss.lostChunks) {
        std::regex line("chunk " + std::to_string(k) +
                        " frames [0-9-]+: (pending \\([^)]*\\), requeued, last on "
                        "node3|running on node[124]|completed)");
        EXPECT_TRUE(std::regex_search(status.out, line)) << "chunk " << k << " in:\n" << status.out;
    }

    studio::ProcessResult waited = Tervane({"farm", "wait", s.manifest, "--interval", "0.1", "--timeout", "60"});
    EXPECT_EQ(waited.exitCode, 0) << waited.out << waited.err;
    for (int k : loss.lostChunks) {
        auto runs = RunsInLog(LogOf(s, k));
        ASSERT_EQ(runs.size(), 2u) << Read(LogOf(s, k));
        EXPECT_EQ(runs[0].second, "node3");
        EXPECT_EQ(runs[1].first, runs[0].first) << "a requeued task keeps its id";
        EXPECT_NE(runs[1].second, "node3");
    }
    EXPECT_EQ(Manifest(s.manifest).submissions.size(), 1u);
    EXPECT_EQ(StrayOutputs(s.manifest, ShotWidth, ShotHeight), std::vector<std::string>{});
    EXPECT_EQ(TemporaryLeftovers(), std::vector<std::string>{});
    ExpectLikeLocal(SlowLook, FramesOf(loss.lostChunks));
}

// ---------------------------------------------------------------------------------------
// The cluster

// The harness's promise: a test killed outright leaves no daemon, job, namespace, link or
// folder behind.
TEST(SlurmNodeClusterTest, NothingOutlivesATestKilledWithSigkill) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        std::string error;
        std::unique_ptr<SlurmNodeCluster> cluster = SlurmNodeCluster::Start({}, error);
        std::string said;
        if (cluster) {
            // A task on every CPU of every node, so that every node has job steps to clear up.
            studio::RunProcess({"sbatch", "--output=/dev/null", "--array=0-7", "--wrap", "sleep 60"});
            said = cluster->Conf() + "\n" + cluster->Bridge() + "\n";
            for (const std::string& link : cluster->HostLinks()) said += link + "\n";
            for (int i = 0; i < cluster->Nodes(); ++i) said += cluster->NodeNamespace(i) + "\n";
        } else {
            said = "error: " + error;
        }
        if (write(fds[1], said.data(), said.size()) < 0) _exit(1);
        close(fds[1]);
        pause();
        _exit(0);
    }
    close(fds[1]);
    std::string said;
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    if (said.rfind("error: ", 0) == 0) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        FAIL() << said;
    }
    std::vector<std::string> lines;
    std::istringstream in(said);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 10u) << said;
    const std::string conf = lines[0], bridge = lines[1], folder = fs::path(conf).parent_path().string();
    const std::vector<std::string> links(lines.begin() + 2, lines.begin() + 6);
    const std::vector<std::string> namespaces(lines.begin() + 6, lines.end());

    // Every node runs its slurmd, a job step and a task's sleep before the test is killed.
    auto deadline = Clock::now() + std::chrono::seconds(20);
    auto busy = [&] {
        for (const std::string& ns : namespaces)
            if (ProcessesInNamespace(ns, conf).size() < 3) return false;
        return true;
    };
    while (!busy() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(busy()) << "not every node was running a task";
    EXPECT_TRUE(LinkExists(bridge));
    for (const std::string& link : links) EXPECT_TRUE(LinkExists(link)) << link;

    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    auto leftovers = [&] {
        std::string left;
        if (!ProcessesOfCluster(conf).empty()) left += " processes of the cluster;";
        for (const std::string& ns : namespaces)
            if (!ProcessesInNamespace(ns, conf).empty()) left += " processes in " + ns + ";";
        if (LinkExists(bridge)) left += " the bridge " + bridge + ";";
        for (const std::string& link : links)
            if (LinkExists(link)) left += " the link " + link + ";";
        if (fs::exists(folder)) left += " the folder;";
        if (Read("/proc/self/mountinfo").find(folder) != std::string::npos) left += " a mount;";
        return left;
    };
    deadline = Clock::now() + std::chrono::seconds(20);
    while (!leftovers().empty() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(leftovers(), "") << "outlived the test";
}

}  // namespace
