// SPDX-License-Identifier: MIT
// Tervane.flt as a host on Windows loads it: from beside the program, by LoadLibraryA, reached
// through its exports only.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "host/classdesc.h"
#include "host/filter.h"
#include "platform/win32.h"

namespace windows_test {

inline std::string ModulePath() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, sizeof path);
    std::string folder(path);
    folder.erase(folder.find_last_of("\\/") + 1);
    return folder + "Tervane.flt";
}

// An export as the function it is; FARPROC's own type says nothing of it.
template <class F>
F Export(HMODULE module, const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

struct LoadedModule {
    LoadedModule() {
        instance = LoadLibraryA(ModulePath().c_str());
        if (instance == nullptr) return;
        describe = Export<const char* (*)()>(instance, "LibDescription");
        numberClasses = Export<int (*)()>(instance, "LibNumberClasses");
        classDesc = Export<ClassDesc* (*)(int)>(instance, "LibClassDesc");
        version = Export<unsigned long (*)()>(instance, "LibVersion");
    }
    ~LoadedModule() {
        if (instance != nullptr) FreeLibrary(instance);
    }
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    bool Complete() const { return instance && describe && numberClasses && classDesc && version; }
    ImageFilter* Create() const { return static_cast<ImageFilter*>(classDesc(0)->Create(0)); }

    HMODULE instance = nullptr;
    const char* (*describe)() = nullptr;
    int (*numberClasses)() = nullptr;
    ClassDesc* (*classDesc)(int) = nullptr;
    unsigned long (*version)() = nullptr;
};

}  // namespace windows_test
