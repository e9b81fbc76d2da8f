// SPDX-License-Identifier: MIT
// What the module and a host agree on beyond the slot tables, written once for both: the
// module's exports by name and type, the bits of a filter's Capability() answer, the texts a
// host may recognise a reported error by, and the longest path the module opens.
#pragma once

#include <cstddef>

#include "host/classdesc.h"
#include "host/module_texts.h"

// The module's exported functions: their types, and the names a host looks them up by.
using LibDescriptionFunction = const char*();  // the module's one-line description
using LibNumberClassesFunction = int();        // how many plug-in classes it offers
using LibClassDescFunction = ClassDesc*(int);  // the descriptor of class i, null past the end
using LibVersionFunction = unsigned long();    // the plug-in interface version it was built for
inline constexpr char LibDescriptionExport[] = "LibDescription";
inline constexpr char LibNumberClassesExport[] = "LibNumberClasses";
inline constexpr char LibClassDescExport[] = "LibClassDesc";
inline constexpr char LibVersionExport[] = "LibVersion";

// The bits of ImageFilter::Capability(). A host that knows neither may ignore both.
inline constexpr unsigned CapabilitySetup = 2;   // ShowSetup edits the settings in a dialog
inline constexpr unsigned CapabilityFilter = 4;  // Render changes the frame it is given

// The texts a host may recognise: the module reports an error as the string-table text of
// one of these ids (the error log carries the text alone), so a host that loads the same ids
// from the module's table knows which error it got whatever the wording.
enum class ModuleText : unsigned {
    StarFileMissing = IDS_NO_STAR_DATABASE,
    StarFileDamaged = IDS_BAD_STAR_DATABASE,
    CameraNotFound = IDS_CAMERA_NOT_FOUND,
};
inline constexpr ModuleText RecognisedModuleTexts[] = {ModuleText::StarFileMissing, ModuleText::StarFileDamaged,
                                                       ModuleText::CameraNotFound};

// The room the module has for a path it opens, terminator included: a map folder joined with
// the star database file's name is tried only when the join fits in ModulePathSize - 1 characters.
inline constexpr std::size_t ModulePathSize = 256;
