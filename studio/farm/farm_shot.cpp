// SPDX-License-Identifier: MIT
// A shot on the farm: submitted, followed, resubmitted and waited for. The scheduling itself is
// Slurm's.
//
// Sections:
//   Options         what the farm makes absolute or sets itself; the settings block's checksum
//   Frames          the shot's judge of its frames, as a task's --skip-existing judges them
//   Status          each chunk's state from the scheduler and its log, the shot's report
//   Submit          the job script, its submission and record, tervane farm submit
//   Reading a shot  a manifest and its command checked as submit writes them; status
//   Resubmit        what is missing, queued again with what made the rest
//   Wait            status again until the shot is done or out of time
#include "studio/farm/farm_shot.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include "studio/farm/farm_log.h"
#include "studio/farm/farm_manifest.h"
#include "studio/farm/farm_slurm.h"
#include "studio/host/scene.h"
#include "studio/image/image_io.h"
#include "studio/image/output_file.h"
#include "studio/module/loaded_module.h"
#include "studio/module/program_paths.h"
#include "studio/render/exit_codes.h"
#include "studio/render/frame_fingerprint.h"
#include "studio/render/frame_renderer.h"
#include "studio/render/render_plan.h"
#include "studio/render/render_settings.h"
#include "studio/scene/default_scene.h"
#include "studio/scene/gltf_import.h"
#include "studio/text/escape.h"

namespace studio {

namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------
// Options

// Render options that name files: made absolute, since the tasks run on other machines. The
// module is not among them: the farm gives every task its module itself, as an absolute path.
const std::set<std::string> PathOptions = {"--scene", "--settings", "--plate", "--map-path"};
// Render options that the farm sets itself for every task.
const std::set<std::string> FarmSetOptions = {"--frames", "--out", "--jobs", "--module", "--skip-existing", "--help"};

int Fail(const char* command, const std::string& message, int code = ExitBadInput) {
    // Messages carry paths, manifest contents and what the scheduler said: nothing reaches the
    // terminal as a control sequence.
    fmt::print(stderr, "tervane farm {}: {}\n", command, Escaped(message, 0));
    return code;
}

std::string Absolute(const std::string& path) {
    if (path.empty()) return path;
    std::error_code ec;
    fs::path p = fs::absolute(path, ec);
    return ec ? path : p.lexically_normal().string();
}

// The block the frames start from, checked as the render checks it, and its checksum.
bool SettingsChecksum(const RenderPlan& plan, std::string& checksum, std::string& moduleVersion, std::string& error) {
    std::unique_ptr<LoadedModule> module = LoadedModule::Open(plan.modulePath, error);
    if (!module) return false;
    FilterPtr filter(module->CreateFilter());
    if (!filter) {
        error = "the module could not create a filter";
        return false;
    }
    SettingsBlock block;
    if (!ComposeSettings(*filter, plan, block, error)) return false;
    checksum = Checksum(block.data(), block.size());
    moduleVersion = fmt::format("0x{:08X}", module->Exports().LibVersion());
    return true;
}

// ---------------------------------------------------------------------------------------
// Frames

// A frame is complete when its file decodes, to the shot's size when the manifest knows it,
// and carries the fingerprint the shot's tasks give their frames.
enum class FrameState { Complete, Missing, Damaged };

// The shot's tasks' own renderer, prepared as a task prepares it (in the working folder, with
// the program version the manifest names), to judge frames as a task's --skip-existing does;
// null, after a note on standard error, when the shot's inputs cannot be read from here. It
// loads this program's own module, never one a manifest names, and only when its version is
// the one the manifest recorded.
std::unique_ptr<FrameRenderer> ShotJudge(const FarmManifest& m, const FarmContext& c) {
    std::vector<std::string> arguments(m.command.begin() + std::min<std::ptrdiff_t>(2, std::ssize(m.command)),
                                       m.command.end());
    arguments.insert(arguments.end(), {"--frames", fmt::format("{}-{}", m.frames.first, m.frames.last)});
    ParsedRender parsed;
    std::string error;
    std::unique_ptr<FrameRenderer> judge;
    if (c.parseRender(arguments, parsed, error)) {
        parsed.options.modulePath = DefaultModulePath();
        if (std::optional<RenderPlan> plan = PlanRender(parsed.options, error)) {
            const std::string here = fs::current_path().string();
            const std::string program = FingerprintProgram();
            if (::chdir(m.workingFolder.c_str()) == 0) {
                // A manifest that names no version: the frames are taken as this program's.
                if (!m.programVersion.empty()) SetFingerprintProgram(m.programVersion);
                judge = FrameRenderer::Prepare(*plan, {}, error);
                SetFingerprintProgram(program);
                if (judge && !m.moduleVersion.empty() &&
                    fmt::format("0x{:08X}", judge->ModuleVersion()) != m.moduleVersion) {
                    error = fmt::format("this program's module is {}, the shot's {}",
                                        fmt::format("0x{:08X}", judge->ModuleVersion()), m.moduleVersion);
                    judge.reset();
                }
                if (::chdir(here.c_str()) != 0) error = "cannot return to " + here;
            } else {
                error = fmt::format("{}: {}", m.workingFolder, std::strerror(errno));
            }
        }
    }
    if (!judge)
        fmt::print(stderr, "tervane farm: cannot tell what made the frames ({}); complete frames count as done\n",
                   Escaped(error, 0));
    return judge;
}

FrameState CheckFrame(const FarmManifest& m, int frame, const FrameRenderer* judge) {
    std::string name = ExpandFramePattern(m.out, frame);
    std::error_code ec;
    if (!fs::exists(name, ec)) return FrameState::Missing;
    // The test --skip-existing makes, so that what status calls complete no task renders again.
    if (judge) {
        const ExistingFrame e = judge->Existing(frame, name);
        return e == ExistingFrame::Matches   ? FrameState::Complete
               : e == ExistingFrame::Missing ? FrameState::Missing
                                             : FrameState::Damaged;
    }
    if (m.width > 0) return FrameFileComplete(name, m.width, m.height) ? FrameState::Complete : FrameState::Damaged;
    Image image;
    std::string error;
    return ReadPlate(name, image, error) ? FrameState::Complete : FrameState::Damaged;
}

// ---------------------------------------------------------------------------------------
// Status

// Frames as a --frames list: "3-5,9".
std::string FramesText(const std::vector<int>& frames) {
    std::vector<FrameRange> ranges;
    for (int f : frames) ranges.push_back({f, f});
    return FormatFrameList(MergeFrames(ranges));
}

std::string JobOf(const std::string& task) { return task.substr(0, task.find('_')); }

std::vector<std::string> LatestJobs(const FarmManifest& m) {
    std::vector<std::string> jobs;
    for (const FarmChunk& c : m.chunks) {
        std::string job = JobOf(c.job);
        if (!job.empty() && std::find(jobs.begin(), jobs.end(), job) == jobs.end()) jobs.push_back(job);
    }
    return jobs;
}

// The chunk's scheduler state in the words status prints, and whether it is still going.
struct ChunkState {
    std::string word;    // pending, running, completed, failed, cancelled, gone, unknown
    std::string detail;  // the exit code, the reason it is pending
    bool active = false;
    std::string where = {};  // the node it runs on, or last started on when requeued
};

std::string LogPath(const FarmManifest& m, int chunk) {
    return FarmPathsFor(m.out, m.frames).folder + fmt::format("/chunk-{}.log", chunk);
}

ChunkState StateOf(const FarmChunk& c, const std::optional<std::map<std::string, TaskState>>& tasks,
                   const std::string& log) {
    if (!tasks) return {"unknown", "the scheduler did not answer", false};
    auto found = tasks->find(c.job);
    if (found == tasks->end()) return {"gone", "from the queue", false};
    const TaskState& t = found->second;
    int exit = (t.waitStatus >> 8) & 0xFF, signal = t.waitStatus & 0x7F;
    std::string ending = signal ? fmt::format("signal {}", signal) : fmt::format("exit {}", exit);
    // squeue forgets where a task ran once it is requeued; the task's own first line says. Read
    // only for the states that print it: a shot may have thousands of finished chunks.
    auto where = [&] { return NodeOfLastRun(log, c.job); };
    if (t.state == "PENDING" || t.state == "REQUEUED" || t.state == "REQUEUE_HOLD" || t.state == "REQUEUE_FED") {
        // A pending task that has started before was requeued: after a lost node Slurm holds it
        // back (BeginTime) before it runs again elsewhere.
        const std::string node = where();
        return {"pending", Escaped(t.reason), true, node.empty() ? "" : "requeued, last on " + node};
    }
    if (IsActiveState(t.state)) {
        const std::string node = where();
        return {"running", t.state == "RUNNING" ? "" : fmt::format("{}", t.state), true,
                node.empty() ? "" : "on " + node};
    }
    if (t.state == "COMPLETED") return {"completed", "", false};
    if (t.state == "CANCELLED") return {"cancelled", "", false};
    if (t.state == "TIMEOUT") return {"failed", "time limit", false};
    if (t.state == "OUT_OF_MEMORY") return {"failed", "out of memory", false};
    if (t.state == "NODE_FAIL") {
        const std::string node = where();
        return {"failed", node.empty() ? "node failure" : "node failure on " + node, false};
    }
    if (t.state == "PREEMPTED") return {"cancelled", "preempted", false};
    if (t.state == "FAILED") return {"failed", ending, false};
    return {"failed", fmt::format("{}, {}", t.state, ending), false};
}

struct ChunkReport {
    const FarmChunk* chunk = nullptr;
    ChunkState state;
    std::vector<int> missing;  // not complete: absent or damaged
    std::vector<int> damaged;
};

struct ShotReport {
    std::vector<ChunkReport> chunks;
    std::optional<std::map<std::string, TaskState>> tasks;
    std::string queueError;
    long long complete = 0;
    long long total = 0;
    bool Active() const {
        for (const ChunkReport& c : chunks)
            if (c.state.active) return true;
        return false;
    }
};

ShotReport Report(const FarmManifest& m, const SchedulerLimits& limits, const FarmContext& c) {
    ShotReport r;
    r.tasks = QueryTasks(LatestJobs(m), limits, r.queueError);
    // Decoding every frame is the slow part of a status: the frames are read side by side.
    const size_t count = static_cast<size_t>(FrameCount(m.frames));
    std::vector<FrameState> states(count);
    std::atomic<size_t> next{0};
    const std::unique_ptr<FrameRenderer> judge = ShotJudge(m, c);
    auto check = [&] {
        for (size_t i; (i = next++) < count;)
            states[i] = CheckFrame(m, static_cast<int>(m.frames.first + static_cast<long long>(i)), judge.get());
    };
    std::vector<std::thread> readers;
    size_t threads = std::min<size_t>({count, std::max(1u, std::thread::hardware_concurrency()), 16});
    for (size_t t = 1; t < threads; ++t) readers.emplace_back(check);
    check();
    for (std::thread& t : readers) t.join();

    for (const FarmChunk& c : m.chunks) {
        ChunkReport cr;
        cr.chunk = &c;
        cr.state = c.job.empty() ? ChunkState{"unsubmitted", "", false} : StateOf(c, r.tasks, LogPath(m, c.index));
        // 64-bit frame numbers: a chunk may end at the last int.
        for (long long f = c.first; f <= c.last; ++f) {
            ++r.total;
            FrameState s = states[static_cast<size_t>(f - m.frames.first)];
            if (s == FrameState::Complete) {
                ++r.complete;
                continue;
            }
            cr.missing.push_back(static_cast<int>(f));
            if (s == FrameState::Damaged) cr.damaged.push_back(static_cast<int>(f));
        }
        r.chunks.push_back(std::move(cr));
    }
    return r;
}

// The status lines and summary; answers 0 done, 3 still running, 1 incomplete.
int PrintStatus(const FarmManifest& m, const ShotReport& r) {
    std::map<std::string, int> counts;
    std::vector<int> missing;
    for (const ChunkReport& c : r.chunks) {
        const FarmChunk& k = *c.chunk;
        long long count = FrameCount({k.first, k.last});
        std::string state = c.state.word + (c.state.detail.empty() ? "" : " (" + c.state.detail + ")") +
                            (c.state.where.empty() ? "" : (c.state.detail.empty() ? " " : ", ") + c.state.where);
        std::string line = fmt::format("chunk {} frames {}-{}: {}, {} of {} frames", k.index, k.first, k.last, state,
                                       count - static_cast<long long>(c.missing.size()), count);
        if (!c.missing.empty() && !c.state.active) line += ", missing " + FramesText(c.missing);
        if (!c.damaged.empty()) line += ", damaged " + FramesText(c.damaged);
        if (c.state.word == "failed" || c.state.word == "cancelled") line += ", log " + Escaped(LogPath(m, k.index), 0);
        fmt::print("{}\n", line);
        ++counts[c.state.word];
        missing.insert(missing.end(), c.missing.begin(), c.missing.end());
    }
    if (!r.tasks) fmt::print(stderr, "tervane farm status: {}\n", r.queueError);
    std::string chunkSummary;
    for (const char* word :
         {"completed", "running", "pending", "failed", "cancelled", "gone", "unknown", "unsubmitted"})
        if (counts[word]) chunkSummary += fmt::format("{}{} {}", chunkSummary.empty() ? "" : ", ", counts[word], word);
    int code = r.complete == r.total ? ExitOk : r.Active() ? ExitStillRunning : ExitFailed;
    std::string verdict = code == ExitOk ? "done" : code == ExitStillRunning ? "still running" : "incomplete";
    fmt::print("frames {}-{}: {} of {} complete; chunks: {}{}; {}\n", m.frames.first, m.frames.last, r.complete,
               r.total, chunkSummary, missing.empty() ? "" : "; missing " + FramesText(missing), verdict);
    return code;
}

// ---------------------------------------------------------------------------------------
// Submit

// The program and module a submission runs, and the settings block its frames start from.
struct Identity {
    std::string programPath, programChecksum;
    std::string modulePath, moduleChecksum;
    std::string settingsChecksum;
};

// This program and the module at modulePath, each with its checksum; false, with error, when
// either cannot be read.
bool ThisRun(const std::string& modulePath, Identity& run, std::string& error) {
    run.programPath = ProgramPath();
    run.modulePath = Absolute(modulePath);
    std::optional<std::string> programSum = FileChecksum(run.programPath, error);
    if (!programSum) return false;
    std::optional<std::string> moduleSum = FileChecksum(run.modulePath, error);
    if (!moduleSum) return false;
    run.programChecksum = *programSum;
    run.moduleChecksum = *moduleSum;
    return true;
}

// command: what each task runs, program first; the manifest's own command unless a resubmit
// runs another program or module.
JobScript ScriptFor(const FarmManifest& m, const std::vector<std::string>& command,
                    const std::vector<int>& chunkIndexes) {
    JobScript job;
    job.title = fmt::format("tervane farm: frames {}-{}, chunks {} of up to {} frames", m.frames.first, m.frames.last,
                            ArraySpec(chunkIndexes), m.chunkSize);
    for (int i : chunkIndexes) job.chunks.push_back({i, m.chunks[i].first, m.chunks[i].last});
    job.partition = m.partition;
    job.timeLimit = m.timeLimit;
    job.cpusPerTask = m.cpusPerTask;
    job.logFolder = FarmPathsFor(m.out, m.frames).folder;
    job.workingFolder = m.workingFolder;
    job.program = {command[0], command[1]};
    job.arguments.assign(command.begin() + 2, command.end());
    return job;
}

// Writes the script as the next submission's, submits it, records it. Answers the job id.
std::optional<std::string> Submit(FarmManifest& m, const std::string& manifestPath,
                                  const std::vector<std::string>& command, const std::vector<int>& chunks,
                                  const Identity& made, bool forced, const SchedulerLimits& limits, const char* name,
                                  int& exitCode) {
    FarmPaths paths = FarmPathsFor(m.out, m.frames);
    std::string error;
    std::error_code ec;
    // The folders made here, deepest first, so that a refused job leaves nothing behind.
    std::vector<fs::path> made_;
    for (fs::path p = paths.folder; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) made_.push_back(p);
    auto unmake = [&made_] {
        std::error_code ignored;
        for (const fs::path& p : made_) fs::remove(p, ignored);
    };
    fs::create_directories(paths.folder, ec);
    if (ec) {
        exitCode = Fail(name, fmt::format("{}: {}", paths.folder, ec.message()), ExitFailed);
        unmake();
        return std::nullopt;
    }
    std::string script = paths.folder + fmt::format("/submit-{}.sh", m.submissions.size() + 1);
    if (!WriteTextFile(script, MakeJobScript(ScriptFor(m, command, chunks)), error)) {
        exitCode = Fail(name, error, ExitFailed);
        unmake();
        return std::nullopt;
    }
    std::optional<std::string> job = SubmitJobScript(script, limits, error);
    if (!job) {
        std::remove(script.c_str());
        unmake();
        exitCode = Fail(name, error + "; nothing was queued", ExitFailed);
        return std::nullopt;
    }
    for (int i : chunks) m.chunks[i].job = fmt::format("{}_{}", *job, i);
    FarmSubmission record{*job, chunks, script, UtcNow(), forced};
    record.programPath = made.programPath;
    record.programChecksum = made.programChecksum;
    record.modulePath = made.modulePath;
    record.moduleChecksum = made.moduleChecksum;
    record.settingsChecksum = made.settingsChecksum;
    m.submissions.push_back(record);
    if (!WriteManifest(manifestPath, m, error)) {
        // A job nobody can follow would only waste the cluster.
        std::string cancelError;
        bool cancelled = CancelJob(*job, limits, cancelError);
        exitCode = Fail(name,
                        fmt::format("{}; job {} {}", error, *job,
                                    cancelled ? "was cancelled" : "could not be cancelled: " + cancelError),
                        ExitFailed);
        return std::nullopt;
    }
    exitCode = ExitOk;
    return job;
}

// What the farm refuses in a shot's command, at submit and in a manifest alike.
std::string CheckShotOptions(const ParsedRender& parsed) {
    // The shot is its output files: status and resubmit read them back.
    for (const char* writesNothing : {"--no-output", "--camera-ticks"})
        if (parsed.Has(writesNothing))
            return fmt::format("{}: a shot on the cluster is followed through the frames it writes", writesNothing);
    return {};
}

int Submitted(const SubmitOptions& f, const FarmContext& c) {
    const char* cmd = "submit";
    ParsedRender parsed;
    std::string error;
    if (!c.parseRender(f.renderArguments, parsed, error)) return Fail(cmd, error);
    RenderOptions& o = parsed.options;
    if (!parsed.Has("--frames")) return Fail(cmd, "--frames A-B is required: the frames to put on the cluster");
    if (std::string wrong = CheckShotOptions(parsed); !wrong.empty()) return Fail(cmd, wrong);
    std::optional<RenderPlan> plan = PlanRender(o, error);
    if (!plan) return Fail(cmd, error);
    if (plan->frames.ranges.size() > 1)
        return Fail(cmd, fmt::format("--frames {}: a shot on the cluster is one range A-B; submit each range as a "
                                     "shot of its own",
                                     o.frames));
    if (FrameCount(plan->range) > MaxShotFrames)
        return Fail(cmd,
                    fmt::format("--frames {}: a shot on the cluster has at most {} frames", o.frames, MaxShotFrames));
    if (f.chunk < 1) return Fail(cmd, fmt::format("--chunk {}: expected 1 or more frames a chunk", f.chunk));
    if ((FrameCount(plan->range) + f.chunk - 1) / f.chunk > MaxShotChunks)
        return Fail(cmd, fmt::format("--chunk {}: frames {} make more than the {} chunks a shot may have", f.chunk,
                                     o.frames, MaxShotChunks));
    if (std::string wrong = CheckSbatchValues(f.partition, f.timeLimit, f.cpusPerTask); !wrong.empty())
        return Fail(cmd, wrong);

    FarmManifest m;
    if (!SettingsChecksum(*plan, m.settingsChecksum, m.moduleVersion, error)) return Fail(cmd, error);
    // Without a plate the frames have the plan's size; with one and no --size, the first plate's,
    // which may be made later than the shot is submitted: its size is then not known.
    std::string unread;
    const bool sized = ReadPlateSize(*plan, unread);
    // The scene as the render will load it: a scene that does not import fails every task.
    const float aspect = plan->FrameAspect();
    SceneNode root;
    SceneInfo info;
    if (!(o.scene.empty() ? ImportDefaultScene(aspect, root, error, &info)
                          : ImportGltf(o.scene, aspect, root, error, &info)))
        return Fail(cmd, error);

    m.workingFolder = fs::current_path().string();
    Identity made;
    if (!ThisRun(o.modulePath, made, error)) return Fail(cmd, error);
    made.settingsChecksum = m.settingsChecksum;
    m.programPath = made.programPath;
    m.programVersion = c.programVersion;
    m.modulePath = made.modulePath;
    m.programChecksum = made.programChecksum;
    m.moduleChecksum = made.moduleChecksum;
    m.frames = plan->range;
    m.chunkSize = static_cast<int>(std::min<long long>(f.chunk, FrameCount(plan->range)));
    m.out = Absolute(plan->out);
    m.width = sized ? plan->width : 0;
    m.height = sized ? plan->height : 0;
    m.partition = f.partition;
    m.timeLimit = f.timeLimit;
    m.cpusPerTask = f.cpusPerTask;
    m.chunks = SplitIntoChunks(plan->range, m.chunkSize);

    m.command = {m.programPath, "render", "--skip-existing", "--out", m.out, "--module", m.modulePath};
    // Each task renders its chunk with the CPUs it was given, unless --jobs says otherwise.
    m.command.push_back("--jobs");
    m.command.push_back(std::to_string(parsed.Has("--jobs") ? o.jobs : f.cpusPerTask));
    for (const auto& [name, values] : parsed.given) {
        if (FarmSetOptions.count(name.substr(0, name.find('=')))) continue;
        if (values.empty()) m.command.push_back(name);
        for (const std::string& v : values) {
            m.command.push_back(name);
            m.command.push_back(PathOptions.count(name) ? Absolute(v) : v);
        }
    }

    FarmPaths paths = FarmPathsFor(m.out, m.frames);
    std::vector<int> all;
    for (const FarmChunk& c : m.chunks) all.push_back(c.index);
    if (f.dryRun) {
        fmt::print("{}", MakeJobScript(ScriptFor(m, m.command, all)));
        return ExitOk;
    }
    std::error_code ec;
    if (fs::exists(paths.manifest, ec))
        return Fail(cmd, fmt::format("{} already exists: `tervane farm status` shows that shot and `tervane farm "
                                     "resubmit` finishes it; remove the file to start it again",
                                     paths.manifest));
    int code = ExitOk;
    std::optional<std::string> job = Submit(m, paths.manifest, m.command, all, made, false, f.limits, cmd, code);
    if (!job) return code;
    fmt::print("submitted job {}: frames {}-{} in {} chunks of up to {} frames\n", *job, m.frames.first, m.frames.last,
               m.chunks.size(), m.chunkSize);
    fmt::print("manifest: {}\n", paths.manifest);
    return ExitOk;
}

// ---------------------------------------------------------------------------------------
// Reading a shot

// A manifest and its command, checked as submit checks what it writes: the command is the
// manifest's program, then render and options that the render command's own parser takes and
// plans for the manifest's frames, with the manifest's output and module, and paths absolute.
struct Shot {
    FarmManifest m;
    ParsedRender parsed;
    RenderPlan plan;  // the command's, for the manifest's frames, writing nothing
};

bool LoadShot(const std::string& path, Shot& shot, const FarmContext& c, std::string& error) {
    if (!ReadManifest(path, shot.m, error)) return false;
    const FarmManifest& m = shot.m;
    auto refuse = [&](const std::string& key, const std::string& what) {
        error = fmt::format("{}: \"{}\": {}", path, key, what);
        return false;
    };
    if (m.command[0] != m.programPath)
        return refuse("command[0]", fmt::format("'{}' is not the program the manifest names, '{}'",
                                                Escaped(m.command[0]), Escaped(m.programPath)));
    if (m.command[1] != "render") return refuse("command[1]", fmt::format("'{}' is not render", Escaped(m.command[1])));
    std::string why;
    if (!c.parseRender(std::vector<std::string>(m.command.begin() + 2, m.command.end()), shot.parsed, why))
        return refuse("command", why);
    const ParsedRender& p = shot.parsed;
    for (const auto& [name, values] : p.given) {
        std::string bare = name.substr(0, name.find('='));
        if (bare == "--frames" || bare == "--help")
            return refuse("command", fmt::format("{}: the farm gives each task its frames itself", bare));
        if (PathOptions.count(bare))
            for (const std::string& v : values)
                if (v.empty() || v[0] != '/')
                    return refuse("command", fmt::format("{} '{}' is not an absolute path", bare, Escaped(v)));
    }
    if (std::string wrong = CheckShotOptions(p); !wrong.empty()) return refuse("command", wrong);
    if (p.options.skipExisting.empty())
        return refuse("command", "--skip-existing is missing: tasks would render again");
    if (p.options.out != m.out)
        return refuse("command", fmt::format("--out '{}' is not the manifest's \"out\" '{}'", Escaped(p.options.out),
                                             Escaped(m.out)));
    size_t modules = 0;
    for (const auto& g : p.given)
        if (g.first == "--module") modules += g.second.size();
    if (modules != 1 || p.options.modulePath != m.modulePath)
        return refuse("command",
                      fmt::format("--module is not once the manifest's module, '{}'", Escaped(m.modulePath)));
    // The render's own checks of every option, for the manifest's frames; the output folder
    // is the manifest's own, checked below.
    RenderOptions o = p.options;
    o.frames = fmt::format("{}-{}", m.frames.first, m.frames.last);
    o.noOutput = true;
    std::optional<RenderPlan> plan = PlanRender(o, why);
    if (!plan) return refuse(why.rfind("--frames", 0) == 0 ? "frames" : "command", why);
    if (!o.size.empty() && (plan->width != m.width || plan->height != m.height))
        return refuse("size", fmt::format("{}x{} is not the command's --size {}", m.width, m.height, o.size));
    shot.plan = *plan;
    // The manifest lives beside the frames it follows: an "out" elsewhere would have tasks
    // write frames and logs, and resubmit make folders, wherever the file says.
    {
        std::error_code ec, ec2;
        fs::path here = fs::weakly_canonical(fs::absolute(path), ec);
        fs::path expected = fs::weakly_canonical(FarmPathsFor(m.out, m.frames).manifest, ec2);
        if (ec || ec2 || here != expected)
            return refuse("out", fmt::format("'{}' is not beside this manifest: its manifest would be {}",
                                             Escaped(m.out), Escaped(FarmPathsFor(m.out, m.frames).manifest)));
    }
    return true;
}

int Status(const std::string& path, const SchedulerLimits& limits, const FarmContext& c) {
    Shot shot;
    std::string error;
    if (!LoadShot(path, shot, c, error)) return Fail("status", error);
    ShotReport r = Report(shot.m, limits, c);
    int code = PrintStatus(shot.m, r);
    if (!r.tasks && code != ExitOk) return ExitBadInput;
    return code;
}

// ---------------------------------------------------------------------------------------
// Resubmit

int Resubmitted(const ResubmitOptions& o, const FarmContext& c) {
    const char* cmd = "resubmit";
    Shot shot;
    std::string error;
    if (!LoadShot(o.path, shot, c, error)) return Fail(cmd, error);
    FarmManifest& m = shot.m;
    ShotReport r = Report(m, o.limits, c);
    if (!r.tasks)
        return Fail(cmd, r.queueError + "; without the scheduler's answer nothing is resubmitted", ExitBadInput);

    std::vector<int> chunks;
    std::vector<int> missing;
    for (const ChunkReport& c : r.chunks) {
        if (c.missing.empty()) continue;
        if (c.state.active) {
            fmt::print("chunk {} frames {}-{} is {}: left to finish\n", c.chunk->index, c.chunk->first, c.chunk->last,
                       c.state.word);
            continue;
        }
        chunks.push_back(c.chunk->index);
        missing.insert(missing.end(), c.missing.begin(), c.missing.end());
    }
    if (chunks.empty()) {
        bool done = r.complete == r.total;
        fmt::print("nothing to resubmit: {} of {} frames complete{}\n", r.complete, r.total,
                   done ? "" : ", the rest still in the queue");
        return done ? ExitOk : ExitStillRunning;
    }

    // What runs is this program with the module it loads itself, whatever the manifest names;
    // the frames already written were made with what the last submission ran, and the new ones
    // must be made with the same. Nothing is loaded before these checks.
    Identity now;
    if (!ThisRun(o.modulePath, now, error)) return Fail(cmd, error);
    // The manifest's program and module are what the shot runs now; each submission keeps
    // what it ran.
    const Identity then{m.programPath, m.programChecksum, m.modulePath, m.moduleChecksum, m.settingsChecksum};
    std::vector<std::string> changes;
    if (then.programPath != now.programPath)
        changes.push_back(fmt::format("the manifest's program {} is not this program, {}", Escaped(then.programPath, 0),
                                      Escaped(now.programPath, 0)));
    else if (then.programChecksum != now.programChecksum)
        changes.push_back(fmt::format("the program {} changed ({} then, {} now)", Escaped(now.programPath, 0),
                                      then.programChecksum, now.programChecksum));
    if (then.modulePath != now.modulePath)
        changes.push_back(
            fmt::format("the manifest's module {} is not the module this resubmit loads, {} (its "
                        "default, or --module)",
                        Escaped(then.modulePath, 0), Escaped(now.modulePath, 0)));
    else if (then.moduleChecksum != now.moduleChecksum)
        changes.push_back(fmt::format("the module {} changed ({} then, {} now)", Escaped(now.modulePath, 0),
                                      then.moduleChecksum, now.moduleChecksum));
    auto refuse = [&] {
        for (const std::string& c : changes) fmt::print(stderr, "tervane farm resubmit: {}\n", c);
        return Fail(cmd,
                    "nothing was queued: frames made now would not match those already written; --force resubmits "
                    "anyway");
    };
    if (!changes.empty() && !o.force) return refuse();

    // The tasks run this program and this module with the manifest's options.
    std::vector<std::string> command = m.command;
    command[0] = now.programPath;
    for (size_t i = 2; i + 1 < command.size(); ++i)
        if (command[i] == "--module") command[i + 1] = now.modulePath;
    if (o.dryRun) {
        fmt::print(stderr,
                   "tervane farm resubmit: --dry-run loads no module, so the settings block was not compared\n");
        fmt::print("{}", MakeJobScript(ScriptFor(m, command, chunks)));
        return ExitOk;
    }
    RenderPlan plan = shot.plan;
    plan.modulePath = now.modulePath;
    std::string moduleVersion;
    if (!SettingsChecksum(plan, now.settingsChecksum, moduleVersion, error)) return Fail(cmd, error);
    if (now.settingsChecksum != then.settingsChecksum) {
        changes.push_back(
            fmt::format("the settings block changed ({} then, {} now)", then.settingsChecksum, now.settingsChecksum));
        if (!o.force) return refuse();
    }
    // From now on the shot runs what this resubmit runs; what earlier submissions ran stays
    // beside it, written down for those from before submissions kept it.
    for (FarmSubmission& s : m.submissions)
        if (s.programChecksum.empty()) {
            s.programPath = then.programPath;
            s.programChecksum = then.programChecksum;
            s.modulePath = then.modulePath;
            s.moduleChecksum = then.moduleChecksum;
            s.settingsChecksum = then.settingsChecksum;
        }
    m.programPath = now.programPath;
    m.programChecksum = now.programChecksum;
    m.programVersion = c.programVersion;
    m.modulePath = now.modulePath;
    m.moduleChecksum = now.moduleChecksum;
    m.moduleVersion = moduleVersion;
    m.settingsChecksum = now.settingsChecksum;
    m.command = command;
    int code = ExitOk;
    std::optional<std::string> job = Submit(m, o.path, command, chunks, now, !changes.empty(), o.limits, cmd, code);
    if (!job) return code;
    fmt::print("submitted job {}: chunks {} for frames {}\n", *job, ArraySpec(chunks), FramesText(missing));
    return ExitOk;
}

// ---------------------------------------------------------------------------------------
// Wait

int Waited(const WaitOptions& o, const FarmContext& c) {
    Shot shot;
    std::string error;
    if (!LoadShot(o.path, shot, c, error)) return Fail("wait", error);
    const FarmManifest& m = shot.m;
    if (!(o.interval >= 0.05) || !(o.timeout >= 0) || !(o.grace >= 0))
        return Fail("wait", "--interval is at least 0.05 s, --timeout and --grace at least 0");
    using Clock = std::chrono::steady_clock;
    auto since = [](Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); };
    const auto start = Clock::now();
    std::vector<std::string> jobs = LatestJobs(m);
    std::optional<Clock::time_point> failingSince;
    for (;;) {
        const auto asked = Clock::now();
        std::optional<std::map<std::string, TaskState>> tasks = QueryTasks(jobs, o.limits, error);
        if (!tasks) {
            // A controller restarting answers again in a few seconds; the grace is wall-clock
            // time from the first call that failed, however long each failing call takes.
            if (!failingSince) failingSince = asked;
            if (since(*failingSince) >= o.grace)
                return Fail("wait", fmt::format("{}; the scheduler did not answer for {:g} s", error, o.grace),
                            ExitBadInput);
        } else {
            failingSince.reset();
            bool active = false;
            for (const FarmChunk& c : m.chunks) {
                auto t = tasks->find(c.job);
                if (!c.job.empty() && t != tasks->end() && IsActiveState(t->second.state)) active = true;
            }
            if (!active) break;
        }
        if (o.timeout > 0 && since(start) >= o.timeout) break;
        std::this_thread::sleep_for(std::chrono::duration<double>(o.interval));
    }
    ShotReport r = Report(m, o.limits, c);
    int code = PrintStatus(m, r);
    if (!r.tasks && code != ExitOk) return ExitBadInput;
    return code;
}
}  // namespace

int RunSubmit(const SubmitOptions& f, const FarmContext& c) { return Submitted(f, c); }
int RunStatus(const std::string& path, const SchedulerLimits& limits, const FarmContext& c) {
    return Status(path, limits, c);
}
int RunResubmit(const ResubmitOptions& o, const FarmContext& c) { return Resubmitted(o, c); }
int RunWait(const WaitOptions& o, const FarmContext& c) { return Waited(o, c); }

}  // namespace studio
