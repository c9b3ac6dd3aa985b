#!/usr/bin/env python3
"""Checks the CTest modules of tests/cmake: a program named inside a quoted
argument (a `sh -c` script, or the tool command handed to a Python script) is
started by that script, not by ctest, so ctest cannot put a cross build's
emulator in front of it. Such a name must carry ${LYNFACE_TEST_RUNNER}
first (the emulator; empty in a native build), or the test breaks in the ARM
build under emulation (Exec format error).

    check_test_runner.py TESTS_CMAKE_DIR"""
import re
import sys
from pathlib import Path


def main():
    bad = []
    for f in sorted(Path(sys.argv[1]).glob("*.cmake")):
        text = f.read_text()
        for q in re.finditer(r'"(?:[^"\\]|\\.)*"', text):
            for m in re.finditer(r"\$<TARGET_FILE:[A-Za-z0-9_]+>", q.group(0)):
                before = q.group(0)[:m.start()]
                if not before.rstrip().endswith("${LYNFACE_TEST_RUNNER}"):
                    line = text.count("\n", 0, q.start() + m.start()) + 1
                    bad.append(f"{f.name}:{line}: {m.group(0)} without ${{LYNFACE_TEST_RUNNER}} in front")
    for b in bad:
        print(b)
    print(f"{len(bad)} program names started by scripts without the test runner")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
