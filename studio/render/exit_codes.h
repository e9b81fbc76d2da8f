// SPDX-License-Identifier: MIT
// Exit codes shared by every command.
#pragma once

namespace studio {

inline constexpr int ExitOk = 0;
inline constexpr int ExitFailed = 1;        // the work ran and something in it failed
inline constexpr int ExitBadInput = 2;      // bad options, files or module; nothing written
inline constexpr int ExitStillRunning = 3;  // tervane farm: the shot's tasks are still queued or running
inline constexpr int ExitInterrupted = 130;

}  // namespace studio
