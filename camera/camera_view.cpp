// SPDX-License-Identifier: MIT
#include "camera/camera_view.h"

#include "host/scene.h"
#include "plugin/stars_filter.h"

void StarsFilter::EvaluateCameraView(INode* node, TimeValue time, CameraView& view) {
    view.inverse = Matrix3();
    view.fov = 0.0f;
    if (node == nullptr) return;

    const ObjectState state = node->EvaluateNode(time, 1);
    Interval valid(TIME_NegInfinity, TIME_PosInfinity);
    Matrix3 world = node->NodeTransform(time, valid);
    // Stars are infinitely far away: only the camera's turn matters, so its axes lose their
    // scale and its position is dropped before inverting.
    for (int r = 0; r < 3; ++r) world.SetRow(r, Normalize(world.GetRow(r)));
    world.NoTrans();
    view.inverse = Inverse(world);

    // FindCamera settled that this is a camera; an object of another kind has no lens.
    Object* object = state.obj;
    if (object == nullptr || object->SuperClassOf() != CAMERA_CLASS_ID) return;
    CameraState lens;
    static_cast<CameraObject*>(object)->CameraFieldOfView(time, valid, &lens);
    view.fov = lens.fov;
}
