// SPDX-License-Identifier: MIT
// What `tervane farm` asks of the cluster's scheduler: its command-line clients (sbatch,
// squeue, scancel) run as child processes with argument vectors, never through a shell,
// and the job script they are handed, in which every word that came from the user is quoted.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace studio {

struct ProcessResult {
    int exitCode = -1;  // the exit status, 128 + signal for a killed child, -1 when it could not start
    std::string out;
    std::string err;        // what it wrote on standard error, or why it could not start
    bool timedOut = false;  // killed when its time was up
    size_t outDropped = 0;  // bytes past the bound, not kept
    size_t errDropped = 0;
};

// How long a child may take and how much of its output is kept. A child that writes more
// than maxOut on standard output is killed (its answer is of no use); standard error past
// maxErr is read and counted, not kept.
struct ProcessLimits {
    double seconds = 0;  // 0: no limit
    size_t maxOut = static_cast<size_t>(-1);
    size_t maxErr = static_cast<size_t>(-1);
};

// Runs argv[0], found through PATH, with standard input from /dev/null; collects both outputs.
// The child leads a process group of its own, which is killed as a whole when its time is up,
// and it is killed when the thread that started it ends.
ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessLimits& limits = {});

// What every call of a scheduler client may take: its time and the output kept of it.
struct SchedulerLimits {
    double seconds = 60;
    size_t maxOut = size_t(64) << 20;
    size_t maxErr = size_t(64) << 10;
};

// The word as POSIX sh reads back exactly, whatever bytes it holds: plain words stay as they
// are, anything else goes in single quotes (a quote inside as '\'').
std::string ShellQuote(const std::string& word);

// Task ids as sbatch --array takes them: "0-7", "1,3-4".
std::string ArraySpec(const std::vector<int>& sortedIds);

struct JobChunk {
    int index = 0;  // the array task id
    int first = 0;
    int last = 0;
};

// Everything a job script holds. Texts in #SBATCH lines are checked by CheckSbatchValues first.
struct JobScript {
    std::string title;             // a one-line comment at the top
    std::vector<JobChunk> chunks;  // the tasks of this array, in index order
    std::string partition;         // empty: the cluster's default
    std::string timeLimit;         // empty: the partition's default
    int cpusPerTask = 1;
    std::string logFolder;               // each task appends to chunk-INDEX.log here
    std::string workingFolder;           // the task runs here
    std::vector<std::string> program;    // the command before --frames: program, "render"
    std::vector<std::string> arguments;  // after --frames F-L
};

// The sh script of a job array: one task per chunk, each running
// program --frames FIRST-LAST arguments.
std::string MakeJobScript(const JobScript& job);

// Partition and time limit are written into #SBATCH lines, which sbatch reads itself: both
// are held to the characters and forms Slurm takes for them, the CPUs to 1 to 4096. Empty
// answer: fine; else what is wrong, beginning with the option's name.
std::string CheckSbatchValues(const std::string& partition, const std::string& timeLimit, long long cpusPerTask);

// True for a job id as sbatch answers one: decimal digits, no leading zero, below 2^32.
bool IsJobId(const std::string& id);

// sbatch --parsable SCRIPT. The job id, or null with sbatch's own message in error.
std::optional<std::string> SubmitJobScript(const std::string& scriptPath, const SchedulerLimits& limits,
                                           std::string& error);

// scancel JOB; answers false with scancel's message in error.
bool CancelJob(const std::string& job, const SchedulerLimits& limits, std::string& error);

// One array task as the scheduler reports it.
struct TaskState {
    std::string state;   // squeue's word: PENDING, RUNNING, COMPLETED, FAILED, CANCELLED, ...
    int waitStatus = 0;  // the task's wait status: exit code << 8, or the signal
    std::string reason;  // why it is pending or how it ended, in squeue's words
};

// Every task of the jobs that the scheduler still lists, by "JOB_TASK". A job it no longer
// knows is simply absent: squeue asked for that job alone says its id is invalid. Null when
// squeue cannot answer, or answers anything but lines of tasks of the job asked for (an
// empty answer too), with the command and the first line of its answer in error.
std::optional<std::map<std::string, TaskState>> QueryTasks(const std::vector<std::string>& jobs,
                                                           const SchedulerLimits& limits, std::string& error);

// One squeue answer for one job, parsed: its tasks, or null with what is wrong. Exposed for tests.
std::optional<std::map<std::string, TaskState>> ParseQueueAnswer(const std::string& job, const ProcessResult& r,
                                                                 const SchedulerLimits& limits, std::string& error);

// The first line of a client's output, escaped and cut, with a count of what follows.
std::string FirstLineOf(const std::string& text, size_t dropped);

// True for a task that has not finished: pending, starting, running, suspended or completing.
bool IsActiveState(const std::string& state);

}  // namespace studio
