"""Models through the library's handle: the same bits as the kinds' own
classes and as the tool, saved and loaded to the same bits, damaged files
refused with the library's reason, float64 and DataFrames given back as they
came, the tables of compare and cross_validate, the package's version."""

import os
import warnings

import numpy as np
import pytest

import varnholt
from conftest import EXAMPLES, run_tool


def bits(array):
    return np.ascontiguousarray(array, dtype=np.float32).view(np.uint32)


@pytest.fixture(scope="module")
def poses(test_set):
    return np.concatenate([test_set.measured_positions, test_set.measured_angles], axis=1)


KINDS = [("itp", {"weights": 2}), ("fit", {"order": 3}), ("sct", {})]


def own_class(calibration, kind, options, poses):
    """The corrections of the kind's own class, the oracle."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        if kind == "itp":
            return varnholt.GridModel(calibration).correct(poses, weights=options["weights"])[0]
        if kind == "fit":
            return varnholt.PolyModel(calibration, options["order"]).correct(poses)
        return varnholt.ScatteredModel(calibration).correct(poses)[0]


@pytest.mark.parametrize("kind,options", KINDS)
def test_built_saved_and_loaded_models_give_the_same_bits(calibration, poses, tmp_path, kind, options):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        model = varnholt.build_model(calibration, kind, **options)
    corrected, inside = model.correct(poses)
    np.testing.assert_array_equal(bits(corrected), bits(own_class(calibration, kind, options, poses)))
    assert inside.dtype == bool and inside.shape == (len(poses),)
    path = tmp_path / ("%s.vmodel" % kind)
    model.save(path)
    loaded = varnholt.load_model(path)
    again, inside_again = loaded.correct(poses)
    np.testing.assert_array_equal(bits(again), bits(corrected))
    np.testing.assert_array_equal(inside_again, inside)
    assert loaded.to_bytes() == model.to_bytes() == path.read_bytes()
    assert loaded.kind == kind.upper() and loaded.info == model.info
    assert loaded.describe().startswith(kind.upper())


def test_a_model_file_of_the_tool_loads_to_the_tools_corrections(tmp_path):
    path = str(tmp_path / "grid.vmodel")
    run_tool("build", os.path.join(EXAMPLES, "grid.calib"), "--model", "itp", "--weights", "3", "--units",
             "degrees", "--output", path)
    records = os.path.join(EXAMPLES, "records.txt")
    text = run_tool("correct", "itp", path, "--weights", "3", "--units", "radians", "--input", records)
    expected = np.array([line.split()[:6] for line in text.decode().splitlines()[:200]], dtype=np.float32)
    given = np.loadtxt(records, usecols=range(6), dtype=np.float32, max_rows=200)
    corrected, _ = varnholt.load_model(path).correct(given)
    np.testing.assert_array_equal(bits(corrected), bits(expected))


def test_refusals_are_exceptions_with_the_librarys_reason(calibration, tmp_path):
    model = varnholt.build_model(calibration, "fit", order=2)
    data = bytearray(model.to_bytes())
    cases = [
        (bytes(data[:40]), "truncated model file"),
        (bytes(data[:12]) + b"\x07" + bytes(data[13:]), "damaged model file: the header's checksum fails"),
        (b"34\n1 2 3", "not a model file"),
        (b"", "not a model file: it is empty"),
    ]
    for blob, reason in cases:
        with pytest.raises(varnholt.ModelFileError, match=reason):
            varnholt.from_bytes(blob)
    flipped = bytearray(data)
    flipped[len(data) // 2] ^= 4
    (tmp_path / "flipped.vmodel").write_bytes(bytes(flipped))
    with pytest.raises(varnholt.ModelFileError, match="flipped.vmodel: damaged model file: the checksum of section 1"):
        varnholt.load_model(tmp_path / "flipped.vmodel")
    with pytest.raises(OSError):
        varnholt.load_model(tmp_path / "missing.vmodel")
    with pytest.raises(varnholt.VarnholtError, match="order of a polynomial model is 0 to 30, not 31"):
        varnholt.build_model(calibration, "fit", order=31)
    with pytest.raises(ValueError):
        varnholt.build_model(calibration, "itp", order=2)
    with pytest.raises(varnholt.VarnholtError, match="the resolution is not a finite number"):
        varnholt.build_model(calibration, "sct", resolution=float("nan"))
    assert varnholt.build_model(calibration, "sct", resolution=25.0).info["points"] < calibration.count
    assert issubclass(varnholt.ModelFileError, varnholt.VarnholtError)


def test_float64_and_single_poses_come_back_as_given(calibration, poses):
    model = varnholt.build_model(calibration, "itp", weights=1)
    single, _ = model.correct(poses)
    double, inside = model.correct(poses.astype(np.float64))
    assert single.dtype == np.float32 and double.dtype == np.float64
    np.testing.assert_array_equal(bits(double), bits(single))
    one, flag = model.correct(poses[3].astype(np.float64))
    assert one.dtype == np.float64 and one.shape == (6,) and flag == inside[3]
    # The kinds' own classes as well.
    assert varnholt.PolyModel(calibration, 2).correct(poses.astype(np.float64)).dtype == np.float64


def test_dataframes_keep_their_index_and_columns(calibration, poses):
    pandas = pytest.importorskip("pandas")
    frame = pandas.DataFrame(poses.astype(np.float64), columns=["x", "y", "z", "az", "el", "rl"],
                             index=pandas.RangeIndex(100, 100 + len(poses), name="pose"))
    frame.insert(0, "label", "a")  # columns beside the pose are left out
    model = varnholt.build_model(calibration, "sct")
    corrected, inside = model.correct(frame)
    assert list(corrected.columns) == ["x", "y", "z", "az", "el", "rl"]
    assert corrected.index.equals(frame.index) and inside.index.equals(frame.index)
    assert corrected.dtypes.unique().tolist() == [np.float64]
    np.testing.assert_array_equal(bits(corrected.to_numpy()), bits(model.correct(poses)[0]))
    table = varnholt.compare(calibration, varnholt.read_calibration(os.path.join(EXAMPLES, "test.calib")),
                             [("fit", 3)])
    assert isinstance(table, pandas.DataFrame)


def test_compare_and_cross_validation_tables(calibration, test_set):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        rows = varnholt.compare(calibration, test_set, [("itp", 2), ("fit", 3), ("sct", 1)])
    rows = rows.to_dict("records") if hasattr(rows, "to_dict") else rows
    assert [r["configuration"] for r in rows] == ["uncorrected", "ITP weights 2", "FIT order 3", "SCT"]
    # The figures the tool's compare prints for these configurations (it
    # keeps them as floats).
    text = run_tool("compare", os.path.join(EXAMPLES, "grid.calib"), os.path.join(EXAMPLES, "test.calib"),
                    "--units", "degrees", "--format", "csv").decode().splitlines()
    header = text[0].split(",")
    tool = {line.split(",")[0]: dict(zip(header, line.split(","))) for line in text[1:]}
    for row, name in zip(rows, ["uncorrected", "ITP weights 2 (quadratic)", "FIT order 3", "SCT"]):
        assert row["mean_position"] == pytest.approx(float(tool[name]["test_position_mean"]), rel=1e-6), name
        assert row["mean_rotation_deg"] == pytest.approx(float(tool[name]["test_rotation_deg_mean"]), rel=1e-6), name
    # In the world frame, as the tool's compare --orientation-frame world.
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        world = varnholt.compare(calibration, test_set, [("itp", 2), ("fit", 3), ("sct", 1)], orientation_frame="world")
    world = world.to_dict("records") if hasattr(world, "to_dict") else world
    text = run_tool("compare", os.path.join(EXAMPLES, "grid.calib"), os.path.join(EXAMPLES, "test.calib"),
                    "--units", "degrees", "--format", "csv", "--orientation-frame", "world").decode().splitlines()
    tool = {line.split(",")[0]: dict(zip(text[0].split(","), line.split(","))) for line in text[1:]}
    for row, name in zip(world[1:], ["ITP weights 2 (quadratic)", "FIT order 3", "SCT"]):
        assert row["mean_rotation_deg"] == pytest.approx(float(tool[name]["test_rotation_deg_mean"]), rel=1e-6), name
    folds = varnholt.cross_validate(calibration, folds=4, seed=2, configurations=[("fit", 2), ("sct", 1)])
    folds = folds.to_dict("records") if hasattr(folds, "to_dict") else folds
    assert len(folds) == 3 and all(r["mean_position"] > 0 for r in folds)
    assert folds[1]["mean_position"] < folds[0]["mean_position"]
    fold = varnholt.tables.assign_folds(10, 3, seed=5)
    assert sorted(np.bincount(fold)) == [3, 3, 4]


def test_version_is_the_librarys():
    assert varnholt.__version__ == varnholt.library_version()
