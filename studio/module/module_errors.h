// SPDX-License-Identifier: MIT
// What the host knows about an error the module reports, for the line after the module's own
// text: the module says "Camera not found"; the host can say which camera and which it has.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/module_contract.h"
#include "platform/win32.h"

namespace studio {

struct ModuleErrorContext {
    std::string cameraAsked;                // the name the module looked for
    std::vector<std::string> sceneCameras;  // the scene's camera nodes, in walk order
    std::string starFile;                   // the settings' fileName
    std::vector<std::string> mapPaths;      // the host's map folders, in the order the module tries them
};

class ModuleErrors {
public:
    // The texts of the recognised ids are read from the module's string table: the error log
    // carries only the text, worded as the module words it.
    explicit ModuleErrors(HINSTANCE module);
    // The id whose text the module reported, when it is one of the recognised ones.
    std::optional<ModuleText> Recognise(const std::string& text) const;
    // One line of detail for a text the module reported, or empty when there is nothing to add.
    std::string Detail(const std::string& text, const ModuleErrorContext& context) const;

private:
    std::vector<std::pair<ModuleText, std::string>> texts_;  // only the ids the module has a text for
};

// The star database file as the module looks for it: the name as it stands (the current
// folder for a bare name), then each map folder joined with it. Empty when none opens.
std::string FindStarFile(const std::string& name, const std::vector<std::string>& mapPaths);

// Why the program refuses to render with the star database file the module would open: a
// FIFO there would stop the render for ever, a device or folder is no database. Empty when
// it is a regular file or there is none (the module then says so itself).
std::string StarFileRefusal(const std::string& name, const std::vector<std::string>& mapPaths);

}  // namespace studio
