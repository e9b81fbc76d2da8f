// SPDX-License-Identifier: MIT
// Slurm's clients as the farm calls them: words checked before they reach a command,
// processes run with limits, the job script, and the queue's answers parsed.
//
// Sections:
//   Words        what may reach sbatch: names, partitions, time limits
//   Processes    a client run with a time and output limit
//   Job scripts  quoting, array specs, directives, the script
//   The queue    cancelling, and squeue's answers read
#include "studio/farm/farm_slurm.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <set>

#include "studio/text/escape.h"

extern char** environ;

namespace studio {

namespace {

// ---------------------------------------------------------------------------------------
// Words

// Words that mean the same to sh bare as quoted; '=' only after the first character, so that
// a word is never read as an assignment.
bool IsPlainWord(const std::string& word) {
    if (word.empty()) return false;
    for (size_t i = 0; i < word.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(word[i]);
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     std::strchr("_-./:,+@%", c) != nullptr || (c == '=' && i > 0);
        if (!plain || c == 0) return false;
    }
    return true;
}

std::string Seconds(double s) { return fmt::format("{:g} s", s); }

// What went wrong with a client's call, in one line: the command, then what it said (its
// first line, escaped), or that it did not answer in time or at all.
std::string CallFailure(const std::string& command, const ProcessResult& r, const SchedulerLimits& limits) {
    if (r.timedOut) return fmt::format("{} did not answer within {}", command, Seconds(limits.seconds));
    if (r.outDropped > 0) return fmt::format("{} answered more than {} bytes", command, limits.maxOut);
    if (r.exitCode < 0) return fmt::format("{}: {}", command, Escaped(r.err));
    const std::string& text = r.err.empty() && r.errDropped == 0 ? r.out : r.err;
    size_t dropped = &text == &r.err ? r.errDropped : r.outDropped;
    if (text.find_first_not_of(" \t\r\n") == std::string::npos)
        return fmt::format("{}: exit status {}, and nothing said", command, r.exitCode);
    return fmt::format("{}: {} (exit status {})", command, FirstLineOf(text, dropped), r.exitCode);
}

ProcessLimits LimitsOf(const SchedulerLimits& l) { return ProcessLimits{l.seconds, l.maxOut, l.maxErr}; }

bool AllOf(const std::string& text, const char* allowed) {
    return !text.empty() && text.find_first_not_of(allowed) == std::string::npos;
}

// The file execvp would run for name: itself when it holds a '/', else the first executable
// file of that name in PATH. Empty when there is none.
std::string FindProgram(const std::string& name) {
    if (name.empty()) return {};
    if (name.find('/') != std::string::npos) return name;
    const char* path = getenv("PATH");
    std::string folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t from = 0;
    for (;;) {
        size_t colon = folders.find(':', from);
        std::string folder = folders.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
        std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + name;
        struct stat st {};
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (colon == std::string::npos) return {};
        from = colon + 1;
    }
}

constexpr size_t MaxNameLength = 64;
constexpr const char* JobName = "tervane";

bool IsPartitionList(const std::string& list) {
    if (list.size() > 16 * (MaxNameLength + 1)) return false;
    size_t from = 0;
    for (;;) {
        size_t comma = list.find(',', from);
        std::string name = list.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        if (name.size() > MaxNameLength ||
            !AllOf(name, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_.-"))
            return false;
        if (comma == std::string::npos) return true;
        from = comma + 1;
    }
}

// The forms sbatch --time takes: MINUTES, MINUTES:SECONDS, HOURS:MINUTES:SECONDS, DAYS-HOURS,
// DAYS-HOURS:MINUTES, DAYS-HOURS:MINUTES:SECONDS; every field after the first at most two
// digits, the whole below 2^31 minutes.
bool IsTimeLimit(const std::string& t) {
    if (t == "UNLIMITED" || t == "INFINITE") return true;
    if (t.size() > 24) return false;
    std::string rest = t;
    long long days = -1;
    size_t dash = t.find('-');
    if (dash != std::string::npos) {
        std::string d = t.substr(0, dash);
        if (!AllOf(d, "0123456789") || d.size() > 6) return false;
        days = std::stoll(d);
        rest = t.substr(dash + 1);
    }
    std::vector<std::string> fields;
    size_t from = 0;
    for (size_t colon; (colon = rest.find(':', from)) != std::string::npos; from = colon + 1)
        fields.push_back(rest.substr(from, colon - from));
    fields.push_back(rest.substr(from));
    if (fields.size() > 3) return false;
    for (size_t i = 0; i < fields.size(); ++i) {
        const bool first = i == 0 && days < 0;
        if (!AllOf(fields[i], "0123456789") || fields[i].size() > (first ? 8u : 2u)) return false;
    }
    std::vector<long long> v;
    for (const std::string& f : fields) v.push_back(std::stoll(f));
    long long minutes = 0;
    if (days >= 0) {
        minutes = days * 1440 + v[0] * 60 + (v.size() > 1 ? v[1] : 0);
    } else if (v.size() == 3) {
        minutes = v[0] * 60 + v[1];
    } else {
        minutes = v[0];
    }
    return minutes < (1ll << 31);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Processes

ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessLimits& limits) {
    using Clock = std::chrono::steady_clock;
    ProcessResult result;
    int outPipe[2], errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0) {
        result.err = fmt::format("cannot make a pipe: {}", std::strerror(errno));
        return result;
    }
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        result.err = fmt::format("cannot make a pipe: {}", std::strerror(errno));
        close(outPipe[0]);
        close(outPipe[1]);
        return result;
    }
    // The child is started by hand rather than with posix_spawn: it leads a group of its own,
    // so that a child out of time goes with whatever it started, and it dies with this
    // process, so that a client that hangs does not outlive a farm command stopped with ^C.
    // Everything it calls between fork and exec is safe there; the path is found before.
    std::string path = FindProgram(argv[0]);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int execPipe[2];
    if (path.empty() || pipe2(execPipe, O_CLOEXEC) != 0) {
        for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) close(fd);
        result.err = fmt::format("cannot run {}: {}", argv[0], std::strerror(path.empty() ? ENOENT : errno));
        return result;
    }
    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);
        int in = open("/dev/null", O_RDONLY);
        if (in < 0 || dup2(in, 0) < 0 || dup2(outPipe[1], 1) < 0 || dup2(errPipe[1], 2) < 0) _exit(127);
        execve(path.c_str(), args.data(), environ);
        int failure = errno;
        if (write(execPipe[1], &failure, sizeof failure) < 0) _exit(127);
        _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    close(execPipe[1]);
    int failure = pid < 0 ? errno : 0;
    if (pid > 0) {
        setpgid(pid, pid);  // as the child does, whichever runs first
        ssize_t n;
        while ((n = read(execPipe[0], &failure, sizeof failure)) < 0 && errno == EINTR) {
        }
        if (n != static_cast<ssize_t>(sizeof failure)) failure = 0;
    }
    close(execPipe[0]);
    if (failure != 0) {
        if (pid > 0)
            while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        close(outPipe[0]);
        close(errPipe[0]);
        result.err = fmt::format("cannot run {}: {}", argv[0], std::strerror(failure));
        return result;
    }
    const Clock::time_point deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limits.seconds));
    // Both pipes at once: a child that fills one while we wait on the other would hang us.
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    size_t* dropped[2] = {&result.outDropped, &result.errDropped};
    const size_t bounds[2] = {limits.maxOut, limits.maxErr};
    bool killed = false;
    int open = 2;
    while (open > 0 && !killed) {
        int wait = -1;
        if (limits.seconds > 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) {
                result.timedOut = true;
                break;
            }
            wait = static_cast<int>(std::min<long long>(left + 1, INT_MAX));
        }
        int ready = poll(fds, 2, wait);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[65536];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                size_t got = static_cast<size_t>(n);
                size_t room = bounds[i] - std::min(bounds[i], sinks[i]->size());
                sinks[i]->append(buffer, std::min(got, room));
                *dropped[i] += got - std::min(got, room);
                if (i == 0 && *dropped[i] > 0) killed = true;
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    if (result.timedOut || killed) kill(-pid, SIGKILL);
    for (pollfd& f : fds)
        if (f.fd >= 0) close(f.fd);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

// ---------------------------------------------------------------------------------------
// Job scripts

std::string ShellQuote(const std::string& word) {
    if (IsPlainWord(word)) return word;
    std::string quoted = "'";
    for (char c : word) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

std::string ArraySpec(const std::vector<int>& ids) {
    std::string list;
    for (size_t i = 0; i < ids.size();) {
        size_t j = i;
        while (j + 1 < ids.size() && ids[j + 1] == ids[j] + 1) ++j;
        if (!list.empty()) list += ',';
        list += j == i ? fmt::format("{}", ids[i]) : fmt::format("{}-{}", ids[i], ids[j]);
        i = j + 1;
    }
    return list;
}

std::string CheckSbatchValues(const std::string& partition, const std::string& timeLimit, long long cpusPerTask) {
    if (!partition.empty() && !IsPartitionList(partition))
        return fmt::format(
            "--partition {}: expected a partition name (letters, digits, '_', '.', '-', at most {} characters; ',' "
            "between names)",
            Escaped(partition), MaxNameLength);
    if (!timeLimit.empty() && !IsTimeLimit(timeLimit))
        return fmt::format(
            "--time {}: expected a time limit as sbatch takes it: MINUTES, MINUTES:SECONDS, H:MM:SS, "
            "DAYS-HOURS, DAYS-H:MM, DAYS-H:MM:SS, UNLIMITED",
            Escaped(timeLimit));
    if (cpusPerTask < 1 || cpusPerTask > 4096)
        return fmt::format("--cpus-per-task {}: expected 1 to 4096", cpusPerTask);
    return {};
}

bool IsJobId(const std::string& id) {
    if (id.empty() || id.size() > 10 || id[0] == '0' || !AllOf(id, "0123456789")) return false;
    return std::stoull(id) < (1ull << 32);
}

std::string FirstLineOf(const std::string& text, size_t dropped) {
    size_t end = text.find('\n');
    std::string line = text.substr(0, end);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    size_t after = dropped;
    if (end != std::string::npos && text.find_first_not_of(" \t\r\n", end + 1) != std::string::npos)
        after += text.size() - end - 1;
    std::string said = Escaped(line);
    if (after > 0) said += fmt::format(" (and {} more bytes)", after);
    return said;
}

std::string MakeJobScript(const JobScript& job) {
    std::vector<int> ids;
    for (const JobChunk& c : job.chunks) ids.push_back(c.index);
    std::string s = "#!/bin/sh\n";
    s += fmt::format("# {}\n", job.title);
    s += fmt::format("#SBATCH --job-name={}\n", JobName);
    s += fmt::format("#SBATCH --array={}\n", ArraySpec(ids));
    s += fmt::format("#SBATCH --cpus-per-task={}\n", job.cpusPerTask);
    if (!job.partition.empty()) s += fmt::format("#SBATCH --partition={}\n", job.partition);
    if (!job.timeLimit.empty()) s += fmt::format("#SBATCH --time={}\n", job.timeLimit);
    // Slurm's own output file names take patterns of their own; the script keeps its log itself.
    s += "#SBATCH --output=/dev/null\n";
    s += "\n";
    s += fmt::format("logs={}\n", ShellQuote(job.logFolder));
    s += "exec >>\"$logs/chunk-$SLURM_ARRAY_TASK_ID.log\" 2>&1\n";
    s +=
        "echo \"== job ${SLURM_ARRAY_JOB_ID}_$SLURM_ARRAY_TASK_ID on $(hostname) at $(date -u +%Y-%m-%dT%H:%M:%SZ)\"\n";
    s += fmt::format("cd {} || exit 2\n", ShellQuote(job.workingFolder));
    s += "case \"$SLURM_ARRAY_TASK_ID\" in\n";
    for (const JobChunk& c : job.chunks) s += fmt::format("{}) frames={}-{} ;;\n", c.index, c.first, c.last);
    s += "*) echo \"tervane farm: this job has no chunk $SLURM_ARRAY_TASK_ID\" >&2; exit 2 ;;\n";
    s += "esac\n";
    s += "exec";
    for (const std::string& word : job.program) s += " " + ShellQuote(word);
    s += " --frames \"$frames\"";
    for (const std::string& word : job.arguments) s += " " + ShellQuote(word);
    s += "\n";
    return s;
}

std::optional<std::string> SubmitJobScript(const std::string& scriptPath, const SchedulerLimits& limits,
                                           std::string& error) {
    ProcessResult r = RunProcess({"sbatch", "--parsable", scriptPath}, LimitsOf(limits));
    if (r.exitCode != 0 || r.timedOut || r.outDropped > 0) {
        error = CallFailure("sbatch", r, limits);
        return std::nullopt;
    }
    // --parsable answers one line, "JOB" or "JOB;CLUSTER", and nothing else.
    std::string line = r.out;
    if (!line.empty() && line.back() == '\n') line.pop_back();
    std::string id = line.substr(0, line.find(';'));
    std::string cluster = id.size() < line.size() ? line.substr(id.size() + 1) : "";
    bool clusterOk =
        id.size() == line.size() || AllOf(cluster, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-.");
    if (!IsJobId(id) || !clusterOk || line.find('\n') != std::string::npos) {
        error = fmt::format("sbatch --parsable answered no job id: {}",
                            r.out.empty() ? std::string("nothing") : "'" + FirstLineOf(r.out, 0) + "'");
        return std::nullopt;
    }
    return id;
}

// ---------------------------------------------------------------------------------------
// The queue

bool CancelJob(const std::string& job, const SchedulerLimits& limits, std::string& error) {
    ProcessResult r = RunProcess({"scancel", job}, LimitsOf(limits));
    if (r.exitCode == 0 && !r.timedOut) return true;
    error = CallFailure("scancel " + job, r, limits);
    return false;
}

namespace {

bool IsTaskIndex(const std::string& s) {
    return !s.empty() && s.size() <= 10 && AllOf(s, "0123456789") && (s[0] != '0' || s.size() == 1);
}

// squeue's exit_code field: the task's wait status as one number (Slurm 22.05), or EXIT:SIGNAL
// (later versions); the same wait status either way, nothing when it is neither.
std::optional<int> WaitStatusOf(const std::string& field) {
    auto number = [](const std::string& s, int most) -> std::optional<int> {
        if (s.empty() || s.size() > 5 || !AllOf(s, "0123456789")) return std::nullopt;
        const int n = std::stoi(s);
        return n <= most ? std::optional<int>(n) : std::nullopt;
    };
    const size_t colon = field.find(':');
    if (colon == std::string::npos) return number(field, 0xFFFF);
    const std::optional<int> exit = number(field.substr(0, colon), 0xFF);
    const std::optional<int> signal = number(field.substr(colon + 1), 0x7F);
    if (!exit || !signal) return std::nullopt;
    return *exit << 8 | *signal;
}

}  // namespace

std::optional<std::map<std::string, TaskState>> ParseQueueAnswer(const std::string& job, const ProcessResult& r,
                                                                 const SchedulerLimits& limits, std::string& error) {
    std::map<std::string, TaskState> tasks;
    const std::string command = "squeue -j " + job;
    if (r.timedOut || r.outDropped > 0 || r.exitCode != 0) {
        // Asked for one job alone, a job the controller has forgotten is an invalid id.
        std::string said = r.err;
        while (!said.empty() && (said.back() == '\n' || said.back() == ' ')) said.pop_back();
        if (!r.timedOut && r.exitCode == 1 && r.out.empty() && r.errDropped == 0 &&
            said == "slurm_load_jobs error: Invalid job id specified")
            return tasks;
        error = CallFailure(command, r, limits);
        return std::nullopt;
    }
    if (r.out.empty()) {
        error = fmt::format("{} answered nothing, neither its tasks nor that it does not know the job", command);
        return std::nullopt;
    }
    size_t begin = 0;
    while (begin < r.out.size()) {
        size_t end = r.out.find('\n', begin);
        if (end == std::string::npos) end = r.out.size();
        std::string line = r.out.substr(begin, end - begin);
        begin = end + 1;
        // JobArrayID|Name|State|exit_code|Reason| with the fields padded by spaces.
        std::vector<std::string> fields;
        size_t from = 0;
        for (size_t bar; (bar = line.find('|', from)) != std::string::npos; from = bar + 1)
            fields.push_back(line.substr(from, bar - from));
        bool ok = fields.size() == 5 && from == line.size();
        for (std::string& f : fields)
            while (!f.empty() && f.back() == ' ') f.pop_back();
        TaskState t;
        if (ok) {
            const std::string& id = fields[0];
            ok = id.size() > job.size() + 1 && id.compare(0, job.size(), job) == 0 && id[job.size()] == '_' &&
                 IsTaskIndex(id.substr(job.size() + 1));
            ok = ok && fields[2].size() <= 32 && AllOf(fields[2], "ABCDEFGHIJKLMNOPQRSTUVWXYZ_");
            ok = ok && WaitStatusOf(fields[3]).has_value();
            ok = ok && tasks.count(id) == 0;
        }
        if (!ok) {
            error = fmt::format("{} answered a line that is not one task of job {}: '{}'", command, job, Escaped(line));
            return std::nullopt;
        }
        // Every array the farm submits is named so; any other is not this shot's.
        if (fields[1] != JobName) {
            error = fmt::format("{}: job {} is not a job the farm submitted: its name is '{}', not {}", command, job,
                                Escaped(fields[1]), JobName);
            return std::nullopt;
        }
        t.state = fields[2];
        t.waitStatus = *WaitStatusOf(fields[3]);
        t.reason = fields[4];
        tasks[fields[0]] = t;
    }
    return tasks;
}

std::optional<std::map<std::string, TaskState>> QueryTasks(const std::vector<std::string>& jobs,
                                                           const SchedulerLimits& limits, std::string& error) {
    std::map<std::string, TaskState> tasks;
    // One call a job: asked for several, squeue answers nothing at all when it knows none of
    // them, which cannot be told from an answer lost on the way.
    for (const std::string& job : jobs) {
        if (!IsJobId(job)) {
            error = fmt::format("'{}' is not a job id", Escaped(job));
            return std::nullopt;
        }
        // -r lists pending array tasks one by one rather than as 12_[3-7]; -t all keeps
        // finished ones for as long as the controller remembers them.
        ProcessResult r = RunProcess(
            {"squeue", "-h", "-r", "-t", "all", "-j", job, "-O", "JobArrayID:|,Name:|,State:|,exit_code:|,Reason:|"},
            LimitsOf(limits));
        std::optional<std::map<std::string, TaskState>> one = ParseQueueAnswer(job, r, limits, error);
        if (!one) return std::nullopt;
        tasks.merge(*one);
    }
    return tasks;
}

bool IsActiveState(const std::string& state) {
    static const std::set<std::string> active = {"PENDING",   "CONFIGURING", "RUNNING",      "COMPLETING", "SUSPENDED",
                                                 "REQUEUED",  "REQUEUE_FED", "REQUEUE_HOLD", "RESIZING",   "SIGNALING",
                                                 "STAGE_OUT", "STOPPED",     "RESV_DEL_HOLD"};
    return active.count(state) != 0;
}

}  // namespace studio
