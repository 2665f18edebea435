"""Accuracy of the scattered-data model (SCT) beside the grid model (ITP),
the polynomial fit (FIT, every order) and scipy's LinearNDInterpolator
(position only), on calibration and test files given in pairs:

    /usr/bin/python3 python/bench/sct_accuracy.py NAME CALIB TEST [NAME CALIB TEST ...]

Files in degrees. For each pair: the mean position error |corrected - true|
and the mean rotation error (the angle of the rotation from the true to the
corrected orientation, as `varnholt compare` measures it) over all test
poses, and over the poses inside the calibration points' hull. Outside the
hull LinearNDInterpolator has no value; those poses count as uncorrected.
Prints a Markdown table.
"""

import os
import sys

import numpy as np
from scipy.interpolate import LinearNDInterpolator

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(SOURCE, "python"))
import varnholt  # noqa: E402
from pose_errors import errors  # noqa: E402


def measure(calibration, test):
    """Rows of (model, position errors, rotation errors or None, inside mask)."""
    poses = np.hstack([test.measured_positions, test.measured_angles])
    rows = [("uncorrected",) + errors(test, poses)]
    try:
        best = None
        for weights in (1, 2, 3):
            with varnholt.GridModel(calibration) as grid:
                corrected, _ = grid.correct(poses, weights=weights)
            p, r = errors(test, corrected)
            if best is None or p.mean() < best[1].mean():
                best = ("ITP weights %d" % weights, p, r)
        if np.array_equal(best[1], rows[0][1]):
            best = ("ITP (corrects nothing: no grid)", None, None)
        rows.append(best)
    except ValueError:
        rows.append(("ITP (no grid cell)", None, None))
    fits = []
    for order in range(2, 8):
        with varnholt.PolyModel(calibration, order) as poly:
            fits.append(("FIT order %d" % order,) + errors(test, poly.correct(poses)))
    best_position = min(fits, key=lambda row: row[1].mean())
    best_rotation = min(fits, key=lambda row: row[2].mean())
    rows.append((best_position[0] + " (best position)",) + best_position[1:])
    if best_rotation is not best_position:
        rows.append((best_rotation[0] + " (best rotation)",) + best_rotation[1:])
    with varnholt.ScatteredModel(calibration) as sct:
        corrected, inside = sct.correct(poses)
    rows.append(("SCT",) + errors(test, corrected))
    offsets = calibration.measured_positions.astype(np.float64) - calibration.true_positions
    interpolate = LinearNDInterpolator(calibration.measured_positions.astype(np.float64), offsets)
    found = interpolate(test.measured_positions.astype(np.float64))
    found = np.where(np.isnan(found), 0.0, found)
    scipy_position = np.linalg.norm(test.measured_positions - found - test.true_positions, axis=1)
    rows.append(("scipy LinearNDInterpolator", scipy_position, None))
    return rows, inside


def main(arguments):
    if len(arguments) % 3 or not arguments:
        sys.exit(__doc__)
    print("| data set | model | mean position error | mean rotation error (deg) | inside the hull: position | rotation |")
    print("|---|---|---|---|---|---|")
    for k in range(0, len(arguments), 3):
        name, calibration_path, test_path = arguments[k:k + 3]
        calibration = varnholt.read_calibration(calibration_path)
        test = varnholt.read_calibration(test_path)
        rows, inside = measure(calibration, test)
        label = "%s (%d points, %d test poses, %.0f%% inside)" % (name, calibration.count, test.count,
                                                                 100 * inside.mean())
        for model, position, rotation in rows:
            cells = [label, model]
            for mask in (slice(None), inside):
                cells.append("-" if position is None else "%.4f" % position[mask].mean())
                cells.append("-" if rotation is None else "%.4f" % rotation[mask].mean())
            print("| %s |" % " | ".join([cells[0], cells[1], cells[2], cells[3], cells[4], cells[5]]))
            label = ""


if __name__ == "__main__":
    main(sys.argv[1:])
