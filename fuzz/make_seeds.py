#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the hand-made seed inputs of the fuzz targets into fuzz/corpus/<target>/.

Inputs that libFuzzer found and that once broke a property are kept beside these under
their own names (crash-*); this script never touches them. The OpenEXR plate seeds were
written by the program itself (`tervane render --size 3x2 --out small.exr`); those of every
compression, layout and damage are kept by tests/studio/image/exr_damage_test.cpp
(TERVANE_DAMAGED_PLATES=FOLDER; the good files are here as exr-*.exr, with the damaged
files of tests/fixtures/plates)."""
import json
import os
import struct
import zlib

here = os.path.dirname(os.path.abspath(__file__))


def out(target, name, data):
    folder = os.path.join(here, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# Settings block: the layout of plugin/settings.h.
def block(**kw):
    v = dict(version=200, cameraName=b"Cam", dimmest=0, brightest=255, logScale=0, starSize=1.5, blurOn=1,
             blurAmount=75, blurDimming=40, useFile=0, seed=12345, count=200, fileName=b"earth.stb",
             foreground=0, reserved=0, colours=(0xFFFFFF,) * 4, subframeOn=0, duration=1.5, subdivisions=10,
             ditherPercent=0)
    v.update(kw)
    text = lambda t: (t + b"\0" * 256)[:256]
    b = struct.pack("<i", v["version"]) + text(v["cameraName"])
    b += struct.pack("<iiif", v["dimmest"], v["brightest"], v["logScale"], v["starSize"])
    b += struct.pack("<iiiiii", v["blurOn"], v["blurAmount"], v["blurDimming"], v["useFile"], v["seed"], v["count"])
    b += text(v["fileName"]) + struct.pack("<ii", v["foreground"], v["reserved"])
    b += struct.pack("<4I", *v["colours"])
    b += struct.pack("<ifii", v["subframeOn"], v["duration"], v["subdivisions"], v["ditherPercent"])
    assert len(b) == 596
    return b


def control(w=32, h=24, flags=0, parameter=0, t0=0, gap=80):
    return bytes([w - 1, h - 1, flags, parameter]) + struct.pack("<i", t0) + bytes([gap])


RAW_VERSION, RAW_CAMERA, FIELDS, ODD, FAIL_ALLOC, FAIL_BITMAP, ABORT = 1, 2, 4, 8, 16, 32, 64
inf, nan = float("inf"), float("nan")
settings = {
    "defaults": block() + control(),
    "subframes_dithered_fields": block(subframeOn=1, ditherPercent=50, subdivisions=4) + control(flags=FIELDS | ODD),
    "star_file_dots": block(useFile=1, fileName=b"near.stb", blurOn=0, starSize=0.5) + control(40, 30),
    "map_folder_log": block(useFile=1, fileName=b"far.stb", logScale=1, foreground=1) + control(),
    "damaged_file": block(useFile=1, fileName=b"damaged.stb") + control(),
    "zero_count_file": block(useFile=1, fileName=b"zero.stb") + control(),
    "missing_file": block(useFile=1, fileName=b"missing.stb") + control(),
    "unknown_camera": block(cameraName=b"Nope") + control(flags=RAW_CAMERA),
    "not_a_camera": block(cameraName=b"Lamp") + control(flags=RAW_CAMERA),
    "old_version": block(version=199) + control(flags=RAW_VERSION),
    "unterminated_texts": block(cameraName=b"A" * 256, fileName=b"B" * 256, useFile=1) + control(flags=RAW_CAMERA),
    "odd_numbers": block(count=-5, subdivisions=-3, duration=nan, starSize=inf, subframeOn=1) + control(1, 1),
    "huge_star_streaks": block(starSize=1e30, blurAmount=-1000000, dimmest=300, brightest=-40, count=40)
    + control(64, 64, FIELDS),
    "failing_allocation": block(subframeOn=1, subdivisions=3, ditherPercent=100) + control(flags=FAIL_ALLOC, parameter=5),
    "failing_scratch": block(subframeOn=1) + control(flags=FAIL_BITMAP),
    "stopped_early": block(subframeOn=1, subdivisions=5) + control(flags=ABORT, parameter=2),
    "end_of_time": block(subframeOn=1, duration=3e38) + control(t0=0x7FFFFF00, gap=255, flags=FIELDS),
    "short_input": block()[:300],
}
for name, data in settings.items():
    out("settings", name, data)


def stars(records):
    return struct.pack("<i", len(records)) + b"".join(struct.pack("<ffffB", *r) for r in records)


star_db = {
    "one_star": stars([(0, 0, -1000, 1.0, 0)]),
    "odd_floats": stars([(nan, 0, -1000, 0, 7), (inf, -inf, -1000, -50, 0), (1e38, 1e38, -1e-38, 1e30, 255),
                         (0, 0, 1000, 5, 0), (0.001, 0.0, -150, nan, 0)]),
    "zero_count": struct.pack("<i", 0),
    "negative_count": struct.pack("<i", -1) + b"\0" * 17,
    "count_too_high": struct.pack("<i", 2) + b"\0" * 17,
    "one_byte_extra": stars([(1, 2, -900, 4, 5)]) + b"\0",
    "short_header": b"\x01\x00\x00",
    "empty": b"",
    # 4 + 17 x 252645136 is 20 modulo 2^32: only a 64-bit size check refuses it.
    "wraps_in_32_bits": struct.pack("<i", 252645136) + b"\0" * 16,
}
for name, data in star_db.items():
    out("star_database", name, data)

join = {
    "name_here": b"a.stb",
    "in_a_folder": b"b.stb\nd/",
    "first_folder_wins": b"a.stb\nd/sub/\nd/",
    "directory_named_like_a_file": b"e.stb\nd/",
    "folder_is_the_file": b"\nd/a.stb",
    "no_separator": b"b.stb\nd",
    "name_with_folder": b"sub/a.stb\nd/",
    "too_long_join": b"a.stb\n" + b"d/" + b"./" * 125 + b"\nd/",
    "unterminated_name": b"x" * 300 + b"\nd/",
    "nul_in_folder": b"b.stb\nd/\0junk\nd/sub/",
}
for name, data in join.items():
    out("map_join", name, data)

# glTF: the default scene's shape, then variants.
buf = struct.pack("<2f", 0.0, 1.6) + struct.pack("<4f", 0, 0.13052619, 0, 0.99144486) + struct.pack(
    "<4f", 0, -0.13052619, 0, 0.99144486)
import base64
uri = "data:application/octet-stream;base64," + base64.b64encode(buf).decode()


def scene(extra_nodes=(), cameras=None, animations=None, buffers=None, **top):
    doc = {
        "asset": {"version": "2.0"},
        "scene": 0,
        "scenes": [{"nodes": [0]}],
        "nodes": [{"name": "Rig", "children": [1], "rotation": [0, 0.13052619, 0, 0.99144486]},
                  {"name": "Camera", "camera": 0, "translation": [0, 1.5, 0]}] + list(extra_nodes),
        "cameras": cameras or [{"type": "perspective", "perspective": {"yfov": 0.7, "znear": 0.1}}],
        "buffers": buffers or [{"byteLength": len(buf), "uri": uri}],
        "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 8},
                        {"buffer": 0, "byteOffset": 8, "byteLength": 32}],
        "accessors": [{"bufferView": 0, "componentType": 5126, "count": 2, "type": "SCALAR", "min": [0.0],
                       "max": [1.6]},
                      {"bufferView": 1, "componentType": 5126, "count": 2, "type": "VEC4"}],
        "animations": animations if animations is not None else [
            {"samplers": [{"input": 0, "output": 1, "interpolation": "LINEAR"}],
             "channels": [{"sampler": 0, "target": {"node": 0, "path": "rotation"}}]}],
    }
    doc.update(top)
    return json.dumps(doc).encode()


def glb(json_bytes, bin_bytes):
    j = json_bytes + b" " * (-len(json_bytes) % 4)
    b = bin_bytes + b"\0" * (-len(bin_bytes) % 4)
    body = struct.pack("<I4s", len(j), b"JSON") + j + struct.pack("<I4s", len(b), b"BIN\0") + b
    return struct.pack("<4sII", b"glTF", 2, 12 + len(body)) + body


gltf = {
    "default_like.gltf": scene(),
    "step_and_cubic.gltf": scene(animations=[
        {"samplers": [{"input": 0, "output": 1, "interpolation": "STEP"}],
         "channels": [{"sampler": 0, "target": {"node": 1, "path": "rotation"}}]}]),
    "orthographic_matrix.gltf": scene(
        extra_nodes=[{"name": "Top", "camera": 1,
                      "matrix": [1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 10, 0, 1]}],
        cameras=[{"type": "perspective", "perspective": {"yfov": 0.7, "aspectRatio": 2.0, "znear": 0.1}},
                 {"type": "orthographic", "orthographic": {"xmag": 1, "ymag": 1, "znear": 0.1, "zfar": 10}}],
        scenes=[{"nodes": [0, 2]}]),
    "fov_pointer.gltf": scene(extensionsUsed=["KHR_animation_pointer"], animations=[
        {"samplers": [{"input": 0, "output": 0, "interpolation": "LINEAR"}],
         "channels": [{"sampler": 0, "target": {"path": "pointer", "extensions": {
             "KHR_animation_pointer": {"pointer": "/cameras/0/perspective/yfov"}}}}]}]),
    "external_buffer.gltf": scene(buffers=[{"byteLength": 40, "uri": "buffer.bin"}]),
    "no_scenes.gltf": json.dumps({"asset": {"version": "2.0"},
                                  "nodes": [{"name": "Free", "camera": 0}],
                                  "cameras": [{"type": "perspective", "perspective": {"yfov": 1.0, "znear": 1}}]}).encode(),
    "required_unknown.gltf": json.dumps({"asset": {"version": "2.0"}, "extensionsRequired": ["EXT_unknown"]}).encode(),
}
glb_doc = json.loads(scene())
glb_doc["buffers"] = [{"byteLength": len(buf)}]
gltf["default_like.glb"] = glb(json.dumps(glb_doc).encode(), buf)
gltf["truncated.glb"] = gltf["default_like.glb"][:40]
for name, data in gltf.items():
    out("gltf", name, data)


def png(width, height, colour_type, depth, rows, extra=b"", interlace=0):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    ihdr = struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, interlace)
    raw = b"".join(b"\0" + r for r in rows)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + extra + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


plates = {
    "rgba16.png": png(2, 2, 6, 16, [struct.pack(">8H", 0, 1, 40000, 65535, 8000, 65535, 32768, 0)] * 2),
    "grey1.png": png(3, 1, 0, 1, [bytes([0b10100000])]),
    "palette_trns.png": png(2, 1, 3, 8, [bytes([0, 1])], chunk(b"PLTE", bytes([255, 0, 0, 0, 0, 255])) +
                            chunk(b"tRNS", bytes([128]))),
    "grey_alpha8.png": png(1, 2, 4, 8, [bytes([200, 100]), bytes([0, 255])]),
    "rgb8.png": png(3, 2, 2, 8, [bytes(range(9)), bytes(range(9, 18))]),
    "truncated.png": png(4, 4, 2, 8, [bytes(12)] * 4)[:45],
    "too_wide.png": png(16385, 1, 0, 8, [bytes(16385)]),
    # The other colour types and depths, and the damage libpng alone lets through.
    "grey2.png": png(3, 1, 0, 2, [bytes([0b00011011])]),
    "grey4.png": png(3, 1, 0, 4, [bytes([0x1F, 0x80])]),
    "grey8.png": png(2, 2, 0, 8, [bytes([0, 255]), bytes([17, 128])]),
    "grey16.png": png(2, 1, 0, 16, [struct.pack(">2H", 1, 65534)]),
    "grey_trns8.png": png(2, 1, 0, 8, [bytes([7, 9])], chunk(b"tRNS", struct.pack(">H", 7))),
    "grey_alpha16.png": png(1, 2, 4, 16, [struct.pack(">2H", 300, 40000), struct.pack(">2H", 65535, 0)]),
    "rgb16.png": png(2, 1, 2, 16, [struct.pack(">6H", 1, 2, 3, 60000, 50000, 40000)]),
    "rgb_trns8.png": png(2, 1, 2, 8, [bytes([1, 2, 3, 4, 5, 6])], chunk(b"tRNS", struct.pack(">3H", 1, 2, 3))),
    "rgba8.png": png(2, 2, 6, 8, [bytes(range(8)), bytes(range(100, 108))]),
    "palette1.png": png(9, 1, 3, 1, [bytes([0b10110011, 0b10000000])], chunk(b"PLTE", bytes([9, 8, 7, 200, 100, 50]))),
    "palette4.png": png(3, 1, 3, 4, [bytes([0x01, 0x20])], chunk(b"PLTE", bytes(range(9)))),
    "interlaced_rgb8.png": png(3, 3, 2, 8, [bytes(range(9))] * 3, interlace=1),
    "palette_index_past_plte.png": png(2, 1, 3, 8, [bytes([0, 5])], chunk(b"PLTE", bytes([255, 0, 0, 0, 0, 255]))),
    "trns_longer_than_plte.png": png(2, 1, 3, 8, [bytes([0, 1])], chunk(b"PLTE", bytes([255, 0, 0, 0, 0, 255])) +
                                     chunk(b"tRNS", bytes([1, 2, 3]))),
}
for name, data in plates.items():
    out("plate", name, data)

args = {
    "frames_range": ["render", "--size", "64x48", "--frames", "1-3", "--out", "f_####.png"],
    "sets_and_fields": ["render", "--set", "count=100", "--set", "starSize=0.5", "--set", "colours[2]=0x00FF0000",
                        "--set", "cameraName=Cam", "--fields", "odd-first", "--depth", "8"],
    "negative_frames_exr": ["render", "--frames", "-5--2", "--fps", "25", "--out", "a##.exr", "--jobs", "2"],
    "far_frame": ["render", "--frames", "100000000"],
    "bad_set": ["render", "--set", "count=1e3", "--set", "nothing=1"],
    "render_help": ["render", "--help"],
    "settings_new": ["settings", "new", "x.bin", "--set", "duration=2.25", "--set", "subdivisions=-1"],
    "settings_show": ["settings", "show", "x.bin"],
    "catalogue_make": ["catalogue", "make", "--count", "100", "--seed", "-7", "out.stb"],
    "catalogue_show": ["catalogue", "show", "a.stb", "--first", "3"],
    "catalogue_import": ["catalogue", "import", "--format", "bsc", "--up", "z", "--max-magnitude", "6.5", "in.txt",
                         "out.stb"],
    "pixel_ratio_plate": ["render", "--pixel-aspect", "0.9", "--plate", "p_####.exr", "--frames", "0-1",
                           "--out", "o_##.png", "--map-path", "maps", "--scene", "s.glb", "--camera", "Cam"],
}
for name, argv in args.items():
    out("command_line", name, b"\0".join(a.encode() for a in argv))

# Setup dialog: opcode bytes as fuzz/setup_dialog_fuzz.cpp reads them (0 click, 1 type,
# 2 spin, 3 colour, 4 camera, 5 slider, 6 Enter, 7 Escape, 8 close box).
dialog = {
    "ok_at_once": bytes([0, 0]),
    "cancel": bytes([0, 1]),
    "escape": bytes([7]),
    "close_box": bytes([8]),
    "custom_file_then_ok": bytes([0, 3, 1, 0, 6]) + b"sky.st" + bytes([0, 0]),
    "spin_and_type_then_enter": bytes([2, 0, 100, 2, 6, 0x80, 1, 2, 3]) + b"500" + bytes([1, 9, 2]) + b"99" + bytes([6]),
    "colours_camera_slider_preview": bytes([3, 0x10, 0x20, 0x30, 1, 4, 1, 5, 0x10, 0x00, 0, 9, 0, 10, 2, 1, 5, 0, 0]),
    "real_time_subframes": bytes([0, 10, 0, 11, 2, 8, 20, 1, 10, 2]) + b"80" + bytes([0, 0]),
    "no_end": bytes([9, 9, 2, 3, 4]),
}
for name, data in dialog.items():
    out("setup_dialog", name, data)
