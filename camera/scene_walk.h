// SPDX-License-Identifier: MIT
// The one depth-first walk of the host's scene, and the two visitors that use it.
#pragma once

#include "host/cstr.h"
#include "host/scene.h"
#include "platform/win32.h"
#include "resources/resource.h"

// Sees every node of a walk. Visit answers non-zero to go on, 0 to stop the whole walk.
// Visitors live on the stack of the operation that walks; nobody deletes one through this.
class SceneVisitor {
public:
    virtual int Visit(INode* node) = 0;

protected:
    ~SceneVisitor() = default;
};

// Stops at the first camera node whose name equals name (host string equality).
class CameraFinder final : public SceneVisitor {
public:
    CameraFinder(const char* searched) : name(searched), found(nullptr) {}
    int Visit(INode* node) override;

    CStr name;
    INode* found;  // null until a camera of that name is met
};

// Adds the name of every camera node to combo box comboId of dialog; never stops.
class CameraLister final : public SceneVisitor {
public:
    explicit CameraLister(HWND window) : anyListed(0), dialog(window), comboId(CameraComboId) {}
    int Visit(INode* node) override;

    static constexpr int CameraComboId = IDC_CAMERA_LIST;  // the setup dialog's "Camera View:" list

    int anyListed;  // 1 once a camera name was added
    HWND dialog;
    int comboId;
};

// Visits the descendants of node in pre-order (a node before its children, siblings in
// index order), never node itself. Answers 1 when all were visited, 0 when the visitor
// stopped the walk. A null node has no descendants.
int WalkScene(INode* node, SceneVisitor& visitor);

// A camera node: one whose object exists and whose super-class is the host's camera class.
bool IsCameraNode(INode* node);
