#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes a catalogue in the Tycho-2 catalog.dat layout with random stars, for measuring
`tervane catalogue import --format tycho2` on inputs of the real catalogue's size
(2,539,913 records of 206 bytes and CR LF).

    make_tycho2.py COUNT OUT [--seed S]

About one record in 100 has no mean position (flag X: the observed position only, no proper
motion) and one in 50 no BT magnitude, as in the catalogue."""
import argparse
import random


def record(rng, n):
    x_flag = rng.random() < 0.01
    ra = rng.uniform(0.0, 359.99999999)
    de = rng.uniform(-89.99999999, 89.99999999)
    vt = rng.uniform(1.9, 15.2)
    bt = None if rng.random() < 0.02 else vt + rng.uniform(-0.2, 2.0)
    fields = [
        f"{n // 12121 % 9537 + 1:04d} {n % 12121 + 1:05d} 1",
        "X" if x_flag else " ",
        " " * 12 if x_flag else f"{ra:12.8f}",
        " " * 12 if x_flag else f"{de:+12.8f}",
        " " * 7 if x_flag else f"{rng.uniform(-300, 300):7.1f}",
        " " * 7 if x_flag else f"{rng.uniform(-300, 300):7.1f}",
        f"{rng.randint(3, 183):3d}", f"{rng.randint(1, 184):3d}",
        f"{rng.uniform(0.2, 11.5):4.1f}", f"{rng.uniform(0.2, 10.3):4.1f}",
        f"{rng.uniform(1915.95, 1992.53):7.2f}", f"{rng.uniform(1911.94, 1992.01):7.2f}",
        f"{rng.randint(2, 36):2d}",
        f"{rng.uniform(0, 9.9):3.1f}", f"{rng.uniform(0, 9.9):3.1f}",
        f"{rng.uniform(0, 9.9):3.1f}", f"{rng.uniform(0, 9.9):3.1f}",
        " " * 6 if bt is None else f"{bt:6.3f}", " " * 5 if bt is None else f"{rng.uniform(0.014, 1.977):5.3f}",
        f"{vt:6.3f}", f"{rng.uniform(0.009, 1.468):5.3f}",
        f"{rng.randint(3, 999):3d}", " ", " " * 9,
        f"{ra:12.8f}", f"{de:+12.8f}",
        f"{rng.uniform(0.81, 2.13):4.2f}", f"{rng.uniform(0.72, 2.36):4.2f}",
        f"{rng.uniform(0, 999):5.1f}", f"{rng.uniform(0, 999):5.1f}",
        " ", f"{rng.uniform(-0.9, 0.9):4.1f}",
    ]
    line = "|".join(fields)
    assert len(line) == 206, len(line)
    return line


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("count", type=int)
    parser.add_argument("out")
    parser.add_argument("--seed", type=int, default=2000)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    with open(args.out, "w", newline="") as out:
        lines = []
        for n in range(args.count):
            lines.append(record(rng, n))
            if len(lines) == 10000:
                out.write("\r\n".join(lines) + "\r\n")
                lines = []
        if lines:
            out.write("\r\n".join(lines) + "\r\n")


if __name__ == "__main__":
    main()
