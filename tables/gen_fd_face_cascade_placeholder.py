#!/usr/bin/env python3
"""Writes a placeholder face cascade in the table layout the library compiles
in (tables/fd_face_cascade.bin) until a trained one replaces it.

Layout, little-endian: 684 feature rows (uint8), 684 feature columns (uint8),
4 stage sizes (int32), 684 x 511 cost bytes, 4 stage thresholds (int32),
528 mean-face codes (uint16, 22 x 24 window, row-major). 351 980 bytes.

The placeholder keeps the stage sizes and thresholds of the detector, places
the features on a fixed pseudo-random grid inside the window's inner area and
gives every code the cost 254, so every window fails the first stage: the
library builds, runs and finds no face. Usage:

    python3 tables/gen_fd_face_cascade_placeholder.py tables/fd_face_cascade.bin
"""
import random
import struct
import sys

NFEAT, NCODE = 684, 511
STAGES = (24, 50, 170, 440)
THRESHOLDS = (1609, 1942, 2904, 7122)


def build(seed=2016):
    rng = random.Random(seed)
    rows = bytes(rng.randint(1, 22) for _ in range(NFEAT))
    cols = bytes(rng.randint(1, 20) for _ in range(NFEAT))
    out = bytearray()
    out += rows + cols
    out += struct.pack("<4i", *STAGES)
    out += bytes([254]) * (NFEAT * NCODE)
    out += struct.pack("<4i", *THRESHOLDS)
    out += struct.pack("<528H", *([0] * 528))
    assert len(out) == 351980
    return bytes(out)


if __name__ == "__main__":
    path = sys.argv[1] if len(sys.argv) > 1 else "fd_face_cascade.bin"
    with open(path, "wb") as f:
        f.write(build())
