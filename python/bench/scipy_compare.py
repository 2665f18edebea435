"""The library beside scipy's LinearNDInterpolator on the same calibration
files and poses: build time and mean time per pose, over poses in random
order and over a moving sensor's smooth stream, one thread each.

LinearNDInterpolator interpolates six values per point (the position offset
and the angle differences) barycentrically over a Delaunay tetrahedralization
of the measured positions, as the scattered-data model does with its
corrections; the library's calls also apply the blended correction to each
pose. The grid files are made with `varnholt generate` (shuffled grids).

Then the accuracy on runs sampled along a path (the runs of bench/sct_bench.cpp:
100,000 samples of a Lissajous curve and of a helix, and 4,000 held-out
samples between them): the mean position and rotation error of the
scattered-data model (default thinning), of the best FIT order, and of
LinearNDInterpolator on the offsets and angle differences. Qhull takes
minutes and gigabytes on a few thousand points along a curve (5,000 helix
samples: 1.8 M simplices, 74 s), so LinearNDInterpolator is given every
k-th sample, PATH_SCIPY_SAMPLES of them (the model beside it on the same
subset too); held-out poses outside its hull count as uncorrected.
    /usr/bin/python3 python/bench/scipy_compare.py [POSES]
    /usr/bin/python3 python/bench/scipy_compare.py --paths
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
from pose_errors import errors  # noqa: E402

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


PATH_SAMPLES = 100_000
PATH_HELD_OUT = 4000
PATH_SCIPY_SAMPLES = 2000


def path_run(n, helix, shift):
    """The bench's path: samples at t = 2 pi (i + shift) / n, the tracker's
    distortion a smooth field of offsets and small rotations (float32, as the
    bench rounds them)."""
    t = 2 * np.pi * (np.arange(n) + shift) / n
    if helix:
        p = np.stack([50 + 40 * np.cos(10 * t), 50 + 40 * np.sin(10 * t), 100 * t / (2 * np.pi)], axis=1)
    else:
        p = np.stack([50 + 50 * np.sin(3 * t + 0.5), 50 + 50 * np.sin(4 * t), 50 + 50 * np.sin(5 * t + 1.0)],
                     axis=1)
    angles = np.stack([2.5 * np.sin(2 * t), 1.2 * np.sin(3 * t + 0.3), 2.5 * np.cos(t)], axis=1)
    sx, sy, sz = np.sin(p[:, 0] / 30), np.sin(p[:, 1] / 25), np.cos(p[:, 2] / 40)
    measured = np.stack([p[:, 0] + 0.8 * sy * sz, p[:, 1] + 0.6 * sx, p[:, 2] + 0.5 * sx * sy], axis=1)
    turned = angles + np.stack([0.02 * sx, 0.015 * sy, 0.01 * sz], axis=1)
    return varnholt.Calibration(p.astype(np.float32), angles.astype(np.float32), measured.astype(np.float32),
                                turned.astype(np.float32))


def path_errors(test, corrected):
    """Mean position error and mean turn (degrees) of corrected poses."""
    position, rotation = errors(test, corrected)
    return position.mean(), rotation.mean()


def compare_paths():
    print("\naccuracy on held-out samples of runs along a path (%d held out; mean position error, mean turn)"
          % PATH_HELD_OUT)
    print("%-34s %12s %14s %9s" % ("run, model", "position", "rotation", "build"))
    verdicts = []
    for name, helix in (("Lissajous", False), ("helix", True)):
        calibration = path_run(PATH_SAMPLES, helix, 0.0)
        test = path_run(PATH_HELD_OUT, helix, 0.37)
        poses = np.hstack([test.measured_positions, test.measured_angles])
        rows = [("uncorrected",) + path_errors(test, poses) + (None,)]
        fits = []
        for order in range(2, 8):
            with varnholt.PolyModel(calibration, order) as poly:
                fits.append(("FIT order %d" % order,) + path_errors(test, poly.correct(poses)) + (None,))
        best_fit = min(fits, key=lambda row: row[2])
        rows.append((best_fit[0] + " (best rotation)",) + best_fit[1:])
        start = time.perf_counter()
        with varnholt.ScatteredModel(calibration) as sct:
            build = time.perf_counter() - start
            corrected, _ = sct.correct(poses)
        sct_row = ("SCT, all %d samples" % PATH_SAMPLES,) + path_errors(test, corrected) + (build,)
        rows.append(sct_row)
        step = PATH_SAMPLES // PATH_SCIPY_SAMPLES
        subset = varnholt.Calibration(calibration.true_positions[::step], calibration.true_angles[::step],
                                      calibration.measured_positions[::step],
                                      calibration.measured_angles[::step])
        with varnholt.ScatteredModel(subset) as sct:
            corrected, _ = sct.correct(poses)
        rows.append(("SCT, every %dth sample" % step,) + path_errors(test, corrected) + (None,))
        values = np.hstack([subset.measured_positions - subset.true_positions,
                            subset.measured_angles - subset.true_angles]).astype(np.float64)
        start = time.perf_counter()
        interpolator = LinearNDInterpolator(subset.measured_positions.astype(np.float64), values)
        build = time.perf_counter() - start
        found = interpolator(test.measured_positions.astype(np.float64))
        outside = np.isnan(found[:, 0])
        found = np.where(np.isnan(found), 0.0, found)
        scipy_poses = np.hstack([test.measured_positions - found[:, :3], test.measured_angles - found[:, 3:]])
        scipy_row = ("scipy, every %dth (%d outside)" % (step, outside.sum()),) + path_errors(test, scipy_poses) + (
            build,)
        rows.append(scipy_row)
        for model, position, rotation, seconds in rows:
            print("%-34s %12.6f %10.6f deg %9s" % ("%s %s" % (name, model), position, rotation,
                                                    "-" if seconds is None else "%.2f s" % seconds))
        verdicts.append(("%s: SCT at least as accurate as scipy on position" % name, sct_row[1] <= scipy_row[1]))
        verdicts.append(("%s: SCT better than every FIT order on rotation" % name,
                         all(sct_row[2] < row[2] for row in fits)))
    for what, met in verdicts:
        print("  %-60s %s" % (what + ":", "met" if met else "NOT MET"))


def main():
    if sys.argv[1:] == ["--paths"]:
        compare_paths()
        return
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
    compare_paths()


if __name__ == "__main__":
    main()
