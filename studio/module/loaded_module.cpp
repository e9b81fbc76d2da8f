// SPDX-License-Identifier: MIT
#include "studio/module/loaded_module.h"

#include "platform/loader.h"

namespace studio {

namespace {
// Loads a module through the platform loader, checks that it is an image filter and creates
// filters from its class descriptor. Open resolves the exports, asks for class 0 and hands out a
// LoadedModule only when every check has passed. CreateFilter works from the descriptor kept
// there, and DefaultSettingsBlock runs the whole chain once to get a new filter's saved settings.
template <typename Function>
Function* Lookup(HINSTANCE instance, const char* name) {
    return reinterpret_cast<Function*>(GetProcAddress(instance, name));
}
}  // namespace

std::unique_ptr<LoadedModule> LoadedModule::Open(const std::string& path, std::string& error) {
    HINSTANCE instance = LoadLibraryA(path.c_str());
    if (!instance) {
        const char* why = platform::LoaderErrorText();
        error = why && *why ? why : "cannot load module " + path;
        return nullptr;
    }
    // Owns the instance from here on, so each early return below also unloads the module.
    std::unique_ptr<LoadedModule> module(new LoadedModule());
    module->instance_ = instance;
    ModuleExports& e = module->exports_;
    e.LibDescription = Lookup<LibDescriptionFunction>(instance, LibDescriptionExport);
    e.LibNumberClasses = Lookup<LibNumberClassesFunction>(instance, LibNumberClassesExport);
    e.LibClassDesc = Lookup<LibClassDescFunction>(instance, LibClassDescExport);
    e.LibVersion = Lookup<LibVersionFunction>(instance, LibVersionExport);
    if (!e.LibDescription || !e.LibNumberClasses || !e.LibClassDesc || !e.LibVersion) {
        error = "module " + path + " lacks the plug-in exports " + LibDescriptionExport + ", " +
                LibNumberClassesExport + ", " + LibClassDescExport + " and " + LibVersionExport;
        return nullptr;
    }
    // The count is tested first, so class 0 is not asked for when the module reports none.
    if (e.LibNumberClasses() < 1 || !(module->filterClass_ = e.LibClassDesc(0))) {
        error = "module " + path + " offers no plug-in class";
        return nullptr;
    }
    if (module->filterClass_->SuperClassID() != FLT_CLASS_ID) {
        error = "module " + path + " is not an image filter";
        return nullptr;
    }
    return module;
}

LoadedModule::~LoadedModule() {
    if (instance_) FreeLibrary(instance_);
}

ImageFilter* LoadedModule::CreateFilter() const {
    return filterClass_ ? static_cast<ImageFilter*>(filterClass_->Create(0)) : nullptr;
}

bool DefaultSettingsBlock(const std::string& modulePath, SettingsBlock& block, std::string& error) {
    std::unique_ptr<LoadedModule> module = LoadedModule::Open(modulePath, error);
    if (!module) return false;
    // Declared after module and so destroyed before it: the filter's destructor runs while the
    // module is still loaded.
    FilterPtr filter(module->CreateFilter());
    // The size is compared first, because SaveSettings gets a bare pointer and is not told how
    // much room block has.
    if (!filter || filter->SettingsSize() != SettingsBlockSize || !filter->SaveSettings(block.data())) {
        error = "the module gave no " + std::to_string(SettingsBlockSize) + "-byte settings block";
        return false;
    }
    return true;
}

}  // namespace studio
