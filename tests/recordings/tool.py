"""Running the built varnholt from the recordings tests (VARNHOLT, set by
CTest; VARNHOLT_SOURCE, the source tree)."""

import os
import subprocess

TOOL = os.environ.get("VARNHOLT", "build/bin/varnholt")
SOURCE = os.environ.get("VARNHOLT_SOURCE", ".")


def run(*args, cwd=None):
    """(status, stdout, stderr) of varnholt with args, run in cwd."""
    result = subprocess.run([os.path.abspath(TOOL), *map(str, args)], capture_output=True, text=True,
                            cwd=cwd)
    return result.returncode, result.stdout, result.stderr


def ok(*args):
    status, out, err = run(*args)
    assert status == 0, f"varnholt {' '.join(map(str, args))}: status {status}\n{err}"
    return out, err


def example(name):
    return os.path.join(SOURCE, "examples", name)


def read_calibration(path):
    """The entries of a calibration file as rows of 12 floats."""
    with open(path) as f:
        words = f.read().split()
    count = int(words[0])
    values = [float(w) for w in words[1:1 + 12 * count]]
    return [values[12 * i:12 * i + 12] for i in range(count)]
