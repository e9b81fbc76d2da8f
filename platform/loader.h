// SPDX-License-Identifier: MIT
// Additions to the Win32 loader that only our own programs and tests use; the module never
// includes this. LoadLibraryA, GetProcAddress and FreeLibrary are declared in win32.h.
#pragma once

#include <cstdint>
#include <span>

#include "platform/win32.h"

namespace platform {

// Why the last LoadLibraryA, GetProcAddress, FreeLibrary or InstanceForResources on this thread
// failed, in words fit for a user ("cannot open './x.flt': No such file or directory").
// Empty until something fails. Valid until the next failure.
const char* LoaderErrorText();

// An instance that names no loaded file, only a resource table (the blob tervane-rc writes), so
// that a test which links the module's objects can hand the module an HINSTANCE and call its
// DllMain itself. Null blob: an instance without resources. Null answer: the blob is damaged
// (LoaderErrorText says how). The blob must outlive the instance; FreeLibrary releases it and
// calls no entry routine. Every call makes a new instance.
HINSTANCE InstanceForResources(const unsigned char* blob);

// The bytes of resource (type, id) of a loaded module, type being a Win32 RT_ number
// (2 bitmap, 5 dialog, 6 string). Empty when the instance is unknown (GetLastError answers
// ERROR_INVALID_HANDLE) or holds no such resource (ERROR_RESOURCE_NAME_NOT_FOUND). The span
// points into the module and is valid until it is freed.
std::span<const unsigned char> ResourceOf(HINSTANCE instance, uint16_t type, uint32_t id);

}  // namespace platform
