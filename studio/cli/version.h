// SPDX-License-Identifier: MIT
// Which program this is: the project's version, the commit it was built from and the
// module it loads by default.
#pragma once

#include <string>

namespace studio {

// "tervane 1.0.0", followed by " (commit 0123456789ab)" when built from a git checkout, and
// by ", modified" inside the parentheses when tracked files differed from that commit.
std::string ProgramVersion();

// Prints the program's version and the default module's path and LibVersion for --version;
// answers false, after saying why on standard error, when the module cannot be loaded.
bool PrintVersion();

}  // namespace studio
