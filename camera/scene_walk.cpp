// SPDX-License-Identifier: MIT
#include "camera/scene_walk.h"

int WalkScene(INode* node, SceneVisitor& visitor) {
    if (node == nullptr) return 1;
    // Asked once: a visitor that changes the scene does not change this walk's extent.
    const int count = node->ChildCount();
    for (int i = 0; i < count; ++i) {
        INode* child = node->ChildAt(i);
        // A host that answers no node for an index it counted has nothing there to visit.
        if (child == nullptr) continue;
        if (visitor.Visit(child) == 0) return 0;
        if (WalkScene(child, visitor) == 0) return 0;
    }
    return 1;
}

bool IsCameraNode(INode* node) {
    Object* object = node->NodeObject();
    return object != nullptr && object->SuperClassOf() == CAMERA_CLASS_ID;
}

int CameraFinder::Visit(INode* node) {
    // The object is asked for only when the names agree, so lights and geometry of other
    // names cost one string comparison.
    if (!(CStr(node->NodeName()) == name)) return 1;
    if (!IsCameraNode(node)) return 1;
    found = node;
    return 0;
}

int CameraLister::Visit(INode* node) {
    if (!IsCameraNode(node)) return 1;
    const char* text = node->NodeName();
    SendDlgItemMessageA(dialog, comboId, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text ? text : ""));
    anyListed = 1;
    return 1;
}
