// SPDX-License-Identifier: MIT
// The studio's host object: the Interface and ErrorLogger the plug-in talks to, the frame
// rate behind GetTicksPerFrame and the record of assert1 reports.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/interface.h"
#include "studio/host/scene.h"

namespace studio {

// One error-log entry, as AddLogEntry received it (null texts kept as empty).
struct LogEntry {
    int kind = 0;
    int showDialog = 0;
    std::string title;
    std::string text;
};

// What assert1 has been told since the last reset.
struct AssertRecord {
    int count = 0;
    int lastLine = 0;
    std::string lastFile;
};

class Host final : public Interface, public ErrorLogger {
public:
    Host();
    virtual ~Host();

    // Interface
    INode* SceneRoot() override { return root_.get(); }
    int MapPathCount() override { return static_cast<int>(mapPaths_.size()); }
    // Null for an index outside 0 .. MapPathCount() - 1.
    const char* MapPath(int i) override;
    ErrorLogger* ErrorLog() override { return this; }
    Interval AnimationRange() override { return animationRange_; }

    // ErrorLogger
    void AddLogEntry(int kind, int showDialog, const char* title, const char* text) override;

    // The scene: a root node without object, never itself a camera. Replacing it destroys
    // the old scene; a null root is replaced by an empty one.
    SceneNode& Root() { return *root_; }
    void SetRoot(std::unique_ptr<SceneNode> root);

    // Map directories in search order; each is used as given, so it ends with a separator.
    void SetMapPaths(std::vector<std::string> paths) { mapPaths_ = std::move(paths); }
    void AddMapPath(std::string path) { mapPaths_.push_back(std::move(path)); }

    // Animation range in ticks; default 0 to 100 frames of 160 ticks.
    void SetAnimationRange(Interval range) { animationRange_ = range; }

    // Ticks per frame, GetTicksPerFrame's answer; default 160 (30 frames a second).
    // Values below 1 are refused and keep the current rate; answers 1 when taken.
    int SetTicksPerFrame(int ticks);
    int TicksPerFrame() const { return ticksPerFrame_; }

    // Error log. The callback, when set, sees every new entry after it is stored.
    using LogCallback = std::function<void(const LogEntry&)>;
    void SetLogCallback(LogCallback callback) { logCallback_ = std::move(callback); }
    const std::vector<LogEntry>& LogEntries() const { return log_; }
    void ClearLog() { log_.clear(); }

    // assert1 reports; each is also printed on standard error unless quiet.
    void ReportAssert(int line, const char* file);
    const AssertRecord& Asserts() const { return asserts_; }
    void SetAssertQuiet(bool quiet) { assertQuiet_ = quiet; }

    // Back to a fresh host: empty scene, no map paths, empty log, no callback, default
    // range and frame rate, no assert reports, no pending bitmap-creation failures.
    void Reset();

private:
    std::unique_ptr<SceneNode> root_;
    std::vector<std::string> mapPaths_;
    std::vector<LogEntry> log_;
    LogCallback logCallback_;
    Interval animationRange_;
    int ticksPerFrame_ = 160;
    AssertRecord asserts_;
    bool assertQuiet_ = false;
};

// The one host of this process, the object TheManager->HostInterface() answers.
Host& TheHost();

}  // namespace studio
