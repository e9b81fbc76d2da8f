// SPDX-License-Identifier: MIT
// Tervane.flt as a host on Windows loads it: from beside the program, by LoadLibraryA, reached
// through its exports only.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "host/classdesc.h"
#include "host/filter.h"
#include "host/module_contract.h"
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
template <class Function>
Function* Export(HMODULE module, const char* name) {
    return reinterpret_cast<Function*>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

struct LoadedModule {
    LoadedModule() {
        instance = LoadLibraryA(ModulePath().c_str());
        if (instance == nullptr) return;
        describe = Export<LibDescriptionFunction>(instance, LibDescriptionExport);
        numberClasses = Export<LibNumberClassesFunction>(instance, LibNumberClassesExport);
        classDesc = Export<LibClassDescFunction>(instance, LibClassDescExport);
        version = Export<LibVersionFunction>(instance, LibVersionExport);
    }
    ~LoadedModule() {
        if (instance != nullptr) FreeLibrary(instance);
    }
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    bool Complete() const { return instance && describe && numberClasses && classDesc && version; }
    ImageFilter* Create() const { return static_cast<ImageFilter*>(classDesc(0)->Create(0)); }

    HMODULE instance = nullptr;
    LibDescriptionFunction* describe = nullptr;
    LibNumberClassesFunction* numberClasses = nullptr;
    LibClassDescFunction* classDesc = nullptr;
    LibVersionFunction* version = nullptr;
};

}  // namespace windows_test
