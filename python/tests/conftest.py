import os
import shutil
import subprocess
import json
from pathlib import Path

import pytest


def _cli():
    path = os.environ.get("LYNFACE_CLI") or shutil.which("lynface")
    if not path or not os.path.exists(path):
        pytest.skip("the lynface tool is not built (LYNFACE_CLI)")
    return path


@pytest.fixture(scope="session")
def cli():
    """Runs the lynface tool; returns its standard output."""
    path = _cli()

    def run(*args, check=True):
        r = subprocess.run([path, *map(str, args)], capture_output=True, text=True,
                           env=dict(os.environ, LYNFACE_LOG="silent"))
        if check and r.returncode != 0:
            raise AssertionError("lynface %s failed (%d): %s" % (args, r.returncode, r.stderr))
        return r
    return run


@pytest.fixture(scope="session")
def sample_pictures():
    d = Path(os.environ.get("LYNFACE_SAMPLES", ""))
    pics = sorted(p for p in d.glob("*") if p.suffix.lower() in (".jpg", ".png")) if d.is_dir() else []
    if not pics:
        pytest.skip("sample photographs not found (LYNFACE_SAMPLES)")
    return pics


def json_lines(text):
    return [json.loads(line) for line in text.splitlines() if line.strip()]
