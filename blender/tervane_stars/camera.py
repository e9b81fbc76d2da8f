# SPDX-License-Identifier: GPL-2.0-or-later
# Blender's camera at the exact ticks the filter asks for, written as a glTF scene that the
# program reads: one camera node whose world rotation, position and field of view step from
# sample to sample, so every asked tick gets Blender's own camera, never an interpolation.
import base64
import json
import math
import struct

import numpy as np
from mathutils import Matrix

TICKS_PER_SECOND = 4800

# Blender's world is Z up, the program's (glTF's) Y up: (x, y, z) -> (x, z, -y).
Z_UP_TO_Y_UP = Matrix(((1.0, 0.0, 0.0), (0.0, 0.0, 1.0), (0.0, -1.0, 0.0)))


class CameraError(Exception):
    pass


def check_camera(scene):
    """The scene's active camera, refused unless it is a perspective camera."""
    cam = scene.camera
    if cam is None:
        raise CameraError(f'scene "{scene.name}" has no active camera')
    if cam.type != "CAMERA":
        raise CameraError(f'the active camera "{cam.name}" is not a camera object')
    kind = cam.data.type
    if kind != "PERSP":
        what = {"ORTHO": "orthographic", "PANO": "panoramic"}.get(kind, kind.lower())
        raise CameraError(f'camera "{cam.name}" is {what}: stars need a perspective camera')
    if cam.data.shift_x != 0.0 or cam.data.shift_y != 0.0:
        raise CameraError(f'camera "{cam.name}" has a lens shift; stars are drawn for an unshifted lens')
    return cam


def blender_frame(tick, ticks_per_frame):
    """The Blender frame and sub-frame of a tick. The program's time line has a whole number
    of ticks per frame, so a tick maps to frames, not seconds: at 29.97 fps a frame is 160
    ticks there and 160.16 in seconds, and a camera keyed in seconds would drift."""
    frame, rest = divmod(tick, ticks_per_frame)
    return frame, rest / ticks_per_frame


def sample(scene, cam, depsgraph):
    """The camera now: Y-up world rotation as a quaternion (x, y, z, w), position, and the
    horizontal field of view across the frame."""
    cam_eval = cam.evaluated_get(depsgraph)
    data = cam_eval.data
    if data.type != "PERSP":
        raise CameraError(f'camera "{cam.name}" is not a perspective camera at frame {scene.frame_current}')
    if data.shift_x != 0.0 or data.shift_y != 0.0:
        raise CameraError(f'camera "{cam.name}" has a lens shift; stars are drawn for an unshifted lens')
    world = cam_eval.matrix_world
    rotation = (Z_UP_TO_Y_UP @ world.to_3x3().normalized()).to_quaternion()
    position = Z_UP_TO_Y_UP @ world.translation
    corners = data.view_frame(scene=scene)
    xs = [c.x for c in corners]
    depth = -corners[0].z
    hfov = 2.0 * math.atan((max(xs) - min(xs)) * 0.5 / depth)
    return (rotation.x, rotation.y, rotation.z, rotation.w), tuple(position), hfov


def sample_ticks(scene, cam, ticks, blender_time, depsgraph_get):
    """Samples the camera at every tick, at the Blender frame and sub-frame blender_time(tick)
    gives, then puts the scene back at the frame it was on."""
    frame, subframe = scene.frame_current, scene.frame_subframe
    samples = []
    try:
        for tick in ticks:
            f, sub = blender_time(tick)
            scene.frame_set(f, subframe=sub)
            samples.append((tick,) + sample(scene, cam, depsgraph_get()))
    finally:
        scene.frame_set(frame, subframe=subframe)
    return samples


def key_time(tick):
    """A float32 key time that the program's reader takes back as exactly this tick: it keys a
    stepped value at the first whole tick at or after the time."""
    t = np.float32(tick / TICKS_PER_SECOND)
    for _ in range(64):
        at = math.ceil(float(t) * TICKS_PER_SECOND)
        if at == tick:
            return float(t)
        t = np.nextafter(t, np.float32(-np.inf) if at > tick else np.float32(np.inf), dtype=np.float32)
    raise CameraError(f"tick {tick} is too far out on the time line for a glTF key time")


def scene_json(name, samples, aspect):
    """A glTF 2.0 scene with one camera node named name, stepping through samples
    (tick, quaternion, position, hfov); aspect is the frame's width over height."""
    samples = sorted(samples)
    times = [key_time(s[0]) for s in samples]
    for a, b in zip(times, times[1:]):
        if not a < b:
            raise CameraError("two camera ticks share one glTF key time")
    rotations = [c for s in samples for c in s[1]]
    positions = [c for s in samples for c in s[2]]
    # yfov with the frame's aspect gives the program back the horizontal field of view.
    yfovs = [2.0 * math.atan(math.tan(0.5 * s[3]) / aspect) for s in samples]
    n = len(samples)
    blob = (struct.pack(f"<{n}f", *times) + struct.pack(f"<{4 * n}f", *rotations) +
            struct.pack(f"<{3 * n}f", *positions) + struct.pack(f"<{n}f", *yfovs))
    views, accessors = [], []
    offset = 0
    for count, width, kind in ((n, 1, "SCALAR"), (n, 4, "VEC4"), (n, 3, "VEC3"), (n, 1, "SCALAR")):
        length = 4 * count * width
        views.append({"buffer": 0, "byteOffset": offset, "byteLength": length})
        accessors.append({"bufferView": len(views) - 1, "componentType": 5126, "count": count, "type": kind})
        offset += length
    accessors[0]["min"], accessors[0]["max"] = [times[0]], [times[-1]]
    first = samples[0]
    doc = {
        "asset": {"version": "2.0", "generator": "Tervane Stars for Blender"},
        "extensionsUsed": ["KHR_animation_pointer"],
        "scene": 0,
        "scenes": [{"nodes": [0]}],
        "nodes": [{"name": name, "camera": 0, "rotation": list(first[1]), "translation": list(first[2])}],
        "cameras": [{"type": "perspective",
                     "perspective": {"yfov": yfovs[0], "aspectRatio": aspect, "znear": 0.01}}],
        "animations": [{
            "channels": [
                {"sampler": 0, "target": {"node": 0, "path": "rotation"}},
                {"sampler": 1, "target": {"node": 0, "path": "translation"}},
                {"sampler": 2, "target": {"path": "pointer", "extensions": {
                    "KHR_animation_pointer": {"pointer": "/cameras/0/perspective/yfov"}}}},
            ],
            "samplers": [
                {"input": 0, "output": 1, "interpolation": "STEP"},
                {"input": 0, "output": 2, "interpolation": "STEP"},
                {"input": 0, "output": 3, "interpolation": "STEP"},
            ],
        }],
        "buffers": [{"byteLength": len(blob),
                     "uri": "data:application/octet-stream;base64," + base64.b64encode(blob).decode("ascii")}],
        "bufferViews": views,
        "accessors": accessors,
    }
    return json.dumps(doc)


def write_scene(path, name, samples, aspect):
    with open(path, "w", encoding="utf-8") as f:
        f.write(scene_json(name, samples, aspect))
