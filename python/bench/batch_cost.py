"""Cost of a correction through the Python package against the C call it
wraps: 1,000,000 poses in one call of GridModel.correct (weights 2) and
PolyModel.correct (order 3) on the example grid, against the library's batch
call on the model's handle (varnholt_model_evaluate_batch, one thread) on
arrays made beforehand; then one pose a call, 20000 different poses in
turn, against varnholt_model_evaluate through ctypes with the addresses read
beforehand. Each time is the fastest of five runs. Prints one line per model
kind and case; the targets are a ratio of at most 2 and at most 2 us more a
pose.
    /usr/bin/python3 python/bench/batch_cost.py [POSES]
"""

import os
import sys
import time

import numpy as np

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(SOURCE, "python"))
import varnholt  # noqa: E402
from varnholt import _library  # noqa: E402


def fastest(run, rounds=5):
    best = float("inf")
    for _ in range(rounds):
        start = time.perf_counter()
        run()
        best = min(best, time.perf_counter() - start)
    return best


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 1_000_000
    calibration = varnholt.read_calibration(os.path.join(SOURCE, "examples", "grid.calib"))
    random = np.random.default_rng(1)
    low = calibration.measured_positions.min(axis=0)
    high = calibration.measured_positions.max(axis=0)
    poses = np.empty((n, 6), dtype=np.float32)
    poses[:, :3] = random.uniform(low, high, (n, 3))
    poses[:, 3:] = random.uniform(-0.3, 0.3, (n, 3))
    corrected = np.empty_like(poses)
    inside = np.empty(n, dtype=np.intc)
    lib = _library.library()

    grid = varnholt.GridModel(calibration)
    poly = varnholt.PolyModel(calibration, 3)
    cases = [
        ("GridModel.correct(weights=2)", lambda: grid.correct(poses, weights=2),
         lambda: lib.varnholt_model_evaluate_batch(grid._handle, n, poses.ctypes.data,
                                                   corrected.ctypes.data, inside.ctypes.data),
         "varnholt_model_evaluate_batch"),
        ("PolyModel(order 3).correct", lambda: poly.correct(poses),
         lambda: lib.varnholt_model_evaluate_batch(poly._handle, n, poses.ctypes.data, corrected.ctypes.data, None),
         "varnholt_model_evaluate_batch"),
    ]
    for name, python_call, c_call, c_name in cases:
        python_time = fastest(python_call)
        c_time = fastest(c_call)
        ratio = python_time / c_time
        print("python %-30s %d poses in one call: %7.1f ns/pose; C %s %7.1f ns/pose; "
              "ratio %.2f (target <= 2: %s)"
              % (name, n, python_time / n * 1e9, c_name, c_time / n * 1e9, ratio,
                 "met" if ratio <= 2 else "NOT MET"))

    # One pose a call, 20000 different poses in turn, against the library's
    # call for one pose through ctypes with the addresses read beforehand.
    count = min(n, 20000)
    singles = [poses[i] for i in range(count)]
    one_out = np.empty((1, 6), dtype=np.float32)
    addresses = [poses[i:i + 1].ctypes.data for i in range(count)]
    out_address = one_out.ctypes.data
    single_cases = [
        ("GridModel.correct(pose)", lambda: [grid.correct(p) for p in singles],
         lambda: [lib.varnholt_model_evaluate(grid._handle, a, out_address) for a in addresses]),
        ("PolyModel.correct(pose)", lambda: [poly.correct(p) for p in singles],
         lambda: [lib.varnholt_model_evaluate(poly._handle, a, out_address) for a in addresses]),
    ]
    for name, python_call, c_call in single_cases:
        python_time = fastest(python_call) / count
        c_time = fastest(c_call) / count
        print("python %-30s one pose a call: %6.2f us; the C call through ctypes %6.2f us; "
              "%.2f us more (target <= 2 us: %s)"
              % (name, python_time * 1e6, c_time * 1e6, (python_time - c_time) * 1e6,
                 "met" if python_time - c_time <= 2e-6 else "NOT MET"))


if __name__ == "__main__":
    main()
