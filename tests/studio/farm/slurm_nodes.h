// SPDX-License-Identifier: MIT
// A real Slurm cluster of several nodes on one machine, for one test. slurmctld and munged run
// in this machine's own network; each node's slurmd runs in a network and UTS namespace of its
// own (its own address and host name, node1, node2, ...) joined to a bridge the harness makes,
// with an address range that no interface of the machine uses. The file system is shared, as on
// a farm with shared project folders; munge's socket is a file, so the nodes share munged too.
//
// The namespaces are held by the nodes' processes alone (nothing is mounted), so they vanish
// with them. The guardian of the one-node harness clears up after a test however it ends: it
// kills every process with the cluster's SLURM_CONF, which takes the namespaces and their veth
// ends with it, deletes the bridge and removes the folder.
//
// Needs root (namespaces, links) and iproute2's `ip` and util-linux's `nsenter`.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

struct NodeClusterOptions {
    int nodes = 4;
    int cpusPerNode = 2;
    // Slurm's JobRequeue: whether batch jobs are requeued when their node fails (Slurm's
    // default) or end in NODE_FAIL.
    bool requeue = true;
    // Seconds a requeued job waits before it may start again (cred_expire); Slurm's default is 120.
    int credentialSeconds = 120;
    // Seconds without an answer after which slurmctld sets a node DOWN.
    int slurmdTimeout = 5;
};

class SlurmNodeCluster {
public:
    // Starts the cluster and points this process's SLURM_CONF at it. Null on failure, with what
    // went wrong and the daemons' last log lines in error.
    static std::unique_ptr<SlurmNodeCluster> Start(const NodeClusterOptions& options, std::string& error);
    ~SlurmNodeCluster();
    SlurmNodeCluster(const SlurmNodeCluster&) = delete;
    SlurmNodeCluster& operator=(const SlurmNodeCluster&) = delete;

    const std::string& Folder() const { return folder_; }
    const std::string& Conf() const { return conf_; }
    const std::string& Bridge() const { return bridge_; }
    // Names of the host-side ends of the nodes' veth pairs.
    std::vector<std::string> HostLinks() const;
    int Nodes() const { return static_cast<int>(nodes_.size()); }
    static std::string NodeName(int node) { return "node" + std::to_string(node + 1); }
    std::string NodeAddress(int node) const;
    // The node's network namespace, as /proc/PID/ns/net names it: net:[INODE]. Once the
    // namespace is gone the kernel may give its number to a namespace of another test.
    const std::string& NodeNamespace(int node) const { return nodes_[static_cast<size_t>(node)].netns; }

    // The node is lost: SIGKILL to every process of this cluster in its network namespace
    // (slurmd, job steps, the tasks' programs), again until none is left. Answers how many
    // processes it killed, or -1 when some were still there after 5 s.
    int KillNode(int node);
    // sinfo's state word for the node: idle, allocated, down*, drained, ...
    std::string NodeState(int node) const;

    // The last lines of every daemon's log, for a failure message.
    std::string Logs() const;

private:
    struct Node {
        pid_t slurmd = -1;
        std::string netns;
        std::string link;
    };
    SlurmNodeCluster() = default;
    bool Launch(const NodeClusterOptions& options, std::string& error);
    bool MakeBridge(std::string& error);
    bool StartNode(int index, const NodeClusterOptions& options, std::string& error);
    void Stop();

    std::string folder_;
    std::string conf_;
    std::string bridge_;
    std::string prefix_;  // 10.A.B, the bridge is .1 and node i is .(11 + i)
    pid_t munged_ = -1;
    pid_t slurmctld_ = -1;
    std::vector<Node> nodes_;
    int guardian_ = -1;
};

// Every process (but this one) in the network namespace named as /proc/PID/ns/net names it,
// and of those only the ones whose environment holds SLURM_CONF=conf when conf is given: the
// number of a namespace that has ended may already name another test's.
std::vector<pid_t> ProcessesInNamespace(const std::string& netns, const std::string& conf = {});
// Whether a network link of that name exists in this machine's network namespace.
bool LinkExists(const std::string& name);
