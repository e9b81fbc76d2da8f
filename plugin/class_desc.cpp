// SPDX-License-Identifier: MIT
#include <new>

#include "plugin/module.h"
#include "plugin/stars_filter.h"

// Describes the module's one plug-in class to the host and creates its instances. The descriptor
// keeps no state of its own, so a single static object serves every request, and LibClassDesc
// hands out its address.
StarsClassDesc theClassDesc;

int StarsClassDesc::IsPublic() { return 1; }
// The host takes the object as an ImageFilter.
void* StarsClassDesc::Create(int) { return static_cast<ImageFilter*>(new (std::nothrow) StarsFilter()); }
int StarsClassDesc::BeginCreate(void*) { return 0; }
int StarsClassDesc::EndCreate(void*) { return 0; }
// The result lies in the shared string buffer, so a later call to Category overwrites it.
const char* StarsClassDesc::ClassName() { return LoadResString(IDS_CLASS_NAME); }
SClass_ID StarsClassDesc::SuperClassID() { return FLT_CLASS_ID; }
Class_ID StarsClassDesc::ClassID() { return StarsClassId; }
const char* StarsClassDesc::Category() { return LoadResString(IDS_CATEGORY); }
int StarsClassDesc::OkToCreate(void*) { return 1; }
int StarsClassDesc::HasClassParams() { return 0; }
void StarsClassDesc::EditClassParams(void*) {}
void StarsClassDesc::EndEditClassParams(void*) {}
// With a count of zero there is no valid index, so GetActionTable answers null for any argument.
int StarsClassDesc::NumActionTables() { return 0; }
void* StarsClassDesc::GetActionTable(int) { return nullptr; }
void* StarsClassDesc::GetParamBlockDesc(int) { return nullptr; }
