// SPDX-License-Identifier: MIT
#include "slurm_nodes.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "slurm_cluster.h"
#include "studio/farm/farm_slurm.h"

namespace {

using Clock = std::chrono::steady_clock;

// Counts over the life of the process, so that a retry or a second cluster gets link names of its
// own.
std::atomic<int> clustersMade{0};

// Prefers what the command wrote to its error stream and falls back to its normal output when that
// is empty.
std::string Said(const studio::ProcessResult& r) { return r.err.empty() ? r.out : r.err; }

// Leaves error untouched on success. Calls can therefore be chained with &&: the first failure
// stops the chain, and its command line and output remain as the message.
bool Run(const std::vector<std::string>& argv, std::string& error) {
    studio::ProcessResult r = studio::RunProcess(argv);
    if (r.exitCode == 0) return true;
    std::string shown;
    for (const std::string& a : argv) shown += (shown.empty() ? "" : " ") + a;
    error = shown + ": " + Said(r);
    return false;
}

// Every IPv4 network this machine has an address in or a route to, as (address, prefix length).
std::vector<std::pair<uint32_t, int>> UsedNetworks() {
    std::vector<std::pair<uint32_t, int>> used;
    std::string text = studio::RunProcess({"ip", "-o", "-4", "addr", "show"}).out +
                       studio::RunProcess({"ip", "-4", "route", "show", "table", "all"}).out;
    std::regex cidr("([0-9]+)\\.([0-9]+)\\.([0-9]+)\\.([0-9]+)(/([0-9]+))?");
    for (std::sregex_iterator i(text.begin(), text.end(), cidr), end; i != end; ++i) {
        const std::smatch& m = *i;
        uint32_t a = 0;
        // Shifts the four parts in from the left, so the first ends up in the top byte, in the
        // host's byte order, as MakeBridge builds its candidates.
        for (int k = 1; k <= 4; ++k) a = a << 8 | static_cast<uint32_t>(std::stoul(m[k]) & 0xFF);
        used.push_back({a, m[6].matched ? std::stoi(m[6]) : 32});
    }
    return used;
}

bool Overlaps(uint32_t a, int aBits, uint32_t b, int bBits) {
    int bits = std::min(aBits, bBits);
    // Shifting a 32-bit value by 32 is undefined, so length 0 gets its mask separately; that mask
    // makes a /0 overlap everything.
    uint32_t mask = bits == 0 ? 0 : ~0U << (32 - bits);
    return (a & mask) == (b & mask);
}

// Holds /tmp/tervane-netns.lock while a cluster picks its address range and claims it, so that
// clusters of test runs side by side never take the same one.
class NetworkLock {
public:
    // flock blocks until the current holder lets go. Close-on-exec matters because the lock lasts
    // as long as any copy of the descriptor is open, and commands are started while it is held.
    NetworkLock() : fd_(open("/tmp/tervane-netns.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {
        if (fd_ >= 0) flock(fd_, LOCK_EX);
    }
    ~NetworkLock() {
        // Closing the descriptor releases the lock. The file itself stays, so that later runs lock
        // the same one.
        if (fd_ >= 0) close(fd_);
    }
    // A copy would close the same descriptor a second time.
    NetworkLock(const NetworkLock&) = delete;
    NetworkLock& operator=(const NetworkLock&) = delete;

private:
    int fd_;
};

// The link's text, of the form "net:[number]", identifies the namespace, so equal strings mean the
// same network. The answer is empty when the process has gone or its link can't be read.
std::string NamespaceOf(pid_t pid) {
    char link[64] = {};
    std::string path = "/proc/" + std::to_string(pid) + "/ns/net";
    ssize_t n = readlink(path.c_str(), link, sizeof link - 1);
    return n > 0 ? std::string(link, static_cast<size_t>(n)) : std::string();
}

}  // namespace

std::vector<pid_t> ProcessesInNamespace(const std::string& netns, const std::string& conf) {
    std::vector<pid_t> found;
    // NamespaceOf also answers with an empty string for processes it can't read, so an empty name
    // would match all of those.
    if (netns.empty()) return found;
    std::set<pid_t> ofCluster;
    // With a conf, only processes that also belong to that cluster are taken; with an empty one,
    // everything in the namespace is.
    if (!conf.empty())
        for (pid_t p : ProcessesOfCluster(conf)) ofCluster.insert(p);
    DIR* proc = opendir("/proc");
    if (!proc) return found;
    while (dirent* e = readdir(proc)) {
        char* end = nullptr;
        long pid = std::strtol(e->d_name, &end, 10);
        if (*end != '\0' || pid <= 0 || pid == getpid()) continue;
        if (!conf.empty() && !ofCluster.count(static_cast<pid_t>(pid))) continue;
        if (NamespaceOf(static_cast<pid_t>(pid)) == netns) found.push_back(static_cast<pid_t>(pid));
    }
    closedir(proc);
    return found;
}

// Relies on ip exiting with a nonzero code when there is no such device.
bool LinkExists(const std::string& name) {
    return studio::RunProcess({"ip", "link", "show", "dev", name}).exitCode == 0;
}

std::unique_ptr<SlurmNodeCluster> SlurmNodeCluster::Start(const NodeClusterOptions& options, std::string& error) {
    if (geteuid() != 0) {
        error = "a cluster of several nodes needs root, for its network namespaces and links";
        return nullptr;
    }
    // Each failed cluster is torn down by its destructor before the next round, links and bridge
    // included. Failures other than a taken port are not retried.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        std::unique_ptr<SlurmNodeCluster> cluster(new SlurmNodeCluster);
        if (cluster->Launch(options, error)) return cluster;
        // Another program may have taken a port between our choosing it and the daemon binding it.
        if (error.find("Address already in use") == std::string::npos) break;
    }
    return nullptr;
}

// In node order, so an index here is a node number. A node whose wiring failed is listed too,
// because StartNode records it either way.
std::vector<std::string> SlurmNodeCluster::HostLinks() const {
    std::vector<std::string> links;
    for (const Node& n : nodes_) links.push_back(n.link);
    return links;
}

// Node 0 gets .11 and node 3 gets .14, clear of .1, which is the bridge. It needs the prefix that
// MakeBridge chooses.
std::string SlurmNodeCluster::NodeAddress(int node) const { return prefix_ + "." + std::to_string(11 + node); }

bool SlurmNodeCluster::MakeBridge(std::string& error) {
    // Held until the function returns, so that reading the used networks and putting the address
    // on the bridge happen as one step. Once the address is there, UsedNetworks in another run
    // sees the range as taken.
    NetworkLock lock;
    std::vector<std::pair<uint32_t, int>> used = UsedNetworks();
    // 10.128.0.0 to 10.255.255.0 in /24s, from a place that depends on the process, so that
    // runs side by side seldom even look at the same range first.
    const uint32_t count = 128 * 256;
    const uint32_t start = static_cast<uint32_t>(getpid()) * 7919U % count;
    for (uint32_t k = 0; k < count; ++k) {
        // Wraps around at the end, so that every range is tried once wherever the search starts.
        uint32_t index = (start + k) % count;
        uint32_t network = (10U << 24) | ((128U + index / 256) << 16) | ((index % 256) << 8);
        bool taken = false;
        for (const auto& [address, bits] : used) taken = taken || Overlaps(network, 24, address, bits);
        if (taken) continue;
        // Must spell the same three bytes as network above, since that number is what was checked
        // for overlaps.
        prefix_ = "10." + std::to_string(128 + index / 256) + "." + std::to_string(index % 256);
        break;
    }
    // Still empty only when the whole circle was taken.
    if (prefix_.empty()) {
        error = "no free address range in 10.128.0.0/9 for the cluster's bridge";
        return false;
    }
    return Run({"ip", "link", "add", bridge_, "type", "bridge"}, error) &&
           Run({"ip", "addr", "add", prefix_ + ".1/24", "dev", bridge_}, error) &&
           Run({"ip", "link", "set", bridge_, "up"}, error);
}

// The node's slurmd in a network and UTS namespace of its own: the child makes the namespaces
// and names itself, the parent gives it its end of a veth pair on the bridge and an address,
// and then the child becomes slurmd.
bool SlurmNodeCluster::StartNode(int index, const NodeClusterOptions&, std::string& error) {
    Node node;
    // Replaces the bridge's final b: "tv5000x0b" gives "tv5000x0n2" for node 2. Launch gives the
    // guardian the same names to delete, so the two must be changed together.
    node.link = bridge_.substr(0, bridge_.size() - 1) + "n" + std::to_string(index);
    const std::string name = NodeName(index), output = folder_ + "/slurmd." + name + ".out";
    // The child reports on ready that its namespaces exist, and the parent answers on go once the
    // network is wired. Close-on-exec keeps both pipes out of slurmd.
    int ready[2], go[2];
    if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(go, O_CLOEXEC) != 0) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return false;
    }
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) {
        error = std::string("cannot fork: ") + std::strerror(errno);
        return false;
    }
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(127);
        char c = 0;
        // Must come before the report on ready, because the parent then reads the child's
        // namespace and moves a link into it. The exit codes differ by stage: 126 here, 125 for
        // the handshake, 127 for the rest.
        if (unshare(CLONE_NEWNET | CLONE_NEWUTS) != 0 || sethostname(name.c_str(), name.size()) != 0) _exit(126);
        // Waits here so that slurmd does not start before eth0 is up with its address. If the
        // wiring fails no byte is sent, and Stop terminates the child.
        if (write(ready[1], "r", 1) != 1 || read(go[0], &c, 1) != 1) _exit(125);
        int in = open("/dev/null", O_RDONLY);
        int out = open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (in < 0 || out < 0) _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        execlp("slurmd", "slurmd", "-D", "-N", name.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // With the parent's copy closed, a child that dies before reporting makes the read below
    // return 0 instead of blocking.
    close(ready[1]);
    close(go[0]);
    node.slurmd = pid;
    char c = 0;
    bool inside = read(ready[0], &c, 1) == 1;
    close(ready[0]);
    if (inside) node.netns = NamespaceOf(pid);
    const std::string target = std::to_string(pid);
    // Enters only the network namespace of the child, so the commands still use the host's files
    // and programs.
    std::vector<std::string> enter = {"nsenter", "-t", target, "-n", "--"};
    auto inNode = [&enter](std::vector<std::string> command) {
        command.insert(command.begin(), enter.begin(), enter.end());
        return command;
    };
    // The order matters: creating the pair puts its far end straight into the child's namespace,
    // and only then can eth0 get an address there. Each node can use the name eth0, as each has a
    // namespace to itself.
    bool wired =
        inside &&
        Run({"ip", "link", "add", node.link, "type", "veth", "peer", "name", "eth0", "netns", target}, error) &&
        Run({"ip", "link", "set", node.link, "master", bridge_, "up"}, error) &&
        Run(inNode({"ip", "link", "set", "lo", "up"}), error) &&
        Run(inNode({"ip", "addr", "add", NodeAddress(index) + "/24", "dev", "eth0"}), error) &&
        Run(inNode({"ip", "link", "set", "eth0", "up"}), error);
    if (!inside) error = "the node " + name + " could not make its namespaces (are we root?)";
    if (wired && write(go[1], "g", 1) != 1) {
        wired = false;
        error = "the node " + name + " did not wait for its network";
    }
    close(go[1]);
    // Recorded even after a failure, so that Stop can terminate the child and delete its link.
    nodes_.push_back(node);
    return wired;
}

// The bridge comes before the configuration, which contains its address, and the configuration
// before the daemons that read it. Whatever was made before a failure is left for the destructor
// to remove.
bool SlurmNodeCluster::Launch(const NodeClusterOptions& options, std::string& error) {
    char pattern[] = "/tmp/tervane-slurm-nodes-XXXXXX";
    if (!mkdtemp(pattern)) {
        error = std::string("cannot make a folder for the cluster: ") + std::strerror(errno);
        return false;
    }
    folder_ = pattern;
    conf_ = folder_ + "/slurm.conf";
    chmod(folder_.c_str(), 0755);
    // Link names are at most 15 bytes: tv, the pid, x and a count, then b (bridge) or nN (a node).
    std::string base = "tv" + std::to_string(getpid()) + "x" + std::to_string(clustersMade++);
    // With pid 4194303, count 0 and node 12, the longest name is tv4194303x0n12, 14 characters and
    // within the limit.
    bridge_ = base + "b";
    // The link names are worked out before any link exists, because the guardian must be running,
    // with its commands, before there is something to clean up.
    std::vector<std::vector<std::string>> cleanup = {{"ip", "link", "del", bridge_}};
    for (int i = 0; i < options.nodes; ++i) cleanup.push_back({"ip", "link", "del", base + "n" + std::to_string(i)});
    guardian_ = StartGuardian(folder_, conf_, cleanup);
    if (guardian_ < 0) {
        error = "cannot start the guardian process";
        return false;
    }
    setenv("SLURM_CONF", conf_.c_str(), 1);
    std::filesystem::create_directories(folder_ + "/state");
    // Slurm puts the node's name in place of %n in the paths below, so these folders must be named
    // spool. plus NodeName.
    for (int i = 0; i < options.nodes; ++i) std::filesystem::create_directories(folder_ + "/spool." + NodeName(i));
    if (!MakeBridge(error)) return false;

    const std::string socket = folder_ + "/munge.sock";
    munged_ = StartMunged(folder_, socket, error);
    if (munged_ < 0) {
        error += Logs();
        return false;
    }

    // The controller's port must be free here; each slurmd has a network of its own.
    std::vector<int> ports = FreePorts(2);
    if (ports.size() != 2) {
        error = "no free ports for the daemons";
        return false;
    }
    const long memory = NodeMemoryMiB(options.nodes, 2048);
    // Slurm's defaults but for time: short timeouts and a scheduling pass every second, so that a
    // lost node is found in seconds and a requeued task starts as soon as it may.
    std::ofstream conf(conf_);
    // The controller is given the bridge's address because loopback in a node's namespace is the
    // node's own. The munge socket is a path in the shared file system, so one munged serves every
    // node.
    conf << "ClusterName=tervane-nodes\n"
         << "SlurmctldHost=" << ShortHostName() << "(" << prefix_ << ".1)\n"
         << "SlurmctldPort=" << ports[0] << "\n"
         << "SlurmdPort=" << ports[1] << "\n"
         << "SlurmUser=" << UserName() << "\n"
         << CommonConfLines() << "AuthInfo=socket=" << socket << ",cred_expire=" << options.credentialSeconds << "\n"
         << "StateSaveLocation=" << folder_ << "/state\n"
         << "SlurmdSpoolDir=" << folder_ << "/spool.%n\n"
         << "SlurmctldPidFile=" << folder_ << "/slurmctld.pid\n"
         << "SlurmdPidFile=" << folder_ << "/slurmd.%n.pid\n"
         << "SlurmctldLogFile=" << folder_ << "/slurmctld.log\n"
         << "SlurmdLogFile=" << folder_ << "/slurmd.%n.log\n"
         << "SchedulerParameters=batch_sched_delay=0,sched_interval=1,bf_interval=1\n"
         << "MessageTimeout=10\n"
         << "SlurmdTimeout=" << options.slurmdTimeout << "\n"
         << "JobRequeue=" << (options.requeue ? 1 : 0) << "\n";
    std::string names;
    for (int i = 0; i < options.nodes; ++i) {
        conf << "NodeName=" << NodeName(i) << " NodeAddr=" << NodeAddress(i) << " CPUs=" << options.cpusPerNode
             << " RealMemory=" << memory << " State=UNKNOWN\n";
        names += (names.empty() ? "" : ",") + NodeName(i);
    }
    conf << "PartitionName=main Nodes=" << names << " Default=YES MaxTime=INFINITE State=UP\n";
    conf.close();

    slurmctld_ = Spawn({"slurmctld", "-D", "-c"}, folder_ + "/slurmctld.out");
    // One after the other; the first node that fails ends the launch, with the reason already in
    // error.
    for (int i = 0; i < options.nodes; ++i)
        if (!StartNode(i, options, error)) return false;

    auto deadline = Clock::now() + std::chrono::seconds(30);
    std::string states;
    while (Clock::now() < deadline) {
        bool running = Alive(slurmctld_) && Alive(munged_);
        // A slurmd that has exited ends the wait at once, since the cluster could no longer become
        // complete.
        for (Node& n : nodes_) running = running && Alive(n.slurmd);
        if (!running) break;
        studio::ProcessResult r = studio::RunProcess({"sinfo", "-h", "-N", "-o", "%N %T"});
        states = r.out;
        int idle = 0;
        std::istringstream in(r.out);
        // sinfo prints a name and a state for each node. Only the exact word "idle" counts, so one
        // idle node and one in state "down*" give 1 and a cluster of two keeps waiting.
        for (std::string node, state; in >> node >> state;) idle += state == "idle";
        if (r.exitCode == 0 && idle == options.nodes) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::string daemons = std::string("slurmctld ") + (Alive(slurmctld_) ? "running" : "exited") + ", munged " +
                          (Alive(munged_) ? "running" : "exited");
    for (size_t i = 0; i < nodes_.size(); ++i)
        daemons +=
            ", slurmd of " + NodeName(static_cast<int>(i)) + " " + (Alive(nodes_[i].slurmd) ? "running" : "exited");
    error = "the cluster did not come up (sinfo said '" + states + "'; " + daemons + "):\n" + Logs();
    return false;
}

// Ends a node abruptly: slurmd, job steps and jobs get SIGKILL with no chance to report to the
// controller. Answers how many different processes were killed, or -1 if some were still there
// after five seconds. A node number out of range throws from at().
int SlurmNodeCluster::KillNode(int node) {
    Node& n = nodes_.at(static_cast<size_t>(node));
    // A set, because a process can turn up in more than one round and must be counted once.
    std::set<pid_t> killed;
    auto deadline = Clock::now() + std::chrono::seconds(5);
    // Processes may fork while we look; go round until the namespace is empty.
    std::vector<pid_t> pids;
    while (!(pids = ProcessesInNamespace(n.netns, conf_)).empty() && Clock::now() < deadline) {
        for (pid_t p : pids)
            if (kill(p, SIGKILL) == 0) killed.insert(p);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Reaps slurmd and clears its pid, so that Stop does not signal that number again.
    if (n.slurmd > 0) {
        waitpid(n.slurmd, nullptr, 0);
        n.slurmd = -1;
    }
    return pids.empty() ? static_cast<int>(killed.size()) : -1;
}

// Trims the line end but keeps any mark sinfo adds to the state, as in "down*". The answer is
// empty when sinfo prints nothing.
std::string SlurmNodeCluster::NodeState(int node) const {
    std::string state = studio::RunProcess({"sinfo", "-h", "-n", NodeName(node), "-o", "%T"}).out;
    while (!state.empty() && (state.back() == '\n' || state.back() == ' ')) state.pop_back();
    return state;
}

std::string SlurmNodeCluster::Logs() const {
    std::string text;
    // The shared daemons come first, then two files for each node started so far: the log slurmd
    // writes itself and the output StartNode redirected. Files not made yet are skipped.
    std::vector<std::string> names = {"munged.log", "munged.out", "slurmctld.log", "slurmctld.out"};
    for (size_t i = 0; i < nodes_.size(); ++i) {
        names.push_back("slurmd." + NodeName(static_cast<int>(i)) + ".log");
        names.push_back("slurmd." + NodeName(static_cast<int>(i)) + ".out");
    }
    for (const std::string& name : names) {
        std::string path = folder_ + "/" + name;
        if (!std::filesystem::exists(path)) continue;
        text += name + ":\n" + Tail(path, 15);
    }
    return text;
}

// The controller stops before the nodes, and munged after everything that authenticates through
// it. Links are deleted once the processes using them have gone, and the folder after its last
// writer.
void SlurmNodeCluster::Stop() {
    if (Alive(slurmctld_)) studio::RunProcess({"scancel", "--user=" + UserName()});
    Terminate(slurmctld_, std::chrono::seconds(10));
    for (Node& n : nodes_) Terminate(n.slurmd, std::chrono::seconds(10));
    // Job steps and the jobs' own processes outlive slurmd; they carry this cluster's SLURM_CONF.
    if (!conf_.empty()) KillProcessesOfCluster(conf_);
    Terminate(munged_, std::chrono::seconds(5));
    if (!bridge_.empty() && LinkExists(bridge_)) studio::RunProcess({"ip", "link", "del", bridge_});
    // A node's link disappears with its namespace once the last process there ends, so it is
    // looked up before it is deleted.
    for (Node& n : nodes_)
        if (!n.link.empty() && LinkExists(n.link)) studio::RunProcess({"ip", "link", "del", n.link});
    if (!folder_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
    // Closing the pipe wakes the guardian, whose own cleanup then finds nothing left. Until here
    // it stands by in case the test is killed during Stop.
    if (guardian_ >= 0) close(guardian_);
    guardian_ = -1;
    // The file it names has been removed, so programs started later must not be pointed at it.
    unsetenv("SLURM_CONF");
}

SlurmNodeCluster::~SlurmNodeCluster() { Stop(); }
