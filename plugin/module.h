// SPDX-License-Identifier: MIT
// Module-wide state of the loaded module: its instance handle, the shared string
// buffer and the one class descriptor.
#pragma once

#include "host/classdesc.h"
#include "host/module_contract.h"
#include "platform/win32.h"
#include "resources/resource.h"

#if defined(_WIN32)
// plugin/exports.def names the exports of the DLL.
#define TERVANE_EXPORT extern "C"
#else
#define TERVANE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

extern HINSTANCE moduleInstance;  // null before process attach and after detach
extern char stringBuffer[256];    // every LoadResString overwrites it

// The string-table text of id in stringBuffer; null when the module is not attached or
// the id has no text. Valid until the next load: copy it to keep it.
const char* LoadResString(int id);

class StarsClassDesc : public ClassDesc {
public:
    int IsPublic() override;
    void* Create(int loading) override;
    int BeginCreate(void* host) override;
    int EndCreate(void* host) override;
    const char* ClassName() override;
    SClass_ID SuperClassID() override;
    Class_ID ClassID() override;
    const char* Category() override;
    int OkToCreate(void* host) override;
    int HasClassParams() override;
    void EditClassParams(void* window) override;
    void EndEditClassParams(void* window) override;
    int NumActionTables() override;
    void* GetActionTable(int i) override;
    void* GetParamBlockDesc(int i) override;
};

extern StarsClassDesc theClassDesc;

inline constexpr Class_ID StarsClassId{0x083F1A8D, 0x74AF6094};
inline constexpr unsigned ModuleVersion = 0x07D00500;

// Declared through the contract's types, so that a definition of another type fails to build.
TERVANE_EXPORT LibDescriptionFunction LibDescription;
TERVANE_EXPORT LibNumberClassesFunction LibNumberClasses;
TERVANE_EXPORT LibClassDescFunction LibClassDesc;
TERVANE_EXPORT LibVersionFunction LibVersion;
TERVANE_EXPORT BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);
