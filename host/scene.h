// SPDX-License-Identifier: MIT
// The host's scene: nodes, their objects and cameras.
#pragma once

#include "host/geom.h"
#include "host/types.h"

class Object {
public:
    // The host's identifier of the object's kind: CAMERA_CLASS_ID for cameras.
    virtual SClass_ID SuperClassOf() = 0;

protected:
    ~Object() = default;
};

// What a camera reports of itself at one time.
struct CameraState {
    float fov = 0.0f;  // horizontal field of view, radians, across the image width
    float nearClip = 0.0f;
    float farClip = 0.0f;
    int isOrtho = 0;
};

// An object whose SuperClassOf is CAMERA_CLASS_ID.
class CameraObject : public Object {
public:
    // Fills state for time t; may narrow valid.
    virtual int CameraFieldOfView(TimeValue t, Interval& valid, CameraState* state) = 0;

protected:
    ~CameraObject() = default;
};

// The result of evaluating a node.
struct ObjectState {
    Object* obj = nullptr;
};

class INode {
public:
    virtual int ChildCount() = 0;
    virtual INode* ChildAt(int i) = 0;
    virtual const char* NodeName() = 0;
    // Null for a node without object.
    virtual Object* NodeObject() = 0;
    virtual ObjectState EvaluateNode(TimeValue t, int flags) = 0;
    // World matrix at time t, the parent chain composed; may narrow valid.
    virtual Matrix3 NodeTransform(TimeValue t, Interval& valid) = 0;

protected:
    ~INode() = default;
};
