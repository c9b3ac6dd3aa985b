#!/usr/bin/env python3
"""Smoke test of `lynface gaze` and `lynface bestphoto` on frames and
pictures drawn here: output shapes, the sharp picture ranked before its
blurred copy, refusal of a raw file that is not whole frames."""
import json
import os
import shlex
import subprocess
import sys
import tempfile

tool = shlex.split(sys.argv[1])  # the tool's command (a cross build's emulator first)


def run(*args):
    return subprocess.run([*tool, *args], capture_output=True, text=True)


with tempfile.TemporaryDirectory() as d:
    w, h = 64, 48
    frame = bytes((x * 5 + y * 3) % 256 for y in range(h) for x in range(w)) + bytes([128]) * (w * h // 2)
    raw = os.path.join(d, "frames.nv21")
    with open(raw, "wb") as f:
        f.write(frame * 2)
    r = run("gaze", "--nv21", str(w), str(h), "--orientation", "270", raw)
    assert r.returncode == 0, r.stderr
    lines = [json.loads(l) for l in r.stdout.splitlines()]
    assert [l["frame"] for l in lines] == [0, 1], r.stdout
    for l in lines:
        assert set(l) == {"frame", "angle", "face", "eyes", "blink"}, l
        assert l["angle"] in (-1, 0, 90, 180, 270)
        assert l["blink"] in (0, 1)
    with open(raw, "ab") as f:
        f.write(b"\0" * 7)
    assert run("gaze", "--nv21", str(w), str(h), raw).returncode == 1
    assert run("gaze", "--orientation", "45", raw).returncode == 2

    # Pictures: stripes, the same blurred, and flat grey (binary PPM).
    def ppm(name, value):
        p = os.path.join(d, name)
        with open(p, "wb") as f:
            f.write(b"P6\n320 240\n255\n")
            f.write(bytes(v for y in range(240) for x in range(320) for v in [value(x)] * 3))
        return p

    sharp = ppm("a_sharp.ppm", lambda x: 220 if (x // 6) % 2 else 30)
    soft = ppm("b_soft.ppm", lambda x: 125 + (x % 12 - 6) * 12)
    flat = ppm("c_flat.ppm", lambda x: 128)
    r = run("bestphoto", "--json", flat, soft, sharp)
    assert r.returncode == 0, r.stderr
    out = json.loads(r.stdout)
    assert out["order"][0] == 2 and sorted(out["order"]) == [0, 1, 2], out
    assert out["pictures"][0]["sharpness"] == 0, out
    assert all(set(p) == {"file", "sharpness", "face_score", "faces"} for p in out["pictures"])
    r = run("bestphoto", flat, sharp)
    assert r.returncode == 0 and r.stdout.splitlines()[0].startswith("1 " + sharp), r.stdout
    r = run("bestphoto", flat, os.path.join(d, "missing.png"))
    assert r.returncode == 1 and len(r.stdout.splitlines()) == 2, r.stdout
print("ok")
