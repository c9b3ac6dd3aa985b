#!/usr/bin/env python3
"""Fails when a library source includes a module on its own floor or above.

The floors are read from the table of docs/architecture.md (rows
"| N | `folder`, `folder` | ..."). Usage: check_floors.py [ROOT]
(default: the checkout this script lives in). Prints one line per offending
include and exits 1, or prints a summary and exits 0.
"""
import os
import re
import sys

OUTSIDE = ("tools", "tests", "bench", "fuzz", "training")
INCLUDE_RE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def read_floors(root):
    floors = {}
    row = re.compile(r"^\|\s*(\d+)\s*\|([^|]*)\|")
    with open(os.path.join(root, "docs", "architecture.md"), encoding="utf-8") as f:
        for line in f:
            m = row.match(line)
            if not m:
                continue
            for folder in re.findall(r"`([^`]+)`", m.group(2)):
                floors[folder.strip("/")] = int(m.group(1))
    return floors


def module_of(path, floors):
    """Longest folder of the table that contains path (a/b/c.h -> a/b)."""
    parts = path.split("/")[:-1]
    for n in range(len(parts), 0, -1):
        folder = "/".join(parts[:n])
        if folder in floors:
            return folder
    return None


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                           os.path.join(os.path.dirname(__file__), ".."))
    floors = read_floors(root)
    if not floors:
        print("check_floors: no floor table in docs/architecture.md")
        return 1
    bad, files = [], 0
    for top in sorted(set(f.split("/")[0] for f in floors) | {"include"}):
        for dirpath, _, names in os.walk(os.path.join(root, top)):
            for name in sorted(names):
                if not name.endswith((".h", ".cc", ".c", ".cpp", ".hpp", ".inc")):
                    continue
                path = os.path.relpath(os.path.join(dirpath, name), root).replace(os.sep, "/")
                files += 1
                public = path.startswith("include/")
                mod = None if public else module_of(path, floors)
                if not public and mod is None:
                    bad.append(f"{path}: folder not in the floor table")
                    continue
                with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
                    for lineno, line in enumerate(f, 1):
                        m = INCLUDE_RE.match(line)
                        if not m:
                            continue
                        inc = m.group(1)
                        where = f"{path}:{lineno}: includes \"{inc}\""
                        if inc.startswith("lynface/"):
                            continue
                        if public:
                            bad.append(f"{where}: a public header includes only lynface/ headers")
                            continue
                        if "/" not in inc:
                            continue  # a header of the same folder or a third-party one
                        if inc.split("/")[0] in OUTSIDE:
                            bad.append(f"{where}: the library never includes {inc.split('/')[0]}/")
                            continue
                        target = module_of(inc, floors)
                        if target is None:
                            bad.append(f"{where}: folder not in the floor table")
                        elif target == mod:
                            continue
                        elif floors[target] >= floors[mod]:
                            side = "beside" if floors[target] == floors[mod] else "above"
                            if (path, inc) in ALLOWED:
                                continue
                            bad.append(f"{where}: {target} (floor {floors[target]}) is {side} "
                                       f"{mod} (floor {floors[mod]})")
    for line in bad:
        print(line)
    if bad:
        print(f"check_floors: {len(bad)} include(s) against the floors of docs/architecture.md")
        return 1
    print(f"check_floors: {files} files, every include goes down a floor")
    return 0


# Exceptions the map names (docs/architecture.md, "Known exception").
ALLOWED = {("imaging/enhance_align.cc", "detect/face/fd_geometry.h")}

if __name__ == "__main__":
    sys.exit(main())
