#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Draws banner.bmp, the 320 x 69 star field at the top of the setup and about dialogs.

Standard library only; the picture is the same on every run, so the committed file can be
checked by running this again:  python3 make_banner.py [output.bmp]
"""
import math
import struct
import sys

WIDTH, HEIGHT = 320, 69


class Lcg:
    """A small fixed generator, so the picture does not depend on Python's random module."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF

    def next(self):
        self.state = (self.state * 1664525 + 1013904223) & 0xFFFFFFFF
        return self.state / 4294967296.0


def sky(x, y):
    # Night blue towards the top, a faint violet haze along a diagonal band.
    t = y / (HEIGHT - 1)
    band = math.exp(-(((x / WIDTH) - 0.35 - 0.4 * t) ** 2) / 0.02)
    r = 4 + 10 * t + 18 * band
    g = 6 + 14 * t + 10 * band
    b = 22 + 30 * t + 26 * band
    return [r, g, b]


def draw():
    pixels = [[sky(x, y) for x in range(WIDTH)] for y in range(HEIGHT)]
    rng = Lcg(20240611)

    def add(x, y, colour, weight):
        if 0 <= x < WIDTH and 0 <= y < HEIGHT:
            p = pixels[y][x]
            for c in range(3):
                p[c] += colour[c] * weight

    tints = [(255, 255, 255), (200, 220, 255), (255, 236, 200), (255, 210, 190), (190, 205, 255)]
    for _ in range(420):
        x = rng.next() * WIDTH
        y = rng.next() * HEIGHT
        # Many faint stars, few bright ones.
        level = rng.next() ** 3
        tint = tints[int(rng.next() * len(tints))]
        radius = 0.6 + 2.2 * level
        for py in range(int(y - radius) - 1, int(y + radius) + 2):
            for px in range(int(x - radius) - 1, int(x + radius) + 2):
                d = math.hypot(px + 0.5 - x, py + 0.5 - y)
                w = max(0.0, 1.0 - d / radius) ** 2
                add(px, py, tint, w * (0.25 + 0.75 * level))

    # A handful of bright stars with four short spikes.
    for _ in range(7):
        x = int(rng.next() * WIDTH)
        y = int(rng.next() * HEIGHT)
        tint = tints[int(rng.next() * len(tints))]
        length = 4 + int(rng.next() * 6)
        for k in range(-length, length + 1):
            w = (1.0 - abs(k) / (length + 1)) ** 2
            add(x + k, y, tint, w)
            add(x, y + k, tint, w)
    return pixels


def write_bmp(path, pixels):
    row_bytes = (WIDTH * 3 + 3) & ~3
    image = bytearray()
    # Rows run bottom-up, each pixel blue, green, red.
    for y in range(HEIGHT - 1, -1, -1):
        row = bytearray()
        for r, g, b in pixels[y]:
            row += bytes(min(255, max(0, int(round(v)))) for v in (b, g, r))
        row += bytes(row_bytes - len(row))
        image += row
    info = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 24, 0, len(image), 2835, 2835, 0, 0)
    offset = 14 + len(info)
    header = struct.pack("<2sIHHI", b"BM", offset + len(image), 0, 0, offset)
    with open(path, "wb") as f:
        f.write(header + info + image)


if __name__ == "__main__":
    out = sys.argv[1] if len(sys.argv) > 1 else "banner.bmp"
    write_bmp(out, draw())
