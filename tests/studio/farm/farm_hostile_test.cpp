// SPDX-License-Identifier: MIT
// tervane farm against a manifest edited by a hostile colleague and a scheduler that lies,
// hangs or floods: fake sbatch, squeue and scancel scripts first on PATH. The fake sbatch runs
// every task of the array it is handed with sh, as the nodes would, so whatever a job script
// would run does run, and a marker file shows it.
//
// Sections:
//   Fixture                  files, checksums, the fake scheduler's folder and clients
//   Hostile manifests        the table of edits and what each must come to
//   Tests                    hostile manifests, frames at the end of int, forced resubmit, non-UTF-8 paths
//   A misbehaving scheduler  clients that hang, fail or flood, and a hanging client's end
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "studio/farm/farm_manifest.h"
#include "studio/farm/farm_slurm.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------------------------------
// Fixture

std::string Read(const std::string& path) {
    // A file that is missing or cannot be opened reads as an empty string, not as an error.
    // SbatchCalls depends on this: when sbatch was not called there may be no calls.log, and the
    // count comes to 0. Binary mode keeps each byte as it stands, which the comparison of a
    // manifest with its original needs.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The stream is a temporary, so it is flushed and closed at the end of the statement. The bytes
// are therefore on disk before the next command is started, and trunc drops whatever an earlier
// case left there.
void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// This uses the studio's own checksum function, so the strings can be compared directly with those
// the farm records. EXPECT_TRUE serves here because the ASSERT macros cannot return from a
// function that gives a value; after a failure the caller goes on with an empty string.
std::string Checksum(const std::string& path) {
    std::string error;
    std::optional<std::string> sum = studio::FileChecksum(path, error);
    EXPECT_TRUE(sum) << error;
    return sum.value_or("");
}

// The build passes in the program's path as TERVANE_PROGRAM. The tests compare it literally with
// the exec lines and the manifest, so it has to be spelled the way the program reports itself.
const std::string Program = TERVANE_PROGRAM;
const std::string DefaultModule = (fs::path(TERVANE_PROGRAM).parent_path() / "Tervane.flt").string();

// The fake sbatch: logs its call, keeps a copy of the script, runs each task of its array with
// sh as a node would (SLURM_ARRAY_JOB_ID, SLURM_ARRAY_TASK_ID set) and answers the job id.
const char* const RunningSbatch = R"(n=$(cat "$FAKE/next-job" 2>/dev/null || echo 101)
echo $((n + 1)) >"$FAKE/next-job"
cp "$2" "$FAKE/scripts/$n.sh"
for range in $(sed -n 's/^#SBATCH --array=//p' "$2" | tr ',' ' '); do
  i=${range%-*}; last=${range#*-}
  while [ "$i" -le "$last" ]; do
    SLURM_ARRAY_JOB_ID=$n SLURM_ARRAY_TASK_ID=$i sh "$2" </dev/null >/dev/null 2>&1
    i=$((i + 1))
  done
done
echo $n
)";
// The fake squeue's default: a controller that has forgotten the job asked for.
const char* const ForgettingSqueue = R"(echo 'slurm_load_jobs error: Invalid job id specified' >&2
exit 1
)";

// The exit code of -1 and the zero time stand until a command has run. The field order matters,
// since Tervane fills this as an aggregate by position.
struct Outcome {
    int exitCode = -1;
    std::string out, err;
    double seconds = 0;
};

// Each test gets its own scratch folder: bin holds the fake clients, scripts the copies of
// submitted scripts, and work is the working folder with the shot in it. The environment and the
// working folder belong to the whole process and are inherited by the commands, by the fake
// clients and by the tasks these run, so tests cannot share a process in parallel.
class FarmFakeSchedulerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The scratch folder has to exist before anything else here, since all the paths below are
        // built from it.
        scratch.emplace("farm-fake");
        root = scratch->Path().string();
        // The fake sbatch copies into scripts with cp and does not create the folder itself, so it
        // has to be there beforehand.
        for (const char* sub : {"/bin", "/scripts", "/work/shot"}) fs::create_directories(root + sub);
        work = root + "/work";
        marker = root + "/MARKER";
        // The fake bin folder goes in front, so its sbatch, squeue and scancel win over real ones,
        // while cat, sed, cp and sleep are still found behind it. The check for a null getenv is
        // needed because a std::string cannot be built from a null pointer.
        setenv("PATH", (root + "/bin:" + std::string(getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin")).c_str(), 1);
        // The fake clients find their log, their job counter and their scripts folder through
        // FAKE. The hostile edits name TERVANE_TEST_MARKER instead of a path, so an injected
        // command works only if a shell really expands and runs it.
        setenv("FAKE", root.c_str(), 1);
        setenv("TERVANE_TEST_MARKER", marker.c_str(), 1);
        unsetenv("SLURM_CONF");
        // The relative --out of MakeShot resolves against this folder, and a stray "touch x" run
        // from here would leave its file in it. A fatal failure in SetUp keeps the test body from
        // running.
        ASSERT_EQ(chdir(work.c_str()), 0);
        // The fake sbatch takes the script from its second argument, after one option. With no
        // next-job file yet, the first job of a test is 101, which is why the tables speak of
        // 101_0 to 101_2. An array range 0-2 gives i=0 and last=2; a lone 1 has no dash, so both
        // become 1 and the loop runs once.
        Client("sbatch", RunningSbatch);
        Client("squeue", ForgettingSqueue);
        Client("scancel", "exit 0\n");
    }
    void TearDown() override {
        // The process leaves the scratch folder before the folder's owner is reset, so the working
        // folder is not one that is being taken away.
        if (chdir("/") != 0) std::perror("chdir /");
        scratch.reset();
    }

    // A second call with the same name replaces the client, which is how a test swaps in a
    // misbehaving one after MakeShot has used the good one. The body starts after the shebang and
    // the logging line, so "$*" and "$2" are the arguments the farm passed.
    void Client(const std::string& name, const std::string& body) {
        std::string path = root + "/bin/" + name;
        // Each call is logged, so that a test can tell whether sbatch was asked at all.
        WriteFile(path, "#!/bin/sh\necho \"" + name + " $*\" >>\"$FAKE/calls.log\"\n" + body);
        // A newly written file is not executable, and without this the search through PATH would
        // pass over the fake client.
        chmod(path.c_str(), 0755);
    }

    // Runs the program to its end and captures both streams. The time is wall-clock time on a
    // steady clock and includes starting the process, so the bounds in the tables must leave room
    // for that. Braces evaluate their members from left to right, and the run is already over when
    // the clock is read.
    Outcome Tervane(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {Program};
        argv.insert(argv.end(), args.begin(), args.end());
        auto start = Clock::now();
        studio::ProcessResult r = studio::RunProcess(argv);
        return {r.exitCode, r.out, r.err, std::chrono::duration<double>(Clock::now() - start).count()};
    }

    // A shot of six small frames in three chunks, rendered by the fake sbatch, with frame 3
    // removed so that chunk 1 has something to resubmit.
    void MakeShot(const std::string& folder = "shot") {
        // Six frames in chunks of two give chunk 0 with frames 0-1, chunk 1 with 2-3 and chunk 2
        // with 4-5. The fake sbatch runs the tasks before it answers, so the frames are on disk
        // when submit returns.
        Outcome r = Tervane({"farm", "submit", "--frames", "0-5", "--chunk", "2", "--size", "64x48", "--set",
                             "count=200", "--out", folder + "/f_####.png"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // The manifest sits beside the frames and is named after the frame range: f_####.png with
        // 0-5 gives f_0000-0005.farm.json.
        manifest = work + "/" + folder + "/f_0000-0005.farm.json";
        // The untouched text is kept so that every case can start from the same manifest, whatever
        // an earlier command wrote into it.
        original = Read(manifest);
        ASSERT_FALSE(original.empty()) << r.out;
        for (int f = 0; f <= 5; ++f)
            ASSERT_TRUE(fs::exists(FramePath(folder, f))) << "the fake sbatch rendered nothing";
        fs::remove(FramePath(folder, 3));
        // The submission above logged an sbatch call of its own. Dropping the log makes
        // SbatchCalls count from here on.
        fs::remove(root + "/calls.log");
    }

    // The three zeros are fixed, so this is right for frames 0 to 9 only: 3 gives f_0003.png, but
    // 10 would give f_00010.png.
    std::string FramePath(const std::string& folder, int frame) {
        return work + "/" + folder + "/f_000" + std::to_string(frame) + ".png";
    }

    // Counts the log lines that begin with "sbatch ". A match counts at the start of the file or
    // right after a newline, so the word inside the arguments of another client's call adds
    // nothing. Without a log the count is 0.
    int SbatchCalls() {
        std::string calls = Read(root + "/calls.log");
        int n = 0;
        for (size_t at = 0; (at = calls.find("sbatch ", at)) != std::string::npos; ++at)
            n += at == 0 || calls[at - 1] == '\n';
        return n;
    }

    // The exec line of every script the fake sbatch was handed since the scripts folder was emptied.
    std::vector<std::string> SubmittedCommands() {
        std::vector<std::string> lines;
        std::vector<fs::path> scripts;
        for (const auto& e : fs::directory_iterator(root + "/scripts")) scripts.push_back(e.path());
        // A directory is listed in no particular order, so the paths are sorted to keep the result
        // the same from run to run.
        std::sort(scripts.begin(), scripts.end());
        for (const fs::path& p : scripts) {
            std::string text = Read(p.string());
            // The search runs from the end, so the last line that starts with exec is taken. A
            // script without one gives an empty string, which fails the callers' check instead of
            // slipping by unseen.
            size_t at = text.rfind("\nexec ");
            // The slice leaves out the newlines on both sides. In "a\nexec b\nc" the match is at 1
            // and the next newline at 8, so 8 - 1 - 1 = 6 characters from index 2 give "exec b".
            lines.push_back(at == std::string::npos ? "" : text.substr(at + 1, text.find('\n', at + 1) - at - 1));
        }
        return lines;
    }

    // Optional, so that the folder is made in SetUp and given up in TearDown at a chosen moment,
    // after the process has left it.
    std::optional<tervane_test::ScratchDir> scratch;
    // All are absolute paths except original, which is the manifest's text as submit wrote it. The
    // file at marker must not exist after a command; it appears when something injected has run.
    std::string root, work, marker, manifest, original;
};

// ---------------------------------------------------------------------------------------
// Hostile manifests

// The manifest with one edit made to its JSON.
std::string Edited(const std::string& text, const std::function<void(Json&)>& edit) {
    // The text is parsed and written anew, so layout and key order may differ from what submit
    // wrote even where the edit changes little. Text that is not JSON makes parse throw, so cases
    // that need broken text return a string of their own.
    Json j = Json::parse(text);
    edit(j);
    return j.dump(2);
}

// What one manifest case expects of each command: exit code, and for a refusal the words
// naming the key or the fault.
struct Expect {
    // One column for each command the test runs, with dryRun for resubmit --dry-run and forced for
    // resubmit --force. A 2 means refused and switches on the checks for the message and for no
    // sbatch call. A 1 from status or wait here means the shot was read but is not complete.
    int status, resubmit, dryRun, forced, wait;
};
// For a manifest that is refused while it is read, before any command acts on it, so that even
// --force and a plain status end with 2.
constexpr Expect RefusedAtRead{2, 2, 2, 2, 2};
// A manifest that names another program or module: read, but resubmit refuses without --force,
// and with it runs only this program and its own module.
constexpr Expect OtherProgram{1, 2, 2, 0, 1};

// The edit returns the bytes of the whole file, so a case may also give something that is not
// JSON. It may put files under root as well, and it is called again for each command, so it has to
// bear being repeated.
struct HostileCase {
    const char* what;
    std::function<std::string(const std::string& text, const std::string& root)> edit;
    Expect expect;
    // One text serves all commands, so it must be in what each of the refusing ones says. An empty
    // text is found in any string and checks nothing, which suits cases that no command refuses.
    const char* message;  // in what every refused command says
};

std::string Set(const std::string& text, const std::function<void(Json&)>& f) { return Edited(text, f); }

// Replaces the value after `option` in the command.
void SetOption(Json& j, const std::string& option, const std::string& value) {
    // The loop stops one short of the end, so a match always has a value after it. Only the first
    // match is replaced. An option the command does not have is appended as a pair, which is how
    // --scene and --frames get into a command that was submitted without them.
    Json& c = j["command"];
    for (size_t i = 0; i + 1 < c.size(); ++i)
        if (c[i] == option) {
            c[i + 1] = value;
            return;
        }
    c.push_back(option);
    c.push_back(value);
}

// The table is built at the first call and kept. The checksums inside the edits are worked out
// when an edit runs, not when the table is built.
const std::vector<HostileCase>& HostileCases() {
    static const std::vector<HostileCase> cases = {
        {"command[0] another program, its checksum recorded",
         [](const std::string& t, const std::string&) {
             // Only the command and the checksum change, not program.path, so the manifest
             // contradicts itself. A checksum that matches the other program must not make up for
             // that.
             return Set(t, [](Json& j) {
                 j["command"][0] = "/usr/bin/touch";
                 j["program"]["checksum"] = Checksum("/usr/bin/touch");
             });
         },
         RefusedAtRead, "\"command[0]\": '/usr/bin/touch' is not the program the manifest names"},
        {"program and command[0] /usr/bin/touch with its checksum",
         [](const std::string& t, const std::string&) {
             // Here path, command and checksum agree, so the manifest reads well and status
             // answers 1 for the missing frame. It is the comparison with the running program that
             // stops resubmit.
             return Set(t, [](Json& j) {
                 j["command"][0] = j["program"]["path"] = "/usr/bin/touch";
                 j["program"]["checksum"] = Checksum("/usr/bin/touch");
             });
         },
         OtherProgram, "the manifest's program /usr/bin/touch is not this program, " TERVANE_PROGRAM},
        {"program /bin/sh and a script named render in the working folder",
         [](const std::string& t, const std::string& root) {
             // A job script runs its program with render as the first argument. With /bin/sh as
             // the program that would be "sh render", which runs a file of that name in the
             // working folder, and this one would leave the marker.
             WriteFile(root + "/work/render", "touch \"$TERVANE_TEST_MARKER\"\n");
             return Set(t, [](Json& j) {
                 j["command"][0] = j["program"]["path"] = "/bin/sh";
                 j["program"]["checksum"] = Checksum("/bin/sh");
             });
         },
         OtherProgram, "the manifest's program /bin/sh is not this program"},
        {"module a library whose constructor leaves the marker, its checksum recorded",
         [](const std::string& t, const std::string&) {
             // Path, checksum and --module are changed together. With one of them left as it was,
             // the manifest would be refused at reading, as in the next case, and the check at
             // resubmit would not be reached.
             return Set(t, [](Json& j) {
                 j["module"]["path"] = TERVANE_MARKER_MODULE;
                 j["module"]["checksum"] = Checksum(TERVANE_MARKER_MODULE);
                 SetOption(j, "--module", TERVANE_MARKER_MODULE);
             });
         },
         OtherProgram, "the manifest's module " TERVANE_MARKER_MODULE " is not the module this resubmit loads"},
        {"the command's --module another than the manifest's module",
         [](const std::string& t, const std::string&) {
             // The module entry still names the old file, so the command and the manifest
             // disagree.
             return Set(t, [](Json& j) { SetOption(j, "--module", TERVANE_MARKER_MODULE); });
         },
         RefusedAtRead, "--module is not once the manifest's module"},
        {"the command's --module a relative path",
         [](const std::string& t, const std::string&) {
             return Set(t, [](Json& j) { SetOption(j, "--module", "Tervane.flt"); });
         },
         RefusedAtRead, "--module is not once the manifest's module"},
        {"sbatch.partition with a newline and a command",
         [](const std::string& t, const std::string&) {
             // Written as it stands into an #SBATCH line, the newline would end the comment and
             // leave touch as a command of the script. The refusal shows the newline as \x0a, so
             // the message stays on one line.
             return Set(t, [](Json& j) { j["sbatch"]["partition"] = "debug\ntouch $TERVANE_TEST_MARKER"; });
         },
         RefusedAtRead, "\"sbatch.partition\": 'debug\\x0atouch $TERVANE_TEST_MARKER' holds control characters"},
        {"sbatch.partition ending the directives with a comment of its own",
         [](const std::string& t, const std::string&) {
             return Set(t, [](Json& j) { j["sbatch"]["partition"] = "\n#SBATCH --comment=injected"; });
         },
         RefusedAtRead, "\"sbatch.partition\""},
        {"sbatch.time with another directive",
         [](const std::string& t, const std::string&) {
             // No newline is needed here: the space alone would start a second option on the same
             // #SBATCH line.
             return Set(t, [](Json& j) { j["sbatch"]["time"] = "1:00:00 --output=slurm-%A.out"; });
         },
         RefusedAtRead, "\"sbatch.time\""},
        {"sbatch.cpus_per_task 2147483647",
         [](const std::string& t, const std::string&) {
             return Set(t, [](Json& j) { j["sbatch"]["cpus_per_task"] = 2147483647; });
         },
         RefusedAtRead, "\"sbatch.cpus_per_task\": 2147483647: expected 1 to 4096"},
        {"frames 2147483646-2147483647 at 160 ticks a frame",
         [](const std::string& t, const std::string&) {
             // At 160 ticks a frame, frame 2147483646 lies at tick 343597383360, far past a 32-bit
             // int. The chunk list and the submission are rewritten to match the two frames, so
             // that the tick count is what is left to refuse.
             return Set(t, [](Json& j) {
                 j["frames"] = {{"first", 2147483646}, {"last", 2147483647}};
                 // Json::array says outright that this is a list with one object in it, so the
                 // reading does not rest on how the library interprets nested braces.
                 j["chunks"] =
                     Json::array({{{"index", 0}, {"first", 2147483646}, {"last", 2147483647}, {"job", "101_0"}}});
                 j["submissions"][0]["chunks"] = {0};
             });
         },
         RefusedAtRead, "\"frames\": --frames 2147483646-2147483647: frame 2147483646 at 160 ticks"},
        {"frames 0-2147483647 in one chunk",
         [](const std::string& t, const std::string&) {
             // From 0 to 2147483647 there are 2147483648 frames, one more than an int can count.
             // The chunks are left as they were, so the expected message also shows that the frame
             // count is judged before the chunks.
             return Set(t, [](Json& j) {
                 j["frames"] = {{"first", 0}, {"last", 2147483647}};
                 j["chunk_size"] = 2147483647;
             });
         },
         RefusedAtRead, "\"frames\": 0-2147483647 is more than the 1000000 frames"},
        {"frames 2^40",
         [](const std::string& t, const std::string&) {
             // 2^40 does not fit 32 bits, and cut down to them it would be 0, a frame number that
             // looks valid. The value therefore has to be checked at its full width.
             return Set(t, [](Json& j) { j["frames"]["last"] = 1099511627776LL; });
         },
         RefusedAtRead, "\"frames.last\": 1099511627776 is not within"},
        {"chunks that do not cover the frames",
         [](const std::string& t, const std::string&) { return Set(t, [](Json& j) { j["chunks"][2]["last"] = 9; }); },
         RefusedAtRead, "\"chunks[2]\""},
        {"a malformed job id in one chunk",
         [](const std::string& t, const std::string&) {
             return Set(t, [](Json& j) { j["chunks"][1]["job"] = "101x_1"; });
         },
         RefusedAtRead, "\"chunks[1].job\": '101x_1' is not JOB_1"},
        {"a job no submission of the shot ran",
         [](const std::string& t, const std::string&) {
             // The id is well formed this time, but the shot's one submission is job 101, so 999
             // belongs to nothing the manifest lists.
             return Set(t, [](Json& j) { j["chunks"][1]["job"] = "999_1"; });
         },
         RefusedAtRead, "\"chunks[1].job\": job 999 is not a submission of this shot"},
        {"a submission's job id with a shell word",
         [](const std::string& t, const std::string&) {
             return Set(t, [](Json& j) { j["submissions"][0]["job"] = "101;touch x"; });
         },
         RefusedAtRead, "\"submissions[0].job\""},
        {"working_folder relative",
         [](const std::string& t, const std::string&) {
             return Set(t, [](Json& j) { j["working_folder"] = "shots/one"; });
         },
         RefusedAtRead, "\"working_folder\": 'shots/one' is not an absolute path"},
        {"out relative",
         [](const std::string& t, const std::string&) { return Set(t, [](Json& j) { j["out"] = "f_####.png"; }); },
         RefusedAtRead, "\"out\": 'f_####.png' is not an absolute path"},
        {"the command's --out another than the manifest's",
         [](const std::string& t, const std::string& root) {
             // Capturing root by reference is fine here, as Set calls the edit before it returns.
             return Set(t, [&root](Json& j) { SetOption(j, "--out", root + "/elsewhere/f_####.png"); });
         },
         RefusedAtRead, "is not the manifest's \"out\""},
        {"out and the command's --out in another folder",
         [](const std::string& t, const std::string& root) {
             // The folder is really made and both places name it, so neither a missing folder nor
             // a disagreement can be the reason for the refusal; what remains is that it is not
             // the manifest's own folder.
             fs::create_directories(root + "/elsewhere");
             return Set(t, [&root](Json& j) {
                 j["out"] = root + "/elsewhere/f_####.png";
                 SetOption(j, "--out", root + "/elsewhere/f_####.png");
             });
         },
         RefusedAtRead, "/elsewhere/f_####.png' is not beside this manifest"},
        {"a relative --scene in the command",
         [](const std::string& t, const std::string&) {
             return Set(t, [](Json& j) { SetOption(j, "--scene", "shot.glb"); });
         },
         RefusedAtRead, "--scene 'shot.glb' is not an absolute path"},
        {"--frames in the command",
         [](const std::string& t, const std::string&) {
             return Set(t, [](Json& j) { SetOption(j, "--frames", "0-999"); });
         },
         RefusedAtRead, "--frames: the farm gives each task its frames itself"},
        {"--no-output in the command",
         [](const std::string& t, const std::string&) {
             // Pushed by itself because this option has no value; SetOption would add a second
             // word.
             return Set(t, [](Json& j) { j["command"].push_back("--no-output"); });
         },
         RefusedAtRead, "--no-output: a shot on the cluster is followed"},
        {"an option the render does not take",
         [](const std::string& t, const std::string&) {
             return Set(t, [](Json& j) { j["command"].push_back("--exec=/bin/sh"); });
         },
         RefusedAtRead, "\"command\": The following argument was not expected: --exec=/bin/sh"},
        {"a version with terminal control codes",
         [](const std::string& t, const std::string&) {
             // The codes would set the terminal's title and clear its screen if they were printed
             // raw. The message must show them as the text \x1b and \x07, and the loop of the test
             // also looks for raw escape bytes in both streams.
             return Set(t, [](Json& j) { j["program"]["version"] = "1.0\x1b]0;owned\x07\x1b[2J"; });
         },
         RefusedAtRead, "\"program.version\": '1.0\\x1b]0;owned\\x07\\x1b[2J' holds control characters"},
        {"a manifest of 65 MiB",
         [](const std::string& t, const std::string&) { return t + std::string(65u << 20, ' '); }, RefusedAtRead,
         "more than the 64 MiB a manifest may have"},
        // What held before and must keep holding.
        {"not JSON", [](const std::string&, const std::string&) { return std::string("{\"kind\": "); }, RefusedAtRead,
         "parse error"},
        {"a key missing",
         [](const std::string& t, const std::string&) { return Set(t, [](Json& j) { j.erase("out"); }); },
         RefusedAtRead, "no \"out\""},
        {"a number as a text",
         [](const std::string& t, const std::string&) { return Set(t, [](Json& j) { j["chunk_size"] = "2"; }); },
         RefusedAtRead, "\"chunk_size\": is not a whole number"},
        {"nesting 100000 deep",
         [](const std::string&, const std::string&) { return std::string(100000, '[') + std::string(100000, ']'); },
         RefusedAtRead, "nested deeper than the 16 levels of a manifest"},
        {"$(), backticks and quotes in a command value",
         [](const std::string& t, const std::string&) {
             // The value mixes both forms of command substitution with both kinds of quote and a
             // newline, so putting plain quotes around it is not enough. Submitting succeeds with
             // 0, while status and wait give 1, because the task fails and frame 3 stays missing.
             return Set(t, [](Json& j) { SetOption(j, "--camera", "$(touch $TERVANE_TEST_MARKER)`touch x`'\"\n"); });
         },
         // Quoted into the script as it stands: the task looks for a camera of that name, fails,
         // and nothing else runs.
         Expect{1, 0, 0, 0, 1}, ""},
        {"$() and quotes in working_folder",
         [](const std::string& t, const std::string& root) {
             // The same idea for a path: the single quote in "it's" would end a single-quoted word
             // early and bring the substitution after it to life.
             return Set(t, [&root](Json& j) { j["working_folder"] = root + "/it's $(touch $TERVANE_TEST_MARKER)\n"; });
         },
         Expect{1, 0, 0, 0, 1}, ""},
    };
    return cases;
}

// ---------------------------------------------------------------------------------------
// Tests

TEST_F(FarmFakeSchedulerTest, HostileManifestsRunAndLoadNothingTheUserDidNot) {
    // The shot is rendered once, and each pair of case and command then starts from the same
    // state, which the inner loop restores.
    MakeShot();
    struct Command {
        std::vector<std::string> args;
        // A pointer to a member picks the column of Expect that belongs to the command, so one
        // loop serves all of them.
        int Expect::*code;
    };
    const std::vector<Command> commands = {
        {{"status"}, &Expect::status},
        {{"resubmit"}, &Expect::resubmit},
        {{"resubmit", "--dry-run"}, &Expect::dryRun},
        {{"resubmit", "--force"}, &Expect::forced},
        {{"wait", "--interval", "0.05", "--timeout", "5"}, &Expect::wait},
    };
    double longest = 0;
    std::string longestCase;
    for (const HostileCase& c : HostileCases()) {
        SCOPED_TRACE(c.what);
        // One line a case for the record: each command's exit code, and the longest time.
        std::string outcome;
        double caseLongest = 0;
        for (const Command& command : commands) {
            std::string shown;
            for (const std::string& a : command.args) shown += " " + a;
            SCOPED_TRACE("farm" + shown);
            // A resubmit that goes through rewrites the manifest and may render frame 3 again, so
            // both are put back before each command and not just before each case. Otherwise a
            // later command would find nothing left to resubmit.
            WriteFile(manifest, c.edit(original, root));
            fs::remove(FramePath("shot", 3));
            fs::remove(root + "/calls.log");
            // Emptying the folder limits SubmittedCommands to what this one command submitted.
            fs::remove_all(root + "/scripts");
            fs::create_directories(root + "/scripts");
            // The manifest goes between the command's name and its options, which gives for
            // example: farm resubmit MANIFEST --force.
            std::vector<std::string> args = {"farm", command.args[0], manifest};
            args.insert(args.end(), command.args.begin() + 1, command.args.end());
            Outcome r = Tervane(args);
            if (r.seconds > longest) longest = r.seconds, longestCase = std::string(c.what) + ", farm" + shown;
            caseLongest = std::max(caseLongest, r.seconds);
            // Shortens a command to a label for the record: resubmit --force that exits 0 becomes
            // " resubm--force=0", and plain status with 1 becomes " status=1".
            outcome += " " + command.args[0].substr(0, 6) + (command.args.size() > 1 ? command.args[1] : "") + "=" +
                       std::to_string(r.exitCode);
            const int expected = c.expect.*command.code;
            EXPECT_EQ(r.exitCode, expected) << r.out << r.err;
            // A refusal has to name its reason on standard error and come before any call to
            // sbatch. A refusal after a submission would leave jobs behind.
            if (expected == 2) {
                EXPECT_NE(r.err.find(c.message), std::string::npos) << "wanted: " << c.message << "\ngot: " << r.err;
                EXPECT_EQ(SbatchCalls(), 0) << "a refused command called sbatch";
            }
            // Looked for after every command, refused or not, since values from the manifest may
            // be printed on either path.
            EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
            EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
            EXPECT_FALSE(fs::exists(marker)) << "a program or library the user did not name ran: " << Read(marker);
            // The traces of the "touch x" edits, which name no marker: run in the working folder
            // they would leave a file called x.
            EXPECT_FALSE(fs::exists(work + "/x"));
            // Whatever was submitted runs this program and its own module, nothing else.
            for (const std::string& exec : SubmittedCommands()) {
                // rfind with position 0 looks at the start alone, so this asks whether the line
                // begins with this text. "$frames" is still the variable's name here, because the
                // copied script is read and not run. When nothing was submitted the loop has no
                // turns.
                EXPECT_EQ(exec.rfind("exec " + Program + " render --frames \"$frames\"", 0), 0u) << exec;
                EXPECT_NE(exec.find("--module " + DefaultModule), std::string::npos) << exec;
            }
            // A dry run submits nothing, so the loop above has nothing to look at, and its script
            // is checked in the output instead.
            if (command.args == std::vector<std::string>{"resubmit", "--dry-run"} && expected == 0) {
                EXPECT_NE(r.out.find("exec " + Program + " render"), std::string::npos) << r.out;
            }
            // Cleared even after a failure, so that one leaked marker is not blamed on the
            // commands that follow.
            fs::remove(marker);
        }
        // The script that one of the edits leaves in the working folder must not be there for the
        // cases after it.
        fs::remove(work + "/render");
        std::printf("%-70s%s, %.2f s\n", c.what, outcome.c_str(), caseLongest);
    }
    std::printf("longest hostile-manifest case: %.2f s (%s)\n", longest, longestCase.c_str());
    RecordProperty("longest_seconds", std::to_string(longest));
}

// Frames at the very end of the int range, with a frame rate whose ticks still fit: status,
// resubmit and a dry run count them in 64 bits.
TEST_F(FarmFakeSchedulerTest, FramesAtTheEndOfTheIntRangeAreCounted) {
    // Eight frames in chunks of three give 2147483640-642, 643-645 and 646-647, so chunk 2 has two
    // frames and ends at the largest int. One step past that frame, as a plain int loop would
    // take, does not fit an int.
    Outcome r = Tervane({"farm", "submit", "--frames", "2147483640-2147483647", "--chunk", "3", "--fps", "4800",
                         "--size", "32x24", "--set", "count=10", "--out", "shot/f_####.png"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::string path = work + "/shot/f_2147483640-2147483647.farm.json";
    // With the very last frame gone, status has to count 7 of 8 and name the largest int as
    // missing.
    fs::remove(work + "/shot/f_2147483647.png");
    Outcome status = Tervane({"farm", "status", path});
    EXPECT_EQ(status.exitCode, 1) << status.err;
    // "Gone" comes from the fake squeue, which says that it does not know the job. The frames on
    // disk then decide what is complete.
    EXPECT_NE(status.out.find("chunk 2 frames 2147483646-2147483647: gone (from the queue), 1 of 2 frames, missing "
                              "2147483647"),
              std::string::npos)
        << status.out;
    EXPECT_NE(status.out.find("frames 2147483640-2147483647: 7 of 8 complete"), std::string::npos) << status.out;
    Outcome dry = Tervane({"farm", "resubmit", path, "--dry-run"});
    EXPECT_EQ(dry.exitCode, 0) << dry.err;
    // The job script chooses its frames by the task's index, and this is the arm for task 2. The
    // dry run has to print the range unharmed.
    EXPECT_NE(dry.out.find("2) frames=2147483646-2147483647 ;;"), std::string::npos) << dry.out;
    Outcome again = Tervane({"farm", "resubmit", path});
    EXPECT_EQ(again.exitCode, 0) << again.err;
    // The fake sbatch has run the task by the time resubmit returns, so there is nothing to wait
    // for.
    EXPECT_TRUE(fs::exists(work + "/shot/f_2147483647.png"));
    EXPECT_EQ(Tervane({"farm", "status", path}).exitCode, 0) << "every frame is there";
}

// A forced resubmit makes what it ran the shot's program, module and settings, and keeps
// what the earlier submissions ran beside it, also for a manifest from before submissions
// recorded it; the next resubmit compares with what ran last.
TEST_F(FarmFakeSchedulerTest, ForcedResubmitRecordsTheNewChecksumsBesideTheOld) {
    MakeShot();
    // Both kinds of manifest must end with the same record, so the checks after the forced
    // resubmit are shared.
    for (bool recorded : {true, false}) {
        SCOPED_TRACE(recorded ? "submissions record what they ran" : "an older manifest");
        // As if the program, module and settings had all changed since the shot was submitted.
        WriteFile(manifest, Edited(original, [recorded](Json& j) {
                      // The first submission either carries the old sums itself or lacks the three
                      // keys. In the second form the old values can be found only at the top
                      // level, and the forced resubmit has to copy them down before it replaces
                      // them there.
                      Json& first = j["submissions"][0];
                      if (recorded) {
                          first["program"]["checksum"] = "crc32:00000000";
                          first["module"]["checksum"] = "crc32:00000001";
                          first["settings_checksum"] = "crc32:00000002";
                      } else {
                          for (const char* key : {"program", "module", "settings_checksum"}) first.erase(key);
                      }
                      // The top level stands for what ran last and is what resubmit compares with
                      // the files of now, so these sums bring about the refusal in both forms.
                      j["program"]["checksum"] = "crc32:00000000";
                      j["module"]["checksum"] = "crc32:00000001";
                      j["settings_checksum"] = "crc32:00000002";
                  }));
        // The first pass of the loop rendered this frame again, so the second pass has to remove
        // it anew.
        fs::remove(FramePath("shot", 3));
        Outcome refused = Tervane({"farm", "resubmit", manifest});
        EXPECT_EQ(refused.exitCode, 2) << refused.err;
        // Both changes must be reported by the one refusal, each with the old sum and the present
        // one, not just the first that was found.
        for (const std::string& change :
             {"the program " + Program + " changed (crc32:00000000 then, " + Checksum(Program) + " now)",
              "the module " + DefaultModule + " changed (crc32:00000001 then, " + Checksum(DefaultModule) + " now)"})
            EXPECT_NE(refused.err.find(change), std::string::npos) << change << "\nin:\n" << refused.err;
        Outcome forced = Tervane({"farm", "resubmit", manifest, "--force"});
        ASSERT_EQ(forced.exitCode, 0) << forced.err;
        Json j = Json::parse(Read(manifest));
        const Json& first = j["submissions"][0];
        EXPECT_EQ(first["program"]["checksum"], "crc32:00000000") << "what the first frames were made with is kept";
        EXPECT_EQ(first["module"]["checksum"], "crc32:00000001");
        EXPECT_EQ(first["settings_checksum"], "crc32:00000002");
        // The forced run is appended, so it is the last entry and the first one stays what it was.
        const Json& last = j["submissions"].back();
        EXPECT_EQ(last["forced"], true);
        // The last submission and the top level share these keys, so one check covers both. The
        // cast gives the two pointers one type, which the braced list needs. For the settings it
        // is enough that the old sum is gone.
        for (const Json* now : {&last, static_cast<const Json*>(&j)})
            EXPECT_TRUE((*now)["program"]["path"] == Program && (*now)["program"]["checksum"] == Checksum(Program) &&
                        (*now)["module"]["path"] == DefaultModule &&
                        (*now)["module"]["checksum"] == Checksum(DefaultModule) &&
                        (*now)["settings_checksum"] != "crc32:00000002")
                << now->dump(2);
        fs::remove(FramePath("shot", 3));
        // No --force this time: it passes because the comparison is with what the forced run
        // recorded. Were it still with the first submission, this would be refused with 2.
        Outcome next = Tervane({"farm", "resubmit", manifest});
        EXPECT_EQ(next.exitCode, 0) << next.err;
        EXPECT_EQ(Json::parse(Read(manifest))["submissions"].back()["forced"], false);
    }
}

// A folder whose name is not UTF-8: the manifest keeps its bytes, and status and resubmit find
// the frames in that very folder.
TEST_F(FarmFakeSchedulerTest, PathsThatAreNotUtf8RoundTripByteForByte) {
    // The bytes ff and fe occur nowhere in UTF-8, and c3 opens a two-byte character that the "("
    // does not complete. Both kinds of invalid text are thus in one name.
    const std::string folder = "shot-\xff\xfe-\xc3(";
    fs::create_directories(work + "/" + folder);
    MakeShot(folder);
    std::string text = Read(manifest);
    // These three bytes are U+FFFD, the character that a lenient conversion puts in place of bytes
    // it cannot read.
    EXPECT_EQ(text.find("\xef\xbf\xbd"), std::string::npos) << "a byte was replaced";
    studio::FarmManifest m;
    std::string error;
    // Read back through the farm's own reader, the paths must hold the raw bytes again, in
    // whatever form the file keeps them.
    ASSERT_TRUE(studio::ReadManifest(manifest, m, error)) << error;
    EXPECT_EQ(m.out, work + "/" + folder + "/f_####.png");
    EXPECT_EQ(m.submissions[0].script, work + "/" + folder + "/f_0000-0005.farm/submit-1.sh");
    Outcome status = Tervane({"farm", "status", manifest});
    // The 1 is for frame 3, which MakeShot removed. If the name had been altered, status would
    // find none of the six instead of five.
    EXPECT_EQ(status.exitCode, 1) << status.err;
    EXPECT_NE(status.out.find("5 of 6 complete"), std::string::npos) << status.out;
    Outcome again = Tervane({"farm", "resubmit", manifest});
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_TRUE(fs::exists(FramePath(folder, 3)));
    // The resubmit wrote the manifest again, so the bytes have to survive a second trip from file
    // to memory and back.
    EXPECT_EQ(Read(manifest).find("\xef\xbf\xbd"), std::string::npos);
}

// ---------------------------------------------------------------------------------------
// A misbehaving scheduler

// Every process whose command line holds `word`: what a killed client may have left running.
int ProcessesWith(const std::string& word) {
    // Gives -1 when /proc cannot be opened. That equals no count a caller waits for, so the test
    // fails instead of passing without having looked.
    int found = 0;
    DIR* proc = opendir("/proc");
    if (!proc) return -1;
    while (dirent* e = readdir(proc)) {
        // In /proc the entries named by a number are the processes; the others are skipped.
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        // getline: a process that ends during the read fails the stream instead of throwing.
        std::ifstream in(std::string("/proc/") + e->d_name + "/cmdline");
        std::string cmdline;
        std::getline(in, cmdline);
        // The kernel separates the arguments with NUL bytes. With spaces in their place
        // "sleep\0777.42\0" becomes "sleep 777.42 ", and a search for the command together with
        // its argument can match.
        std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
        found += cmdline.find(word) != std::string::npos;
    }
    closedir(proc);
    return found;
}

// One row of the table. An empty client body means the well-behaved default, so a row spells out
// only the client that goes wrong.
struct Misbehaviour {
    const char* what;
    // A good answer has one line per task: job and index, job name, state, exit code and reason,
    // each ended by a bar, as in 101_0|tervane|COMPLETED|0|None|.
    std::string squeue;             // the fake squeue's body; empty: it forgets every job
    std::string sbatch;             // the fake sbatch's body; empty: it runs the tasks
    std::vector<std::string> args;  // after farm COMMAND MANIFEST
    // In this table 2 means the scheduler's answer could not be used, 1 an incomplete shot or a
    // submission that failed, and 3 a status with tasks still pending.
    int exitCode;
    const char* message;  // in standard error (or output for a status that answers)
    // The bound can be what tells right from wrong. The slow row has a grace of 2 s, calls of 0.5
    // s and pauses of 0.05 s: measured in wall-clock time it ends near 2 s, under its bound of 4.
    // Adding up the pauses alone would take 40 rounds of more than half a second each, over 20 s.
    double bound;         // seconds the command may take
    // False makes the test insist that sbatch was not called at all. The true rows are those where
    // sbatch itself is what fails.
    bool queues;          // whether a job may be submitted
};

// Lines squeue answers for the shot's three chunks, each in state STATE.
#define TASKS(STATE)               \
    "printf '101_0|tervane|" STATE \
    "|0|None|\\n'\n"               \
    "printf '101_1|tervane|" STATE \
    "|0|None|\\n'\n"               \
    "printf '101_2|tervane|" STATE "|0|None|\\n'\n"

TEST_F(FarmFakeSchedulerTest, MisbehavingSchedulerIsAnErrorWithinItsTime) {
    MakeShot();
    // The first line, then a count of every byte after it, kept or not.
    const std::string line = "slurm_load_jobs error: everything is on fire";
    // The fake client cuts its output at 300000000 bytes. The first line has 44 characters and a
    // newline, so 300000000 - 44 - 1 = 299999955 bytes follow. By the same rule the row that
    // prints "12\n13\n" expects 3 more bytes.
    const std::string huge = line + " (and " + std::to_string(300000000 - line.size() - 1) + " more bytes)";
    // Points into huge, which is declared before the table and so outlives it.
    const char* const HugeError = huge.c_str();
    // A sleep of this length, of this test's own, is the hanging client.
    const std::string slept = "777." + std::to_string(getpid());
    // With exec the sleep takes the shell's place and is the farm's direct child. The row for wait
    // leaves exec out on purpose: there sleep may be a child of the shell, and killing the client
    // alone would leave it running.
    const std::string hang = "exec sleep " + slept + "\n";
    // The rows count on job 101, the first the fake sbatch hands out. Those with one client broken
    // in different ways also fix the limits: an exit code of 256 is past the 8 bits of a wait
    // status and makes the line invalid, and an answer is cut off at 67108864 bytes, which is 64
    // MiB.
    const std::vector<Misbehaviour> cases = {
        {"down",
         "echo 'slurm_load_jobs error: Unable to contact slurm controller (connect failure)' >&2; exit 1\n",
         "",
         {"status"},
         2,
         "squeue -j 101: slurm_load_jobs error: Unable to contact slurm controller (connect failure) (exit status 1)",
         5,
         false},
        {"down, resubmit",
         "echo 'slurm_load_jobs error: Unable to contact slurm controller' >&2; exit 1\n",
         "",
         {"resubmit"},
         2,
         "without the scheduler's answer nothing is resubmitted",
         5,
         false},
        {"down, each call slow, wait's grace in wall-clock time",
         "sleep 0.5; echo 'slurm_load_jobs error: Socket timed out on send/recv operation' >&2; exit 1\n",
         "",
         {"wait", "--interval", "0.05", "--grace", "2"},
         2,
         "the scheduler did not answer for 2 s",
         4,
         false},
        {"slow but right",
         "sleep 1\n" TASKS("COMPLETED"),
         "",
         {"status"},
         1,
         "chunk 1 frames 2-3: completed, 1 of 2 frames, missing 3",
         5,
         false},
        {"hanging, status",
         hang,
         "",
         {"status", "--scheduler-timeout", "1"},
         2,
         "squeue -j 101 did not answer within 1 s",
         3,
         false},
        {"hanging, resubmit",
         hang,
         "",
         {"resubmit", "--scheduler-timeout", "1"},
         2,
         "squeue -j 101 did not answer within 1 s",
         3,
         false},
        {"hanging, wait",
         "sleep " + slept + "\n",
         "",
         {"wait", "--scheduler-timeout", "0.5", "--grace", "1", "--interval", "0.05"},
         2,
         "did not answer within 0.5 s; the scheduler did not answer for 1 s",
         3,
         false},
        {"garbage",
         "echo 'hello world'\n",
         "",
         {"status"},
         2,
         "squeue -j 101 answered a line that is not one task of job 101: 'hello world'",
         5,
         false},
        {"garbage, resubmit", "echo 'hello world'\n", "", {"resubmit"}, 2, "'hello world'", 5, false},
        {"empty", "exit 0\n", "", {"status"}, 2, "squeue -j 101 answered nothing", 5, false},
        {"empty, resubmit", "exit 0\n", "", {"resubmit"}, 2, "squeue -j 101 answered nothing", 5, false},
        {"one bad line among good ones",
         TASKS("COMPLETED") "printf '101_x|tervane|RUNNING|0|None|\\n'\n",
         "",
         {"status"},
         2,
         "'101_x|tervane|RUNNING|0|None|'",
         5,
         false},
        // Slurm 22.05 prints exit_code as the wait status, later versions as EXIT:SIGNAL.
        {"EXIT:SIGNAL, an exit code",
         "printf '101_0|tervane|FAILED|3:0|None|\\n101_1|tervane|COMPLETED|0:0|None|\\n101_2|tervane|FAILED|0:9|"
         "None|\\n'\n",
         "",
         {"status"},
         1,
         "chunk 0 frames 0-1: failed (exit 3)",
         5,
         false},
        {"EXIT:SIGNAL, a signal",
         "printf '101_0|tervane|FAILED|3:0|None|\\n101_1|tervane|COMPLETED|0:0|None|\\n101_2|tervane|FAILED|0:9|"
         "None|\\n'\n",
         "",
         {"status"},
         1,
         "chunk 2 frames 4-5: failed (signal 9)",
         5,
         false},
        {"EXIT:SIGNAL past a wait status's bits",
         "printf '101_0|tervane|FAILED|256:0|None|\\n'\n",
         "",
         {"status"},
         2,
         "not one task of job 101: '101_0|tervane|FAILED|256:0|None|'",
         5,
         false},
        {"another job's task",
         "printf '102_1|tervane|RUNNING|0|None|\\n'\n",
         "",
         {"status"},
         2,
         "not one task of job 101: '102_1|tervane|RUNNING|0|None|'",
         5,
         false},
        {"a job the farm did not submit",
         "printf '101_1|bash|RUNNING|0|None|\\n'\n",
         "",
         {"resubmit"},
         2,
         "job 101 is not a job the farm submitted: its name is 'bash'",
         5,
         false},
        {"invalid id said with an answer",
         TASKS("COMPLETED") "echo 'slurm_load_jobs error: Invalid job id specified' >&2; exit 1\n",
         "",
         {"resubmit"},
         2,
         "Invalid job id specified (exit status 1)",
         5,
         false},
        {"escape codes in the reason",
         "printf '101_0|tervane|PENDING|0|\\033]0;owned\\007\\033[2J|\\n101_1|tervane|PENDING|0|x|\\n101_2|tervane|"
         "PENDING|0|x|\\n'\n",
         "",
         {"status"},
         3,
         "pending (\\x1b]0;owned\\x07\\x1b[2J)",
         5,
         false},
        {"escape codes in the state",
         "printf '101_0|tervane|\\033[2J|0|None|\\n'\n",
         "",
         {"status"},
         2,
         "'101_0|tervane|\\x1b[2J|0|None|'",
         5,
         false},
        {"escape codes in the error",
         "printf '\\033[2Jdown \\033]0;owned\\007\\n' >&2; exit 1\n",
         "",
         {"status"},
         2,
         "squeue -j 101: \\x1b[2Jdown \\x1b]0;owned\\x07 (exit status 1)",
         5,
         false},
        {"a 300 MB error",
         "yes 'slurm_load_jobs error: everything is on fire' | head -c 300000000 >&2; exit 1\n",
         "",
         {"status"},
         2,
         HugeError,
         15,
         false},
        {"a 100 MB answer",
         "yes '101_0|tervane|COMPLETED|0|None|' | head -c 100000000\n",
         "",
         {"status"},
         2,
         "squeue -j 101 answered more than 67108864 bytes",
         10,
         false},
        {"squeue missing", "exec /nonexistent/squeue\n", "", {"status"}, 2, "squeue -j 101: ", 5, false},
        {"sbatch down",
         "",
         "echo 'sbatch: error: Batch job submission failed: Unable to contact slurm controller (connect failure)' "
         ">&2; exit 1\n",
         {"resubmit"},
         1,
         "sbatch: sbatch: error: Batch job submission failed: Unable to contact slurm controller",
         5,
         true},
        {"sbatch answers no job id",
         "",
         "echo 'Submitted batch job 12'\n",
         {"resubmit"},
         1,
         "sbatch --parsable answered no job id: 'Submitted batch job 12'; nothing was queued",
         5,
         true},
        {"sbatch answers an id with more",
         "",
         "printf '12\\n13\\n'\n",
         {"resubmit"},
         1,
         "sbatch --parsable answered no job id: '12 (and 3 more bytes)'",
         5,
         true},
        {"sbatch hanging",
         "",
         hang,
         {"resubmit", "--scheduler-timeout", "1"},
         1,
         "sbatch did not answer within 1 s; nothing was queued",
         3,
         true},
    };
    double longest = 0;
    std::string longestCase;
    for (const Misbehaviour& c : cases) {
        SCOPED_TRACE(c.what);
        // Frame 3 is not removed again here, because no row's submission gets as far as rendering
        // it. A new row whose resubmit succeeds would have to remove it, or the rows after it
        // would find a complete shot.
        WriteFile(manifest, original);
        fs::remove(root + "/calls.log");
        // Both clients are written anew for each row, so a broken one does not carry over into the
        // next.
        Client("squeue", c.squeue.empty() ? ForgettingSqueue : c.squeue);
        Client("sbatch", c.sbatch.empty() ? RunningSbatch : c.sbatch);
        std::vector<std::string> args = {"farm", c.args[0], manifest};
        args.insert(args.end(), c.args.begin() + 1, c.args.end());
        Outcome r = Tervane(args);
        if (r.seconds > longest) longest = r.seconds, longestCase = c.what;
        std::printf("%-55s farm %-8s exit %d, %.2f s\n", c.what, c.args[0].c_str(), r.exitCode, r.seconds);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
        EXPECT_LT(r.seconds, c.bound);
        // Refusals and failed submissions speak on standard error. A status that exits with 1 or 3
        // has answered, and its text is on standard output.
        std::string said = c.exitCode == 2 || (c.exitCode == 1 && c.args[0] == "resubmit") ? r.err : r.out;
        EXPECT_NE(said.find(c.message), std::string::npos) << "wanted: " << c.message << "\ngot: " << said;
        // Whatever the scheduler said, neither stream may pass on a raw escape or bell byte, and
        // the size limit shows that the 300 MB error was cut short and not repeated in full.
        for (const std::string* text : {&r.out, &r.err}) {
            EXPECT_EQ(text->find('\x1b'), std::string::npos) << *text;
            EXPECT_EQ(text->find('\x07'), std::string::npos) << *text;
            EXPECT_LT(text->size(), 4096u) << "printed whole";
        }
        if (!c.queues) {
            EXPECT_EQ(SbatchCalls(), 0) << "sbatch was called";
        }
        // A refused or failed submission leaves the manifest as it was.
        if (c.exitCode != 0) {
            // A comparison byte for byte: not even an equivalent rewrite of the file is accepted.
            // All rows at present exit with something other than 0, so this runs for each of them.
            EXPECT_EQ(Read(manifest), original);
        }
        // A client's own children die with its group, but SIGKILL lands when the kernel next runs
        // them: on a busy machine a grandchild can still be there for a moment after the command
        // has reaped the client. A client left running stays for its whole sleep.
        auto deadline = Clock::now() + std::chrono::seconds(5);
        while (ProcessesWith("sleep " + slept) != 0 && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(ProcessesWith("sleep " + slept), 0) << "a client out of time was left running";
    }
    std::printf("longest scheduler case: %.2f s (%s)\n", longest, longestCase.c_str());
    RecordProperty("longest_seconds", std::to_string(longest));
}

// A farm command stopped while a client hangs takes the client with it, however it stops.
TEST_F(FarmFakeSchedulerTest, AHangingClientEndsWithTheCommandThatStartedIt) {
    MakeShot();
    // A different number from the other scheduler test's, and the process id after the point, keep
    // this sleep apart from any other on the machine.
    const std::string slept = "778." + std::to_string(getpid());
    Client("squeue", "exec sleep " + slept + "\n");
    // SIGKILL is the hard one: it cannot be caught, so the command gets no chance to stop its
    // client itself.
    for (int sig : {SIGINT, SIGTERM, SIGKILL}) {
        SCOPED_TRACE(strsignal(sig));
        // Started by hand because RunProcess returns only after the program has ended, while this
        // test needs the process id of a running one to signal.
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The timeout of 600 s is far beyond the 10 s the test waits, so it cannot be the
            // farm's own time limit that ends the client.
            execl(Program.c_str(), Program.c_str(), "farm", "status", manifest.c_str(), "--scheduler-timeout", "600",
                  static_cast<char*>(nullptr));
            // Reached only when execl fails. _exit skips the exit handlers and the buffered output
            // that the child has inherited from the test process, which would otherwise run or
            // appear twice.
            _exit(127);
        }
        // Polls for up to 10 s until the number of sleeping clients is the one asked for, then
        // returns a fresh count. On a timeout the failure thus shows how many there really were.
        auto until = [&](int count) {
            auto deadline = Clock::now() + std::chrono::seconds(10);
            while (ProcessesWith("sleep " + slept) != count && Clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return ProcessesWith("sleep " + slept);
        };
        // The signal must not be sent before squeue is running, or the check below would pass with
        // no client to leave behind.
        EXPECT_EQ(until(1), 1) << "squeue never started";
        kill(child, sig);
        int status = 0;
        // Collects the command before its client is looked for, and leaves no zombie for the next
        // signal's turn.
        waitpid(child, &status, 0);
        // The command must die of the signal, not exit with a code of its own, so that whoever
        // started it can see that it was interrupted.
        EXPECT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(until(0), 0) << "the hanging squeue outlived the command";
    }
}

}  // namespace
