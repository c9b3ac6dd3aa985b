#!/usr/bin/env python3
"""Runs `lynface detect --json` on a sample photo and checks that it reports
exactly the given faces: one box per face centre (x,y), each holding that
centre near its own middle (within a quarter of its width) and min..max
pixels wide. A second box on part of a face (a window on the mouth and chin
beside the real box) or a missed face fails.

    sample_faces.py TOOL PICTURE MIN_WIDTH MAX_WIDTH X,Y [X,Y ...]
TOOL is the tool's command (an emulator may come first, as one argument).
Prints SKIP and exits 0 when the picture is absent (no shared data sets)."""
import json
import os
import shlex
import subprocess
import sys


def main():
    tool, picture, wmin, wmax = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    centres = [tuple(int(v) for v in a.split(",")) for a in sys.argv[5:]]
    if not os.path.isfile(picture):
        print("SKIP: no", picture)
        return 0
    out = subprocess.run(shlex.split(tool) + ["detect", "--json", picture], check=True,
                         capture_output=True, text=True).stdout
    faces = json.loads(out.splitlines()[0])["faces"]
    print(out.strip())
    bad = []
    if len(faces) != len(centres):
        bad.append(f"{len(faces)} faces reported, {len(centres)} expected")
    for cx, cy in centres:
        hits = [f for f in faces
                if abs(f["x"] + f["w"] / 2 - cx) <= f["w"] / 4
                and abs(f["y"] + f["h"] / 2 - cy) <= f["h"] / 4
                and wmin <= f["w"] <= wmax]
        if len(hits) != 1:
            bad.append(f"{len(hits)} boxes on the face centred at ({cx}, {cy})")
    for b in bad:
        print("FAIL:", b)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
