// SPDX-License-Identifier: MIT
// glTF import from memory, JSON or binary container (told apart by the first bytes).
//
// Properties: a failed import leaves the root as it was and names the scene in its error;
// a successful one keeps what the root held, lists exactly the camera nodes in walk order,
// and gives the same scene twice (every world matrix and field of view equal bit for bit at
// a spread of ticks). A scene with a camera is then rendered through the module.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/module_harness.h"
#include "studio/host/host.h"
#include "studio/scene/gltf_import.h"

namespace {

const char* const Name = "fuzz.gltf";
const TimeValue Ticks[] = {0, 1, 80, 160, 4799, 4800, -4800, 123456, INT32_MAX, INT32_MIN};

void CameraNames(studio::SceneNode& node, std::vector<std::string>& out) {
    for (int i = 0; i < node.ChildCount(); ++i) {
        studio::SceneNode* child = node.Child(i);
        if (child->GetCamera()) out.push_back(child->Name());
        CameraNames(*child, out);
    }
}

// Every node's world matrix and every camera's field of view at the sample ticks, as bytes.
void Fingerprint(studio::SceneNode& node, std::vector<unsigned char>& out) {
    for (int i = 0; i < node.ChildCount(); ++i) {
        studio::SceneNode* child = node.Child(i);
        out.insert(out.end(), child->Name().begin(), child->Name().end());
        for (TimeValue t : Ticks) {
            const Matrix3 m = child->WorldTransform(t);
            const auto* bytes = reinterpret_cast<const unsigned char*>(&m.m[0][0]);
            out.insert(out.end(), bytes, bytes + sizeof m.m);
            if (studio::Camera* camera = child->GetCamera()) {
                const float fov = camera->FovAt(t);
                const auto* f = reinterpret_cast<const unsigned char*>(&fov);
                out.insert(out.end(), f, f + sizeof fov);
            }
        }
        Fingerprint(*child, out);
    }
}

struct Imported {
    bool ok = false;
    std::string error;
    studio::SceneInfo info;
    std::unique_ptr<studio::SceneNode> root;
};

Imported Import(const uint8_t* data, size_t size) {
    Imported r;
    r.root = std::make_unique<studio::SceneNode>();
    r.root->AddChild("Existing").AddChild("Inner");
    r.ok = studio::ImportGltfMemory(Name, data, size, 1.5f, *r.root, r.error, &r.info);
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Sandbox();
    Imported a = Import(data, size);
    studio::SceneNode& root = *a.root;
    FUZZ_CHECK(root.ChildCount() >= 1 && root.Child(0)->Name() == "Existing" && root.Child(0)->ChildCount() == 1,
               "the import lost what the root held");
    if (!a.ok) {
        FUZZ_CHECK(root.ChildCount() == 1, "a failed import added %d nodes", root.ChildCount() - 1);
        FUZZ_CHECK(a.error.rfind(std::string(Name) + ": ", 0) == 0, "error '%s' does not name the scene",
                   a.error.c_str());
        return 0;
    }
    std::vector<std::string> cameras;
    CameraNames(root, cameras);
    FUZZ_CHECK(cameras == a.info.cameraNames, "%zu camera nodes, the import listed %zu", cameras.size(),
               a.info.cameraNames.size());
    FUZZ_CHECK(!a.info.animated || a.info.keyRange.start <= a.info.keyRange.end, "key range runs backwards");

    Imported b = Import(data, size);
    FUZZ_CHECK(b.ok, "the second import failed: %s", b.error.c_str());
    std::vector<unsigned char> fa, fb;
    Fingerprint(root, fa);
    Fingerprint(*b.root, fb);
    FUZZ_CHECK(fa == fb, "the same scene imported twice differs");

    // The module looks through the first camera; names it cannot hold are left out.
    if (cameras.empty() || cameras[0].size() > 255 || cameras[0].find('\0') != std::string::npos) return 0;
    fuzz::ResetHostScene();
    studio::TheHost().SetRoot(std::move(a.root));
    StarsFilter filter;
    filter.settings = fuzz::SmallSettings();
    filter.settings.count = 120;
    std::memset(filter.settings.cameraName, 0, sizeof filter.settings.cameraName);
    std::memcpy(filter.settings.cameraName, cameras[0].data(), cameras[0].size());
    fuzz::FrameCall call;
    call.width = 20;
    call.height = 12;
    for (int fields = 0; fields < 2; ++fields) {
        call.fields = fields;
        filter.settings.blurOn = fields;
        const fuzz::FrameResult r = fuzz::RenderChecked(filter, call);
        FUZZ_CHECK(r.answer == 1, "the scene's first camera does not render: '%s'",
                   r.logTexts.empty() ? "" : r.logTexts[0].c_str());
    }
    return 0;
}
