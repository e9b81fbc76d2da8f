// SPDX-License-Identifier: MIT
// What the program ships with, found relative to its own executable: the module, the star
// folder and the Blender add-on. Two layouts are recognised, chosen by where the module is: the build tree
// (everything beside the program in bin/, the stars in bin/stars/) and an installed prefix
// (bin/tervane, lib/tervane/Tervane.flt, share/tervane/stars/), wherever that prefix now is.
#pragma once

#include <string>

namespace studio {

// The folder of the running program, with a trailing slash; empty when it cannot be read.
std::string ProgramDirectory();
// The running program's own file; empty when it cannot be read.
std::string ProgramPath();

// The module the program loads unless --module names another.
std::string DefaultModulePath();

// The program's own star folder, with a trailing slash: the last map directory searched for
// a star database file. Empty when the program's folder cannot be read.
std::string DefaultStarDirectory();

// The Blender add-on's zip that came with the program: the build's blender/tervane_stars.zip
// beside its bin/, or the installed share/tervane/blender/tervane_stars.zip.
std::string DefaultAddonZip();

}  // namespace studio
