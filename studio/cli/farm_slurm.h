// What `tervane farm` asks of the cluster's scheduler: its command-line clients (sbatch,
// squeue, scancel) run as child processes with argument vectors, never through a shell,
// and the job script they are handed, in which every word that came from the user is quoted.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace studio {

struct ProcessResult {
    int exitCode = -1;  // the exit status, 128 + signal for a killed child, -1 when it could not start
    std::string out;
    std::string err;  // what it wrote on standard error, or why it could not start
};

// Runs argv[0], found through PATH, with standard input from /dev/null; collects both outputs.
ProcessResult RunProcess(const std::vector<std::string>& argv);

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
// are held to the characters Slurm uses for them. Empty answer: fine; else what is wrong.
std::string CheckSbatchValues(const std::string& partition, const std::string& timeLimit, int cpusPerTask);

// sbatch --parsable SCRIPT. The job id, or null with sbatch's own message in error.
std::optional<std::string> SubmitJobScript(const std::string& scriptPath, std::string& error);

// scancel JOB; answers false with scancel's message in error.
bool CancelJob(const std::string& job, std::string& error);

// One array task as the scheduler reports it.
struct TaskState {
    std::string state;   // squeue's word: PENDING, RUNNING, COMPLETED, FAILED, CANCELLED, ...
    int waitStatus = 0;  // the task's wait status: exit code << 8, or the signal
    std::string reason;  // why it is pending or how it ended, in squeue's words
};

// Every task of the jobs that the scheduler still lists, by "JOB_TASK". A job it no longer
// knows is simply absent. Null when squeue cannot answer, with its message in error.
std::optional<std::map<std::string, TaskState>> QueryTasks(const std::vector<std::string>& jobs, std::string& error);

// True for a task that has not finished: pending, starting, running, suspended or completing.
bool IsActiveState(const std::string& state);

}  // namespace studio
