// SPDX-License-Identifier: MIT
// tervane render under faults: workers killed or stopped, signals to the parent, to the group and
// to one worker, a full disk, a read-only folder. Every case checks the exit code and the
// message, that nothing half-written is left, that the last line names exactly the frames that
// are missing, and that a rerun with --skip-existing renders exactly those, to the same bytes as a
// render that nothing interrupted.
//
// Sections:
//   Reading the outcome  frame names, the last line, the summary, processes
//   Signals              workers killed or stopped, the parent, the group
//   Files                a full disk, a read-only folder, dithering over splits, resumes, a missing folder
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "run_program.h"
#include "studio/image/image.h"
#include "studio/image/image_io.h"
#include "studio/render/frame_names.h"

namespace {

constexpr int FrameCount = 24;
// Slow enough frames (sub-frames with dithered weights) that a signal lands in the middle of the
// range, at an abort query; dithered, so that a frame's bytes depend on how the generator was seeded.
const std::string Dither = "--set subframeOn=1 --set subdivisions=24 --set ditherPercent=60 --set count=8000";
const std::string Scene = "--size 120x90 " + Dither;
const std::string Range = "--frames 0-23 ";

// ---------------------------------------------------------------------------------------
// Reading the outcome

std::string FrameName(const std::string& folder, int frame) {
    char name[32];
    std::snprintf(name, sizeof name, "f_%04d.png", frame);
    return folder + "/" + name;
}

// Two files' bytes, compared without printing them.
::testing::AssertionResult SameBytes(const std::string& a, const std::string& b) {
    if (a == b) return ::testing::AssertionSuccess();
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    return ::testing::AssertionFailure() << a.size() << " and " << b.size() << " bytes, the first difference at byte "
                                         << at;
}

std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

std::string LastLine(const std::string& text) {
    std::string t = text;
    while (!t.empty() && t.back() == '\n') t.pop_back();
    const size_t nl = t.find_last_of('\n');
    return nl == std::string::npos ? t : t.substr(nl + 1);
}

// The frames named by the last line's --frames argument; empty when the line names none.
std::set<int> NamedMissing(const std::string& err) {
    const std::string line = LastLine(err);
    const size_t at = line.find("--frames ");
    std::set<int> frames;
    if (at == std::string::npos) return frames;
    std::optional<studio::FrameList> list = studio::ParseFrameList(line.substr(at + 9));
    EXPECT_TRUE(list.has_value()) << "not a --frames argument: " << line;
    if (!list) return frames;
    for (const studio::FrameRange& r : list->ranges)
        for (int f = r.first; f <= r.last; ++f) frames.insert(f);
    return frames;
}

// The numbers of "N written, N failed, N skipped" in the summary line.
std::map<std::string, int> SummaryCounts(const std::string& err) {
    std::map<std::string, int> counts;
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);) {
        if (line.find(" skipped of ") == std::string::npos) continue;
        std::vector<std::string> w = Words(line.substr(line.find(':') + 1));
        for (size_t i = 0; i + 1 < w.size(); ++i) {
            std::string key = w[i + 1];
            while (!key.empty() && (key.back() == ',' || key.back() == ':')) key.pop_back();
            if (key == "written" || key == "failed" || key == "skipped") counts[key] = std::stoi(w[i]);
        }
    }
    return counts;
}

// The one line of /proc/PID/stat, or empty. getline, unlike a stream-buffer iterator, turns
// the read error of a process that ends meanwhile into a failed stream, not an exception.
std::string ProcStat(const std::string& pid) {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string text;
    std::getline(stat, text);
    return text;
}

std::vector<pid_t> ChildrenOf(pid_t parent) {
    std::vector<pid_t> children;
    DIR* proc = opendir("/proc");
    if (!proc) return children;
    while (dirent* e = readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
        if (pid <= 0) continue;
        const std::string text = ProcStat(e->d_name);
        const size_t close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::vector<std::string> fields = Words(text.substr(close + 1));
        if (fields.size() > 1 && std::atoi(fields[1].c_str()) == parent && fields[0] != "Z") children.push_back(pid);
    }
    closedir(proc);
    return children;
}

// Running, or a zombie nobody reaped, as /proc tells; false once the process is gone.
char ProcessState(pid_t pid) {
    const std::string text = ProcStat(std::to_string(pid));
    const size_t close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? 0 : text[close + 2];
}

// ---------------------------------------------------------------------------------------
// Signals

class RenderFaultTest : public ProgramTest {
protected:
    // The frames of one render that nothing interrupted, for every case to compare with; made
    // on first use, once a process.
    static const std::vector<std::string>& Clean() {
        static const std::vector<std::string> frames = [] {
            std::vector<std::string> bytes;
            const tervane_test::ScratchDir scratch("clean");
            const std::string folder = scratch.Path().string();
            const std::string command = "cd '" + folder + "' && '" TERVANE_PROGRAM "' render " + Range + Scene +
                                        " --out f_####.png --quiet 2>err.txt";
            EXPECT_EQ(std::system(command.c_str()), 0) << Read(folder + "/err.txt");
            for (int f = 0; f < FrameCount; ++f) {
                bytes.push_back(Read(FrameName(folder, f)));
                EXPECT_FALSE(bytes.back().empty()) << "clean frame " << f;
            }
            return bytes;
        }();
        return frames;
    }

    // Starts `tervane render ARGS` in dir/sub, standard error to dir/sub.err (beside the
    // folder, which may be full or read-only); with ownGroup it leads a process group of its
    // own, so the group can be signalled.
    pid_t Start(const std::string& sub, const std::string& args, bool ownGroup) {
        std::vector<std::string> words = Words("render " + args);
        const std::string errPath = dir + "/" + sub + ".err";
        const pid_t pid = fork();
        if (pid == 0) {
            if (ownGroup) setpgid(0, 0);
            if (chdir((dir + "/" + sub).c_str()) != 0) _exit(97);
            const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (err < 0) _exit(98);
            dup2(err, STDERR_FILENO);
            std::vector<char*> argv{const_cast<char*>("tervane")};
            for (std::string& w : words) argv.push_back(w.data());
            argv.push_back(nullptr);
            execv(TERVANE_PROGRAM, argv.data());
            _exit(99);
        }
        return pid;
    }

    int Wait(pid_t pid, int& signal) {
        int status = 0;
        EXPECT_EQ(waitpid(pid, &status, 0), pid);
        signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::set<int> Present(const std::string& folder) {
        std::set<int> present;
        for (int f = 0; f < FrameCount; ++f)
            if (std::filesystem::exists(FrameName(folder, f))) present.insert(f);
        return present;
    }

    std::vector<std::string> Leftovers(const std::string& folder) {
        std::vector<std::string> found;
        for (const auto& e : std::filesystem::directory_iterator(folder)) {
            const std::string name = e.path().filename().string();
            if (name.find(".tmp-") != std::string::npos) found.push_back(name);
        }
        return found;
    }

    bool WaitForFrames(const std::string& folder, size_t count) {
        for (int i = 0; i < 12000; ++i) {
            if (Present(folder).size() >= count) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // What every case ends with: the last line names exactly the frames not there, every
    // frame that is there is the clean frame, and --skip-existing renders exactly the others.
    // listed: the program lived to say which frames are missing.
    void CheckAndResume(const std::string& sub, const std::string& err, const std::string& jobs, bool listed = true) {
        const std::string folder = dir + "/" + sub;
        EXPECT_TRUE(Leftovers(folder).empty()) << "a partial file is left: " << Leftovers(folder).front();
        const std::set<int> present = Present(folder);
        std::set<int> absent;
        for (int f = 0; f < FrameCount; ++f)
            if (!present.count(f)) absent.insert(f);
        if (listed) {
            EXPECT_EQ(NamedMissing(err), absent) << err;
        }
        for (int f : present) EXPECT_TRUE(SameBytes(Read(FrameName(folder, f)), Clean()[size_t(f)])) << "frame " << f;

        const pid_t pid = Start(sub, Range + Scene + " --out f_####.png --skip-existing " + jobs, false);
        int signal = 0;
        const int code = Wait(pid, signal);
        const std::string resumed = Read(folder + ".err");
        ASSERT_EQ(code, 0) << resumed;
        std::map<std::string, int> counts = SummaryCounts(resumed);
        EXPECT_EQ(counts["skipped"], int(present.size())) << resumed;
        EXPECT_EQ(counts["written"], int(absent.size())) << resumed;
        EXPECT_EQ(counts["failed"], 0) << resumed;
        for (int f = 0; f < FrameCount; ++f)
            EXPECT_TRUE(SameBytes(Read(FrameName(folder, f)), Clean()[size_t(f)]))
                << "frame " << f << " after the resume";
    }
};

TEST_F(RenderFaultTest, SignalsToWorkersParentOrGroup) {
    enum class Target { Worker, Parent, Group };
    struct Case {
        const char* name;
        Target target;
        int signal;
        const char* jobs;
        int exitCode;         // -1: the parent dies of the signal
        const char* message;  // in standard error; null: none to check
    };
    const Case cases[] = {
        {"SIGKILL to a worker", Target::Worker, SIGKILL, "--jobs 3", 1, "was killed by SIGKILL"},
        {"SIGTERM to a worker", Target::Worker, SIGTERM, "--jobs 3", 1, "was stopped by SIGTERM"},
        {"SIGINT to a worker", Target::Worker, SIGINT, "--jobs 3", 1, "was stopped by SIGINT"},
        {"SIGTERM to the parent", Target::Parent, SIGTERM, "--jobs 3", 143, "stopped by SIGTERM"},
        {"SIGINT to the parent", Target::Parent, SIGINT, "--jobs 3", 130, "stopped by SIGINT"},
        {"SIGTERM to the group", Target::Group, SIGTERM, "--jobs 3", 143, "stopped by SIGTERM"},
        {"SIGINT to the group", Target::Group, SIGINT, "--jobs 3", 130, "stopped by SIGINT"},
        {"SIGTERM to one process", Target::Parent, SIGTERM, "--jobs 1", 143, "stopped by SIGTERM"},
        {"SIGKILL to the parent", Target::Parent, SIGKILL, "--jobs 3", -1, nullptr},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string sub = "case" + std::to_string(n++);
        std::filesystem::create_directory(dir + "/" + sub);
        const pid_t parent = Start(sub, Range + Scene + " --out f_####.png " + c.jobs, c.target == Target::Group);
        ASSERT_TRUE(WaitForFrames(dir + "/" + sub, 3)) << Read(dir + "/" + sub + ".err");
        std::vector<pid_t> workers = ChildrenOf(parent);
        if (std::string(c.jobs) != "--jobs 1") {
            ASSERT_EQ(workers.size(), 3u);
        }
        switch (c.target) {
        case Target::Worker:
            kill(workers.front(), c.signal);
            break;
        case Target::Parent:
            kill(parent, c.signal);
            break;
        case Target::Group:
            kill(-parent, c.signal);
            break;
        }
        int signal = 0;
        const int code = Wait(parent, signal);
        const std::string err = Read(dir + "/" + sub + ".err");
        EXPECT_EQ(code, c.exitCode) << err;
        if (c.exitCode == -1) {
            EXPECT_EQ(signal, c.signal);
        }
        if (c.message) {
            EXPECT_NE(err.find(c.message), std::string::npos) << err;
        }
        if (c.target != Target::Worker) {
            // Stopped at the next abort query, so the rest of the range was never rendered.
            EXPECT_LT(Present(dir + "/" + sub).size(), size_t(FrameCount));
        }
        if (c.target == Target::Worker) {
            // The others went on and did every frame but the one the worker was in, if any.
            EXPECT_GE(Present(dir + "/" + sub).size(), size_t(FrameCount - 1)) << err;
        }
        // No worker outlives its parent, even one whose parent was killed outright.
        for (pid_t w : workers) {
            char state = ProcessState(w);
            for (int i = 0; i < 200 && state != 0 && state != 'Z'; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
                state = ProcessState(w);
            }
            EXPECT_TRUE(state == 0 || state == 'Z') << "worker " << w << " is still running";
        }
        CheckAndResume(sub, err, c.jobs, c.exitCode != -1);
    }
}

// ---------------------------------------------------------------------------------------
// Files

// A small file system of its own for the output, which the test can fill or make read-only.
class MountedFolder {
public:
    MountedFolder(const std::string& path, const std::string& options) : path_(path) {
        std::filesystem::create_directory(path);
        mounted_ = mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) == 0;
        if (!mounted_) why_ = std::strerror(errno);
    }
    ~MountedFolder() {
        if (mounted_) umount2(path_.c_str(), MNT_DETACH);
    }
    bool Mounted() const { return mounted_; }
    const std::string& Why() const { return why_; }
    bool Remount(unsigned long flags, const std::string& options) {
        return mount("tmpfs", path_.c_str(), "tmpfs", MS_REMOUNT | flags, options.c_str()) == 0;
    }

private:
    std::string path_;
    std::string why_;
    bool mounted_ = false;
};

TEST_F(RenderFaultTest, FullDiskNamesTheFileAndTheCause) {
    // Room for a few of the 12 KB frames and no more.
    MountedFolder disk(dir + "/disk", "size=64k");
    if (!disk.Mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here (" << disk.Why() << "); the full-disk case needs one";
    for (const char* jobs : {"--jobs 1", "--jobs 2"}) {
        SCOPED_TRACE(jobs);
        for (const auto& e : std::filesystem::directory_iterator(dir + "/disk")) std::filesystem::remove(e.path());
        ASSERT_TRUE(disk.Remount(0, "size=64k"));
        const pid_t pid = Start("disk", Range + Scene + " --out f_####.png " + jobs, false);
        int signal = 0;
        const int code = Wait(pid, signal);
        const std::string err = Read(dir + "/disk.err");
        EXPECT_EQ(code, 1) << err;
        const std::string cause = ".png: cannot be written: No space left on device";
        EXPECT_NE(err.find(cause), std::string::npos) << err;
        EXPECT_LT(Present(dir + "/disk").size(), size_t(FrameCount));
        // The render stops at the first frame that cannot be written (one a worker), not after
        // trying every one.
        size_t failures = 0;
        for (size_t at = err.find(cause); at != std::string::npos; at = err.find(cause, at + 1)) ++failures;
        EXPECT_LE(failures, std::string(jobs) == "--jobs 1" ? 1u : 2u) << err;
        ASSERT_TRUE(disk.Remount(0, "size=16m"));
        CheckAndResume("disk", err, jobs);
    }
    // The other writers: each frame file whole or not there, and the cause named.
    struct Output {
        const char* options;
        const char* extension;
    };
    for (const Output& o : {Output{"--depth 8", ".png"}, Output{"", ".exr"}}) {
        SCOPED_TRACE(o.extension + std::string(" ") + o.options);
        for (const auto& e : std::filesystem::directory_iterator(dir + "/disk")) std::filesystem::remove(e.path());
        ASSERT_TRUE(disk.Remount(0, "size=64k"));
        const std::string args = Range + Scene + " " + o.options + " --out f_####" + o.extension;
        int signal = 0;
        const int code = Wait(Start("disk", args, false), signal);
        const std::string err = Read(dir + "/disk.err");
        EXPECT_EQ(code, 1) << err;
        EXPECT_NE(err.find(o.extension + std::string(": cannot be written: No space left on device")),
                  std::string::npos)
            << err;
        EXPECT_TRUE(Leftovers(dir + "/disk").empty());
        size_t whole = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir + "/disk")) {
            studio::Image image;
            std::string error;
            EXPECT_TRUE(studio::ReadPlate(e.path().string(), image, error)) << error;
            EXPECT_EQ(image.width, 120) << e.path();
            ++whole;
        }
        EXPECT_LT(whole, size_t(FrameCount));
        ASSERT_TRUE(disk.Remount(0, "size=16m"));
        const int resumed = Wait(Start("disk", args + " --skip-existing", false), signal);
        const std::string again = Read(dir + "/disk.err");
        ASSERT_EQ(resumed, 0) << again;
        EXPECT_EQ(SummaryCounts(again)["skipped"], int(whole)) << again;
        EXPECT_EQ(SummaryCounts(again)["written"], FrameCount - int(whole)) << again;
    }
}

TEST_F(RenderFaultTest, ReadOnlyFolderNamesTheFileAndTheCause) {
    // As root a folder's mode stops nobody, so a read-only file system stands in for it.
    const bool root = geteuid() == 0;
    std::optional<MountedFolder> mounted;
    std::string expected = "cannot be written: Permission denied";
    if (root) {
        mounted.emplace(dir + "/ro", "size=16m");
        if (!mounted->Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (" << mounted->Why() << ")";
        ASSERT_TRUE(mounted->Remount(MS_RDONLY, "size=16m"));
        expected = "cannot be written: Read-only file system";
    } else {
        std::filesystem::create_directory(dir + "/ro");
        chmod((dir + "/ro").c_str(), 0555);
    }
    int signal = 0;
    const int code = Wait(Start("ro", Range + Scene + " --out f_####.png --jobs 2", false), signal);
    const std::string err = Read(dir + "/ro.err");
    EXPECT_EQ(code, 1) << err;
    // Which worker meets the folder first is up to the scheduler: the file it names is one of its frames.
    EXPECT_NE(err.find(".png: " + expected), std::string::npos) << err;
    EXPECT_NE(err.find("tervane render: f_00"), std::string::npos) << err;
    EXPECT_TRUE(Present(dir + "/ro").empty());
    if (root)
        ASSERT_TRUE(mounted->Remount(0, "size=16m"));
    else
        chmod((dir + "/ro").c_str(), 0755);
    CheckAndResume("ro", err, "--jobs 2");
}

// With dithered weights a frame's bytes depend on the generator; seeded from the frame, a frame
// comes out the same alone, inside a range, under any number of workers and after a resume.
TEST_F(RenderFaultTest, DitheredFramesDoNotDependOnTheSplit) {
    const std::string fields = "--fields odd-first ";
    for (const std::string& extra : {std::string(), fields}) {
        SCOPED_TRACE(extra.empty() ? "frames" : "fields");
        auto render = [&](const std::string& args) {
            ProgramRun run = Run("render " + Scene + " " + extra + args + " --quiet");
            EXPECT_EQ(run.exitCode, 0) << args << ": " << run.err;
        };
        render("--frames 3-6 --out a_####.png --jobs 1");
        render("--frames 3-6 --out b_####.png --jobs 3");
        render("--frames 5 --out single.png");
        render("--frames 3-6 --out c_####.png");
        std::filesystem::remove(dir + "/c_0004.png");
        std::filesystem::remove(dir + "/c_0005.png");
        render("--frames 3-6 --out c_####.png --skip-existing --jobs 2");
        for (int f = 3; f <= 6; ++f) {
            const std::string name = "_000" + std::to_string(f) + ".png";
            const std::string a = Read(dir + "/a" + name);
            ASSERT_FALSE(a.empty());
            EXPECT_TRUE(SameBytes(Read(dir + "/b" + name), a)) << "--jobs 3, frame " << f;
            EXPECT_TRUE(SameBytes(Read(dir + "/c" + name), a)) << "resumed, frame " << f;
        }
        EXPECT_TRUE(SameBytes(Read(dir + "/single.png"), Read(dir + "/a_0005.png"))) << "frame 5 alone";
        // The case means something only if the weights change the frame.
        render("--frames 5 --out plain.png --set ditherPercent=0");
        EXPECT_FALSE(SameBytes(Read(dir + "/plain.png"), Read(dir + "/single.png")));
        if (extra.empty()) {
            EXPECT_TRUE(SameBytes(Read(dir + "/a_0005.png"), Clean()[5])) << "the same frame as in a longer range";
        } else {
            EXPECT_FALSE(SameBytes(Read(dir + "/a_0005.png"), Clean()[5])) << "fields render otherwise";
        }
    }
}

TEST_F(RenderFaultTest, SkipExistingRendersAgainWhatIsNotComplete) {
    struct Case {
        const char* name;
        std::string bytes;  // what lies at f_0001.png beforehand
    };
    const std::string whole = Clean()[1];
    const Case cases[] = {
        {"cut short", whole.substr(0, whole.size() / 2)},
        {"empty", ""},
        {"not an image", "hello"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write("f_0000.png", Clean()[0]);
        Write("f_0001.png", c.bytes);
        std::filesystem::remove(dir + "/f_0002.png");
        ProgramRun run = Run("render --frames 0-2 " + Scene + " --out f_####.png --skip-existing");
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.err.find("f_0001.png is there but not a complete 120x90 frame"), std::string::npos) << run.err;
        std::map<std::string, int> counts = SummaryCounts(run.err);
        EXPECT_EQ(counts["skipped"], 1) << run.err;
        EXPECT_EQ(counts["written"], 2) << run.err;
        for (int f = 0; f < 3; ++f)
            EXPECT_TRUE(SameBytes(Read(FrameName(dir, f)), Clean()[size_t(f)])) << "frame " << f;
    }
    // A complete frame of another size is not the frame asked for.
    ProgramRun run = Run("render --frames 0-1 --size 80x60 " + Dither + " --out f_####.png --skip-existing");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(SummaryCounts(run.err)["written"], 2) << run.err;
}

TEST_F(RenderFaultTest, MissingFolderIsBadInputBeforeAnyFrame) {
    ProgramRun run = Run("render " + Range + Scene + " --out nowhere/f_####.png");
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_NE(run.err.find("the folder nowhere does not exist"), std::string::npos) << run.err;
}

}  // namespace
