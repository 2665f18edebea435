"""varnholt correct --output-format: the corrected orientation as a
quaternion or a rotation matrix, the rotation scipy's Rotation gives the
corrected angles in the system's convention, from_euler('xyz', [az, el, rl])."""

import json

import numpy as np
import pytest
from scipy.spatial.transform import Rotation

from tool import example, ok

# Degrees as the plug-in converts them: the floats 180 and 3.1416.
RADIANS_PER_DEGREE = float(np.float32(3.1416)) / float(np.float32(180))


def corrected(*args):
    out, _ = ok("correct", "fit", example("grid.calib"), "--order", "3", "--units", "degrees", "--input",
                example("records.txt"), *args)
    return out


@pytest.fixture(scope="module")
def angles():
    return [[float(v) for v in line.split()] for line in corrected().splitlines()]


@pytest.mark.parametrize("form,count", [("quaternion", 4), ("matrix", 9)])
def test_orientation_is_the_rotation_of_the_corrected_angles(angles, form, count):
    lines = corrected("--output-format", form, "--inside").splitlines()
    assert len(lines) == len(angles) == 600
    for line, a in zip(lines, angles):
        v = [float(w) for w in line.split()]
        assert v[:3] == a[:3]
        # The inside flag, then the rest of the line as it was.
        assert v[3 + count:] == [1.0 if v[3 + count] else 0.0, *a[6:]]
        r = Rotation.from_euler("xyz", np.array(a[3:6]) * RADIANS_PER_DEGREE)
        if form == "quaternion":
            q = r.as_quat()
            want = np.array([q[3], *q[:3]]) * (1 if q[3] >= 0 else -1)
            assert v[3] >= 0
        else:
            want = r.as_matrix().ravel()
        assert np.allclose(v[3:3 + count], want, atol=2e-6), (line, want)


def test_csv_and_json_carry_the_same_numbers():
    text = corrected("--output-format", "matrix").splitlines()
    rows = corrected("--output-format", "matrix", "--format", "csv").splitlines()
    assert rows[0] == "line,x,y,z,r11,r12,r13,r21,r22,r23,r31,r32,r33,rest"
    records = json.loads(corrected("--output-format", "matrix", "--format", "json"))["poses"]
    for line, row, record in zip(text, rows[1:], records):
        numbers = [float(w) for w in line.split()[:12]]
        assert [float(w) for w in row.split(",")[1:13]] == numbers
        assert record["pose"][:3] + record["matrix"] == pytest.approx(numbers, rel=1e-7)


def test_a_recorded_table_is_corrected_as_its_records(tmp_path):
    """The example's records written as a table of quaternions (scalar last,
    a header, the sensor and time after them) come out as the records do,
    to float rounding, with the same rest of each line."""
    rows = ["x,y,z,qx,qy,qz,qw,sensor,time"]
    with open(example("records.txt")) as f:
        for line in f:
            v = line.split()
            q = Rotation.from_euler("xyz", [float(a) for a in v[3:6]], degrees=True).as_quat()
            rows.append(",".join(v[:3] + [repr(float(c)) for c in q] + v[6:]))
    (tmp_path / "poses.csv").write_text("\n".join(rows) + "\n")
    want = corrected().splitlines()
    out, _ = ok("correct", "fit", example("grid.calib"), "--order", "3", "--units", "degrees", "--input",
                tmp_path / "poses.csv", "--input-format", "table")
    got = out.splitlines()
    assert len(got) == len(want) == 600
    for a, b in zip(got, want):
        x, y = a.split(), b.split()
        assert x[6:] == y[6:]
        assert np.allclose([float(w) for w in x[:6]], [float(w) for w in y[:6]], atol=1e-4)
