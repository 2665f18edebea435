"""Every model class saves a model file and loads one back to the same bits;
a class of one kind refuses a file of another; the orientation frame of a
build is the tool's --orientation-frame, to the bit."""

import os
import warnings

import numpy as np
import pytest

import varnholt
from conftest import EXAMPLES, parse_floats, run_tool

GRID = os.path.join(EXAMPLES, "grid.calib")


def bits(array):
    return np.ascontiguousarray(array, dtype=np.float32).view(np.uint32)


@pytest.fixture(scope="module")
def poses(test_set):
    """The test set's measured poses with their angles varied, and poses
    outside the grid."""
    measured = np.hstack([test_set.measured_positions, test_set.measured_angles])
    random = np.random.default_rng(11)
    turned = measured.copy()
    turned[:, 3:] += random.uniform(-1.2, 1.2, turned[:, 3:].shape).astype(np.float32)
    outside = np.array([[100, 0, 40, 0.1, 0.2, 0.3], [-45, -45, 5, -1, 0.5, 3]], dtype=np.float32)
    return np.vstack([measured, turned, outside]).astype(np.float32)


# (class, build arguments, the tool's words, what correct returns first)
CLASSES = [
    (varnholt.GridModel, {}, ("itp", "--weights", "2")),
    (varnholt.PolyModel, {"order": 3}, ("fit", "--order", "3")),
    (varnholt.ScatteredModel, {}, ("sct",)),
    (varnholt.ScatteredModel, {"resolution": 25.0}, ("sct", "--resolution", "25")),
]
IDS = ["grid", "poly", "scattered", "scattered-thinned"]


def corrections(result):
    return result[0] if isinstance(result, tuple) else result


def build(cls, calibration, options, frame="sensor"):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", varnholt.CalibrationWarning)
        return cls(calibration, **options, orientation_frame=frame)


@pytest.mark.parametrize("frame", ["sensor", "world"])
@pytest.mark.parametrize("cls,options,words", CLASSES, ids=IDS)
def test_saved_and_loaded_as_built(calibration, poses, tmp_path, cls, options, words, frame):
    model = build(cls, calibration, options, frame)
    built = model.correct(poses)
    path = tmp_path / "model.vmodel"
    model.save(path)
    for loaded, expected_class in ((cls.load(path), cls), (cls.from_bytes(path.read_bytes()), cls),
                                   (varnholt.load_model(str(path)), varnholt.CorrectionModel)):
        assert type(loaded) is expected_class
        again = loaded.correct(poses)
        np.testing.assert_array_equal(bits(corrections(again)), bits(corrections(built)))
        if isinstance(built, tuple):
            np.testing.assert_array_equal(again[1], built[1])
        for one in (3, len(poses) - 1):
            single = loaded.correct(poses[one])
            assert bits(corrections(single)).tobytes() == bits(corrections(built)[one]).tobytes()
        assert loaded.to_bytes() == model.to_bytes() == path.read_bytes()
        assert loaded.orientation_frame == frame == model.orientation_frame
        assert loaded.describe() == model.describe() and loaded.info == model.info
    assert cls.load(path).source == str(path)


@pytest.mark.parametrize("cls,options,words", CLASSES, ids=IDS)
def test_the_world_frame_is_the_tools(calibration, poses, tmp_path, cls, options, words):
    text = tmp_path / "poses.txt"
    text.write_text("".join("%.9g %.9g %.9g %.9g %.9g %.9g\n" % tuple(p) for p in poses))
    sensor, world = (corrections(build(cls, calibration, options, frame).correct(poses))
                     for frame in ("sensor", "world"))
    out = run_tool("correct", *words[:1], GRID, *words[1:], "--units", "degrees", "--pose-units", "radians",
                   "--orientation-frame", "world", "--input", str(text))
    np.testing.assert_array_equal(bits(world), bits(parse_floats(out, 6)))
    # Positions are corrected alike; the turned poses' angles are not.
    np.testing.assert_array_equal(bits(world[:, :3]), bits(sensor[:, :3]))
    assert (bits(world[:, 3:]) != bits(sensor[:, 3:])).any()
    assert "world frame" in build(cls, calibration, options, "world").describe()
    model = varnholt.build_model(calibration, words[0], orientation_frame="world",
                                 **({"weights": 2} if words[0] == "itp" else options))
    np.testing.assert_array_equal(bits(model.correct(poses)[0]), bits(world))


def test_a_loaded_grid_model_corrects_with_any_weights(calibration, poses, tmp_path):
    """A grid model's file holds its weights type, which correct uses when
    given none; any other is given per call, in either frame, as the tool's."""
    for frame in ("sensor", "world"):
        path = str(tmp_path / ("grid-%s.vmodel" % frame))
        run_tool("build", GRID, "--model", "itp", "--weights", "3", "--units", "degrees",
                 "--orientation-frame", frame, "--output", path)
        grid = varnholt.GridModel.load(path)
        assert grid.weights == 3 and grid.orientation_frame == frame
        own = build(varnholt.GridModel, calibration, {}, frame)
        assert own.weights == 2
        for weights in (1, 2, 3):
            expected, inside = own.correct(poses, weights=weights)
            got, got_inside = grid.correct(poses, weights=weights)
            np.testing.assert_array_equal(bits(got), bits(expected))
            np.testing.assert_array_equal(got_inside, inside)
            single, flag = grid.correct(poses[5], weights=weights)
            assert bits(single).tobytes() == bits(expected[5]).tobytes() and flag == inside[5]
        np.testing.assert_array_equal(bits(grid.correct(poses)[0]), bits(own.correct(poses, weights=3)[0]))


def test_a_class_of_one_kind_refuses_a_file_of_another(calibration, tmp_path):
    path = tmp_path / "fit.vmodel"
    build(varnholt.PolyModel, calibration, {"order": 2}).save(path)
    assert varnholt.PolyModel.load(path).order == 2
    for cls, word in ((varnholt.GridModel, "an ITP"), (varnholt.ScatteredModel, "an SCT")):
        with pytest.raises(varnholt.ModelFileError,
                           match="fit.vmodel: the model file holds a FIT model, not %s model" % word):
            cls.load(path)
    with pytest.raises(varnholt.ModelFileError, match="truncated"):
        varnholt.GridModel.from_bytes(path.read_bytes()[:40])


def test_orientation_frame_refusals(calibration):
    for frame in ("Sensor", "tracker", None, 1):
        with pytest.raises(ValueError, match="orientation_frame is 'sensor' or 'world'"):
            varnholt.GridModel(calibration, orientation_frame=frame)
        with pytest.raises(ValueError, match="orientation_frame is 'sensor' or 'world'"):
            varnholt.build_model(calibration, "fit", order=1, orientation_frame=frame)
