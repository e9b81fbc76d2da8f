// Module loader: a module is an ELF shared object exporting DllMain and, optionally, the
// resource table TervaneResources. An HINSTANCE is the address of our record of it.
#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/last_error.h"
#include "platform/loader.h"
#include "platform/resources.h"

namespace {

using EntryRoutine = BOOL (*)(HINSTANCE, DWORD, LPVOID);

struct LoadedModule {
    void* handle = nullptr;  // null for an instance made from a bare resource table
    std::string path;
    int references = 1;
    EntryRoutine entry = nullptr;
    platform::ResourceTable resources;
};

// Function-local so that nothing depends on the order of static initialisation.
std::vector<std::unique_ptr<LoadedModule>>& Modules() {
    static std::vector<std::unique_ptr<LoadedModule>> modules;
    return modules;
}

std::string& ErrorText() {
    thread_local std::string text;
    return text;
}

void Fail(DWORD code, std::string text) {
    platform::SetLastErrorCode(code);
    ErrorText() = std::move(text);
}

HINSTANCE InstanceOf(LoadedModule* module) { return reinterpret_cast<HINSTANCE>(module); }

// The reference host is strict: a handle that names no live module is refused, not followed.
LoadedModule* Find(HINSTANCE instance) {
    for (auto& module : Modules())
        if (InstanceOf(module.get()) == instance) return module.get();
    return nullptr;
}

void Forget(LoadedModule* module) {
    auto& modules = Modules();
    modules.erase(std::remove_if(modules.begin(), modules.end(), [&](auto& m) { return m.get() == module; }),
                  modules.end());
}

// dlsym on a handle also searches the libraries the module depends on; only the module's own
// definitions count, as only its own exports would on Windows.
void* OwnSymbol(void* handle, const char* name, size_t* symbolSize = nullptr) {
    void* symbol = dlsym(handle, name);
    if (!symbol) return nullptr;
    link_map* moduleMap = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &moduleMap) != 0) return nullptr;
    Dl_info info{};
    void* extra = nullptr;
    if (!dladdr1(symbol, &info, &extra, RTLD_DL_LINKMAP) || extra != moduleMap) return nullptr;
    if (symbolSize) {
        void* entry = nullptr;
        *symbolSize = SIZE_MAX;
        if (dladdr1(symbol, &info, &entry, RTLD_DL_SYMENT) && entry) {
            auto* elfSymbol = static_cast<const ElfW(Sym)*>(entry);
            if (elfSymbol->st_size > 0) *symbolSize = elfSymbol->st_size;
        }
    }
    return symbol;
}

template <typename Function>
Function FunctionFrom(void* symbol) {
    return reinterpret_cast<Function>(reinterpret_cast<uintptr_t>(symbol));
}

}  // namespace

namespace platform {

const char* LoaderErrorText() { return ErrorText().c_str(); }

HINSTANCE InstanceForResources(const unsigned char* blob) {
    auto module = std::make_unique<LoadedModule>();
    module->path = "(resource table)";
    std::string why;
    if (blob && !ParseResourceTable(blob, SIZE_MAX, module->resources, why)) {
        Fail(ERROR_BAD_EXE_FORMAT, "resource table is damaged: " + why);
        return nullptr;
    }
    Modules().push_back(std::move(module));
    return InstanceOf(Modules().back().get());
}

std::span<const unsigned char> ResourceOf(HINSTANCE instance, uint16_t type, uint32_t id) {
    LoadedModule* module = Find(instance);
    if (!module) {
        SetLastErrorCode(ERROR_INVALID_HANDLE);
        return {};
    }
    auto data = module->resources.Find(type, id);
    if (data.empty()) SetLastErrorCode(ERROR_RESOURCE_NAME_NOT_FOUND);
    return data;
}

}  // namespace platform

extern "C" {

HINSTANCE WINAPI LoadLibraryA(LPCSTR path) {
    if (!path || !*path) {
        Fail(ERROR_INVALID_PARAMETER, "LoadLibraryA: no module path given");
        return nullptr;
    }
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = dlerror();
        Fail(ERROR_MOD_NOT_FOUND, std::string("cannot load module '") + path + "': " + (reason ? reason : "unknown"));
        return nullptr;
    }
    // The same file is the same dlopen handle; keep one libdl reference per record.
    for (auto& module : Modules()) {
        if (module->handle == handle) {
            dlclose(handle);
            ++module->references;
            return InstanceOf(module.get());
        }
    }
    auto module = std::make_unique<LoadedModule>();
    module->handle = handle;
    module->path = path;
    module->entry = FunctionFrom<EntryRoutine>(OwnSymbol(handle, "DllMain"));
    if (!module->entry) {
        dlclose(handle);
        Fail(ERROR_BAD_EXE_FORMAT, std::string("'") + path + "' is not a module: it exports no DllMain");
        return nullptr;
    }
    size_t tableSize = SIZE_MAX;
    if (auto* blob = static_cast<const unsigned char*>(OwnSymbol(handle, "TervaneResources", &tableSize))) {
        std::string why;
        if (!platform::ParseResourceTable(blob, tableSize, module->resources, why)) {
            dlclose(handle);
            Fail(ERROR_BAD_EXE_FORMAT, std::string("'") + path + "': resource table is damaged: " + why);
            return nullptr;
        }
    }
    // Registered before the entry routine runs, so that it can already load its strings.
    LoadedModule* record = module.get();
    Modules().push_back(std::move(module));
    if (!record->entry(InstanceOf(record), DLL_PROCESS_ATTACH, nullptr)) {
        Forget(record);
        dlclose(handle);
        Fail(ERROR_DLL_INIT_FAILED, std::string("'") + path + "': DllMain refused the process attach");
        return nullptr;
    }
    return InstanceOf(record);
}

FARPROC WINAPI GetProcAddress(HINSTANCE instance, LPCSTR name) {
    LoadedModule* module = Find(instance);
    if (!module) {
        Fail(ERROR_INVALID_HANDLE, "GetProcAddress: the handle names no loaded module");
        return nullptr;
    }
    if (!name || IS_INTRESOURCE(name)) {
        Fail(ERROR_PROC_NOT_FOUND, "GetProcAddress: modules export by name only");
        return nullptr;
    }
    void* symbol = module->handle ? OwnSymbol(module->handle, name) : nullptr;
    if (!symbol) {
        Fail(ERROR_PROC_NOT_FOUND, "'" + module->path + "' exports no '" + name + "'");
        return nullptr;
    }
    return FunctionFrom<FARPROC>(symbol);
}

BOOL WINAPI FreeLibrary(HINSTANCE instance) {
    LoadedModule* module = Find(instance);
    if (!module) {
        Fail(ERROR_INVALID_HANDLE, "FreeLibrary: the handle names no loaded module");
        return FALSE;
    }
    if (--module->references > 0) return TRUE;
    // Windows ignores the detach answer; so do we. The record lives until the routine returns.
    if (module->entry) module->entry(instance, DLL_PROCESS_DETACH, nullptr);
    void* handle = module->handle;
    Forget(module);
    if (handle) dlclose(handle);
    return TRUE;
}

}  // extern "C"
