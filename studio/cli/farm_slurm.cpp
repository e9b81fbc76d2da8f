/*
 * Builds the sh script of a job array and drives sbatch, scancel and squeue as child processes.
 * Partition, time limit and CPU count go through CheckSbatchValues before MakeJobScript writes
 * them; the saved script's path goes to SubmitJobScript, and the job id it returns is what
 * CancelJob and QueryTasks take. The three client calls share RunProcess, which reports a failed
 * start and a failed run in the same ProcessResult. States found by QueryTasks are meant for
 * IsActiveState, which compares exact words.
 */
#include "studio/cli/farm_slurm.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>

#include "studio/text/escape.h"

// POSIX leaves this declaration to the program. Passing it to posix_spawnp gives the child our
// environment.
extern char** environ;

namespace studio {

namespace {

// Words that mean the same to sh bare as quoted; '=' only after the first character, so that
// a word is never read as an assignment.
bool IsPlainWord(const std::string& word) {
    // An empty word has to be quoted as '' or it would vanish from the command line.
    if (word.empty()) return false;
    for (size_t i = 0; i < word.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(word[i]);
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     std::strchr("_-./:,+@%", c) != nullptr || (c == '=' && i > 0);
        // strchr also matches the terminating zero of its list, so a zero byte counts as plain
        // above and has to be refused here. Bytes above 127 match nothing and lead to quoting.
        if (!plain || c == 0) return false;
    }
    return true;
}

// What a client said on standard error, safe to print, or its exit status when it said nothing.
std::string SchedulerSaid(const ProcessResult& r) {
    // A client that could not be started has its reason in err as well, so both kinds of failure
    // are told the same way.
    std::string said = r.err;
    while (!said.empty() && (said.back() == '\n' || said.back() == ' ')) said.pop_back();
    return said.empty() ? fmt::format("exit status {}", r.exitCode) : Escaped(said, 0);
}

// False for an empty text: SubmitJobScript relies on that to refuse an empty id, while
// CheckSbatchValues tests for empty first because it allows it.
bool AllOf(const std::string& text, const char* allowed) {
    return !text.empty() && text.find_first_not_of(allowed) == std::string::npos;
}

}  // namespace

// argv needs at least one word. Returns after both outputs are closed and the child is reaped,
// with no time limit. The early returns leave exitCode at -1.
ProcessResult RunProcess(const std::vector<std::string>& argv) {
    ProcessResult result;
    int outPipe[2], errPipe[2];
    // Close-on-exec keeps the original pipe ends out of the child; the copies that dup2 puts at 1
    // and 2 do not carry the flag and stay open.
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
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    std::vector<char*> args;
    // These pointers lead into argv's own strings, which outlive the spawn call.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // Our write ends must go before reading starts: while one is open, read would not see the end
    // of output and the loop below would not finish.
    close(outPipe[1]);
    close(errPipe[1]);
    // posix_spawnp returns the error number itself, hence strerror(spawned) and not errno.
    if (spawned != 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        result.err = fmt::format("cannot run {}: {}", argv[0], std::strerror(spawned));
        return result;
    }
    // Both pipes at once: a child that fills one while we wait on the other would hang us.
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // poll skips negative descriptors, so a finished pipe is marked with -1. A hangup is
            // read too: output may still be waiting, and the read that returns 0 is what closes
            // the pipe.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[4096];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (pollfd& f : fds)
        if (f.fd >= 0) close(f.fd);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by signal 9 gives 137, the number a shell would report.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

std::string ShellQuote(const std::string& word) {
    if (IsPlainWord(word)) return word;
    // Inside single quotes sh expands nothing, but a quote cannot be escaped there. It is written
    // by closing, adding \' and opening again: it's becomes 'it'\''s'.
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
    // j runs to the end of the consecutive ids starting at i. For 0, 1, 2, 5 the first pass writes
    // 0-2 and the second 5. The ids must be ascending for runs to be found; no ids give an empty
    // text.
    for (size_t i = 0; i < ids.size();) {
        size_t j = i;
        while (j + 1 < ids.size() && ids[j + 1] == ids[j] + 1) ++j;
        if (!list.empty()) list += ',';
        list += j == i ? fmt::format("{}", ids[i]) : fmt::format("{}-{}", ids[i], ids[j]);
        i = j + 1;
    }
    return list;
}

// These values go into #SBATCH lines unquoted, where a space or newline would begin another option
// or line, so the allowed characters leave both out. The form of a time limit is left to sbatch.
// The first problem found is the one returned.
std::string CheckSbatchValues(const std::string& partition, const std::string& timeLimit, int cpusPerTask) {
    if (!partition.empty() && !AllOf(partition, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_.,-"))
        return fmt::format(
            "--partition {}: expected a partition name (letters, digits, '_', '.', '-'; ',' between names)", partition);
    if (!timeLimit.empty() && timeLimit != "UNLIMITED" && timeLimit != "INFINITE" && !AllOf(timeLimit, "0123456789:-"))
        return fmt::format("--time {}: expected a time limit as sbatch takes it: MINUTES, H:MM:SS, D-HH:MM and so on",
                           timeLimit);
    if (cpusPerTask < 1 || cpusPerTask > 4096)
        return fmt::format("--cpus-per-task {}: expected 1 to 4096", cpusPerTask);
    return {};
}

std::string MakeJobScript(const JobScript& job) {
    std::vector<int> ids;
    for (const JobChunk& c : job.chunks) ids.push_back(c.index);
    // sbatch stops looking for #SBATCH lines at the first command, so they must all stand above
    // logs=. The title is written as it is and must not contain a newline.
    std::string s = "#!/bin/sh\n";
    s += fmt::format("# {}\n", job.title);
    s += "#SBATCH --job-name=tervane\n";
    s += fmt::format("#SBATCH --array={}\n", ArraySpec(ids));
    s += fmt::format("#SBATCH --cpus-per-task={}\n", job.cpusPerTask);
    if (!job.partition.empty()) s += fmt::format("#SBATCH --partition={}\n", job.partition);
    if (!job.timeLimit.empty()) s += fmt::format("#SBATCH --time={}\n", job.timeLimit);
    // Slurm's own output file names take patterns of their own; the script keeps its log itself.
    s += "#SBATCH --output=/dev/null\n";
    s += "\n";
    s += fmt::format("logs={}\n", ShellQuote(job.logFolder));
    // Redirects the shell itself, so later output and errors, including a failed cd, land in the
    // chunk's log. Appending keeps the output of earlier runs.
    s += "exec >>\"$logs/chunk-$SLURM_ARRAY_TASK_ID.log\" 2>&1\n";
    // Added as plain text: fmt::format would take the braces of ${...} for a field of its own.
    s +=
        "echo \"== job ${SLURM_ARRAY_JOB_ID}_$SLURM_ARRAY_TASK_ID on $(hostname) at $(date -u +%Y-%m-%dT%H:%M:%SZ)\"\n";
    s += fmt::format("cd {} || exit 2\n", ShellQuote(job.workingFolder));
    s += "case \"$SLURM_ARRAY_TASK_ID\" in\n";
    // Chunk 3 with frames 13 to 16 becomes "3) frames=13-16 ;;", so one script serves the whole
    // array.
    for (const JobChunk& c : job.chunks) s += fmt::format("{}) frames={}-{} ;;\n", c.index, c.first, c.last);
    s += "*) echo \"tervane farm: this job has no chunk $SLURM_ARRAY_TASK_ID\" >&2; exit 2 ;;\n";
    s += "esac\n";
    // exec replaces the shell with the program, whose exit status then becomes the task's.
    s += "exec";
    for (const std::string& word : job.program) s += " " + ShellQuote(word);
    s += " --frames \"$frames\"";
    for (const std::string& word : job.arguments) s += " " + ShellQuote(word);
    s += "\n";
    return s;
}

std::optional<std::string> SubmitJobScript(const std::string& scriptPath, std::string& error) {
    ProcessResult r = RunProcess({"sbatch", "--parsable", scriptPath});
    if (r.exitCode != 0) {
        error = fmt::format("sbatch: {}", SchedulerSaid(r));
        return std::nullopt;
    }
    // --parsable answers "JOB" or "JOB;CLUSTER".
    std::string id = r.out.substr(0, r.out.find_first_of(";\n"));
    // Exit status 0 is not enough: the id becomes part of later squeue and scancel calls, so it
    // must be digits throughout.
    if (!AllOf(id, "0123456789")) {
        error = fmt::format("sbatch answered no job id: '{}'", Escaped(r.out));
        return std::nullopt;
    }
    return id;
}

bool CancelJob(const std::string& job, std::string& error) {
    ProcessResult r = RunProcess({"scancel", job});
    if (r.exitCode == 0) return true;
    error = fmt::format("scancel {}: {}", job, SchedulerSaid(r));
    return false;
}

std::optional<std::map<std::string, TaskState>> QueryTasks(const std::vector<std::string>& jobs, std::string& error) {
    std::map<std::string, TaskState> tasks;
    // No jobs means an empty map without running squeue. Callers must tell that from null, which
    // means the state is unknown.
    if (jobs.empty()) return tasks;
    std::string list;
    for (const std::string& j : jobs) list += (list.empty() ? "" : ",") + j;
    // -r lists pending array tasks one by one rather than as 12_[3-7]; -t all keeps finished
    // ones for as long as the controller remembers them.
    ProcessResult r =
        RunProcess({"squeue", "-h", "-r", "-t", "all", "-j", list, "-O", "JobArrayID:|,State:|,exit_code:|,Reason:|"});
    if (r.exitCode != 0) {
        // Every job of the list forgotten: that is an answer, not a failure.
        if (r.err.find("Invalid job id") != std::string::npos) return tasks;
        error = fmt::format("squeue: {}", SchedulerSaid(r));
        return std::nullopt;
    }
    size_t begin = 0;
    while (begin < r.out.size()) {
        size_t end = r.out.find('\n', begin);
        if (end == std::string::npos) end = r.out.size();
        std::string line = r.out.substr(begin, end - begin);
        begin = end + 1;
        std::vector<std::string> fields;
        size_t from = 0;
        for (size_t bar; (bar = line.find('|', from)) != std::string::npos; from = bar + 1)
            fields.push_back(line.substr(from, bar - from));
        if (fields.size() < 4) continue;
        // squeue pads its columns with spaces; left in place, they would spoil the map keys and
        // the exact match in IsActiveState.
        for (std::string& f : fields) {
            while (!f.empty() && f.back() == ' ') f.pop_back();
        }
        TaskState t;
        t.state = fields[1];
        t.waitStatus = std::atoi(fields[2].c_str());
        t.reason = fields[3];
        tasks[fields[0]] = t;
    }
    return tasks;
}

// A word outside this list, even an empty or unfamiliar one, counts as finished, so a new
// unfinished state has to be added here.
bool IsActiveState(const std::string& state) {
    static const std::set<std::string> active = {"PENDING",   "CONFIGURING", "RUNNING",      "COMPLETING", "SUSPENDED",
                                                 "REQUEUED",  "REQUEUE_FED", "REQUEUE_HOLD", "RESIZING",   "SIGNALING",
                                                 "STAGE_OUT", "STOPPED",     "RESV_DEL_HOLD"};
    return active.count(state) != 0;
}

}  // namespace studio
