// SPDX-License-Identifier: MIT
#include "slurm_cluster.h"

#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "studio/farm/farm_slurm.h"

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

// Looks up the real user id and falls back to "root" when the password database has no entry for
// it. The configuration's SlurmUser and the scancel in Stop both use this name, so they agree.
std::string UserName() {
    passwd* pw = getpwuid(getuid());
    return pw ? pw->pw_name : "root";
}

// The buffer starts zeroed and its last byte is withheld from gethostname, so even a cut-off name
// stays terminated. "node7.lab" gives "node7"; a name without a dot makes find answer npos, and
// substr then keeps it whole.
std::string ShortHostName() {
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    std::string host = name;
    return host.substr(0, host.find('.'));
}

// Binds loopback sockets with port 0, which makes the system choose, and reads the chosen port
// back with getsockname. The first failure ends the search, so the answer may be shorter than
// count; callers compare its size before they use it.
std::vector<int> FreePorts(int count) {
    std::vector<int> sockets, ports;
    for (int i = 0; i < count; ++i) {
        int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            getsockname(s, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
            if (s >= 0) close(s);
            break;
        }
        sockets.push_back(s);
        ports.push_back(ntohs(a.sin_port));
    }
    // The sockets stay open until every port is chosen; closing one earlier would let the system
    // hand out the same port twice.
    for (int s : sockets) close(s);
    return ports;
}

// Each setting ends in a newline, so a caller can stream its own next setting right after this
// text.
std::string CommonConfLines() {
    return "AuthType=auth/munge\n"
           "CredType=cred/munge\n"
           "ProctrackType=proctrack/pgid\n"
           "TaskPlugin=task/none\n"
           "JobAcctGatherType=jobacct_gather/none\n"
           "AccountingStorageType=accounting_storage/none\n"
           "SelectType=select/cons_tres\n"
           "SelectTypeParameters=CR_Core\n"
           "MpiDefault=none\n"
           "SwitchType=switch/none\n"
           "ReturnToService=2\n"
           "MailProg=/bin/true\n"
           "MinJobAge=600\n"
           "KillWait=5\n";
}

long NodeMemoryMiB(int nodes, long cap) {
    long memory = 512;
    std::ifstream meminfo("/proc/meminfo");
    for (std::string name; meminfo >> name;) {
        long kib = 0;
        meminfo >> kib;
        if (name == "MemAvailable:") memory = std::max(100L, std::min(cap, kib / 1024 / 2 / std::max(1, nodes)));
    }
    return memory;
}

// Only the parent returns from here. A failed fork answers -1, which Alive and Terminate take as
// no process; a failed exec shows up later as a child that has ended.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& outputFile) {
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid != 0) return pid;
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died between fork and prctl, the death signal would never be sent. A changed
    // parent pid reveals that case, which is why the parent's own pid is taken before the fork.
    if (getppid() != parent) _exit(127);
    int in = open("/dev/null", O_RDONLY);
    int out = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (in < 0 || out < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // _exit skips the exit handlers and stream buffers copied from the test process, which would
    // otherwise run or be flushed a second time here.
    _exit(127);
}

// waitpid answers 0 only while the child runs; its pid, or an error, means it is gone. The
// caller's variable then becomes -1, so that no later signal can reach an unrelated process that
// was given the same number.
bool Alive(pid_t& pid) {
    // A pid of 0 or below would make waitpid wait for a whole group of children and could reap
    // somebody else's.
    if (pid <= 0) return false;
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == 0) return true;
    pid = -1;
    return false;
}

// Creates the key first, because munged reads it at startup. On failure the caller appends its
// Logs() to error, which is why the message about the socket ends in a newline.
pid_t StartMunged(const std::string& folder, const std::string& socket, std::string& error) {
    const std::string key = folder + "/munge.key";
    studio::ProcessResult keyed = studio::RunProcess({"mungekey", "--create", "--keyfile=" + key});
    if (keyed.exitCode != 0) {
        error = "mungekey: " + keyed.err + " (are slurm-wlm and munge installed? scripts/install-deps installs them)";
        return -1;
    }
    // In the foreground munged stays the direct child that Spawn returned, so Alive can reap it
    // and Terminate can signal it.
    pid_t munged = Spawn(
        {"munged", "--foreground", "--key-file=" + key, "--socket=" + socket, "--pid-file=" + folder + "/munged.pid",
         "--log-file=" + folder + "/munged.log", "--seed-file=" + folder + "/munge.seed"},
        folder + "/munged.out");
    auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(socket) && Alive(munged) && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The wait ends when the socket appears, munged exits or ten seconds pass. Looking for the
    // socket again tells success from the other two.
    if (!std::filesystem::exists(socket)) {
        Terminate(munged, std::chrono::milliseconds(500));
        error = "munged did not make its socket:\n";
        return -1;
    }
    return munged;
}

// On return pid is -1 on every path and the child has been reaped. A child that had already ended
// is reaped by the first Alive and gets no signal.
void Terminate(pid_t& pid, std::chrono::milliseconds patience) {
    if (!Alive(pid)) return;
    kill(pid, SIGTERM);
    auto deadline = Clock::now() + patience;
    while (Alive(pid) && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!Alive(pid)) return;
    kill(pid, SIGKILL);
    // This wait may block, since SIGKILL can't be caught or ignored.
    waitpid(pid, nullptr, 0);
    pid = -1;
}

std::string Tail(const std::string& path, int lines) {
    std::ifstream in(path);
    if (!in) return "  (no " + path + ")\n";
    std::vector<std::string> all;
    for (std::string line; std::getline(in, line);) all.push_back(line);
    std::string text;
    // With 40 lines in the file and 15 wanted, this starts at index 25; with 10 it starts at 0.
    // Comparing before subtracting keeps the unsigned difference from wrapping.
    for (size_t i = all.size() > static_cast<size_t>(lines) ? all.size() - lines : 0; i < all.size(); ++i)
        text += "  " + all[i] + "\n";
    return text;
}

namespace {

// Whether process `pid` has a file descriptor on a path under `folder` (removed files too: the
// link then ends in " (deleted)").
bool HoldsFileIn(const std::string& pid, const std::string& folder) {
    // A process that has ended, or whose descriptors we may not list, fails at opendir and counts
    // as holding nothing.
    const std::string fds = "/proc/" + pid + "/fd";
    DIR* dir = opendir(fds.c_str());
    if (!dir) return false;
    bool holds = false;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        char target[4096];
        const ssize_t n = readlink((fds + "/" + e->d_name).c_str(), target, sizeof target - 1);
        // readlink writes no terminator, so the length comes from n. Only the start of the path is
        // compared, which also accepts the " (deleted)" ending.
        if (n > 0 && std::string(target, static_cast<size_t>(n)).rfind(folder, 0) == 0) {
            holds = true;
            break;
        }
    }
    closedir(dir);
    return holds;
}

}  // namespace

std::vector<pid_t> ProcessesOfCluster(const std::string& conf) {
    std::string needle = "SLURM_CONF=" + conf;
    // The trailing slash keeps a folder whose name merely begins with this one's from matching.
    const std::string folder = std::filesystem::path(conf).parent_path().string() + "/";
    std::vector<pid_t> found;
    DIR* proc = opendir("/proc");
    if (!proc) return found;
    while (dirent* e = readdir(proc)) {
        char* end = nullptr;
        long pid = std::strtol(e->d_name, &end, 10);
        // Entries such as "self" are not wholly numeric, so strtol stops before their end and they
        // are skipped.
        if (*end != '\0' || pid <= 0 || pid == getpid()) continue;
        // Entries in environ are separated by NUL bytes. Each is compared whole, so a longer path
        // that begins with conf does not match. The descriptors are searched only when the
        // environment gave no match.
        std::ifstream in(std::string("/proc/") + e->d_name + "/environ", std::ios::binary);
        std::string entry;
        bool ours = false;
        while (!ours && std::getline(in, entry, '\0')) ours = entry == needle;
        if (ours || HoldsFileIn(e->d_name, folder)) found.push_back(static_cast<pid_t>(pid));
    }
    closedir(proc);
    return found;
}

// The guardian: started before any daemon, outside this process's tree and session, so that
// whatever ends the test (a failed assertion, ctest's timeout, SIGKILL) it still runs. It
// waits for the pipe to close, then clears up after the cluster.
int StartGuardian(const std::string& folder, const std::string& conf,
                  const std::vector<std::vector<std::string>>& cleanup) {
    int fds[2];
    // Close-on-exec keeps the daemons from inheriting the write end; with a copy in any of them,
    // the pipe would stay open after the test had ended.
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    pid_t first = fork();
    if (first < 0) return -1;
    if (first == 0) {
        setsid();
        // The middle process exits at once and the waitpid below reaps it. The guardian is thereby
        // orphaned and is no child the test must wait for.
        if (fork() != 0) _exit(0);
        // Holding the test's output open would make ctest wait for the guardian.
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        dup2(fds[0], 3);
        // This also closes the guardian's own copy of the write end, without which its read would
        // never see the end of the pipe.
        close_range(4, ~0U, 0);
        for (char c;;) {
            ssize_t n = read(3, &c, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
        }
        // Processes go before the folder, so that none is left writing into it. Results of the
        // cleanup commands are ignored: after an orderly Stop, what they delete is already gone.
        KillProcessesOfCluster(conf);
        for (const std::vector<std::string>& command : cleanup) studio::RunProcess(command);
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
        _exit(0);
    }
    close(fds[0]);
    waitpid(first, nullptr, 0);
    return fds[1];
}

int KillProcessesOfCluster(const std::string& conf) {
    std::vector<pid_t> pids = ProcessesOfCluster(conf);
    for (pid_t p : pids) kill(p, SIGTERM);
    auto deadline = Clock::now() + std::chrono::seconds(1);
    while (!ProcessesOfCluster(conf).empty() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // A fresh scan rather than the first list, so processes that appeared meanwhile are killed too
    // and pids that have gone are not signalled.
    for (pid_t p : ProcessesOfCluster(conf)) kill(p, SIGKILL);
    return static_cast<int>(pids.size());
}

std::unique_ptr<SlurmCluster> SlurmCluster::Start(int cpus, std::string& error) {
    // A failed attempt's cluster is destroyed at the end of its round, which stops its daemons
    // before the next one starts. The text searched for comes from the daemons' logs, which Launch
    // puts into error.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        std::unique_ptr<SlurmCluster> cluster(new SlurmCluster);
        if (cluster->Launch(cpus, error)) return cluster;
        // Another program may have taken a port between our choosing it and the daemon binding it.
        if (error.find("Address already in use") == std::string::npos) break;
    }
    return nullptr;
}

// Each step relies on those before it: the guardian precedes the daemons it must clear up, and
// munged's socket exists before the Slurm daemons need it. A failure just returns false and leaves
// the partial state to the destructor.
bool SlurmCluster::Launch(int cpus, std::string& error) {
    char pattern[] = "/tmp/tervane-slurm-XXXXXX";
    if (!mkdtemp(pattern)) {
        error = std::string("cannot make a folder for the cluster: ") + std::strerror(errno);
        return false;
    }
    folder_ = pattern;
    conf_ = folder_ + "/slurm.conf";
    // munged refuses a socket in a folder others cannot search.
    chmod(folder_.c_str(), 0755);
    guardian_ = StartGuardian(folder_, conf_, {});
    if (guardian_ < 0) {
        error = "cannot start the guardian process";
        return false;
    }
    // Set before any daemon starts, so that they inherit it; ProcessesOfCluster recognises them by
    // this entry.
    setenv("SLURM_CONF", conf_.c_str(), 1);
    std::filesystem::create_directories(folder_ + "/state");
    std::filesystem::create_directories(folder_ + "/spool");

    const std::string socket = folder_ + "/munge.sock";
    munged_ = StartMunged(folder_, socket, error);
    if (munged_ < 0) {
        error += Logs();
        return false;
    }

    std::vector<int> ports = FreePorts(2);
    if (ports.size() != 2) {
        error = "no free ports for the daemons";
        return false;
    }
    std::string host = ShortHostName(), user = UserName();
    const long memory = NodeMemoryMiB(1, 4096);
    std::ofstream conf(conf_);
    conf << "ClusterName=tervane-test\n"
         << "SlurmctldHost=" << host << "(127.0.0.1)\n"
         << "SlurmctldPort=" << ports[0] << "\n"
         << "SlurmdPort=" << ports[1] << "\n"
         << "SlurmUser=" << user << "\n"
         << (getuid() != 0 ? "SlurmdUser=" + user + "\n" : "") << CommonConfLines() << "AuthInfo=socket=" << socket
         << "\n"
         << "StateSaveLocation=" << folder_ << "/state\n"
         << "SlurmdSpoolDir=" << folder_ << "/spool\n"
         << "SlurmctldPidFile=" << folder_ << "/slurmctld.pid\n"
         << "SlurmdPidFile=" << folder_ << "/slurmd.pid\n"
         << "SlurmctldLogFile=" << folder_ << "/slurmctld.log\n"
         << "SlurmdLogFile=" << folder_ << "/slurmd.log\n"
         << "SchedulerParameters=batch_sched_delay=0\n"
         << "NodeName=" << host << " NodeAddr=127.0.0.1 CPUs=" << cpus << " RealMemory=" << memory << " State=UNKNOWN\n"
         << "PartitionName=main Nodes=" << host << " Default=YES MaxTime=INFINITE State=UP\n";
    // Closing flushes the file, which the daemons read as soon as they start.
    conf.close();

    slurmctld_ = Spawn({"slurmctld", "-D", "-c"}, folder_ + "/slurmctld.out");
    slurmd_ = Spawn({"slurmd", "-D", "-N", host}, folder_ + "/slurmd.out");
    auto deadline = Clock::now() + std::chrono::seconds(20);
    std::string state;
    while (Clock::now() < deadline) {
        // A daemon that has exited ends the wait early instead of using up the twenty seconds.
        if (!Alive(slurmctld_) || !Alive(slurmd_) || !Alive(munged_)) break;
        studio::ProcessResult r = studio::RunProcess({"sinfo", "-h", "-o", "%T"});
        state = r.out;
        if (r.exitCode == 0 && state.rfind("idle", 0) == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    error = "the cluster did not come up (sinfo said '" + state + "'; slurmctld " +
            (Alive(slurmctld_) ? "running" : "exited") + ", slurmd " + (Alive(slurmd_) ? "running" : "exited") +
            ", munged " + (Alive(munged_) ? "running" : "exited") + "):\n" + Logs();
    return false;
}

std::string SlurmCluster::Logs() const {
    std::string text;
    for (const char* name :
         {"munged.log", "munged.out", "slurmctld.log", "slurmctld.out", "slurmd.log", "slurmd.out"}) {
        std::string path = folder_ + "/" + name;
        if (!std::filesystem::exists(path)) continue;
        text += std::string(name) + ":\n" + Tail(path, 15);
    }
    return text;
}

// Also copes with a half-launched cluster, since unset pids are -1 and unset paths are empty. Jobs
// are cancelled while the controller can still take the request, and munged stops after the
// daemons that authenticate through it.
void SlurmCluster::Stop() {
    if (Alive(slurmctld_)) studio::RunProcess({"scancel", "--user=" + UserName()});
    Terminate(slurmctld_, std::chrono::seconds(10));
    Terminate(slurmd_, std::chrono::seconds(10));
    // Job steps and the jobs' own processes outlive slurmd; they carry this cluster's SLURM_CONF.
    if (!conf_.empty()) KillProcessesOfCluster(conf_);
    Terminate(munged_, std::chrono::seconds(5));
    if (!folder_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
    // Released last, so that if the test is killed during the steps above, the guardian still
    // finishes the work.
    if (guardian_ >= 0) close(guardian_);
    guardian_ = -1;
    unsetenv("SLURM_CONF");
}

SlurmCluster::~SlurmCluster() { Stop(); }
