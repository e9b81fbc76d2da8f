// SPDX-License-Identifier: MIT
// The studio's scene graph behind host/scene.h: named nodes that own their children, an
// optional object each, and a local transform that is either animated TRS tracks or one
// fixed matrix. Y is up and cameras look down -z, as in glTF.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/scene.h"
#include "studio/host/quat.h"
#include "studio/host/track.h"

namespace studio {

enum class ObjectKind { None, Camera, Light, Geometry, Helper };

// A camera with a horizontal field of view (radians, across the image width) that may be
// animated. Every CameraFieldOfView call appends its time to fovQueries.
class Camera final : public CameraObject {
public:
    explicit Camera(float fovRadians = 0.785398163f);
    virtual ~Camera();

    SClass_ID SuperClassOf() override { return CAMERA_CLASS_ID; }
    // Fills state; narrows valid to [t, t] when the field of view is animated. Answers 0
    // when state is null.
    int CameraFieldOfView(TimeValue t, Interval& valid, CameraState* state) override;

    void SetFov(float radians) { fov_ = Track<float>(radians); }
    // Answers false, keeping the current field of view, for a track with unordered keys.
    bool SetFovTrack(Track<float> track);
    float FovAt(TimeValue t) const { return fov_.Sample(t); }

    // The program gives frames seen through an orthographic camera a non-zero projectionKind.
    bool orthographic = false;
    float nearClip = 0.1f;
    float farClip = 1000.0f;
    std::vector<TimeValue> fovQueries;

private:
    Track<float> fov_;
};

// A light, geometry or helper: only its kind is modelled.
class PlainObject final : public Object {
public:
    explicit PlainObject(SClass_ID id) : id_(id) {}
    virtual ~PlainObject() = default;
    SClass_ID SuperClassOf() override { return id_; }

private:
    SClass_ID id_;
};

class SceneNode final : public INode {
public:
    explicit SceneNode(std::string name = {});
    virtual ~SceneNode();
    SceneNode(const SceneNode&) = delete;
    SceneNode& operator=(const SceneNode&) = delete;

    // INode
    int ChildCount() override { return static_cast<int>(children_.size()); }
    // Null for an index outside 0 .. ChildCount() - 1.
    INode* ChildAt(int i) override { return Child(i); }
    const char* NodeName() override { return name_.c_str(); }
    Object* NodeObject() override;
    // Appends t to evaluateQueries; answers the node's object.
    ObjectState EvaluateNode(TimeValue t, int flags) override;
    // Appends t to transformQueries; answers WorldTransform(t) and narrows valid to [t, t]
    // when this node or an ancestor is animated.
    Matrix3 NodeTransform(TimeValue t, Interval& valid) override;

    // Hierarchy. A child is owned by its parent; the answers stay valid until it is destroyed.
    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    SceneNode& AddChild(std::string name);
    SceneNode& AddChild(std::unique_ptr<SceneNode> child);
    SceneNode* Child(int i);
    SceneNode* Parent() const { return parent_; }
    // The first node named so below this one, in depth-first pre-order; null when none.
    SceneNode* Find(std::string_view name);

    // Object. Each Make replaces the node's previous object.
    Camera& MakeCamera(float fovRadians = 0.785398163f);
    void MakeObject(ObjectKind kind);  // Camera here makes a default camera
    ObjectKind Kind() const { return kind_; }
    Camera* GetCamera() { return camera_.get(); }

    // Local transform: scale, then rotate, then translate (row vectors: S * R * T).
    // Setting any of them drops a fixed matrix; the others keep their values.
    SceneNode& SetTranslation(const Point3& t);
    SceneNode& SetRotation(const Quat& r);
    SceneNode& SetScale(const Point3& s);
    // Animated forms; each answers false, changing nothing, for a track with unordered keys.
    bool SetTranslationTrack(Track<Point3> track);
    bool SetRotationTrack(Track<Quat> track);
    bool SetScaleTrack(Track<Point3> track);
    // A fixed local matrix instead of the tracks, which go back to identity.
    SceneNode& SetLocalMatrix(const Matrix3& m);

    bool Animated() const;  // this node's own transform only
    Matrix3 LocalTransform(TimeValue t) const;
    // The local transform composed through every parent: local * parent's world.
    Matrix3 WorldTransform(TimeValue t) const;

    // Times the plug-in asked, in call order. ClearQueries empties them here, in the
    // camera and in every descendant.
    std::vector<TimeValue> transformQueries;
    std::vector<TimeValue> evaluateQueries;
    void ClearQueries();

private:
    bool AnimatedChain() const;

    std::string name_;
    SceneNode* parent_ = nullptr;
    std::vector<std::unique_ptr<SceneNode>> children_;
    ObjectKind kind_ = ObjectKind::None;
    std::unique_ptr<Camera> camera_;
    std::unique_ptr<PlainObject> plain_;
    Track<Point3> translation_;
    Track<Quat> rotation_;
    Track<Point3> scale_{Point3(1.0f, 1.0f, 1.0f)};
    std::optional<Matrix3> localMatrix_;
};

// A glTF column-major 4x4 matrix as a row-vector Matrix3: the transpose, last column dropped.
Matrix3 MatrixFromColumnMajor(const float m[16]);

// The translation, rotation and scale as one local matrix, S * R * T.
Matrix3 ComposeTRS(const Point3& t, const Quat& r, const Point3& s);

}  // namespace studio
