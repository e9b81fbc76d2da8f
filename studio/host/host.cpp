// SPDX-License-Identifier: MIT
// The studio host object and the free host services that read it.
#include "studio/host/host.h"

#include <cstdio>

#include "studio/host/bitmap.h"

namespace studio {
namespace {

// Keeps the state behind the host services: the scene, map paths, log, animation range, frame rate
// and assert record. The free functions GetTicksPerFrame and assert1 reach it through TheHost, so
// they share one object with every other caller of TheHost, and Reset puts that state back between
// uses.
constexpr int defaultTicksPerFrame = 160;
Interval DefaultRange() { return Interval(0, 100 * defaultTicksPerFrame); }

std::unique_ptr<SceneNode> EmptyRoot() { return std::make_unique<SceneNode>("Scene Root"); }

}  // namespace

Host::Host() : root_(EmptyRoot()), animationRange_(DefaultRange()) {}

Host::~Host() = default;

const char* Host::MapPath(int i) {
    if (i < 0 || i >= MapPathCount()) return nullptr;
    return mapPaths_[std::size_t(i)].c_str();
}

void Host::AddLogEntry(int kind, int showDialog, const char* title, const char* text) {
    log_.push_back({kind, showDialog, title ? title : "", text ? text : ""});
    // Call on a copy: the callback may add entries or clear the log.
    if (logCallback_) {
        const LogEntry entry = log_.back();
        logCallback_(entry);
    }
}

// Substituting an empty root keeps root_ non-null, which Root() needs because it dereferences it
// unchecked.
void Host::SetRoot(std::unique_ptr<SceneNode> root) { root_ = root ? std::move(root) : EmptyRoot(); }

int Host::SetTicksPerFrame(int ticks) {
    if (ticks < 1) return 0;
    ticksPerFrame_ = ticks;
    return 1;
}

void Host::ReportAssert(int line, const char* file) {
    ++asserts_.count;
    asserts_.lastLine = line;
    asserts_.lastFile = file ? file : "";
    if (!assertQuiet_) std::fprintf(stderr, "assertion failed: %s:%d\n", asserts_.lastFile.c_str(), line);
}

// Destroys the scene, so node pointers and references taken earlier dangle afterwards.
void Host::Reset() {
    root_ = EmptyRoot();
    mapPaths_.clear();
    log_.clear();
    logCallback_ = nullptr;
    animationRange_ = DefaultRange();
    // The member's initial value in host.h is a separate literal 160; change both together, or a
    // reset host differs from a new one.
    ticksPerFrame_ = defaultTicksPerFrame;
    asserts_ = AssertRecord();
    assertQuiet_ = false;
    ResetBitmapHooks();
}

// Built on the first call, then shared by later ones.
Host& TheHost() {
    static Host host;
    return host;
}

}  // namespace studio

int GetTicksPerFrame() { return studio::TheHost().TicksPerFrame(); }

void assert1(int line, const char* file) { studio::TheHost().ReportAssert(line, file); }
