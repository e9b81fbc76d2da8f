# Writing PNG frames from pixel arrays (filter type 0, zlib), and dropping a frame's alpha
# for RGB output. Reading goes through Blender's own image loader.
import struct
import zlib

import numpy as np


def write(path, pixels, depth):
    """pixels: height x width x channels (3 or 4) unsigned integers of the given depth (8 or
    16), top row first."""
    height, width, channels = pixels.shape
    colour_type = {3: 2, 4: 6}[channels]
    dtype = ">u2" if depth == 16 else "u1"
    rows = np.ascontiguousarray(pixels.astype(dtype)).reshape(height, -1).view(np.uint8)
    raw = np.concatenate([np.zeros((height, 1), np.uint8), rows], axis=1).tobytes()

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 6)) +
                chunk(b"IEND", b""))


def read(path):
    """The PNG's pixels as height x width x 4 integers of its depth, top row first, exactly as
    stored (no colour transform, no premultiplication), and the depth."""
    import bpy

    image = bpy.data.images.load(path, check_existing=False)
    try:
        image.colorspace_settings.name = "Non-Color"
        image.alpha_mode = "CHANNEL_PACKED"
        width, height = image.size
        depth = 16 if image.depth > 32 else 8
        values = np.empty(width * height * 4, np.float32)
        image.pixels.foreach_get(values)
    finally:
        bpy.data.images.remove(image)
    top = (1 << depth) - 1
    pixels = np.rint(values.reshape(height, width, 4)[::-1] * top).astype(np.uint32)
    return pixels, depth


def drop_alpha(path):
    pixels, depth = read(path)
    write(path, pixels[:, :, :3], depth)
