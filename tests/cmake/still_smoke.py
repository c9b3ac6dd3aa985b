#!/usr/bin/env python3
"""Smoke test of `lynface still`: grey pictures drawn here as binary PGM files.

The first picture meets no reference (compared with zeros), the same picture
again gives -1/N (the sum starts at -1), a picture of another height than the run's first is
refused with a non-zero exit, a missing picture is named in the error, and a
reference that cannot be written fails the call with a message."""
import os
import shlex
import subprocess
import sys
import tempfile


def pgm(path, w, h, f):
    with open(path, "wb") as out:
        out.write(b"P5\n%d %d\n255\n" % (w, h))
        out.write(bytes(f(x, y) for y in range(h) for x in range(w)))


def run(tool, *args):
    p = subprocess.run([*shlex.split(tool), "still", *args], capture_output=True, text=True)
    return p.returncode, p.stdout, p.stderr


def main():
    tool = sys.argv[1]
    with tempfile.TemporaryDirectory() as d:
        ref = os.path.join(d, "still.ref")
        a = os.path.join(d, "a.pgm")
        b = os.path.join(d, "b.pgm")
        tall = os.path.join(d, "tall.pgm")
        pgm(a, 64, 48, lambda x, y: (x * 7 + y * 3) % 256)
        pgm(b, 64, 48, lambda x, y: (x * 11 + y * 5) % 256)
        pgm(tall, 64, 64, lambda x, y: 0)

        code, out, err = run(tool, ref, a, a, b)
        lines = out.split()
        assert code == 0, (code, out, err)
        assert lines[0::2] == [a, a, b], out
        first, same, other = (float(v) for v in lines[1::2])
        assert first > 0 and other > 0, out
        assert abs(same - (-1.0 / (16 * 12))) < 1e-6, out
        assert os.path.getsize(ref) == 16 * 12

        # The row order covers the first picture's height of each run.
        code, out, err = run(tool, ref, a, tall)
        assert code == 1 and out.split()[0] == a, (code, out, err)
        assert "refused" in err and tall in err, (code, out, err)
        missing = os.path.join(d, "missing.png")
        code, out, err = run(tool, ref, missing)
        assert code != 0 and missing in err, (code, out, err)
        code, _, _ = run(tool, ref)
        assert code == 2

        # A 4 x 4 picture has a 1-pixel small picture whose edge value is 0:
        # against a zero reference the difference is (0 - 1) / 1 = -1, a
        # result, not a refusal.
        tiny = os.path.join(d, "tiny.pgm")
        pgm(tiny, 4, 4, lambda x, y: 90)
        code, out, err = run(tool, os.path.join(d, "tiny.ref"), tiny)
        assert code == 0 and out.split() == [tiny, "-1.000000"], (code, out, err)

        # A reference that cannot be written (its folder does not exist) is
        # a failure with a message, not a silent success.
        unwritable = os.path.join(d, "no-such-folder", "still.ref")
        code, out, err = run(tool, unwritable, a)
        assert code == 1 and "cannot write the reference" in err and unwritable in err, (
            code, out, err)
    print("lynface still: ok")


if __name__ == "__main__":
    main()
