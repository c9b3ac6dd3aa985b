#!/usr/bin/env python3
"""Runs the shell blocks (```sh) of README.md and docs/*.md as a reader would,
against a finished build, so that every command there keeps running as
written.

Each block runs as one shell script (so an `export` carries to the next
line) in a scratch folder that holds the files the examples name (photo.jpg,
a.jpg, b.png, group.jpg, burst/ and photos/ of the sample photo, frames/, an
FDDB-style list, a raw NV21 preview), with `build/<name>/` pointing at the
build, its tools on PATH and Debian's python3 first (the interpreter the
build's Python package is made for). Commands that are the project's own
entry points (scripts/demo.sh, scripts/test.sh) or rebuild the project by
hand are not run here: CI runs the same steps itself; nor are the services
of a Dask cluster and the commands that need one. Benchmark commands only
list the cases their filter selects.

    scripts/check_docs.py BUILD_DIR
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
SKIP = [
    (re.compile(r"^scripts/(demo|test)\.sh\b"), "the project's entry point, run by CI itself"),
    (re.compile(r"^(cmake|ctest)\b"), "the build by hand, which CI's scripts/test.sh does"),
    (re.compile(r"^dask-(scheduler|worker)\b|tcp://SCHEDULER"), "needs a running Dask cluster"),
]


def blocks(path):
    lines = path.read_text().splitlines()
    i = 0
    while i < len(lines):
        if lines[i].strip() == "```sh":
            start = i + 1
            j = start
            while j < len(lines) and lines[j].strip() != "```":
                j += 1
            yield start + 1, lines[start:j]
            i = j
        i += 1


def commands(block):
    cmd = ""
    for line in block:
        if cmd:
            cmd += " " + line.strip()
        else:
            cmd = line.strip()
        if cmd.endswith("\\"):
            cmd = cmd[:-1].rstrip()
            continue
        # A trailing comment starts at " #" outside quotes.
        out, quote = "", None
        for k, ch in enumerate(cmd):
            if quote:
                quote = None if ch == quote else quote
            elif ch in "'\"":
                quote = ch
            elif ch == "#" and (k == 0 or cmd[k - 1].isspace()):
                break
            out += ch
        if out.strip():
            yield out.strip()
        cmd = ""


def scratch(build, photo):
    d = Path(tempfile.mkdtemp(prefix="lynface-docs."))
    for name in ("photo.jpg", "a.jpg", "b.jpg", "c.jpg", "b.png", "group.jpg",
                 "burst/1.jpg", "burst/2.jpg", "photos/1.jpg", "photos/2.jpg", "frames/a.png"):
        (d / name).parent.mkdir(exist_ok=True)
        shutil.copy(photo, d / name)
    (d / "pictures.txt").write_text("photo.jpg\n")
    (d / "preview.nv21").write_bytes(bytes(640 * 480) + bytes([128]) * (640 * 240))
    if Path("/usr/bin/python3").exists():
        (d / ".bin").mkdir()
        os.symlink("/usr/bin/python3", d / ".bin" / "python3")
    (d / "originalPics").mkdir()
    shutil.copy(photo, d / "originalPics" / "photo.jpg")
    (d / "FDDB-fold-01.txt").write_text("photo\n")
    (d / "build").mkdir()
    for name in ("release", "demo"):
        os.symlink(build, d / "build" / name)
    return d


def main():
    build = Path(sys.argv[1]).resolve()
    photo = subprocess.run([str(ROOT / "scripts" / "sample_photo.sh")], check=True,
                           capture_output=True, text=True).stdout.strip()
    env = dict(os.environ, PATH=f".bin:{build / 'tools'}:{os.environ['PATH']}", LYNFACE_LOG="error")
    ran = skipped = failed = 0
    for doc in [ROOT / "README.md"] + sorted((ROOT / "docs").glob("*.md")):
        for line, block in blocks(doc):
            where = f"{doc.relative_to(ROOT)}:{line}"
            work = scratch(build, photo)
            try:
                script = []
                for cmd in commands(block):
                    reason = next((r for p, r in SKIP if p.search(cmd)), None)
                    if reason:
                        print(f"skip  {where}: {cmd}  ({reason})")
                        skipped += 1
                        continue
                    script.append(cmd + " --benchmark_list_tests=true" if "lynface_bench" in cmd else cmd)
                if not script:
                    continue
                r = subprocess.run(["bash", "-c", "set -euo pipefail\n" + "\n".join(script)],
                                   cwd=work, env=env, capture_output=True, text=True)
                ok = r.returncode == 0 and ("lynface_bench" not in script[-1] or r.stdout.strip())
                for cmd in script:
                    print(f"{'ok   ' if ok else 'FAIL '} {where}: {cmd}")
                if not ok:
                    failed += 1
                    sys.stdout.write(r.stdout[-2000:] + r.stderr[-2000:])
                ran += 1
            finally:
                shutil.rmtree(work)
        # Benchmark commands quoted in the text: the program path and filter.
        text = re.sub(r"\s*\n\s*", " ", doc.read_text())
        for m in re.finditer(r"`(?:taskset -c [0-9,-]+ )?(build/release/bench/lynface_bench [^`]*)`", text):
            cmd = m.group(1)
            where = f"{doc.relative_to(ROOT)}"
            if not (build / "bench").is_dir():
                print(f"skip  {where}: {cmd}  (no benchmarks in this build)")
                skipped += 1
                continue
            work = scratch(build, photo)
            r = subprocess.run(["bash", "-c", cmd + " --benchmark_list_tests=true"], cwd=work,
                               env=env, capture_output=True, text=True)
            shutil.rmtree(work)
            ok = r.returncode == 0 and r.stdout.strip()
            print(f"{'ok   ' if ok else 'FAIL '} {where}: {cmd}")
            failed += 0 if ok else 1
            ran += 1
    print(f"documentation commands: {ran} run, {failed} failed, {skipped} skipped")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
