// SPDX-License-Identifier: MIT
// The host's interface object, its error log, time and assertion report.
#pragma once

#include "host/types.h"

class INode;

class ErrorLogger {
public:
    // kind 1 is an error; showDialog non-zero asks the host to show it to the user.
    virtual void AddLogEntry(int kind, int showDialog, const char* title, const char* text) = 0;

protected:
    ~ErrorLogger() = default;
};

class Interface {
public:
    virtual INode* SceneRoot() = 0;
    virtual int MapPathCount() = 0;
    // Directory text to which a file name is appended directly.
    virtual const char* MapPath(int i) = 0;
    virtual ErrorLogger* ErrorLog() = 0;
    // Start and end of the scene's animation, in ticks.
    virtual Interval AnimationRange() = 0;

protected:
    ~Interface() = default;
};

// Ticks in one frame at the host's current frame rate.
int GetTicksPerFrame();

// Reports a failed assertion at a line of a named source file; execution goes on.
void assert1(int line, const char* file);
