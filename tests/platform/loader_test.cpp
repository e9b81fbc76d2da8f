// SPDX-License-Identifier: MIT
// The loader, seen from both sides: the test program loads probe modules built from
// probe_module.cpp, and the probes report what their entry routine saw through ProbeEvent.
#include "platform/loader.h"

#include <gtest/gtest.h>
#include <link.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/resources.h"
#include "tests/platform/scratch.h"

namespace {

// Loads and frees probe modules and checks the order in which they are mapped, attached, detached
// and unmapped. The probes call back into ProbeEvent, which appends to the shared events list;
// Sequence turns that list into a short string such as "+ASD-" for comparison. The fixture empties
// the list before each test, and tests that loop over cases empty it again per case. Further tests
// cover error codes and texts, damaged files, name lookup, resources, module handles and memory
// passed between host and module.
struct Event {
    char what;  // '+' mapped, 'E' entry routine, 'S'/'s' string 1 loaded or not at attach, '-' unmapped
    HINSTANCE instance;
    DWORD reason;
};
// Outside the fixture because ProbeEvent is a plain C function with no access to a test object.
std::vector<Event> events;

// The sequence as text: entry calls show their reason, A(ttach) or D(etach).
std::string Sequence() {
    // The reason matters for entry calls only. One that is neither process attach nor process
    // detach becomes '?', so an unexpected call breaks the comparison instead of vanishing.
    std::string out;
    for (const auto& e : events)
        out += e.what != 'E'                    ? e.what
               : e.reason == DLL_PROCESS_ATTACH ? 'A'
               : e.reason == DLL_PROCESS_DETACH ? 'D'
                                                : '?';
    return out;
}

// The caller names the signature and nothing checks it against the export. A missing name gives
// null, so test the result before calling it.
template <typename Function>
Function Export(HINSTANCE module, const char* name) {
    return reinterpret_cast<Function>(GetProcAddress(module, name));
}

class Loader : public ::testing::Test {
protected:
    void SetUp() override { events.clear(); }
};

}  // namespace

// It needs C linkage and default visibility so that it can be found under its plain name from
// outside the program, and it must stay out of the unnamed namespaces, which would make it
// internal. ModuleHandlesNameTheProgramOrALoadedModule looks it up by that name.
extern "C" __attribute__((visibility("default"))) void ProbeEvent(char what, HINSTANCE instance, DWORD reason) {
    events.push_back({what, instance, reason});
}

namespace {

TEST_F(Loader, AttachOnFirstLoadDetachOnLastFree) {
    HINSTANCE first = LoadLibraryA(PROBE_ACCEPTING);
    ASSERT_NE(first, nullptr) << platform::LoaderErrorText();
    ASSERT_EQ(Sequence(), "+AS");  // mapped, attached, and its strings already usable inside DllMain
    // In "+AS" index 0 is the mapping and index 1 the attach call, so this shows that DllMain
    // received the same handle LoadLibraryA returns. Index 3 below is the detach call.
    EXPECT_EQ(events[1].instance, first);
    auto probeInstance = Export<HINSTANCE (*)()>(first, "ProbeInstance");
    ASSERT_NE(probeInstance, nullptr);
    EXPECT_EQ(probeInstance(), first);

    // Two loads of one module share a handle and count as two references: the first free changes
    // nothing, the second detaches and unmaps, and a third is refused as an invalid handle.
    HINSTANCE second = LoadLibraryA(PROBE_ACCEPTING);
    EXPECT_EQ(second, first);
    EXPECT_EQ(Sequence(), "+AS") << "a second load must not call DllMain again";

    EXPECT_TRUE(FreeLibrary(second));
    EXPECT_EQ(Sequence(), "+AS");
    EXPECT_EQ(probeInstance(), first) << "still loaded while one reference is left";

    // probeInstance points into the module's code, so it must not be called from here on.
    EXPECT_TRUE(FreeLibrary(first));
    ASSERT_EQ(Sequence(), "+ASD-");  // detached before unmapping
    EXPECT_EQ(events[3].instance, first);

    EXPECT_FALSE(FreeLibrary(first));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// A full second sequence shows that the last free really unloads the module and that nothing left
// from the first round suppresses the next attach.
TEST_F(Loader, LoadsAgainAfterUnload) {
    for (int round = 0; round < 2; ++round) {
        HINSTANCE module = LoadLibraryA(PROBE_ACCEPTING);
        ASSERT_NE(module, nullptr) << platform::LoaderErrorText();
        EXPECT_TRUE(FreeLibrary(module));
    }
    EXPECT_EQ(Sequence(), "+ASD-+ASD-");
}

// A refused attach is followed by unmapping with no detach call in between, hence no 'D' in the
// sequence.
TEST_F(Loader, RefusedAttachUnloadsAndFails) {
    EXPECT_EQ(LoadLibraryA(PROBE_REFUSING), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DLL_INIT_FAILED));
    EXPECT_EQ(Sequence(), "+AS-");
    EXPECT_NE(std::string(platform::LoaderErrorText()).find("DllMain refused"), std::string::npos);
    // The refused instance is gone: its handle is not a module any more.
    EXPECT_FALSE(FreeLibrary(events[1].instance));
}

TEST_F(Loader, FailuresSayWhy) {
    platform_test::ScratchDir dir;
    auto notElf = dir.Write("text.flt", "plain text, not a shared object\n");
    // The sequence tells how far a load got. Empty means refused before mapping; "+-" means the
    // file was mapped, found unusable and unmapped again without its entry routine being called.
    const struct {
        std::string path;
        DWORD error;
        const char* says;
        const char* sequence;
    } cases[] = {
        {dir.Path().string() + "/absent.flt", ERROR_MOD_NOT_FOUND, "absent.flt", ""},
        {notElf.string(), ERROR_BAD_EXE_FORMAT, "no ELF header", ""},
        {"", ERROR_INVALID_PARAMETER, "no module path", ""},
        {PROBE_NO_ENTRY, ERROR_BAD_EXE_FORMAT, "exports no DllMain", "+-"},
        {PROBE_DAMAGED_TABLE, ERROR_BAD_EXE_FORMAT, "resource table is damaged", "+-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        events.clear();
        EXPECT_EQ(LoadLibraryA(c.path.c_str()), nullptr);
        // Read straight after the failed load, before another platform call can replace the error
        // code.
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_NE(std::string(platform::LoaderErrorText()).find(c.says), std::string::npos)
            << platform::LoaderErrorText();
        EXPECT_EQ(Sequence(), c.sequence);
    }
}

// A file that cannot be opened gives an empty string rather than an error, so the caller has to
// notice.
std::string FileBytes(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The system loader would map such a file and die on the first page past its end (SIGBUS);
// each is refused from its headers before the system sees it, so nothing is mapped.
TEST_F(Loader, ModuleCutShortOrWithSegmentsPastItsEndIsRefused) {
    const std::string whole = FileBytes(PROBE_ACCEPTING);
    // Catches an unreadable probe, and makes sure that cutting to 5000 bytes really removes
    // something.
    ASSERT_GT(whole.size(), 8192u);
    ElfW(Ehdr) header;
    std::memcpy(&header, whole.data(), sizeof header);
    // A segment pushed past the end, in a file of the right size.
    std::string moved = whole;
    // Changes the first loadable segment that has bytes in the file and then stops. Headers are
    // copied out and back because the string is plain bytes with no promise of alignment.
    for (int i = 0; i < header.e_phnum; ++i) {
        ElfW(Phdr) p;
        const std::size_t at = header.e_phoff + std::size_t(i) * sizeof p;
        std::memcpy(&p, moved.data() + at, sizeof p);
        if (p.p_type != PT_LOAD || p.p_filesz == 0) continue;
        // Puts half of the segment beyond the end: with a file of 10000 bytes and a segment of
        // 4000, it starts at 8000 and would end at 12000.
        p.p_offset = whole.size() - p.p_filesz / 2;
        std::memcpy(moved.data() + at, &p, sizeof p);
        break;
    }
    platform_test::ScratchDir dir;
    // The cuts grow longer so that each gets past the check that stopped the one before: ELF
    // header, program headers, segments, section headers. The moved segment has the right file
    // size, so only its offset gives it away.
    const struct {
        const char* what;
        std::string bytes;
        const char* says;
    } cases[] = {
        {"empty", "", "no ELF header"},
        {"half an ELF header", whole.substr(0, 32), "no ELF header"},
        {"the ELF header alone", whole.substr(0, sizeof header), "program headers end past"},
        {"5000 bytes", whole.substr(0, 5000), "cut short: segment"},
        {"one byte short", whole.substr(0, whole.size() - 1), "cut short: its section headers"},
        {"a segment moved past the end", moved, "cut short: segment"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        events.clear();
        // A file of its own each: rewriting one the system had mapped would fault.
        const auto path = dir.Write("cut" + std::to_string(n++) + ".flt", c.bytes);
        EXPECT_EQ(LoadLibraryA(path.c_str()), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));
        const std::string text = platform::LoaderErrorText();
        EXPECT_NE(text.find(c.says), std::string::npos) << text;
        EXPECT_NE(text.find(path.string()), std::string::npos) << text;
        EXPECT_EQ(Sequence(), "") << "the system mapped it";
    }
}

// A bare name is a file in the current folder, never a library on the system's search path.
TEST_F(Loader, BareNameIsAFileInTheCurrentFolder) {
    platform_test::ScratchDir dir;
    dir.Write("bare.flt", FileBytes(PROBE_NO_RESOURCES));
    // The current folder belongs to the whole process. It is put back before the first assertion,
    // because a failing ASSERT returns at once and would leave later tests in the scratch folder.
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
    HINSTANCE bare = LoadLibraryA("bare.flt");
    // Copied now, since the next load may replace the text; the error code below is saved for the
    // same reason.
    const std::string bareError = platform::LoaderErrorText();
    HINSTANCE system = LoadLibraryA("libz.so.1");
    const DWORD systemError = GetLastError();
    std::filesystem::current_path(before);

    ASSERT_NE(bare, nullptr) << bareError;
    // Covers both loads: the bare file accounts for these three events and the refused library
    // adds none. The small 's' says that string 1 was not available, as this probe has no
    // resources.
    EXPECT_EQ(Sequence(), "+As");
    EXPECT_TRUE(FreeLibrary(bare));
    EXPECT_EQ(system, nullptr) << "a bare name went to the library search path";
    EXPECT_EQ(systemError, static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

TEST_F(Loader, ModuleWithoutResourcesLoads) {
    HINSTANCE module = LoadLibraryA(PROBE_NO_RESOURCES);
    ASSERT_NE(module, nullptr) << platform::LoaderErrorText();
    EXPECT_EQ(Sequence(), "+As");
    // Starts with text in it, so the check below shows that a failed LoadStringA writes an empty
    // string rather than leaving the buffer alone.
    char buffer[16] = "unset";
    EXPECT_EQ(LoadStringA(module, 1, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
    platform::DialogTemplate dialog;
    EXPECT_FALSE(platform::LoadDialogTemplate(module, 7, dialog));
    EXPECT_TRUE(FreeLibrary(module));
}

TEST_F(Loader, ResourcesOfALoadedModule) {
    HINSTANCE module = LoadLibraryA(PROBE_ACCEPTING);
    ASSERT_NE(module, nullptr) << platform::LoaderErrorText();
    char buffer[64];
    // The answer counts characters without the terminating null: 15 up to the first quotation
    // mark, then 7 for the quoted word.
    ASSERT_EQ(LoadStringA(module, 2, buffer, sizeof buffer), 22);
    EXPECT_STREQ(buffer, "second, with a \"quote\"");
    // This export takes no handle, so the lookup depends on what the module itself passes for its
    // instance.
    auto probeLoadString = Export<int (*)(UINT, char*, int)>(module, "ProbeLoadString");
    ASSERT_NE(probeLoadString, nullptr);
    EXPECT_EQ(probeLoadString(1, buffer, sizeof buffer), 16);
    EXPECT_STREQ(buffer, "probe string one");
    platform::DialogTemplate dialog;
    ASSERT_TRUE(platform::LoadDialogTemplate(module, 7, dialog));
    EXPECT_EQ(dialog.caption, "Probe");
    ASSERT_EQ(dialog.controls.size(), 1u);
    EXPECT_EQ(dialog.controls[0].id, 1);
    // The style is compared whole, so a missing default bit fails the test just as an extra one
    // does.
    EXPECT_EQ(dialog.controls[0].style, WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON | WS_TABSTOP);
    EXPECT_TRUE(FreeLibrary(module));
    // Once freed, the handle names nothing.
    EXPECT_EQ(LoadStringA(module, 1, buffer, sizeof buffer), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(Loader, GetProcAddressFindsOnlyTheModulesOwnExports) {
    HINSTANCE module = LoadLibraryA(PROBE_ACCEPTING);
    ASSERT_NE(module, nullptr) << platform::LoaderErrorText();
    EXPECT_NE(GetProcAddress(module, "ProbeLocalFree"), nullptr);
    EXPECT_NE(GetProcAddress(module, "DllMain"), nullptr);
    // An ordinal arrives as a tiny number in place of a pointer, and null may arrive too, so
    // neither may be read as a string. The LoadStringA case guards against a lookup that also
    // searches a module's dependencies, as dlsym does on a handle.
    const struct {
        const char* what;
        LPCSTR name;
    } missing[] = {
        {"hidden function", "ProbeHidden"},
        {"defined by a library it uses", "LoadStringA"},
        {"no such name", "NoSuchExport"},
        {"by ordinal", MAKEINTRESOURCEA(1)},
        {"null name", nullptr},
    };
    for (const auto& c : missing) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(GetProcAddress(module, c.name), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    }
    EXPECT_TRUE(FreeLibrary(module));
    // A freed module reports an invalid handle, not a missing name, so the handle must be checked
    // before the name.
    EXPECT_EQ(GetProcAddress(module, "ProbeLocalFree"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(Loader, ModuleHandlesNameTheProgramOrALoadedModule) {
    // The program's own exports only: this test program exports ProbeEvent and nothing of the
    // host's, and LoadStringA is the platform library's, not the program's.
    HMODULE program = GetModuleHandleA(nullptr);
    ASSERT_NE(program, nullptr) << platform::LoaderErrorText();
    // Asking again gives the same handle, so handles of the program can be compared directly.
    EXPECT_EQ(GetModuleHandleA(nullptr), program);
    EXPECT_EQ(GetProcAddress(program, "ProbeEvent"), reinterpret_cast<FARPROC>(&ProbeEvent));
    for (const char* name : {"BitmapStorageDirectPixels", "LoadStringA", "NoSuchExport"}) {
        EXPECT_EQ(GetProcAddress(program, name), nullptr) << name;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND)) << name;
    }
    // Freeing the program unloads nothing.
    EXPECT_TRUE(FreeLibrary(program));
    EXPECT_NE(GetProcAddress(program, "ProbeEvent"), nullptr);

    HINSTANCE module = LoadLibraryA(PROBE_ACCEPTING);
    ASSERT_NE(module, nullptr) << platform::LoaderErrorText();
    const std::string file = std::filesystem::path(PROBE_ACCEPTING).filename().string();
    std::string upper = file;
    // The cast through unsigned char is needed because toupper is undefined for negative values,
    // which a plain char can hold.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(GetModuleHandleA(file.c_str()), module);
    EXPECT_EQ(GetModuleHandleA(upper.c_str()), module);
    EXPECT_EQ(GetModuleHandleA("probe_refusing.flt"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    // One free matches the one load. The two successful GetModuleHandleA calls above took no
    // reference, otherwise the module would still be found on the next line.
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_EQ(GetModuleHandleA(file.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

TEST_F(Loader, ModuleFreesWhatTheHostAllocated) {
    HINSTANCE module = LoadLibraryA(PROBE_ACCEPTING);
    ASSERT_NE(module, nullptr) << platform::LoaderErrorText();
    auto probeLocalFree = Export<HLOCAL (*)(HLOCAL)>(module, "ProbeLocalFree");
    ASSERT_NE(probeLocalFree, nullptr);
    HLOCAL dib = LocalAlloc(LPTR, 40 + 12);
    ASSERT_NE(dib, nullptr);
    EXPECT_EQ(probeLocalFree(dib), nullptr);
    // LocalFree answers null on success and hands the block back on failure. Getting it back here
    // shows that the module and the host share one record of live blocks; with separate heaps the
    // host would still own this one.
    EXPECT_EQ(LocalFree(dib), dib) << "the module's free must have released the block";
    EXPECT_TRUE(FreeLibrary(module));
}

// Such an instance has a handle and a lifetime but no module behind it. Even with a null table
// each call gives a new handle, freed on its own.
TEST_F(Loader, InstanceForResourcesCallsNoEntryRoutine) {
    HINSTANCE bare = platform::InstanceForResources(nullptr);
    ASSERT_NE(bare, nullptr);
    HINSTANCE other = platform::InstanceForResources(nullptr);
    EXPECT_NE(other, bare);
    char buffer[8];
    EXPECT_EQ(LoadStringA(bare, 1, buffer, sizeof buffer), 0);
    // The handle is valid and merely has nothing to offer, so the error is a missing resource,
    // unlike the invalid handle reported after a free.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
    EXPECT_EQ(GetProcAddress(bare, "DllMain"), nullptr);
    EXPECT_TRUE(FreeLibrary(bare));
    EXPECT_FALSE(FreeLibrary(bare));
    EXPECT_TRUE(FreeLibrary(other));
    // Neither creating nor freeing these instances may reach a probe, so the list has stayed empty
    // since SetUp.
    EXPECT_EQ(Sequence(), "");
}

}  // namespace
