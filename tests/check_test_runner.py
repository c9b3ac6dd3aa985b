#!/usr/bin/env python3
"""Checks the CTest modules of tests/cmake: a program named inside a quoted
argument (a `sh -c` script, or the tool command handed to a Python script),
or handed unquoted to a test whose command is a script interpreter, is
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
        # A program handed bare to a Python or shell script: the script
        # starts it, so it must come as one quoted runner-prefixed argument.
        for t in re.finditer(r"add_test\(([^()]*)\)", text):
            cmd = re.search(r"COMMAND\s+(\S+)", t.group(1))
            if not cmd or cmd.group(1) not in ("${Python3_EXECUTABLE}", "sh", "bash"):
                continue
            rest = re.sub(r'"(?:[^"\\]|\\.)*"', '""', t.group(1)[cmd.end():])
            for m in re.finditer(r"\$<TARGET_FILE:[A-Za-z0-9_]+>", rest):
                line = text.count("\n", 0, t.start()) + 1
                bad.append(f"{f.name}:{line}: {m.group(0)} handed to a script without ${{LYNFACE_TEST_RUNNER}}")
    for b in bad:
        print(b)
    print(f"{len(bad)} program names started by scripts without the test runner")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
