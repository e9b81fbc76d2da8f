// SPDX-License-Identifier: MIT
// Module loader: a module is an ELF shared object exporting DllMain and, optionally, the
// resource table TervaneResources. An HINSTANCE is the address of our record of it.
#include "platform/loader.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/last_error.h"
#include "platform/resources.h"

namespace {

using EntryRoutine = BOOL (*)(HINSTANCE, DWORD, LPVOID);

struct LoadedModule {
    void* handle = nullptr;  // null for an instance made from a bare resource table
    std::string path;
    bool program = false;  // the running program itself, which FreeLibrary never unloads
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

// The system loader maps a module's segments straight from the file and faults (SIGBUS) on a
// page past its end, so a file cut short must be refused before it gets there. Checked: an
// ELF shared object of this machine's kind whose program headers, and every segment they
// give file bytes to, and its section header table, lie inside the file. Answers the reason, or empty when it fits;
// `missing` tells a file that cannot be opened from one that is no module.
std::string ModuleFileProblem(const char* path, bool& missing) {
    missing = false;
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        missing = true;
        return std::strerror(errno);
    }
    struct stat st {};
    std::string problem;
    auto readAt = [&](void* into, std::size_t bytes, std::uint64_t offset) {
        return pread(fd, into, bytes, off_t(offset)) == ssize_t(bytes);
    };
    ElfW(Ehdr) header{};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        problem = "not a regular file";
    } else if (!readAt(&header, sizeof header, 0) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) {
        problem = "not a shared object (no ELF header)";
    } else if (header.e_ident[EI_CLASS] != (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32) ||
               header.e_ident[EI_DATA] != (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB)) {
        problem = "a shared object for another kind of machine";
    } else if (header.e_type != ET_DYN) {
        problem = "not a shared object (ELF type " + std::to_string(header.e_type) + ")";
    } else if (header.e_phentsize != sizeof(ElfW(Phdr)) || header.e_phnum == 0) {
        problem = "damaged: its program headers are not of this machine's size";
    } else {
        const std::uint64_t size = std::uint64_t(st.st_size);
        const std::uint64_t tableEnd =
            std::uint64_t(header.e_phoff) + std::uint64_t(header.e_phnum) * sizeof(ElfW(Phdr));
        std::vector<ElfW(Phdr)> segments(header.e_phnum);
        if (header.e_phoff > size || tableEnd > size ||
            !readAt(segments.data(), segments.size() * sizeof(ElfW(Phdr)), header.e_phoff)) {
            problem = "cut short: its program headers end past the file's " + std::to_string(size) + " bytes";
        } else {
            for (std::size_t i = 0; i < segments.size() && problem.empty(); ++i) {
                const ElfW(Phdr)& p = segments[i];
                if (p.p_filesz == 0) continue;
                if (p.p_offset > size || p.p_filesz > size - p.p_offset)
                    problem = "cut short: segment " + std::to_string(i) + " needs bytes up to " +
                              std::to_string(std::uint64_t(p.p_offset) + p.p_filesz) + ", the file has " +
                              std::to_string(size);
                else if (p.p_type == PT_LOAD && p.p_filesz > p.p_memsz)
                    problem = "damaged: segment " + std::to_string(i) + " holds more file bytes than memory";
            }
            // The system needs no section headers, but they come last: a file whose table runs
            // past its end was cut short, whatever its segments still hold.
            if (problem.empty() && header.e_shnum != 0 &&
                (header.e_shoff > size || std::uint64_t(header.e_shnum) * header.e_shentsize > size - header.e_shoff))
                problem = "cut short: its section headers end past the file's " + std::to_string(size) + " bytes";
        }
    }
    close(fd);
    return problem;
}

// The record of the running program, made when first asked for; its exports are the
// symbols the program's own executable defines and exports, as on Windows.
LoadedModule* Program() {
    for (auto& module : Modules())
        if (module->program) return module.get();
    void* handle = dlopen(nullptr, RTLD_NOW);
    if (!handle) return nullptr;
    auto module = std::make_unique<LoadedModule>();
    module->handle = handle;
    module->path = "the program";
    module->program = true;
    Modules().push_back(std::move(module));
    return Modules().back().get();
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
    // A bare name is a file in the current folder, as every other file a user names is; the
    // system would otherwise look it up on the library search path.
    const std::string file = std::strchr(path, '/') ? std::string(path) : "./" + std::string(path);
    bool missing = false;
    if (std::string problem = ModuleFileProblem(file.c_str(), missing); !problem.empty()) {
        Fail(missing ? ERROR_MOD_NOT_FOUND : ERROR_BAD_EXE_FORMAT,
             std::string("cannot load module '") + path + "': " + problem);
        return nullptr;
    }
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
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

HMODULE WINAPI GetModuleHandleA(LPCSTR name) {
    if (!name) {
        LoadedModule* program = Program();
        if (!program) Fail(ERROR_MOD_NOT_FOUND, "GetModuleHandleA: the program cannot be opened");
        return program ? InstanceOf(program) : nullptr;
    }
    // A file name, as Windows compares it: without folders and regardless of case.
    for (auto& module : Modules()) {
        if (!module->handle || module->program) continue;
        const std::string& path = module->path;
        const std::string file = path.substr(path.find_last_of('/') + 1);
        if (strcasecmp(file.c_str(), name) == 0) return InstanceOf(module.get());
    }
    Fail(ERROR_MOD_NOT_FOUND, std::string("GetModuleHandleA: no module '") + name + "' is loaded");
    return nullptr;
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
    if (module->program) return TRUE;
    if (--module->references > 0) return TRUE;
    // Windows ignores the detach answer; so do we. The record lives until the routine returns.
    if (module->entry) module->entry(instance, DLL_PROCESS_DETACH, nullptr);
    void* handle = module->handle;
    Forget(module);
    if (handle) dlclose(handle);
    return TRUE;
}

}  // extern "C"
