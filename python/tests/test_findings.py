"""The library's checks as warnings of the package's own category: the same
words the tool prints, and none for good data and models."""

import os
import subprocess
import warnings

import numpy as np
import pytest

import varnholt
from varnholt import findings
from conftest import EXAMPLES, TOOL

GRID = os.path.join(EXAMPLES, "grid.calib")
TEST = os.path.join(EXAMPLES, "test.calib")


def caught(build):
    """The CalibrationWarnings that build() gives, after checking that it
    gives no other warning."""
    with warnings.catch_warnings(record=True) as seen:
        warnings.simplefilter("always")
        result = build()
        if hasattr(result, "close"):
            result.close()
    assert all(issubclass(w.category, varnholt.CalibrationWarning) for w in seen), [str(w.message) for w in seen]
    return [w.message for w in seen]


def tool_warnings(*words):
    done = subprocess.run([TOOL, *words], capture_output=True, check=False)
    prefix = "varnholt: warning: "
    return [line[len(prefix):] for line in done.stderr.decode().splitlines() if line.startswith(prefix)]


def test_good_data_and_models_give_no_warning(calibration):
    assert caught(lambda: varnholt.read_calibration(GRID)) == []
    assert caught(lambda: varnholt.GridModel(calibration)) == []
    assert caught(lambda: varnholt.PolyModel(calibration, 3)) == []
    assert caught(lambda: varnholt.ScatteredModel(calibration)) == []


def test_an_order_the_grid_does_not_support_warns_as_the_tool_does(calibration):
    # The tool takes orders up to 7; the package any order.
    found = caught(lambda: varnholt.PolyModel(calibration, 7))
    assert [w.code for w in found] == [findings.ORDER_ABOVE_GRID]
    assert tool_warnings("correct", "fit", GRID, "--order", "7", "--units", "degrees",
                         "--input", os.devnull) == [str(found[0])]
    assert not found[0].falls_short
    found = caught(lambda: varnholt.PolyModel(calibration, 12))
    assert [w.code for w in found] == [findings.ORDER_ABOVE_GRID]
    assert "FIT order 12 is higher than the grid supports" in str(found[0])


def test_a_grid_model_on_scattered_data_warns(test_set):
    found = caught(lambda: varnholt.GridModel(test_set))
    assert [w.code for w in found] == [findings.FLAT_MOST]
    assert found[0].falls_short
    assert "all 300 grid cells have no volume" in str(found[0])
    assert "the true positions are not on a grid" in str(found[0])


def test_reading_warns_of_the_file_and_its_angles(tmp_path):
    entries = "0 0 0 10 20 30 0 0 0 10 20 30\n1 0 0 100000 0 0 1 0 0 10 0 0\n0 1 0 0 0 0 0 1 0 0 0 0\n"
    path = tmp_path / "short.calib"
    path.write_text("2\n" + entries)
    found = caught(lambda: varnholt.read_calibration(path, units="degrees"))
    assert [w.code for w in found] == [findings.DATA_AFTER, findings.ANGLE_BEYOND_TURN]
    assert str(found[0]) == (str(path) + ":4: the file declares 2 entries but holds 12 more numbers (1 more "
                             "entries) after them, which the reader ignores; to use them, write the count as 3")
    assert found[0].line == 4
    assert found[1].entry == 1
    assert "entry 2, line 3: true AZ 100000 degrees" in str(found[1])
    # Read as radians the same angles say "degrees".
    found = caught(lambda: varnholt.read_calibration(path, units="radians"))
    assert [w.code for w in found] == [findings.DATA_AFTER, findings.LOOKS_DEGREES]


def test_a_scattered_model_that_corrects_nothing_warns_and_errors_on_request():
    line = np.array([[x, 0, 0] for x in range(6)], dtype=np.float32)
    angles = np.zeros((6, 3), dtype=np.float32)
    calibration = varnholt.Calibration(line, angles, line + 0.5, angles)
    found = caught(lambda: varnholt.ScatteredModel(calibration))
    assert [w.code for w in found] == [findings.SCT_FLAT]
    assert found[0].falls_short
    with warnings.catch_warnings():
        warnings.simplefilter("error", varnholt.CalibrationWarning)
        with pytest.raises(varnholt.CalibrationWarning, match="span less than three dimensions"):
            varnholt.ScatteredModel(calibration)
