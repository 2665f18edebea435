"""Paths for the tests: the example data, the bad-input fixtures and the
varnholt tool whose output the package must reproduce. The test runner
(tests/python.cmake) names the built library and tool in VARNHOLT_LIBRARY
and VARNHOLT_TOOL; run by hand, the source checkout's build/ is used."""

import os
import subprocess
import sys

import numpy as np
import pytest

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(SOURCE, "python"))

EXAMPLES = os.path.join(SOURCE, "examples")
BAD = os.path.join(SOURCE, "tests", "data", "bad")
TOOL = os.environ.get("VARNHOLT_TOOL", os.path.join(SOURCE, "build", "bin", "varnholt"))


def run_tool(*words, stdin=None):
    """The tool's standard output; a failing run fails the test."""
    done = subprocess.run([TOOL, *words], input=stdin, capture_output=True, check=False)
    assert done.returncode == 0, done.stderr.decode()
    return done.stdout


def parse_floats(text, columns):
    """Whitespace-separated numbers as a (n, columns) float32 array, each
    parsed as the tool parsed it (%.9g text is exact for a float)."""
    return np.array([line.split()[:columns] for line in text.decode().splitlines()],
                    dtype=np.float32)


@pytest.fixture(scope="session")
def calibration():
    import varnholt
    return varnholt.read_calibration(os.path.join(EXAMPLES, "grid.calib"))


@pytest.fixture(scope="session")
def test_set():
    import varnholt
    return varnholt.read_calibration(os.path.join(EXAMPLES, "test.calib"))
