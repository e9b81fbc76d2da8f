#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Prints the benchmark run as one table: each figure's median, its bound's median from
the same run, and the ratio of the two, with the goal where there is one."""
import json
import os
import re
import sys


def medians(path):
    with open(path) as f:
        data = json.load(f)
    out = {}
    for b in data["benchmarks"]:
        if b.get("aggregate_name", "median") != "median" or b.get("error_occurred"):
            continue
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b.get("time_unit", "ns")]
        name = b.get("run_name", b["name"])
        # Options such as a fixed iteration count or real time show in the name; drop them.
        name = "/".join(p for p in name.split("/") if not re.fullmatch(r"(iterations|repeats|threads):\d+|real_time|manual_time", p))
        out[name] = b["real_time"] * scale
        for counter in ("drawn", "cpu_ms", "bytes"):
            if counter in b:
                out[name + "#" + counter] = b[counter]
    return out, data.get("context", {})


def main():
    m, context = medians(sys.argv[1])
    rows = []

    def row(figure, name, bound_label, bound, goal=None, better_when_bigger=False):
        if name not in m or bound is None:
            return
        ratio = m[name] / bound
        status = ""
        if goal is not None:
            met = ratio >= goal if better_when_bigger else ratio <= goal
            status = ("≥" if better_when_bigger else "≤") + f" {goal:g}× " + ("met" if met else "NOT met")
        rows.append((figure, f"{m[name]:.1f}", bound_label, f"{bound:.1f}", f"{ratio:.2f}×", status))

    row("BuildCatalogue, 1,000,000 random stars", "catalogue/module/1000000", "bare loop",
        m.get("catalogue/bound/1000000"), 1.5)
    row("ProjectStars, 1,000,000 stars, 1920x1080", "project/module/1000000", "read + write only",
        m.get("project/bound/1000000"), 2)

    for shape in ("dots", "discs", "streaks"):
        for name in sorted(k for k in m if k.startswith(f"draw/{shape}/module/")):
            _, _, _, count, size = name.split("/")
            bound = m.get(f"draw/{shape}/bound/{count}/{size}")
            headline = count == "1000000" and size == "1920x1080"
            row(f"draw {shape}, {int(count):,} stars, {size}", name, "direct memory", bound, 1.5 if headline else None)

    # Peer rows: the drawing alone, projections made beforehand for both, per drawn star.
    for shape, goal in (("dots", 8), ("discs", 8), ("streaks", 2)):
        drawing = f"draw/{shape}/drawing/1000000/1920x1080"
        cairo = f"draw/{shape}/cairo/1000000/1920x1080"
        if drawing in m and cairo in m and m.get(drawing + "#drawn"):
            n = m[drawing + "#drawn"]
            per_module, per_cairo = m[drawing] * 1e6 / n, m[cairo] * 1e6 / n
            ratio = per_cairo / per_module
            rows.append((f"per drawn {shape[:-1]}, ns ({int(n):,} drawn; cairo / module)", f"{per_module:.0f}",
                         "cairo ns", f"{per_cairo:.0f}", f"{ratio:.2f}×",
                         f"≥ {goal}× " + ("met" if ratio >= goal else "NOT met")))

    def subframe_key(k):
        _, _, count, n, size = k.split("/")
        return (-int(n), size, int(count))

    for name in sorted((k for k in m if k.startswith("subframes/module/")), key=subframe_key):
        _, _, count, n, size = name.split("/")
        headline = n == "50" and size == "3840x2160"
        row(f"sub-frames {n} × {size}, {int(count):,} stars", name, "memory traffic",
            m.get(f"subframes/bound/{n}/{size}"), 1.5 if headline else None)

    row("tervane render, one frame (process)", "program/render/1", "same, no stars", m.get("program/render-no-stars/1"))
    row("tervane render 100 frames --jobs 1", "program/range-jobs-1/100", "same, no stars",
        m.get("program/range-no-stars-jobs-1/100"))
    for name in m:
        g = re.fullmatch(r"program/range-jobs-(\d+)/100", name)
        if g and g.group(1) != "1" and "program/range-jobs-1/100" in m:
            n = int(g.group(1))
            row(f"tervane render 100 frames --jobs {n}", name, f"--jobs 1 ÷ {n}", m["program/range-jobs-1/100"] / n, 1.3)

    row("one frame 1920x1080, PNG (process)", "program/frame-1080p/1", "no file written",
        m.get("program/frame-1080p-no-output/1"), 2)
    row("one frame over the 1920x1080 plate, PNG (process)", "program/plate-1080p/1", "no file written",
        m.get("program/plate-1080p-no-output/1"), 2)
    encode = m.get("program/shot-encode-only/250")
    for name, label in (("program/shot/250", "shot: 250 frames 1920x1080, --jobs all cores"),
                        ("program/shot-subframes/250", "shot with 10 sub-frames, --jobs all cores")):
        if name in m:
            row(label, name, "encoding only", encode)
            rows.append((f"  = {250 / (m[name] / 1000):.1f} frames a second", "", "", "", "", ""))
    if encode:
        rows.append((f"  encoding only: {250 / (encode / 1000):.1f} frames a second", "", "", "", "", ""))

    # Frames in and out. CPU time is every process's and thread's (what a farm pays); the
    # program rows are whole processes, paired with the same render writing nothing.
    def cpu(name):
        return m.get(name + "#cpu_ms")

    def ratio_row(figure, value, unit, bound_label, bound, goal):
        if value is None or not bound:
            return
        ratio = value / bound
        rows.append((figure, f"{value:,.1f} {unit}", bound_label, f"{bound:,.1f} {unit}", f"{ratio:.2f}×",
                     f"≤ {goal:g}× " + ("met" if ratio <= goal else "NOT met")))

    star, none = "program/star-1080p-png/1", "program/star-1080p-no-output/1"
    ratio_row("star frame 1920x1080 to PNG, CPU", cpu(star), "ms", "same, --no-output", cpu(none), 1.5)
    ratio_row("star frame 1920x1080 to PNG, wall", m.get(star), "ms", "same, --no-output", m.get(none), 1.5)
    ratio_row("star frame PNG, file", m.get(star + "#bytes"), "B", "zlib run-length after Up (old default)",
              m.get("codec/stars/zlib-rle-up#bytes"), 1.0)
    plate = "program/plate-1080p-png/1"
    # The figure for the frame over the plate, PNG in and out before this round.
    ratio_row("frame over the 1080p plate, PNG in and out, CPU", cpu(plate), "ms", "before: 179 ms", 179.0, 0.35)
    ratio_row("frame over the 1080p plate, PNG, file", m.get(plate + "#bytes"), "B",
              "zlib run-length after Up (old default)", m.get("codec/plate/zlib-rle-up#bytes"), 1.1)
    exr = "program/star-1080p-exr/1"
    ratio_row("star frame 1920x1080 to OpenEXR, CPU", cpu(exr), "ms", "same, --no-output", cpu(none), 2)
    ratio_row("star frame 1920x1080 to OpenEXR, wall", m.get(exr), "ms", "same, --no-output", m.get(none), 2)
    # Measured before this round with the same default (ZIP at the library's level).
    ratio_row("star frame OpenEXR, file", m.get(exr + "#bytes"), "B", "before: 67,323 B", 67323.0, 1.2)
    checked = "exr-read/plate/checked"
    for library, label in (("library-float", "library, four floats a pixel"), ("library-half", "library, RGBA halves")):
        ratio_row("OpenEXR plate read with every check, CPU", cpu(checked), "ms", label,
                  cpu(f"exr-read/plate/{library}"), 1.5)
    ratio_row("OpenEXR plate read with every check, wall", m.get(checked), "ms", "library, four floats a pixel",
              m.get("exr-read/plate/library-float"), 1.5)
    for base, frames, size in (("program/range-jobs-", 100, "640x480"), ("program/range-1080p-jobs-", 48, "1920x1080")):
        one = cpu(f"{base}1/{frames}")
        for name in list(m):
            g = re.fullmatch(re.escape(base) + rf"(\d+)/{frames}", name)
            if g and g.group(1) != "1" and one:
                n = int(g.group(1))
                ratio_row(f"--jobs {n}, {frames} frames {size}, wall", m[name], "ms", f"CPU of --jobs 1 ÷ {n}",
                          one / n, 1.33)
    if rows:
        rows.append(("", "", "", "", "", ""))
    for frame in ("stars", "stars-200k", "plate"):
        for codec, label in (("memcpy", "memcpy"), ("zlib-rle-up", "zlib run-length, Up"),
                             ("isal1-none", "ISA-L 1, no filter"), ("isal1-up", "ISA-L 1, Up"),
                             ("libdeflate6-none", "libdeflate 6, no filter"), ("libdeflate1-up", "libdeflate 1, Up"),
                             ("strips-1-thread", "the default, in strips, 1 thread"),
                             ("strips-all-cores", "the default, in strips, every core, wall")):
            name = f"codec/{frame}/{codec}"
            if name in m:
                rows.append((f"{frame} rows (16.6 MB): {label}", f"{m[name]:.1f}", "bytes",
                             f"{m.get(name + '#bytes', 0):,.0f}", "", ""))
    for codec in ("zlib", "isal", "libdeflate"):
        name = f"inflate/plate/{codec}"
        if name in m:
            rows.append((f"inflating the plate's image data: {codec}", f"{m[name]:.1f}", "", "", "", ""))

    headers = ("figure", "median", "bound", "bound median", "ratio", "goal")
    widths = [max(len(str(r[i])) for r in rows + [headers]) for i in range(len(headers))]
    line = lambda r: "| " + " | ".join(str(c).ljust(w) for c, w in zip(r, widths)) + " |"
    print(f"{context.get('num_cpus', '?')} CPUs, {context.get('mhz_per_cpu', '?')} MHz; medians of "
          f"{os.environ.get('TERVANE_BENCH_REPETITIONS', '5')} repetitions, all from one run; times in ms unless marked; "
          f"load average {context.get('load_avg', '?')} at the start, {open('/proc/loadavg').read().split()[0]} at the end")
    print(line(headers))
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for r in rows:
        print(line(r))


if __name__ == "__main__":
    main()
