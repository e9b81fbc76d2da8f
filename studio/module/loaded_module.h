// SPDX-License-Identifier: MIT
// The module as the host program meets it: a file opened through the platform loader,
// its four exports and its class descriptor.
#pragma once

#include <memory>
#include <string>

#include "host/classdesc.h"
#include "host/filter.h"
#include "host/module_contract.h"
#include "platform/win32.h"
#include "studio/module/program_paths.h"
#include "studio/module/settings_block.h"

namespace studio {

struct ModuleExports {
    LibDescriptionFunction* LibDescription = nullptr;
    LibNumberClassesFunction* LibNumberClasses = nullptr;
    LibClassDescFunction* LibClassDesc = nullptr;
    LibVersionFunction* LibVersion = nullptr;
};

class LoadedModule {
public:
    // Opens the module at path; on failure answers null and says why in error.
    static std::unique_ptr<LoadedModule> Open(const std::string& path, std::string& error);
    ~LoadedModule();
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    const ModuleExports& Exports() const { return exports_; }
    HINSTANCE Instance() const { return instance_; }
    // The image-filter class of the module (index 0), null when it has none.
    ClassDesc* FilterClass() const { return filterClass_; }
    // A new filter from the class descriptor, owned by the caller; null on failure.
    ImageFilter* CreateFilter() const;

private:
    LoadedModule() = default;
    HINSTANCE instance_ = nullptr;
    ModuleExports exports_;
    ClassDesc* filterClass_ = nullptr;
};

// Destroys a filter the way a host does: through its destructor slot.
struct FilterDeleter {
    void operator()(ImageFilter* filter) const { delete filter; }
};
using FilterPtr = std::unique_ptr<ImageFilter, FilterDeleter>;

// The defaults are the module's own: a new filter's saved block, from the module at path.
bool DefaultSettingsBlock(const std::string& modulePath, SettingsBlock& block, std::string& error);

}  // namespace studio
