"""The Python package against the library's own tool: the same corrections
and reports to the bit, errors that name the file, models released once."""

import gc
import os

import numpy as np
import pytest

import varnholt
from conftest import BAD, EXAMPLES, parse_floats, run_tool

GRID = os.path.join(EXAMPLES, "grid.calib")
TEST = os.path.join(EXAMPLES, "test.calib")


def bits(array):
    return np.ascontiguousarray(array, dtype=np.float32).view(np.uint32)


@pytest.fixture(scope="module")
def poses(test_set):
    """The measured poses of the test set, the measured poses of the example
    stream (degrees turned into radians by the float conversion of the
    tool), and poses outside the grid and far away."""
    measured = np.hstack([test_set.measured_positions, test_set.measured_angles])
    stream = np.loadtxt(os.path.join(EXAMPLES, "records.txt"), usecols=range(6), dtype=np.float32)[:500]
    stream[:, 3:] = (stream[:, 3:].astype(np.float64) / np.float32(180) * np.float32(3.1416)).astype(np.float32)
    outside = np.array([[100, 0, 40, 0.1, 0.2, 0.3], [-45, -45, 5, -1, 0.5, 3],
                        [0, 0, 1e6, 0, 0, 0], [500, 500, 500, 3.1, 1.5, -3.1]], dtype=np.float32)
    return np.vstack([measured, stream, outside])


@pytest.fixture(scope="module")
def pose_text(poses, tmp_path_factory):
    path = tmp_path_factory.mktemp("poses") / "poses.txt"
    path.write_text("".join("%.9g %.9g %.9g %.9g %.9g %.9g\n" % tuple(p) for p in poses))
    return str(path)


@pytest.mark.parametrize("weights", [1, 2, 3])
def test_grid_corrections_equal_the_tool(calibration, poses, pose_text, weights):
    with varnholt.GridModel(calibration) as grid:
        corrected, inside = grid.correct(poses, weights=weights)
    out = run_tool("correct", "itp", GRID, "--weights", str(weights), "--units", "degrees",
                   "--pose-units", "radians", "--inside", "--input", pose_text)
    expected = parse_floats(out, 7)
    np.testing.assert_array_equal(bits(corrected), bits(expected[:, :6]))
    np.testing.assert_array_equal(inside, expected[:, 6] == 1)
    assert inside.dtype == bool and inside.any() and not inside.all()


@pytest.mark.parametrize("order", range(8))
def test_poly_corrections_equal_the_tool(calibration, poses, pose_text, order):
    with varnholt.PolyModel(calibration, order) as poly:
        corrected = poly.correct(poses)
    out = run_tool("correct", "fit", GRID, "--order", str(order), "--units", "degrees",
                   "--pose-units", "radians", "--input", pose_text)
    np.testing.assert_array_equal(bits(corrected), bits(parse_floats(out, 6)))


@pytest.mark.parametrize("kind, value", [("grid", 1), ("grid", 2), ("grid", 3),
                                         ("order", 0), ("order", 3), ("order", 7)])
def test_report_equals_the_tool(calibration, test_set, kind, value):
    text = varnholt.accuracy_report(calibration, test_set, **{kind: value})
    if kind == "grid":
        words = ("itp", GRID, TEST, "--weights", str(value))
    else:
        words = ("fit", GRID, TEST, "--order", str(value))
    assert text == run_tool("report", *words, "--units", "degrees").decode("ascii")
    assert text.count("\n") == 66 + test_set.count


def test_poses_of_any_dtype_and_layout(calibration, poses):
    poly = varnholt.PolyModel(calibration, 3)
    reference = poly.correct(poses)
    as_double = poly.correct(poses.astype(np.float64))
    strided = np.zeros((poses.shape[0], 12), dtype=np.float32)
    strided[:, ::2] = poses
    np.testing.assert_array_equal(bits(as_double), bits(reference))
    np.testing.assert_array_equal(bits(poly.correct(strided[:, ::2])), bits(reference))
    np.testing.assert_array_equal(bits(poly.correct(poses.tolist())), bits(reference))
    np.testing.assert_array_equal(bits(poly.correct(poses[5])), bits(reference[5]))
    assert poly.correct(np.empty((0, 6))).shape == (0, 6)
    with varnholt.GridModel(calibration) as grid:
        one, inside = grid.correct(poses[0])
        assert one.shape == (6,) and inside is True


def test_float32_poses_reach_the_library_uncopied_and_may_be_corrected_in_place(calibration, poses):
    from varnholt._model import as_poses
    array, single = as_poses(poses)
    assert array is poses and not single
    grid, poly = varnholt.GridModel(calibration), varnholt.PolyModel(calibration, 3)
    for correct in (lambda p, out=None: grid.correct(p, 1, out=out)[0], poly.correct):
        expected = correct(poses)
        in_place = poses.copy()
        assert correct(in_place, out=in_place) is in_place
        np.testing.assert_array_equal(bits(in_place), bits(expected))
        beside = np.empty_like(poses)
        assert correct(poses, out=beside) is beside
        np.testing.assert_array_equal(bits(beside), bits(expected))
        for bad in (np.empty((poses.shape[0], 6)), np.empty((3, 6), np.float32),
                    np.empty((6, poses.shape[0]), np.float32).T):
            with pytest.raises(ValueError, match="out must be"):
                correct(poses, out=bad)
        overlapping = np.empty((poses.shape[0] + 1, 6), np.float32)
        overlapping[1:] = poses
        with pytest.raises(ValueError, match="overlaps"):
            correct(overlapping[1:], out=overlapping[:-1])


@pytest.mark.parametrize("shape", [(6, 5), (10,), (2, 3, 6), ()])
def test_poses_of_the_wrong_shape_are_refused(calibration, shape):
    with pytest.raises(ValueError, match="poses must be"):
        varnholt.PolyModel(calibration, 2).correct(np.zeros(shape))


def test_calibration_from_arrays_builds_the_same_models(calibration, poses):
    copy = varnholt.Calibration(calibration.true_positions, calibration.true_angles,
                                calibration.measured_positions, calibration.measured_angles)
    assert copy.count == calibration.count == 343
    for a, b in ((copy, calibration),):
        np.testing.assert_array_equal(bits(varnholt.PolyModel(a, 4).correct(poses)),
                                      bits(varnholt.PolyModel(b, 4).correct(poses)))
        np.testing.assert_array_equal(bits(varnholt.GridModel(a).correct(poses)[0]),
                                      bits(varnholt.GridModel(b).correct(poses)[0]))
    with pytest.raises(ValueError):
        varnholt.Calibration(np.zeros((3, 3)), np.zeros((3, 3)), np.zeros((3, 3)), np.zeros((4, 3)))


def test_angles_in_radians_and_degrees(calibration):
    radians = varnholt.read_calibration(GRID, units="radians")
    np.testing.assert_array_equal(radians.true_positions, calibration.true_positions)
    # Degrees are converted with the library's float 0.01745328.
    expected = (radians.measured_angles * np.float32(0.01745328)).astype(np.float32)
    np.testing.assert_array_equal(bits(calibration.measured_angles), bits(expected))
    with pytest.raises(ValueError, match="units"):
        varnholt.read_calibration(GRID, units="grad")


@pytest.mark.parametrize("name, message", [
    ("garbage.bin", "no entry count"),
    ("count-then-garbage.bin", "no complete entry"),
])
def test_a_bad_file_raises_naming_it(name, message):
    path = os.path.join(BAD, name)
    with pytest.raises(varnholt.CalibrationFileError, match=message) as error:
        varnholt.read_calibration(path)
    assert path in str(error.value) and error.value.path == path


def test_a_missing_file_raises_naming_it(tmp_path):
    missing = str(tmp_path / "no-such.calib")
    with pytest.raises(FileNotFoundError) as error:
        varnholt.read_calibration(missing)
    assert error.value.filename == missing


def test_a_negative_count_raises(tmp_path):
    path = tmp_path / "negative.calib"
    path.write_text("-3\n" + "0 " * 12 + "\n")
    with pytest.raises(varnholt.CalibrationFileError, match="negative entry count"):
        varnholt.read_calibration(str(path))


def test_models_are_released_once_by_close_with_and_the_collector(calibration, poses):
    grid = varnholt.GridModel(calibration)
    with grid as same:
        assert same is grid and not grid.closed
    assert grid.closed
    with pytest.raises(ValueError, match="closed"):
        grid.correct(poses)
    grid.close()  # a second release does nothing

    poly = varnholt.PolyModel(calibration, 2)
    finalizer = poly._finalizer
    del poly
    gc.collect()
    assert not finalizer.alive


def test_a_grid_without_cells_is_refused_as_by_the_tool():
    layer_file = os.path.join(BAD, "layer.calib")
    with pytest.raises(ValueError, match="no complete grid cell"):
        varnholt.GridModel(varnholt.read_calibration(layer_file))


def test_bad_arguments(calibration, test_set):
    with pytest.raises(ValueError, match="weights"):
        varnholt.GridModel(calibration).correct(np.zeros((1, 6)), weights=4)
    with pytest.raises(TypeError, match="exactly one"):
        varnholt.accuracy_report(calibration, test_set)
    with pytest.raises(TypeError, match="exactly one"):
        varnholt.accuracy_report(calibration, test_set, grid=2, order=3)
    with pytest.raises(TypeError):
        varnholt.PolyModel(calibration, 2.5)
