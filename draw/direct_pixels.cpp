// SPDX-License-Identifier: MIT
// Direct access to the target's pixels, found as an optional export of the host program:
// a host that lacks it has no such export, so asking for it is safe in any host.
#include "draw/canvas.h"
#include "platform/win32.h"

namespace {

DirectPixelsFunction LookUpDirectPixels() {
    HMODULE program = GetModuleHandleA(nullptr);
    if (program == nullptr) return nullptr;
    // Through the generic function type, which converts to any other without a warning.
    using Generic = void (*)();
    return reinterpret_cast<DirectPixelsFunction>(
        reinterpret_cast<Generic>(GetProcAddress(program, DirectPixelsExport)));
}

}  // namespace

BMM_Color_64* draw::HostDirectPixels(BitmapStorage* storage) {
    // The program's exports do not change while it runs: one look-up per process.
    static const DirectPixelsFunction offered = LookUpDirectPixels();
    return offered != nullptr && storage != nullptr ? offered(storage) : nullptr;
}
