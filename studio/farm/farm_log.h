// SPDX-License-Identifier: MIT
// What `tervane farm` reads back from a chunk's log: the first line each run of the job script
// writes, "== job JOB_TASK on HOST at TIME", says where that run started. The scheduler forgets
// the node of a task once it requeues it; the log on the shared folder keeps it.
#pragma once

#include <string>

namespace studio {

// The host the last run of `task` ("12_3") in the log started on, as the node calls itself, or
// empty: no such run, no regular file there, or a name with anything but letters, digits and
// ".-_". Only the last 64 KiB are read: a chunk's log grows with every run of it.
std::string NodeOfLastRun(const std::string& logPath, const std::string& task);

}  // namespace studio
