// SPDX-License-Identifier: MIT
// The module attached in this process with its compiled resource table, as the platform
// loader leaves it after loading Tervane.flt: the set-up of every test that calls the module's
// code directly.
#pragma once

#include "platform/loader.h"
#include "platform/win32.h"
#include "plugin/module.h"

extern "C" const unsigned char TervaneResources[];

namespace tervane_test {

// A module instance over the compiled resources, attached; null when either step fails
// (nothing is left attached then).
inline HINSTANCE AttachModule() {
    HINSTANCE instance = platform::InstanceForResources(TervaneResources);
    if (instance == nullptr) return nullptr;
    if (DllMain(instance, DLL_PROCESS_ATTACH, nullptr) != 1) {
        FreeLibrary(instance);
        return nullptr;
    }
    return instance;
}

// Detaches and frees what AttachModule answered; a null instance is left alone.
inline void DetachModule(HINSTANCE& instance) {
    if (instance == nullptr) return;
    DllMain(instance, DLL_PROCESS_DETACH, nullptr);
    FreeLibrary(instance);
    instance = nullptr;
}

}  // namespace tervane_test
