"""The library beside scipy's LinearNDInterpolator on the same calibration
files and poses: build time and mean time per pose, over poses in random
order and over a moving sensor's smooth stream, one thread each.

LinearNDInterpolator interpolates six values per point (the position offset
and the angle differences) barycentrically over a Delaunay tetrahedralization
of the measured positions, as the scattered-data model does with its
corrections; the library's calls also apply the blended correction to each
pose. The grid files are made with `varnholt generate` (shuffled grids).
    /usr/bin/python3 python/bench/scipy_compare.py [POSES]
VARNHOLT_TOOL names the varnholt program (default build/bin/varnholt).
"""

import os
import subprocess
import sys
import tempfile
import time

import numpy as np
from scipy.interpolate import LinearNDInterpolator

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(SOURCE, "python"))
import varnholt  # noqa: E402
from varnholt import _model  # noqa: E402

TOOL = os.environ.get("VARNHOLT_TOOL", os.path.join(SOURCE, "build", "bin", "varnholt"))


def fastest(run, rounds=3):
    best = float("inf")
    for _ in range(rounds):
        start = time.perf_counter()
        run()
        best = min(best, time.perf_counter() - start)
    return best


def pose_sets(calibration, n):
    """Random poses over the measured box (a twentieth inside its border),
    and a smooth closed path through it (a Lissajous curve)."""
    low = calibration.measured_positions.min(axis=0)
    high = calibration.measured_positions.max(axis=0)
    margin = (high - low) / 20
    low, high = low + margin, high - margin
    random = np.random.default_rng(3)
    shuffled = np.empty((n, 6), dtype=np.float32)
    shuffled[:, :3] = random.uniform(low, high, (n, 3))
    shuffled[:, 3:] = random.uniform(-1, 1, (n, 3))
    t = np.linspace(0, 2 * np.pi, n, endpoint=False)
    centre, half = (low + high) / 2, (high - low) / 2
    stream = np.empty((n, 6), dtype=np.float32)
    for axis, (k, phase) in enumerate([(3, 0.0), (5, 0.5), (7, 1.0)]):
        stream[:, axis] = centre[axis] + half[axis] * np.sin(k * t + phase)
    stream[:, 3] = np.sin(11 * t)
    stream[:, 4] = 0.5 * np.sin(13 * t)
    stream[:, 5] = np.cos(17 * t)
    return shuffled, stream


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 100_000
    # One thread for the library too, as scipy's evaluation runs on one.
    _model.THREADED_FROM = 1 << 62
    print("%-18s %12s %12s %12s %9s   %12s %12s %9s"
          % ("model, points", "build", "scipy build", "per pose", "scipy", "ratio", "order", ""))
    ratios = []
    with tempfile.TemporaryDirectory() as folder:
        for side in (10, 30, 50):
            path = os.path.join(folder, "grid-%d.calib" % side)
            subprocess.run([TOOL, "generate", "--counts", "%d,%d,%d" % (side, side, side), "--shuffle",
                            "--seed", "1", "--output", path], check=True, capture_output=True)
            calibration = varnholt.read_calibration(path)
            points = calibration.measured_positions.astype(np.float64)
            values = np.hstack([calibration.measured_positions - calibration.true_positions,
                                calibration.measured_angles - calibration.true_angles]).astype(np.float64)
            scipy_build = fastest(lambda: LinearNDInterpolator(points, values), 1)
            interpolator = LinearNDInterpolator(points, values)
            models = [("itp linear", lambda: varnholt.GridModel(calibration),
                       lambda m, p: m.correct(p, weights=1)),
                      ("sct", lambda: varnholt.ScatteredModel(calibration), lambda m, p: m.correct(p))]
            for name, build, correct in models:
                build_time = fastest(lambda: build().close(), 1)
                model = build()
                for order, poses in zip(("random", "stream"), pose_sets(calibration, n)):
                    ours = fastest(lambda: correct(model, poses)) / n
                    xyz = poses[:, :3].astype(np.float64)
                    theirs = fastest(lambda: interpolator(xyz)) / n
                    ratios.append(theirs / ours)
                    print("%-11s %6d %10.3f s %10.3f s %9.0f ns %9.0f ns   %11.1fx %12s"
                          % (name, side ** 3, build_time, scipy_build, ours * 1e9, theirs * 1e9,
                             theirs / ours, order))
                model.close()
    print("scipy LinearNDInterpolator per pose over the library's: %.1fx to %.1fx"
          % (min(ratios), max(ratios)))
    print("  the library at least as fast as scipy on every file and order: %s"
          % ("met" if min(ratios) >= 1 else "NOT MET"))


if __name__ == "__main__":
    main()
