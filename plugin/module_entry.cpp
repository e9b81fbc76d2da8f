// SPDX-License-Identifier: MIT
#include <cstring>

#include "plugin/module.h"

// Keeps the module's instance handle and answers the host's library queries. String loads depend
// on the handle, so they return null before attach and after detach.
HINSTANCE moduleInstance = nullptr;
char stringBuffer[256];

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        // One handle per loaded module: a second attach would lose the first.
        if (moduleInstance) return 0;
        moduleInstance = instance;
        return 1;
    case DLL_PROCESS_DETACH:
        moduleInstance = nullptr;
        return 1;
    default:
        return 1;
    }
}

const char* LoadResString(int id) {
    if (!moduleInstance) return nullptr;
    // Text longer than 255 characters is cut to leave room for the terminator.
    int copied = LoadStringA(moduleInstance, static_cast<UINT>(id), stringBuffer, sizeof stringBuffer);
    return copied > 0 ? stringBuffer : nullptr;
}

const char* LibDescription() { return LoadResString(IDS_LIB_DESCRIPTION); }

int LibNumberClasses() { return 1; }

// Index 0 matches the count of 1 above. The descriptor is static: callers must not delete it.
ClassDesc* LibClassDesc(int i) { return i == 0 ? &theClassDesc : nullptr; }

unsigned long LibVersion() { return ModuleVersion; }
