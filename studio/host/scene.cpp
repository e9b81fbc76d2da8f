// SPDX-License-Identifier: MIT
// Scene nodes and cameras.
#include "studio/host/scene.h"

#include <algorithm>

namespace studio {
namespace {

// Evaluates a tree of nodes at a time t, composing local transforms up the parent links into world
// transforms and reading camera settings. Queries through NodeTransform, EvaluateNode and
// CameraFieldOfView are recorded until ClearQueries. Where a result is animated, the caller's
// validity interval is cut down to t alone: 0 to 16000 at t = 480 becomes 480 to 480, while a t
// outside the interval leaves start above end, an empty one. Each node owns its children and
// points back to its parent without owning it.
void Narrow(Interval& valid, TimeValue t) {
    valid.start = std::max(valid.start, t);
    valid.end = std::min(valid.end, t);
}

SClass_ID ClassOf(ObjectKind kind) {
    switch (kind) {
    case ObjectKind::Light:
        return LIGHT_CLASS_ID;
    case ObjectKind::Geometry:
        return GEOMOBJECT_CLASS_ID;
    case ObjectKind::Helper:
        return HELPER_CLASS_ID;
    case ObjectKind::Camera:
        return CAMERA_CLASS_ID;
    case ObjectKind::None:
        break;
    }
    return 0;
}

}  // namespace

Camera::Camera(float fovRadians) : fov_(fovRadians) {}

Camera::~Camera() = default;

// The query is recorded even when state is null, but then valid stays untouched and the answer is
// 0. Only the field of view can narrow valid; the clip distances and projection are read without
// regard to t.
int Camera::CameraFieldOfView(TimeValue t, Interval& valid, CameraState* state) {
    fovQueries.push_back(t);
    if (state == nullptr) return 0;
    state->fov = FovAt(t);
    state->nearClip = nearClip;
    state->farClip = farClip;
    state->isOrtho = orthographic ? 1 : 0;
    if (fov_.Animated()) Narrow(valid, t);
    return 1;
}

bool Camera::SetFovTrack(Track<float> track) {
    if (!track.Valid()) return false;
    fov_ = std::move(track);
    return true;
}

SceneNode::SceneNode(std::string name) : name_(std::move(name)) {}

SceneNode::~SceneNode() = default;

// MakeCamera and MakeObject each clear the other pointer, so at most one is set; with neither, the
// result is null.
Object* SceneNode::NodeObject() {
    if (camera_) return camera_.get();
    return plain_.get();
}

ObjectState SceneNode::EvaluateNode(TimeValue t, int) {
    evaluateQueries.push_back(t);
    return ObjectState{NodeObject()};
}

Matrix3 SceneNode::NodeTransform(TimeValue t, Interval& valid) {
    transformQueries.push_back(t);
    // Ancestors count too: a still node under a moving parent has a world transform that changes
    // with time.
    if (AnimatedChain()) Narrow(valid, t);
    return WorldTransform(t);
}

SceneNode& SceneNode::AddChild(std::string name) { return AddChild(std::make_unique<SceneNode>(std::move(name))); }

// Takes ownership, and a null child becomes a new default node. The returned reference survives
// later additions, since the vector moves the owning pointers and not the nodes.
SceneNode& SceneNode::AddChild(std::unique_ptr<SceneNode> child) {
    if (!child) child = std::make_unique<SceneNode>();
    child->parent_ = this;
    children_.push_back(std::move(child));
    return *children_.back();
}

SceneNode* SceneNode::Child(int i) {
    if (i < 0 || i >= ChildCount()) return nullptr;
    return children_[std::size_t(i)].get();
}

// Searches depth first below this node, not the node itself; among duplicate names the first in
// that order wins, so a grandchild under the first child comes before the second child.
SceneNode* SceneNode::Find(std::string_view name) {
    for (auto& child : children_) {
        if (child->name_ == name) return child.get();
        if (SceneNode* found = child->Find(name)) return found;
    }
    return nullptr;
}

// Replaces any earlier camera, so references to it dangle and its recorded queries are lost.
Camera& SceneNode::MakeCamera(float fovRadians) {
    plain_.reset();
    camera_ = std::make_unique<Camera>(fovRadians);
    kind_ = ObjectKind::Camera;
    return *camera_;
}

void SceneNode::MakeObject(ObjectKind kind) {
    if (kind == ObjectKind::Camera) {
        MakeCamera();
        return;
    }
    camera_.reset();
    plain_ = kind == ObjectKind::None ? nullptr : std::make_unique<PlainObject>(ClassOf(kind));
    kind_ = kind;
}

// Dropping the fixed matrix makes the three tracks count again. SetLocalMatrix has reset them, so
// a translation set after it does not keep the matrix's rotation or scale.
SceneNode& SceneNode::SetTranslation(const Point3& t) {
    localMatrix_.reset();
    translation_ = Track<Point3>(t);
    return *this;
}

SceneNode& SceneNode::SetRotation(const Quat& r) {
    localMatrix_.reset();
    rotation_ = Track<Quat>(Normalized(r));
    return *this;
}

SceneNode& SceneNode::SetScale(const Point3& s) {
    localMatrix_.reset();
    scale_ = Track<Point3>(s);
    return *this;
}

bool SceneNode::SetTranslationTrack(Track<Point3> track) {
    // Checked before anything changes, so a refused track leaves the fixed matrix and the old
    // track in force.
    if (!track.Valid()) return false;
    localMatrix_.reset();
    translation_ = std::move(track);
    return true;
}

bool SceneNode::SetRotationTrack(Track<Quat> track) {
    if (!track.Valid()) return false;
    localMatrix_.reset();
    rotation_ = std::move(track);
    return true;
}

bool SceneNode::SetScaleTrack(Track<Point3> track) {
    if (!track.Valid()) return false;
    localMatrix_.reset();
    scale_ = std::move(track);
    return true;
}

SceneNode& SceneNode::SetLocalMatrix(const Matrix3& m) {
    translation_ = Track<Point3>();
    rotation_ = Track<Quat>();
    scale_ = Track<Point3>(Point3(1.0f, 1.0f, 1.0f));
    localMatrix_ = m;
    return *this;
}

bool SceneNode::Animated() const {
    return !localMatrix_ && (translation_.Animated() || rotation_.Animated() || scale_.Animated());
}

bool SceneNode::AnimatedChain() const {
    for (const SceneNode* node = this; node != nullptr; node = node->parent_)
        if (node->Animated()) return true;
    return false;
}

Matrix3 SceneNode::LocalTransform(TimeValue t) const {
    if (localMatrix_) return *localMatrix_;
    return ComposeTRS(translation_.Sample(t), rotation_.Sample(t), scale_.Sample(t));
}

// Goes from the node outwards, because with row vectors the node's own transform must act first. A
// child moved by (1, 0, 0) under a parent scaled by 2 ends up at (2, 0, 0).
Matrix3 SceneNode::WorldTransform(TimeValue t) const {
    Matrix3 world = LocalTransform(t);
    for (const SceneNode* node = parent_; node != nullptr; node = node->parent_)
        world = world * node->LocalTransform(t);
    return world;
}

void SceneNode::ClearQueries() {
    transformQueries.clear();
    evaluateQueries.clear();
    if (camera_) camera_->fovQueries.clear();
    for (auto& child : children_) child->ClearQueries();
}

Matrix3 MatrixFromColumnMajor(const float m[16]) {
    // Element (row r, column c) of the column-vector matrix is m[c * 4 + r]; the row-vector
    // matrix is its transpose, so its row i, column j is m[i * 4 + j].
    float rows[4][3];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j) rows[i][j] = m[i * 4 + j];
    return Matrix3(rows);
}

Matrix3 ComposeTRS(const Point3& t, const Quat& r, const Point3& s) {
    Matrix3 m = RotationMatrix(Normalized(r));
    // Scaling the rows applies scale before rotation. With s = (2, 1, 1) and a quarter turn about
    // z, row 0 goes from (0, 1, 0) to (0, 2, 0), so the point (1, 0, 0) lands at (0, 2, 0) plus t.
    for (int i = 0; i < 3; ++i) m.SetRow(i, m.GetRow(i) * s[i]);
    m.SetRow(3, t);
    return m;
}

}  // namespace studio
