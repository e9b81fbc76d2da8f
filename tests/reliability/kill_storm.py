#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Kill storm: renders over a folder of older frames (made with other settings), each hit by a
signal at a random moment, then resumed with --skip-existing.

Every run starts from the same folder of older frames (and a temporary file a dead render
left), renders the same 24 frames in 3 workers and, at a random moment, sends one of KILL,
STOP then KILL, TERM or INT to a worker, to the parent or to the whole process group. A run
is wrong when
  - the program lived to print its summary and any frame it did not name as missing is not
    this render's frame (an older frame counted as written), or a frame it named as missing
    is this render's frame, or written + skipped is not the frames not named;
  - the resume (the same command with --skip-existing) does not exit 0, does not skip exactly
    the frames this render had finished, does not end with every frame byte for byte the
    frame of an uninterrupted render, or leaves a temporary or lock file behind.

    tests/reliability/kill_storm.py [--program build/bin/tervane] [--runs-per-case 10] [--seed 1]

Prints one line per run and a table per signal and target (runs, runs whose render ended
before the signal came, wrong runs); exits 1 when any run was wrong.
"""

import argparse
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

FRAMES = 24
SLOW = ["--size", "320x240", "--set", "subframeOn=1", "--set", "subdivisions=40",
        "--set", "ditherPercent=60", "--set", "count=300000"]
RANGE = ["--frames", f"0-{FRAMES - 1}"]
SIGNALS = ["KILL", "STOP+KILL", "TERM", "INT"]
TARGETS = ["worker", "parent", "group"]


def frame_name(folder, f):
    return os.path.join(folder, f"f_{f:04d}.png")


def read(path):
    try:
        with open(path, "rb") as file:
            return file.read()
    except FileNotFoundError:
        return None


def fingerprint(data):
    """The tervane.fingerprint text of a PNG's bytes, or None."""
    at = 8
    while data and at + 8 <= len(data):
        length = int.from_bytes(data[at:at + 4], "big")
        kind = data[at + 4:at + 8]
        body = data[at + 8:at + 8 + length]
        if kind == b"tEXt" and body.startswith(b"tervane.fingerprint\0"):
            return body.split(b"\0", 1)[1]
        if kind == b"IDAT":
            return None
        at += 12 + length
    return None


def pixels(path):
    """A digest of the decoded pixels (ImageMagick's signature), or None."""
    run = subprocess.run(["identify", "-format", "%#", path], capture_output=True)
    return run.stdout if run.returncode == 0 else None


class Frames:
    """The frames of an uninterrupted render. The encoder may choose other bytes for the same
    pixels from run to run (its strips are shared among threads), so a file is this render's
    frame when its bytes are the clean frame's, or its pixels and fingerprint are."""

    def __init__(self, folder):
        self.folder = folder
        self.bytes = [read(frame_name(folder, f)) for f in range(FRAMES)]
        self.digests = {}

    def same(self, path, f):
        data = read(path)
        if data is None:
            return False
        if data == self.bytes[f]:
            return True
        if fingerprint(data) != fingerprint(self.bytes[f]):
            return False
        if f not in self.digests:
            self.digests[f] = pixels(frame_name(self.folder, f))
        return pixels(path) == self.digests[f]


def render(program, folder, extra, **kw):
    return subprocess.run([program, "render", *RANGE, *SLOW, "--out", "f_####.png", *extra],
                          cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, **kw)


def children(pid):
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[1]) == pid and fields[0] != "Z":
            found.append(int(entry))
    return found


def group_alive(pgid):
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[2]) == pgid and fields[0] != "Z":
            return True
    return False


def missing_named(err):
    lines = err.strip().splitlines()
    if not lines:
        return set()
    m = re.search(r"--frames (\S+)$", lines[-1])
    if not m:
        return set()
    frames = set()
    for part in m.group(1).split(","):
        a, _, b = part.partition("-")
        frames.update(range(int(a), int(b or a) + 1))
    return frames


def summary(err):
    m = re.search(r"(\d+) written, (\d+) failed, (\d+) skipped of (\d+) frames", err)
    return tuple(int(x) for x in m.groups()) if m else None


def replaced(folder, inodes):
    """How many frames have been renamed into place since the folder was made."""
    count = 0
    for f, inode in inodes.items():
        try:
            count += os.stat(frame_name(folder, f)).st_ino != inode
        except FileNotFoundError:
            pass
    return count


def leftovers(folder):
    return sorted(n for n in os.listdir(folder) if ".tmp-" in n or n.endswith(".lock"))


def main():
    top = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--program", default=os.path.join(top, "build", "bin", "tervane"))
    parser.add_argument("--runs-per-case", type=int, default=10)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    work = tempfile.mkdtemp(prefix="tervane-kill-storm-")
    try:
        clean = os.path.join(work, "clean")
        older = os.path.join(work, "older")
        os.makedirs(clean)
        os.makedirs(older)
        started = time.monotonic()
        if render(args.program, clean, ["--quiet", "--jobs", "3"]).returncode != 0:
            sys.exit("the clean render failed")
        took = time.monotonic() - started
        expected = Frames(clean)
        if render(args.program, older, ["--quiet", "--jobs", "3", "--set", "seed=4242"]).returncode != 0:
            sys.exit("the older render failed")
        old = [read(frame_name(older, f)) for f in range(FRAMES)]
        dead = subprocess.Popen(["true"])
        dead.wait()
        with open(os.path.join(older, f".f_0005.png.tmp-{dead.pid}-0"), "wb") as f:
            f.write(b"what a dead render left")
        print(f"an uninterrupted render takes {took:.2f} s; {len(SIGNALS) * len(TARGETS) * args.runs_per_case} runs")

        table = {}
        run = 0
        for sig in SIGNALS:
            for target in TARGETS:
                for _ in range(args.runs_per_case):
                    run += 1
                    folder = os.path.join(work, f"run{run}")
                    shutil.copytree(older, folder)
                    inodes = {f: os.stat(frame_name(folder, f)).st_ino for f in range(FRAMES)}
                    skip = ["--skip-existing"] if rng.random() < 0.5 else []
                    err_path = os.path.join(work, f"run{run}.err")
                    with open(err_path, "wb") as err_file:
                        proc = subprocess.Popen([args.program, "render", *RANGE, *SLOW, "--out", "f_####.png",
                                                 "--jobs", "3", *skip], cwd=folder, stdout=subprocess.DEVNULL,
                                                stderr=err_file, start_new_session=True)
                        # After a random number of this render's frames are in place, at a random
                        # moment inside a frame: every run is hit in the middle of the range.
                        wanted = rng.randrange(0, FRAMES - 4)
                        while proc.poll() is None and replaced(folder, inodes) < wanted:
                            time.sleep(0.002)
                        time.sleep(rng.uniform(0.0, 0.5) * took / FRAMES * 3)
                        if target == "worker":
                            workers = children(proc.pid)
                            victims = [rng.choice(workers)] if workers else []
                        else:
                            victims = [proc.pid]
                        send = (lambda s: os.killpg(proc.pid, s)) if target == "group" else \
                            (lambda s: [os.kill(v, s) for v in victims])
                        missed = proc.poll() is not None
                        try:
                            if sig == "STOP+KILL":
                                send(signal.SIGSTOP)
                                time.sleep(0.2)
                                send(signal.SIGKILL)
                            else:
                                send(getattr(signal, "SIG" + sig))
                        except ProcessLookupError:
                            pass
                        code = proc.wait()
                        for _ in range(1000):
                            if not group_alive(proc.pid):
                                break
                            time.sleep(0.01)
                    err = read(err_path).decode(errors="replace")
                    problems = []
                    present = {f for f in range(FRAMES) if expected.same(frame_name(folder, f), f)}
                    if summary(err) is not None:
                        named = missing_named(err)
                        for f in range(FRAMES):
                            now = read(frame_name(folder, f))
                            if f not in named and f not in present:
                                problems.append(f"frame {f} counted written but is {'old' if now == old[f] else 'absent' if now is None else 'other'}")
                            if f in named and f in present:
                                problems.append(f"frame {f} named not written but is this render's")
                        written, failed, skipped, total = summary(err)
                        if written + skipped != FRAMES - len(named):
                            problems.append(f"summary {written} written + {skipped} skipped, {len(named)} named missing")
                    resumed = render(args.program, folder, ["--skip-existing", "--jobs", "3"])
                    rerr = resumed.stderr.decode(errors="replace")
                    counts = summary(rerr)
                    if resumed.returncode != 0:
                        problems.append(f"resume exit {resumed.returncode}")
                    elif counts is None or counts[2] != len(present) or counts[0] != FRAMES - len(present):
                        problems.append(f"resume counts {counts}, {len(present)} frames were this render's")
                    for f in range(FRAMES):
                        if not expected.same(frame_name(folder, f), f):
                            problems.append(f"after the resume frame {f} is not the frame")
                            break
                    if leftovers(folder):
                        problems.append(f"left {leftovers(folder)}")
                    key = (sig, target)
                    done, wrong, misses = table.get(key, (0, 0, 0))
                    table[key] = (done + 1, wrong + (1 if problems else 0), misses + (1 if missed else 0))
                    print(f"run {run:3} {sig:9} {target:6} {'skip ' if skip else 'plain'} exit {code:4} "
                          f"{'(ended before the signal) ' if missed else ''}"
                          f"{len(present):2} of {FRAMES} this render's  {'WRONG: ' + '; '.join(problems) if problems else 'ok'}",
                          flush=True)
                    shutil.rmtree(folder)
        print()
        print(f"{'signal':10} {'target':7} {'runs':>5} {'missed':>7} {'wrong':>6}")
        total_wrong = 0
        for (sig, target), (done, wrong, misses) in table.items():
            print(f"{sig:10} {target:7} {done:5} {misses:7} {wrong:6}")
            total_wrong += wrong
        print(f"{'all':18} {sum(d for d, _, _ in table.values()):5} {sum(m for _, _, m in table.values()):7} "
              f"{total_wrong:6}")
        return 1 if total_wrong else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
