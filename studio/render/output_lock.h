// SPDX-License-Identifier: MIT
// One render per frame of an output pattern at a time: record locks, one byte per frame, on a
// lock file beside the outputs (".NAME.lock" for the pattern NAME). A render that would write
// frames another live render holds refuses or waits; renders of other frames of the same
// pattern (the farm's tasks of one shot) go side by side. Record locks are the kind network
// file systems share between machines, and the kernel drops them when their holder dies.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>

#include "studio/render/frame_names.h"

namespace studio {

class OutputLock {
public:
    ~OutputLock();
    OutputLock(const OutputLock&) = delete;
    OutputLock& operator=(const OutputLock&) = delete;

    // The lock file's path for an output pattern.
    static std::string LockPath(const std::string& pattern);

    enum class Result {
        Locked,
        Busy,        // another render holds some of the frames: error names them and its pid
        Stopped,     // stop() became true while waiting
        Unwritable,  // the folder takes no new file (read-only, no permission): the frames' writes will say so
        Unlockable   // the lock file cannot be made or locked for another reason: error says why
    };
    // Locks the frames of the pattern in the pinned output folder (PinOutputFolder), waiting
    // for them with wait. stop is asked whenever a wait is interrupted by a signal.
    static Result Take(const std::string& pattern, const FrameList& frames, bool wait,
                       const std::function<bool()>& stop, std::unique_ptr<OutputLock>& lock, std::string& error);

    // Removes the temporary files of frames this lock holds that renders no longer alive left
    // (the pid in their names is gone); answers how many.
    int RemoveDeadTemporaries() const;

private:
    OutputLock() = default;
    std::string pattern_;
    FrameList frames_;
    int fd_ = -1;
};

}  // namespace studio
