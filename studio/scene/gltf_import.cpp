// SPDX-License-Identifier: MIT
// From tinygltf's model to scene nodes. Everything the model says is checked before it is
// used: indices, array sizes, the hierarchy, the animation data.
//
// Sections:
//   Limits   keys, seconds
//   Builder  nodes, cameras and roots checked, curves and animations read, nodes filled
//   Import   a file, or a scene in memory
#include "studio/scene/gltf_import.h"

#include <tiny_gltf.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "studio/scene/gltf_accessor.h"
#include "studio/scene/gltf_curve.h"
#include "studio/scene/gltf_file.h"
#include "studio/text/escape.h"

namespace studio {
namespace {

using gltf::Curve;

// ---------------------------------------------------------------------------------------
// Limits

// Keys all tracks of one scene may hold together: 8 Mi, about half a GiB at worst.
constexpr std::size_t maxKeys = std::size_t(1) << 23;
// Key times must stay inside TimeValue's range once in ticks, with a tick to spare.
constexpr double maxSeconds = (2147483647.0 - 2.0) / TicksPerSecond;
// Both the fixed yfov in CheckCameras and each animated yfov key in ReadAnimations must lie
// strictly between 0 and this.
constexpr double pi = 3.14159265358979323846;

// The first three values index NodeCurves::curves, and PathCount gives that array its size, so it
// has to stay last.
enum Path { Translation, Rotation, Scale, PathCount };

// ---------------------------------------------------------------------------------------
// Builder

struct NodeCurves {
    // An empty slot means the property is not animated and keeps the node's fixed value.
    std::optional<Curve> curves[PathCount];
};

// Good for one Run per instance: roots_, keyCount_ and the tick range grow from their initial
// values and are not reset. The name, the model and the error string are held by reference, so
// they have to outlive the builder.
class Builder {
public:
    Builder(const std::string& name, const tinygltf::Model& model, float frameAspect, std::string& error)
        : name_(name), m_(model), frameAspect_(frameAspect), error_(error) {}

    // The order of the checks matters: CheckNodes fills parents_, which FindRoots reads, and
    // ReadAnimations finishes the curves that Fill turns into tracks. New nodes are handed to
    // root, and info is written, only after the last Fill has succeeded, so a failure leaves both
    // as they were.
    bool Run(SceneNode& root, SceneInfo& info) {
        // Written as a negated comparison so that NaN, which compares false with everything, is
        // refused along with zero and negative values.
        if (!(frameAspect_ > 0.0f) || !std::isfinite(frameAspect_))
            return Fail("the frame aspect " + std::to_string(frameAspect_) + " is not a positive number");
        if (!CheckNodes() || !CheckCameras() || !FindRoots() || !ReadAnimations()) return false;

        SceneInfo found;
        std::vector<std::unique_ptr<SceneNode>> tops;
        // Depth-first pre-order without recursion, so a deep chain cannot exhaust the stack.
        std::vector<std::pair<int, SceneNode*>> stack;
        // Pushed in reverse so that the first root is popped first. With roots 4 and 7 the stack
        // holds 7, 4; node 4 and its whole subtree are built before 7 comes up.
        for (auto it = roots_.rbegin(); it != roots_.rend(); ++it) stack.emplace_back(*it, nullptr);
        std::vector<SceneNode*> topOrder;
        // This ends without a visited set: CheckNodes allows one parent per node and FindRoots
        // yields only distinct nodes without a parent. A node is therefore reached by one route at
        // most, and a cycle cannot be entered from a root.
        while (!stack.empty()) {
            // Taken by value, because the pop below destroys the stack's element.
            const auto [index, parent] = stack.back();
            stack.pop_back();
            SceneNode* node;
            if (parent) {
                // The address stays on the stack while brothers and sisters are added to the same
                // parent, so AddChild must not move children it has already made.
                node = &parent->AddChild(NodeName(index));
            } else {
                // Each top node lives in its own allocation, so pointers to it stay valid when the
                // vector grows. On failure this vector frees all that was built.
                tops.push_back(std::make_unique<SceneNode>(NodeName(index)));
                node = tops.back().get();
            }
            if (!Fill(index, *node, found)) return false;
            const std::vector<int>& children = m_.nodes[std::size_t(index)].children;
            // Reversed for the same reason as the roots: children come off the stack, and so are
            // added, in the file's order.
            for (auto c = children.rbegin(); c != children.rend(); ++c) stack.emplace_back(*c, node);
        }
        found.animated = animated_;
        // ReadCurve has held key times within maxSeconds, so both ticks fit TimeValue. Without
        // animation keyRange keeps its default.
        if (animated_) found.keyRange = Interval(TimeValue(firstTick_), TimeValue(lastTick_));
        for (auto& top : tops) root.AddChild(std::move(top));
        info = std::move(found);
        return true;
    }

private:
    // Names and texts from the file in what are escaped here, whatever the check that found them.
    bool Fail(const std::string& what) {
        // Returns false in every case, so a check can report and leave in one statement.
        error_ = name_ + ": " + Escaped(what, 0);
        return false;
    }

    // An unnamed node gets its index as a name, for example "node 3". The index must already be
    // known to be in range.
    std::string NodeName(int i) const {
        const std::string& n = m_.nodes[std::size_t(i)].name;
        return n.empty() ? "node " + std::to_string(i) : n;
    }

    // An empty vector passes, which is how a transform part that the file leaves out gets through
    // CheckNodes.
    static bool Finite(const std::vector<double>& v) {
        for (double x : v)
            if (!std::isfinite(x)) return false;
        return true;
    }

    // Gives the light's index, -1 when the node refers to no light and -2 when the reference is
    // not an integer. CheckNodes turns -2 into an error, so Fill only has to ask whether the
    // result is at least 0.
    static int LightOf(const tinygltf::Node& node) {
        const auto it = node.extensions.find("KHR_lights_punctual");
        if (it == node.extensions.end() || !it->second.IsObject() || !it->second.Has("light")) return -1;
        const tinygltf::Value& light = it->second.Get("light");
        return light.IsInt() ? light.GetNumberAsInt() : -2;
    }

    // Checks every node, also those outside the chosen scene, and records each child's parent on
    // the way. Once it has passed, the later steps use child, camera and mesh indices and the
    // transform arrays without checking again.
    bool CheckNodes() {
        const std::size_t n = m_.nodes.size();
        parents_.assign(n, -1);
        for (std::size_t i = 0; i < n; ++i) {
            const tinygltf::Node& node = m_.nodes[i];
            const std::string what = "node " + std::to_string(i);
            for (int c : node.children) {
                if (c < 0 || std::size_t(c) >= n)
                    return Fail(what + ": child " + std::to_string(c) + " does not exist");
                // Needs its own test: on first sight such a node has no parent yet, so the
                // two-parents test below would let it through.
                if (std::size_t(c) == i) return Fail(what + " is its own child");
                // A child listed twice by one node ends here too: children 5, 5 under node 2 are
                // reported as node 5 having the parents node 2 and node 2.
                if (parents_[std::size_t(c)] >= 0)
                    return Fail("node " + std::to_string(c) + " has two parents, node " +
                                std::to_string(parents_[std::size_t(c)]) + " and " + what);
                parents_[std::size_t(c)] = int(i);
            }
            // Size 0 stands for a part the file does not give. Fill indexes up to the last element
            // of any part that is not empty, so no other size may pass.
            if ((node.translation.size() != 0 && node.translation.size() != 3) ||
                (node.rotation.size() != 0 && node.rotation.size() != 4) ||
                (node.scale.size() != 0 && node.scale.size() != 3) ||
                (node.matrix.size() != 0 && node.matrix.size() != 16))
                return Fail(what + ": translation, rotation, scale or matrix has the wrong number of elements");
            if (!Finite(node.translation) || !Finite(node.rotation) || !Finite(node.scale) || !Finite(node.matrix))
                return Fail(what + ": its transform holds a number that is not finite");
            // A negative index means the node has no camera; the mesh test below reads its index
            // the same way.
            if (node.camera >= 0 && std::size_t(node.camera) >= m_.cameras.size())
                return Fail(what + ": camera " + std::to_string(node.camera) + " does not exist");
            if (node.mesh >= 0 && std::size_t(node.mesh) >= m_.meshes.size())
                return Fail(what + ": mesh " + std::to_string(node.mesh) + " does not exist");
            const int light = LightOf(node);
            if (light == -2 || (light >= 0 && std::size_t(light) >= m_.lights.size()))
                return Fail(what + ": KHR_lights_punctual light " + std::to_string(light) + " does not exist");
        }
        return true;
    }

    // Covers all cameras, whether or not a node uses them. Fill relies on it when it takes every
    // camera that is not orthographic as a perspective one.
    bool CheckCameras() {
        for (std::size_t i = 0; i < m_.cameras.size(); ++i) {
            const tinygltf::Camera& camera = m_.cameras[i];
            const std::string what = "camera " + std::to_string(i);
            if (camera.type == "perspective") {
                const auto& p = camera.perspective;
                // The negated form refuses NaN as well.
                if (!(p.yfov > 0.0 && p.yfov < pi))
                    return Fail(what + ": yfov " + std::to_string(p.yfov) + " is not between 0 and pi");
                // Zero is let through on purpose: it stands for a ratio the file does not give,
                // and Fill then uses the frame's aspect.
                if (!(p.aspectRatio >= 0.0) || !std::isfinite(p.aspectRatio))
                    return Fail(what + ": aspectRatio " + std::to_string(p.aspectRatio) + " is not positive");
            } else if (camera.type != "orthographic") {
                return Fail(what + ": type '" + camera.type + "' is neither perspective nor orthographic");
            }
        }
        return true;
    }

    // Takes the default scene, else the first scene, else every node without a parent. Nodes that
    // the chosen scene does not reach are checked but not built.
    bool FindRoots() {
        int scene = m_.defaultScene;
        if (scene >= 0 && std::size_t(scene) >= m_.scenes.size())
            return Fail("the default scene " + std::to_string(scene) + " does not exist");
        if (scene < 0 && !m_.scenes.empty()) scene = 0;
        if (scene < 0) {
            for (std::size_t i = 0; i < m_.nodes.size(); ++i)
                if (parents_[i] < 0) roots_.push_back(int(i));
            return true;
        }
        std::vector<bool> seen(m_.nodes.size(), false);
        for (int r : m_.scenes[std::size_t(scene)].nodes) {
            const std::string what = "scene " + std::to_string(scene);
            if (r < 0 || std::size_t(r) >= m_.nodes.size())
                return Fail(what + ": node " + std::to_string(r) + " does not exist");
            // A node that has a parent would be built a second time if the walk also reached it
            // through that parent.
            if (parents_[std::size_t(r)] >= 0)
                return Fail(what + ": node " + std::to_string(r) + " is a child of node " +
                            std::to_string(parents_[std::size_t(r)]) + ", not a root");
            // A repeated root would have its whole subtree built twice.
            if (seen[std::size_t(r)]) return Fail(what + ": node " + std::to_string(r) + " is listed twice");
            seen[std::size_t(r)] = true;
            roots_.push_back(r);
        }
        return true;
    }

    // One sampler's keys as a curve of `width` numbers a value.
    static constexpr int floatsOnly[] = {TINYGLTF_COMPONENT_TYPE_FLOAT};

    // The caller has checked that s is a sampler of animation a. Besides filling curve this adds
    // to keyCount_ and widens the scene's tick range, so call it only for a curve that will be
    // kept. A sampler shared by two channels is read and counted once for each.
    bool ReadCurve(std::size_t a, int s, int width, bool rotation, Curve& curve) {
        const tinygltf::AnimationSampler& sampler = m_.animations[a].samplers[std::size_t(s)];
        const std::string what = "animation " + std::to_string(a) + " sampler " + std::to_string(s);
        // LINEAR is glTF's default, so an empty string means the same.
        if (sampler.interpolation.empty() || sampler.interpolation == "LINEAR") {
            curve.mode = Interpolation::Linear;
        } else if (sampler.interpolation == "STEP") {
            curve.mode = Interpolation::Step;
        } else if (sampler.interpolation == "CUBICSPLINE") {
            curve.mode = Interpolation::CubicSpline;
        } else {
            return Fail(what + ": interpolation '" + sampler.interpolation + "' is not LINEAR, STEP or CUBICSPLINE");
        }
        curve.width = width;
        curve.rotation = rotation;
        std::string why;
        if (!gltf::ReadAccessor(m_, sampler.input, 1, floatsOnly, curve.times, why))
            return Fail(what + ": input " + why);
        const std::size_t n = curve.times.size();
        if (n == 0) return Fail(what + ": input has no key times");
        for (std::size_t i = 0; i < n; ++i) {
            if (std::fabs(curve.times[i]) > maxSeconds)
                return Fail(what + ": key time " + std::to_string(curve.times[i]) + " s is beyond the " +
                            std::to_string(int(maxSeconds)) + " s the host's ticks reach");
            // Strict order is what lets front() and back() stand for the earliest and latest key
            // below. Times that differ in seconds can still be too close in ticks; that shows only
            // when Fill sets the track.
            if (i > 0 && !(curve.times[i] > curve.times[i - 1]))
                return Fail(what + ": key times are not strictly increasing at key " + std::to_string(i));
        }
        std::vector<double> out;
        // glTF lets rotations be stored as normalized integers, and nothing else we animate.
        static constexpr int rotations[] = {TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_COMPONENT_TYPE_BYTE,
                                            TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_COMPONENT_TYPE_SHORT,
                                            TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT};
        const std::span<const int> components =
            rotation ? std::span<const int>(rotations) : std::span<const int>(floatsOnly);
        if (!gltf::ReadAccessor(m_, sampler.output, width, components, out, why)) return Fail(what + ": output " + why);
        // Two CUBICSPLINE rotation keys, for example, need 2 * 3 * 4 = 24 numbers, while two
        // LINEAR ones need 8.
        const std::size_t perKey = curve.mode == Interpolation::CubicSpline ? 3 : 1;
        const std::size_t w = std::size_t(width);
        // The splitting loop below reads out by pointer and depends on this exact size.
        if (out.size() != n * perKey * w)
            return Fail(what + ": output holds " + std::to_string(out.size() / w) + " values for " + std::to_string(n) +
                        " key times" + (perKey == 3 ? " (CUBICSPLINE needs three a key)" : ""));
        if (perKey == 1) {
            curve.values = std::move(out);
        } else {
            // CUBICSPLINE stores in-tangent, value, out-tangent for each key.
            for (std::size_t i = 0; i < n; ++i) {
                // For width 3 and key 1, k points at out[9]: the in-tangent is 9 to 11, the value
                // 12 to 14 and the out-tangent 15 to 17.
                const double* k = &out[i * 3 * w];
                curve.inTangents.insert(curve.inTangents.end(), k, k + w);
                curve.values.insert(curve.values.end(), k + w, k + 2 * w);
                curve.outTangents.insert(curve.outTangents.end(), k + 2 * w, k + 3 * w);
            }
        }
        // Each key interval becomes at most two keys, plus one at each end.
        keyCount_ += 2 * n + 2;
        // The count runs over all curves of the scene, so the sampler named in the error is the
        // one that crossed the limit, not necessarily the largest. Five keys add 12.
        if (keyCount_ > maxKeys)
            return Fail(what + ": the animations need more than the " + std::to_string(maxKeys) +
                        " keys this host keeps");
        // Rounded outwards so the range covers every key: a first key at tick 10.4 gives 10, a
        // last key at tick 20.2 gives 21.
        const auto first = std::int64_t(std::floor(curve.times.front() * TicksPerSecond));
        const auto last = std::int64_t(std::ceil(curve.times.back() * TicksPerSecond));
        // A single key is a constant: it still becomes a track, but neither marks the scene as
        // animated nor stretches its range.
        if (n > 1) {
            // The first curve sets the range instead of merging with it; otherwise the initial 0
            // would count as a key time.
            firstTick_ = animated_ ? std::min(firstTick_, first) : first;
            lastTick_ = animated_ ? std::max(lastTick_, last) : last;
            animated_ = true;
        }
        return true;
    }

    // "/cameras/N/perspective/yfov" or "/nodes/N/<path>"; false for any other pointer.
    static bool ParsePointer(const std::string& pointer, std::string& kind, int& index, std::string& rest) {
        // The outputs are written only on success. "/nodes/12/rotation" gives the kind "/nodes/",
        // the index 12 and the rest "rotation"; "/nodes/12" fails because no slash follows the
        // number.
        for (const char* prefix : {"/cameras/", "/nodes/"}) {
            const std::string p(prefix);
            if (!pointer.starts_with(p)) continue;
            std::size_t end = p.size();
            long long value = 0;
            // Stopping at 2^30 keeps a long run of digits from overflowing value and guarantees
            // that the result fits an int; the test below then refuses the number.
            while (end < pointer.size() && std::isdigit(static_cast<unsigned char>(pointer[end])) && value < 1 << 30)
                value = value * 10 + (pointer[end++] - '0');
            if (end == p.size() || end >= pointer.size() || pointer[end] != '/' || value >= 1 << 30) return false;
            kind = p;
            index = int(value);
            rest = pointer.substr(end + 1);
            return true;
        }
        return false;
    }

    // Merges all animations of the file into one set of curves. Where several channels drive the
    // same property, the first in file order wins. Channels for properties not handled here are
    // skipped without reading their sampler's data.
    bool ReadAnimations() {
        // Sized even when there are no animations, because Fill indexes both vectors for any node
        // or camera.
        nodeCurves_.resize(m_.nodes.size());
        yfovCurves_.resize(m_.cameras.size());
        for (std::size_t a = 0; a < m_.animations.size(); ++a) {
            const tinygltf::Animation& animation = m_.animations[a];
            for (std::size_t c = 0; c < animation.channels.size(); ++c) {
                const tinygltf::AnimationChannel& channel = animation.channels[c];
                const std::string what = "animation " + std::to_string(a) + " channel " + std::to_string(c);
                // Tested before the target is looked at, so a bad sampler index fails the import
                // even on a channel that would be skipped.
                if (channel.sampler < 0 || std::size_t(channel.sampler) >= animation.samplers.size())
                    return Fail(what + ": sampler " + std::to_string(channel.sampler) + " does not exist");
                int node = channel.target_node;
                std::string path = channel.target_path;
                // A pointer to a node's property is rewritten as a node and a path, so that it
                // shares the code below with ordinary channels. A yfov pointer is finished inside
                // this block.
                if (path == "pointer") {
                    const auto ext = channel.target_extensions.find("KHR_animation_pointer");
                    if (ext == channel.target_extensions.end() || !ext->second.IsObject() ||
                        !ext->second.Get("pointer").IsString())
                        return Fail(what + ": path 'pointer' without a KHR_animation_pointer pointer");
                    const std::string pointer = ext->second.Get("pointer").Get<std::string>();
                    std::string kind, rest;
                    int index = -1;
                    if (!ParsePointer(pointer, kind, index, rest)) continue;
                    if (kind == "/cameras/") {
                        if (rest != "perspective/yfov") continue;
                        if (std::size_t(index) >= m_.cameras.size())
                            return Fail(what + ": pointer " + pointer + ": camera " + std::to_string(index) +
                                        " does not exist");
                        if (m_.cameras[std::size_t(index)].type != "perspective")
                            return Fail(what + ": pointer " + pointer + ": camera " + std::to_string(index) +
                                        " is not a perspective camera");
                        std::optional<Curve>& yfov = yfovCurves_[std::size_t(index)];
                        // Skipped before ReadCurve, so that an unused curve does not count against
                        // maxKeys or widen the range.
                        if (yfov) continue;
                        Curve curve;
                        if (!ReadCurve(a, channel.sampler, 1, false, curve)) return false;
                        for (double v : curve.values)
                            if (!(v > 0.0 && v < pi))
                                return Fail(what + ": yfov key " + std::to_string(v) + " is not between 0 and pi");
                        yfov = std::move(curve);
                        continue;
                    }
                    node = index;
                    path = rest;
                    // ParsePointer yields no negative index, so the upper bound is enough.
                    if (std::size_t(node) >= m_.nodes.size())
                        return Fail(what + ": pointer " + pointer + ": node " + std::to_string(node) +
                                    " does not exist");
                }
                Path target;
                if (path == "translation") {
                    target = Translation;
                } else if (path == "rotation") {
                    target = Rotation;
                } else if (path == "scale") {
                    target = Scale;
                } else {
                    continue;  // morph weights and extension paths do not move anything we model
                }
                if (node < 0 || std::size_t(node) >= m_.nodes.size())
                    return Fail(what + ": target node " + std::to_string(node) + " does not exist");
                // Fill depends on this: a node carries either a matrix or tracks, not both.
                if (!m_.nodes[std::size_t(node)].matrix.empty())
                    return Fail(what + ": node " + std::to_string(node) +
                                " has a matrix, and glTF does not let animations target such a node");
                std::optional<Curve>& slot = nodeCurves_[std::size_t(node)].curves[target];
                if (slot) continue;
                Curve curve;
                if (!ReadCurve(a, channel.sampler, target == Rotation ? 4 : 3, target == Rotation, curve)) return false;
                // Stored only after a full read. From here on the slot counts as taken, and later
                // channels for it are passed over.
                slot = std::move(curve);
            }
        }
        return true;
    }

    // Sets the fixed transform first, then the tracks, then what the node carries. It indexes
    // without checks, so every check in Run has to have passed.
    bool Fill(int index, SceneNode& out, SceneInfo& info) {
        const tinygltf::Node& node = m_.nodes[std::size_t(index)];
        const NodeCurves& curves = nodeCurves_[std::size_t(index)];
        const bool animated = curves.curves[Translation] || curves.curves[Rotation] || curves.curves[Scale];
        if (!node.matrix.empty()) {
            float m[16];
            for (int i = 0; i < 16; ++i) m[i] = float(node.matrix[std::size_t(i)]);
            out.SetLocalMatrix(MatrixFromColumnMajor(m));
        } else {
            const auto& t = node.translation;
            const auto& r = node.rotation;
            const auto& s = node.scale;
            // Parts the file leaves out fall back to a default translation and rotation and a
            // scale of 1.
            out.SetTranslation(t.empty() ? Point3() : Point3(float(t[0]), float(t[1]), float(t[2])));
            // glTF stores a rotation as x, y, z, w, and the numbers are passed on in that order.
            out.SetRotation(r.empty() ? Quat() : Quat{float(r[0]), float(r[1]), float(r[2]), float(r[3])});
            out.SetScale(s.empty() ? Point3(1.0f, 1.0f, 1.0f) : Point3(float(s[0]), float(s[1]), float(s[2])));
        }
        if (animated) {
            const std::string what = "node " + std::to_string(index);
            if (curves.curves[Translation] &&
                !out.SetTranslationTrack(gltf::ToPoint3Track(*curves.curves[Translation])))
                return Fail(what + ": translation keys do not fall on increasing ticks");
            if (curves.curves[Rotation] && !out.SetRotationTrack(gltf::ToQuatTrack(*curves.curves[Rotation])))
                return Fail(what + ": rotation keys do not fall on increasing ticks");
            if (curves.curves[Scale] && !out.SetScaleTrack(gltf::ToPoint3Track(*curves.curves[Scale])))
                return Fail(what + ": scale keys do not fall on increasing ticks");
        }

        // A node becomes one thing at most: a camera comes before a light and a light before a
        // mesh, so a node with both a camera and a mesh becomes a camera.
        if (node.camera >= 0) {
            const tinygltf::Camera& source = m_.cameras[std::size_t(node.camera)];
            Camera& camera = out.MakeCamera();
            // An orthographic camera leaves this at its defaults. It is still pushed below, which
            // keeps cameraShapes in step with cameraNames.
            SceneInfo::CameraShape shape;
            if (source.type == "orthographic") {
                camera.orthographic = true;
                camera.nearClip = float(source.orthographic.znear);
                // With no positive zfar the camera keeps the far clip it was made with.
                if (source.orthographic.zfar > 0.0) camera.farClip = float(source.orthographic.zfar);
            } else {
                const auto& p = source.perspective;
                // Records the file's own numbers, so the aspect here may be 0 even though a
                // substitute is used below.
                shape = {p.aspectRatio, p.yfov};
                // A file ratio of 0 with a frame aspect of 1.5 gives 1.5. The fixed field of view
                // and its track must use the same value, or the two would disagree.
                const double aspect = p.aspectRatio > 0.0 ? p.aspectRatio : double(frameAspect_);
                camera.SetFov(float(gltf::HfovFromYfov(p.yfov, aspect)));
                camera.nearClip = float(p.znear);
                if (p.zfar > 0.0) camera.farClip = float(p.zfar);
                if (const std::optional<Curve>& yfov = yfovCurves_[std::size_t(node.camera)]) {
                    Track<float> hfov;
                    // The budget is what is left of maxKeys. With 8388600 keys counted, 8 remain;
                    // the min keeps the unsigned subtraction from wrapping around.
                    if (!gltf::ToHfovTrack(*yfov, aspect, maxKeys - std::min(keyCount_, maxKeys), hfov))
                        return Fail("camera " + std::to_string(node.camera) +
                                    ": the yfov animation needs more keys than this host keeps");
                    // These keys come on top of those ReadCurve counted for the yfov curve. A
                    // camera used by several nodes is converted, and counted, once for each.
                    keyCount_ += hfov.Keys().size();
                    if (!camera.SetFovTrack(std::move(hfov)))
                        return Fail("camera " + std::to_string(node.camera) +
                                    ": yfov keys do not fall on increasing ticks");
                }
            }
            // The name recorded is the node's, not the one the file gives the camera.
            info.cameraNames.push_back(out.Name());
            info.cameraShapes.push_back(shape);
        } else if (LightOf(node) >= 0) {
            out.MakeObject(ObjectKind::Light);
        } else if (node.mesh >= 0) {
            out.MakeObject(ObjectKind::Geometry);
        }
        return true;
    }

    const std::string& name_;
    const tinygltf::Model& m_;
    float frameAspect_;
    std::string& error_;
    // Parent index for each node, -1 for none. CheckNodes fills it.
    std::vector<int> parents_;
    // Holds the top nodes in the order in which they will be added under the caller's root.
    std::vector<int> roots_;
    std::vector<NodeCurves> nodeCurves_;
    std::vector<std::optional<Curve>> yfovCurves_;
    // Starts as ReadCurve's upper estimate of two keys per key time plus two; Fill then adds the
    // real size of each hfov track.
    std::size_t keyCount_ = 0;
    bool animated_ = false;
    // This and lastTick_ mean something only once animated_ is true.
    std::int64_t firstTick_ = 0;
    std::int64_t lastTick_ = 0;
};

// Run always gets a SceneInfo to fill, so info may be null. When Run fails, *info is not touched.
bool Build(const std::string& name, const tinygltf::Model& model, float frameAspect, SceneNode& root,
           std::string& error, SceneInfo* info) {
    SceneInfo found;
    if (!Builder(name, model, frameAspect, error).Run(root, found)) return false;
    if (info) *info = std::move(found);
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Import

bool ImportGltf(const std::string& path, float frameAspect, SceneNode& root, std::string& error, SceneInfo* info) {
    tinygltf::Model model;
    // LoadFile's message already starts with the file name, so it is passed on unchanged; Build
    // receives the same path and its errors begin alike.
    if (!gltf::LoadFile(path, model, error)) return false;
    return Build(path, model, frameAspect, root, error, info);
}

bool ImportGltfMemory(const std::string& name, const void* data, std::size_t size, float frameAspect, SceneNode& root,
                      std::string& error, SceneInfo* info) {
    tinygltf::Model model;
    // The name serves only to label errors, here and in Build.
    if (!gltf::LoadMemory(name, static_cast<const unsigned char*>(data), size, model, error)) return false;
    return Build(name, model, frameAspect, root, error, info);
}

}  // namespace studio
