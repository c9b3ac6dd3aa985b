#!/usr/bin/env python3
"""Compare the dynamic symbols a shared library defines with the functions and
variables that the public headers declare with LYNFACE_API.

JNI entry points (Java_*, JNI_OnLoad, JNI_OnUnload) are the Java bindings'
interface and are accepted without a header."""
import re
import subprocess
import sys
from pathlib import Path


def declared(include_dir):
    names = set()
    decl = re.compile(r"LYNFACE_API\b([^;{]*?)\b([A-Za-z_]\w*)\s*(\(|\[|;)", re.S)
    for h in Path(include_dir).glob("*.h"):
        if h.name == "export.h":
            continue
        text = re.sub(r"/\*.*?\*/", " ", h.read_text(), flags=re.S)
        text = re.sub(r"//[^\n]*", " ", text)
        for m in decl.finditer(text):
            names.add(m.group(2))
    return names


def exported(lib, declared_names=()):
    out = subprocess.run(["nm", "-D", "--defined-only", lib], check=True,
                         capture_output=True, text=True).stdout
    names = set()
    for line in out.splitlines():
        parts = line.split()
        if len(parts) >= 3 and parts[1] in "TDBRVWGS" and not parts[2].startswith("_"):
            names.add(parts[2].split("@")[0])
        elif len(parts) >= 3 and parts[2].split("@")[0] in declared_names:
            # Declared names may start with an underscore (__Histo_equalize);
            # other underscore names are the linker's own (_init, __bss_start).
            names.add(parts[2].split("@")[0])
        elif len(parts) >= 3 and parts[2].startswith("_Z"):
            # Type information of plain function types is emitted by
            # UBSan's function check, not by our code.
            if not parts[2].startswith(("_ZTIF", "_ZTSF")):
                names.add(parts[2])  # any other C++ symbol leaking out is an error
    return names


def main():
    lib, include_dir = sys.argv[1], sys.argv[2]
    want = declared(include_dir)
    have = exported(lib, want)
    jni = {n for n in have if n.startswith("Java_") or n in ("JNI_OnLoad", "JNI_OnUnload")}
    extra = sorted(have - want - jni)
    missing = sorted(want - have)
    print(f"{len(have)} exported symbols ({len(jni)} JNI), {len(want)} declared")
    for n in extra:
        print(f"exported but not declared: {n}")
    for n in missing:
        print(f"declared but not exported: {n}")
    return 1 if extra or missing else 0


if __name__ == "__main__":
    sys.exit(main())
