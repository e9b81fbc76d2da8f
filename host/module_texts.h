// SPDX-License-Identifier: MIT
// String-table ids of the module's error texts that a host may recognise and say more about.
// Plain #defines, because the resource compilers read this file too: resources/resource.h
// includes it, so the string table, the module and the host all take these numbers from here.
#pragma once

#define IDS_NO_STAR_DATABASE 6   // no star database file opens under the saved name
#define IDS_BAD_STAR_DATABASE 7  // the file opened but is no star database file
#define IDS_CAMERA_NOT_FOUND 9   // the scene has no camera of the saved name
