#!/usr/bin/env python3
"""Smoke test of `lynface compare` and `lynface features` on grey pictures
drawn here: with the eyes given, a picture compared with itself scores near
the top in every mode and the JSON object has the documented keys; a picture
without a face is reported with a non-zero exit status; a missing model
folder fails."""
import json
import re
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
    p = subprocess.run([*shlex.split(tool), *args], capture_output=True, text=True)
    return p.returncode, p.stdout, p.stderr


def main():
    tool, models = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as d:
        a = os.path.join(d, "a.pgm")
        flat = os.path.join(d, "flat.pgm")
        pgm(a, 96, 112, lambda x, y: (x * 7 + y * 3 + (x * y) % 23) % 256)
        pgm(flat, 64, 64, lambda x, y: 128)
        eyes = "30,40,62,41"
        for mode, low in (("1", 1000), ("3", 1000), ("4", 1000)):
            rc, out, err = run(tool, "compare", "--mode", mode, "--models", models, "--json",
                               "--eyes", eyes, a, "--eyes", eyes, a)
            assert rc == 0, (mode, rc, err)
            o = json.loads(out)
            assert set(o) == {"a", "b", "mode", "score", "threshold", "same"}, o
            assert o["mode"] == int(mode) and o["score"] >= low and o["same"] is True, o
        # Thresholds are percentages of the score range: same from
        # floor(score * 100 / 1024) percent, different one percent above.
        rc, out, err = run(tool, "compare", "--mode", "3", "--models", models, "--json",
                           "--eyes", eyes, a, "--eyes", "31,40,62,42", a)
        score = json.loads(out)["score"]
        edge = score * 100 // 1024
        assert rc == 0 and 0 < edge < 100, (rc, out, err)
        for t, verdict in ((edge, "same"), (edge + 1, "different")):
            rc, out, err = run(tool, "compare", "--mode", "3", "--models", models, "--eyes", eyes, a,
                               "--threshold", str(t), "--eyes", "31,40,62,42", a)
            assert rc == 0 and out.endswith(": %s\n" % verdict), (t, rc, out, err)
            # The text names the score the threshold starts at; the decision agrees with it.
            m = re.search(r"score (\d+) of 1024, threshold (\d+)% \((\d+)\)", out)
            assert m and int(m.group(1)) == score and int(m.group(2)) == t, (t, out)
            assert (score >= int(m.group(3))) == (verdict == "same"), (t, out)
        rc, out, err = run(tool, "compare", "--models", models, "--threshold", "101", a, a)
        assert rc == 2, (rc, out, err)
        rc, out, err = run(tool, "features", "--mode", "3", "--models", models, flat)
        assert rc == 1 and "no face found" in err and out == "", (rc, out, err)
        rc, out, err = run(tool, "compare", "--models", os.path.join(d, "none"), a, a)
        assert rc == 1 and "cannot load the model files" in err, (rc, err)
        rc, out, err = run(tool, "compare", "--mode", "2", a, a)
        assert rc == 2, rc
    return 0


if __name__ == "__main__":
    sys.exit(main())
