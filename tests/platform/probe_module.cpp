// SPDX-License-Identifier: MIT
// A module for the loader tests. One source builds several variants (see CMakeLists.txt):
// an entry routine that accepts or refuses the attach, none at all, and a damaged table.
#include "platform/win32.h"

#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))

// Defined and exported by the test program; weak, so the probe also loads where it is absent.
extern "C" void ProbeEvent(char what, HINSTANCE instance, DWORD reason) __attribute__((weak));

namespace {

HINSTANCE probeInstance = nullptr;

void Note(char what, HINSTANCE instance = nullptr, DWORD reason = 0) {
    if (ProbeEvent) ProbeEvent(what, instance, reason);
}

// Constructed when the file is mapped and destroyed when it is unmapped: tells the test when
// the loader really opened and closed the file.
struct MappingWitness {
    MappingWitness() { Note('+'); }
    ~MappingWitness() { Note('-'); }
} witness;

}  // namespace

#ifndef PROBE_NO_ENTRY
PROBE_EXPORT BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    Note('E', instance, reason);
    if (reason == DLL_PROCESS_ATTACH) {
        probeInstance = instance;
        // The module may use its resources from inside its entry routine.
        char text[64];
        Note(LoadStringA(instance, 1, text, sizeof text) > 0 ? 'S' : 's');
    }
    if (reason == DLL_PROCESS_DETACH) probeInstance = nullptr;
    return PROBE_ATTACH_ANSWER;
}
#endif

PROBE_EXPORT HINSTANCE ProbeInstance() { return probeInstance; }

PROBE_EXPORT int ProbeLoadString(UINT id, char* buffer, int bufferMax) {
    return LoadStringA(probeInstance, id, buffer, bufferMax);
}

PROBE_EXPORT HLOCAL ProbeLocalFree(HLOCAL memory) { return LocalFree(memory); }

// Not exported: GetProcAddress must not find it.
int ProbeHidden() { return 7; }

#ifdef PROBE_DAMAGED_TABLE
// Claims 4096 bytes but the symbol holds 16.
PROBE_EXPORT const unsigned char TervaneResources[] = {'T', 'V', 'R', 'S', 1, 0, 0, 0, 0, 0x10, 0, 0, 0, 0, 0, 0};
#endif
