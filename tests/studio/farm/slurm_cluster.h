// SPDX-License-Identifier: MIT
// A real one-node Slurm cluster for one test: munged, slurmctld and slurmd started from the
// Debian packages with their key, sockets, state and logs in a folder of their own under
// /tmp, on ports that were free a moment before, and stopped again by the destructor.
//
// Nothing outlives the test: the daemons die with the test process (parent-death signal),
// and a guardian process, outside the test's process tree, waits for the test to end however
// it ends (even SIGKILL) and then kills whatever still runs with this cluster's SLURM_CONF
// (daemons, job steps, the jobs' own processes) and removes the folder.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

class SlurmCluster {
public:
    // Starts the cluster and points this process's SLURM_CONF at it, so that every client and
    // every program the test starts from now on talks to it. Null on failure, with what went
    // wrong and the daemons' last log lines in error.
    static std::unique_ptr<SlurmCluster> Start(int cpus, std::string& error);
    ~SlurmCluster();
    SlurmCluster(const SlurmCluster&) = delete;
    SlurmCluster& operator=(const SlurmCluster&) = delete;

    const std::string& Folder() const { return folder_; }
    const std::string& Conf() const { return conf_; }
    // The last lines of every daemon's log, for a failure message.
    std::string Logs() const;

private:
    SlurmCluster() = default;
    bool Launch(int cpus, std::string& error);
    void Stop();

    std::string folder_;
    std::string conf_;
    pid_t munged_ = -1;
    pid_t slurmctld_ = -1;
    pid_t slurmd_ = -1;
    int guardian_ = -1;  // write end of the pipe the guardian waits on
};

// Every process (but this one) whose environment holds SLURM_CONF=conf, or that holds a file
// in conf's folder open: Slurm 24's slurmstepd has an empty environment but keeps the node's
// log open.
std::vector<pid_t> ProcessesOfCluster(const std::string& conf);

// Kills every process (but this one) that ProcessesOfCluster finds: SIGTERM, then SIGKILL for
// those still there after a second. Answers how many it found.
int KillProcessesOfCluster(const std::string& conf);

// What the one-node and the multi-node harness share.
std::string UserName();
std::string ShortHostName();
// Ports the system handed out just now, so nothing else was listening on them.
std::vector<int> FreePorts(int count);
// A daemon in the foreground, as this process's child: it dies when this process does.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& outputFile);
// Whether the child still runs; reaps it when it has ended.
bool Alive(pid_t& pid);
// SIGTERM, then SIGKILL if it has not gone after `patience`.
void Terminate(pid_t& pid, std::chrono::milliseconds patience);
// The file's last lines, indented, for a failure message.
std::string Tail(const std::string& path, int lines);
// A fresh munge key in the folder and munged on `socket`, waited for until the socket is
// there. Answers munged's pid, or -1 with the reason in `error`.
pid_t StartMunged(const std::string& folder, const std::string& socket, std::string& error);
// RealMemory for each of `nodes` nodes: half of what is available, shared, within 100..cap MiB.
long NodeMemoryMiB(int nodes, long cap);
// The slurm.conf lines both test clusters share: munge, no cgroups, no accounting, cores as
// the unit, no mail, finished jobs kept in squeue for ten minutes.
std::string CommonConfLines();
// Starts the guardian of a cluster: once the answered pipe end closes (this process ended,
// however), it kills every process of the cluster, runs each cleanup command and removes the
// folder. Answers the pipe's write end, or -1.
int StartGuardian(const std::string& folder, const std::string& conf,
                  const std::vector<std::vector<std::string>>& cleanup);
