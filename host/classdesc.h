// SPDX-License-Identifier: MIT
// The class-descriptor interface: how the host identifies a plug-in class and creates
// its objects. The host calls these slots by position: keep the order.
#pragma once

#include "host/types.h"

class ClassDesc {
public:
    virtual int IsPublic() = 0;
    virtual void* Create(int loading) = 0;
    virtual int BeginCreate(void* host) = 0;
    virtual int EndCreate(void* host) = 0;
    virtual const char* ClassName() = 0;
    virtual SClass_ID SuperClassID() = 0;
    virtual Class_ID ClassID() = 0;
    virtual const char* Category() = 0;
    virtual int OkToCreate(void* host) = 0;
    virtual int HasClassParams() = 0;
    virtual void EditClassParams(void* window) = 0;
    virtual void EndEditClassParams(void* window) = 0;
    virtual int NumActionTables() = 0;
    virtual void* GetActionTable(int i) = 0;
    virtual void* GetParamBlockDesc(int i) = 0;

protected:
    ~ClassDesc() = default;
};
