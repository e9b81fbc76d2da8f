// SPDX-License-Identifier: MIT
// One render per frame of an output pattern: a render that would write frames another holds
// refuses at once (or waits with --wait-lock), renders of other frames go side by side, the
// temporary files of dead renders go, and a render keeps to the folder it started in.
#include "studio/render/output_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "run_program.h"
#include "studio/render/frame_names.h"

namespace {

namespace fs = std::filesystem;

class OutputLockTest : public ProgramTest {
protected:
    // `tervane render ARGS` in the background, standard error to dir/NAME.err.
    pid_t Start(const std::string& name, const std::string& args) {
        const std::string command =
            "cd '" + dir + "' && exec '" TERVANE_PROGRAM "' render " + args + " 2>'" + dir + "/" + name + ".err'";
        const pid_t pid = fork();
        if (pid == 0) {
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            _exit(99);
        }
        return pid;
    }
    int Wait(pid_t pid) {
        int status = 0;
        EXPECT_EQ(waitpid(pid, &status, 0), pid);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    bool Running(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) == 0; }
    std::set<std::string> Files(const std::string& folder) {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(dir + "/" + folder)) names.insert(e.path().filename().string());
        return names;
    }
    // This process stands in for another render holding those frames.
    std::unique_ptr<studio::OutputLock> Hold(const std::string& pattern, const std::string& frames) {
        std::unique_ptr<studio::OutputLock> lock;
        std::string error;
        EXPECT_EQ(
            studio::OutputLock::Take(dir + "/" + pattern, *studio::ParseFrameList(frames), false, {}, lock, error),
            studio::OutputLock::Result::Locked)
            << error;
        return lock;
    }
};

const std::string Small = "--size 32x24 --set count=100 ";

TEST_F(OutputLockTest, ARenderOfFramesAnotherHoldsRefusesAtOnceAndOthersGoAhead) {
    fs::create_directories(dir + "/out");
    std::unique_ptr<studio::OutputLock> held = Hold("out/f_####.png", "5-9");
    // Refused: every frame list that meets 5-9, with the holder's pid and nothing written.
    for (const char* frames : {"0-9", "7", "9-12", "0-1,6"}) {
        SCOPED_TRACE(frames);
        ProgramRun r = Run("render " + Small + "--frames " + frames + " --out out/f_####.png");
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_NE(r.err.find("are being rendered by another render (pid " + std::to_string(getpid()) + ")"),
                  std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("--wait-lock"), std::string::npos) << r.err;
        EXPECT_EQ(Files("out"), (std::set<std::string>{".f_####.png.lock"})) << "a refused render wrote";
    }
    // Other frames of the same pattern, and the same frames of another pattern, go ahead.
    for (const char* args : {"--frames 0-4,10 --out out/f_####.png", "--frames 5-9 --out out/g_####.png"}) {
        SCOPED_TRACE(args);
        ProgramRun r = Run("render " + Small + args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
    }
    EXPECT_EQ(Files("out").count("f_0004.png"), 1u);
    EXPECT_EQ(Files("out").count("f_0010.png"), 1u);
    EXPECT_EQ(Files("out").count("g_0007.png"), 1u);
    // Once the holder is gone, the same render goes through, and the last one out takes the
    // lock file with it.
    held.reset();
    ProgramRun r = Run("render " + Small + "--frames 0-9 --out out/f_####.png");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Files("out").count(".f_####.png.lock"), 0u);
    EXPECT_EQ(Files("out").size(), 16u) << "f_0000 to f_0010 and g_0005 to g_0009";
}

TEST_F(OutputLockTest, TheLockFileStaysWhileAnyRenderHoldsFramesOfIt) {
    std::unique_ptr<studio::OutputLock> held = Hold("f_####.png", "100");
    ProgramRun r = Run("render " + Small + "--frames 0-1 --out f_####.png");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Exists(".f_####.png.lock")) << "removed under a render that still holds frame 100";
    // A render after it still sees the holder.
    r = Run("render " + Small + "--frames 100 --out f_####.png");
    EXPECT_EQ(r.exitCode, 2) << r.err;
    held.reset();
    EXPECT_FALSE(Exists(".f_####.png.lock"));
    // A still's lock file goes with it too.
    r = Run("render " + Small + "--out still.png");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(Exists(".still.png.lock"));
}

TEST_F(OutputLockTest, WaitLockWaitsForTheHolderAndStopsOnASignal) {
    std::unique_ptr<studio::OutputLock> held = Hold("f_####.png", "3");
    const pid_t waiting = Start("waiting", Small + "--frames 2-4 --out f_####.png --wait-lock");
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_TRUE(Running(waiting)) << Read(dir + "/waiting.err");
    EXPECT_FALSE(Exists("f_0002.png")) << "a waiting render holds none of its frames and writes none";
    held.reset();
    EXPECT_EQ(Wait(waiting), 0) << Read(dir + "/waiting.err");
    for (const char* name : {"f_0002.png", "f_0003.png", "f_0004.png"}) EXPECT_TRUE(Exists(name)) << name;

    held = Hold("f_####.png", "3");
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        const pid_t stopped = Start("stopped", Small + "--frames 3 --out f_####.png --wait-lock");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_TRUE(Running(stopped)) << Read(dir + "/stopped.err");
        kill(stopped, sig);
        EXPECT_EQ(Wait(stopped), 128 + sig);
        EXPECT_NE(Read(dir + "/stopped.err").find("while waiting for the lock"), std::string::npos)
            << Read(dir + "/stopped.err");
    }
}

TEST_F(OutputLockTest, TemporaryFilesOfDeadRendersOfItsFramesAreRemoved) {
    // A pid that is surely gone: a child that has exited and been reaped.
    const pid_t dead = fork();
    if (dead == 0) _exit(0);
    ASSERT_EQ(Wait(dead), 0);
    // And one that has ended but is not reaped yet: a zombie writes nothing more either.
    const pid_t zombie = fork();
    if (zombie == 0) _exit(0);
    for (int i = 0; i < 1000; ++i) {
        siginfo_t info{};
        if (waitid(P_PID, zombie, &info, WEXITED | WNOWAIT | WNOHANG) == 0 && info.si_pid == zombie) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    fs::create_directories(dir + "/out");
    const std::string d = std::to_string(dead), live = std::to_string(getpid()), z = std::to_string(zombie);
    struct Leftover {
        std::string name;
        bool removed;
    };
    const Leftover leftovers[] = {
        {".f_0003.png.tmp-" + d + "-0", true},      // a dead render's, of a frame this render holds
        {".f_0005.png.tmp-" + d + "-17", true},     //
        {".f_0004.png.tmp-" + z + "-6", true},      // a zombie's
        {".f_0003.png.tmp-" + live + "-1", false},  // a live process's
        {".f_0042.png.tmp-" + d + "-2", false},     // of a frame this render does not hold
        {".g_0003.png.tmp-" + d + "-3", false},     // of another pattern
        {".f_03.png.tmp-" + d + "-4", false},       // not a name the pattern gives
        {".f_0003.png.tmp-" + d + "-x", false},     // not a temporary file's name
        {"f_0003.png.tmp-" + d + "-5", false},
    };
    for (const Leftover& l : leftovers) Write("out/" + l.name, "partial");
    ProgramRun r = Run("render " + Small + "--frames 0-5 --out out/f_####.png");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("removed 3 temporary files of renders that died"), std::string::npos) << r.err;
    const std::set<std::string> files = Files("out");
    for (const Leftover& l : leftovers) EXPECT_EQ(files.count(l.name), l.removed ? 0u : 1u) << l.name;
    EXPECT_EQ(Wait(zombie), 0);
}

TEST_F(OutputLockTest, AFolderLinkChangedMidRenderDoesNotSplitTheRender) {
    fs::create_directories(dir + "/a");
    fs::create_directories(dir + "/b");
    fs::create_directory_symlink("a", dir + "/link");
    const std::string slow = "--size 120x90 --set subframeOn=1 --set subdivisions=24 --set count=8000 ";
    for (const char* jobs : {"--jobs 1", "--jobs 3"}) {
        SCOPED_TRACE(jobs);
        for (const char* folder : {"a", "b"})
            for (const auto& e : fs::directory_iterator(dir + "/" + folder)) fs::remove(e.path());
        fs::remove(dir + "/link");
        fs::create_directory_symlink("a", dir + "/link");
        const pid_t render = Start("split", slow + "--frames 0-23 --out link/f_####.png " + jobs);
        for (int i = 0; i < 4000 && !fs::exists(dir + "/a/f_0000.png"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(fs::exists(dir + "/a/f_0000.png")) << Read(dir + "/split.err");
        // Repointed at once, as `ln -sfn b link` does.
        fs::create_directory_symlink("b", dir + "/link.new");
        fs::rename(dir + "/link.new", dir + "/link");
        ASSERT_EQ(Wait(render), 0) << Read(dir + "/split.err");
        std::set<std::string> expected;
        for (int f = 0; f < 24; ++f) expected.insert(studio::ExpandFramePattern("f_####.png", f));
        EXPECT_EQ(Files("a"), expected);
        EXPECT_EQ(Files("b"), std::set<std::string>{}) << "part of the render went through the changed link";
    }
}

}  // namespace
