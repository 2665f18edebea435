"""The package's quick paths give what its general path gives, to the bit:
a single pose through the per-thread scratch arrays (from a list, a tuple or
an array of any float type, from many threads at once), and a large batch on
every hardware thread."""

import threading

import numpy as np
import pytest

import varnholt
from varnholt import _model


@pytest.fixture(scope="module")
def models(calibration):
    built = [varnholt.GridModel(calibration), varnholt.PolyModel(calibration, 3),
             varnholt.ScatteredModel(calibration)]
    yield built
    for model in built:
        model.close()


def many_poses(calibration, n, seed):
    random = np.random.default_rng(seed)
    low = calibration.measured_positions.min(axis=0) - 20
    high = calibration.measured_positions.max(axis=0) + 20
    poses = np.empty((n, 6), dtype=np.float32)
    poses[:, :3] = random.uniform(low, high, (n, 3))
    poses[:, 3:] = random.uniform(-3, 3, (n, 3))
    return poses


def corrected_of(result):
    return result[0] if isinstance(result, tuple) else result


@pytest.mark.parametrize("kind", [0, 1, 2], ids=["grid", "poly", "scattered"])
def test_a_single_pose_as_in_a_batch(calibration, models, kind):
    model = models[kind]
    poses = many_poses(calibration, 50, 3)
    batch = model.correct(poses)
    for i, pose in enumerate(poses):
        for given in (pose, pose.astype(np.float64), list(map(float, pose)), tuple(pose.tolist())):
            single = model.correct(given)
            # float64 in gives float64 out, the float32 results widened.
            assert corrected_of(single).dtype == (np.float64 if given is not pose and not isinstance(given, (list, tuple))
                                                  else np.float32)
            assert corrected_of(single).astype(np.float32).tobytes() == corrected_of(batch)[i].tobytes()
            if isinstance(batch, tuple):
                assert single[1] is bool(batch[1][i])
    # What the quick path cannot take still meets the general path's checks.
    with pytest.raises(ValueError, match="poses must be"):
        model.correct([1.0, 2.0, 3.0, 4.0, 5.0])
    with pytest.raises(ValueError):
        model.correct(["a", 2, 3, 4, 5, 6])


def test_single_poses_from_many_threads_at_once(calibration, models):
    grid = models[0]
    poses = many_poses(calibration, 400, 5)
    expected, _ = grid.correct(poses)
    wrong = []

    def run(offset):
        for k in range(3):
            for i in range(offset, len(poses), 4):
                got, _ = grid.correct(poses[i])
                if got.tobytes() != expected[i].tobytes():
                    wrong.append(i)

    threads = [threading.Thread(target=run, args=(t,)) for t in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert wrong == []


@pytest.mark.parametrize("kind", [0, 1, 2], ids=["grid", "poly", "scattered"])
def test_a_large_batch_on_all_threads_as_on_one(calibration, models, kind, monkeypatch):
    model = models[kind]
    poses = many_poses(calibration, 3 * _model.THREADED_FROM, 7)
    threaded = model.correct(poses)
    monkeypatch.setattr(_model, "THREADED_FROM", 10 ** 12)
    one = model.correct(poses)
    if isinstance(one, tuple):
        assert threaded[0].tobytes() == one[0].tobytes()
        assert (threaded[1] == one[1]).all()
    else:
        assert threaded.tobytes() == one.tobytes()
