"""Recorded tables read by the package as the varnholt tool reads them: for
every layout, quaternion order, Euler sequence, unit and delimiter, the
calibration set of read_calibration_table holds the bits of `varnholt
import`'s file, and the poses of read_pose_table correct as `varnholt
correct --input-format table` corrects them; the refusals name the file and
line."""

import math
import os
import warnings

import numpy as np
import pytest

import varnholt
from conftest import EXAMPLES, parse_floats, run_tool

GRID = os.path.join(EXAMPLES, "grid.calib")
COUNT = 40
RNG = np.random.default_rng(5)


def bits(array):
    return np.ascontiguousarray(array, dtype=np.float32).view(np.uint32)


def random_quaternions(n):
    q = RNG.normal(size=(n, 4))
    return q / np.linalg.norm(q, axis=1)[:, None]


def matrices(q):
    w, x, y, z = q.T
    return np.stack([1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y),
                     2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x),
                     2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)], axis=1)


def axis_matrix(axis, angle):
    c, s = math.cos(angle), math.sin(angle)
    m = np.eye(3)
    i, j = [k for k in range(3) if k != axis]
    m[i, i], m[i, j], m[j, i], m[j, j] = c, -s, s, c
    return m


def euler_angles(m, sequence):
    """Angles of the sequence that give the matrix m (found numerically is
    enough: the table is what the tool and the package read alike)."""
    from scipy.optimize import least_squares
    axes = ["xyz".index(c) for c in sequence.lower()]

    def turn(a):
        r = [axis_matrix(axes[k], a[k]) for k in range(3)]
        return r[0] @ r[1] @ r[2] if sequence.isupper() else r[2] @ r[1] @ r[0]
    best = min((least_squares(lambda a: (turn(a) - m).ravel(), start) for start in
                ([0.3, 0.2, 0.1], [2.0, -1.0, 1.5], [-2.0, 1.0, -1.5])), key=lambda r: r.cost)
    return best.x


TRUE_Q, MEASURED_Q = random_quaternions(COUNT), random_quaternions(COUNT)
TRUE_P = np.round(RNG.uniform(-0.3, 0.3, (COUNT, 3)), 6)  # metres
MEASURED_P = np.round(TRUE_P + RNG.normal(0, 0.002, (COUNT, 3)), 6)


def cells(kind, q, sequence="xyz"):
    """The orientation cells of one row and their names."""
    if kind == "wxyz":
        return ["qw", "qx", "qy", "qz"], list(q)
    if kind == "xyzw":
        return ["qx", "qy", "qz", "qw"], [q[1], q[2], q[3], q[0]]
    m = matrices(q[None])[0]
    if kind == "matrix":
        return ["r%d%d" % (r, c) for r in (1, 2, 3) for c in (1, 2, 3)], list(m)
    if kind == "matrix0":
        return ["r%d%d" % (r, c) for r in (0, 1, 2) for c in (0, 1, 2)], list(m)
    if kind == "rotvec":
        angle = 2 * math.acos(min(1.0, abs(q[0])))
        axis = q[1:] * (1 if q[0] >= 0 else -1)
        v = axis / np.linalg.norm(axis) * angle
        return ["rx", "ry", "rz"], list(np.degrees(v))
    if kind == "system":
        r = m.reshape(3, 3)
        a = [math.atan2(r[2, 1], r[2, 2]), math.atan2(-r[2, 0], math.hypot(r[2, 1], r[2, 2])),
             math.atan2(r[1, 0], r[0, 0])]
        return ["az", "el", "rl"], list(np.degrees(a))
    return ["e1", "e2", "e3"], list(np.degrees(euler_angles(m.reshape(3, 3), sequence)))


def write_table(path, kind, sequence="xyz", separator=",", header=True, homogeneous=False, blank_row=None):
    names, rows = None, []
    for i in range(COUNT):
        row, row_names = [], []
        for role, q, p in (("true_", TRUE_Q[i], TRUE_P[i]), ("measured_", MEASURED_Q[i], MEASURED_P[i])):
            n, values = cells(kind, q, sequence)
            if homogeneous:
                m = matrices(q[None])[0]
                n = ["m%d%d" % (r, c) for r in (1, 2, 3) for c in (1, 2, 3, 4)]
                values = [m[0], m[1], m[2], p[0], m[3], m[4], m[5], p[1], m[6], m[7], m[8], p[2]]
            else:
                n, values = ["x", "y", "z"] + n, list(p) + values
            row_names += [role + name for name in n]
            row += ["%r" % float(v) for v in values]
        if i == blank_row:
            row[2] = ""
        names = row_names
        rows.append(separator.join(row))
    with open(path, "w") as f:
        if header:
            f.write(separator.join(names) + "\n")
        f.write("\n".join(rows) + "\n")
    return names


CASES = [
    ("wxyz", {}, {}),
    ("xyzw", {"separator": "\t"}, {}),
    ("matrix", {"separator": ";"}, {}),
    ("matrix0", {"separator": " "}, {}),
    ("rotvec", {}, {"angle_unit": "degrees"}),
    ("system", {}, {"angle_unit": "degrees"}),
    ("euler", {"sequence": "zyx"}, {"angle_unit": "degrees", "euler": "zyx"}),
    ("euler", {"sequence": "XYZ"}, {"angle_unit": "degrees", "euler": "XYZ"}),
    ("euler", {"sequence": "zxz"}, {"angle_unit": "degrees", "euler": "zxz"}),
    ("wxyz", {"homogeneous": True}, {}),
    ("wxyz", {"blank_row": 7}, {"length_unit": "m", "output_length_unit": "mm"}),
    ("wxyz", {"header": False}, {"columns": True}),
]


def tool_words(options, names):
    words = []
    for key, value in options.items():
        if key == "columns":
            words += ["--columns", ",".join(names)]
        else:
            words += ["--" + key.replace("_", "-"), value]
    return words


@pytest.mark.parametrize("kind,layout,options", CASES,
                         ids=["%s-%d" % (c[0], i) for i, c in enumerate(CASES)])
def test_a_calibration_table_as_varnholt_import_reads_it(tmp_path, kind, layout, options):
    if kind == "euler":
        pytest.importorskip("scipy")
    table = str(tmp_path / "run.txt")
    names = write_table(table, kind, **layout)
    written = str(tmp_path / "run.calib")
    run_tool("import", table, "--units", "radians", "--output", written, *tool_words(options, names))
    expected = varnholt.read_calibration(written, units="radians")
    given = {k: (names if k == "columns" else v) for k, v in options.items()}
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        got = varnholt.read_calibration_table(table, **given)
    for part in ("true_positions", "measured_positions", "true_angles", "measured_angles"):
        np.testing.assert_array_equal(bits(getattr(got, part)), bits(getattr(expected, part)), err_msg=part)
    assert got.count == COUNT - (1 if "blank_row" in layout else 0)
    messages = [str(w.message) for w in caught]
    if "blank_row" in layout:
        assert messages == ["%s: 1 row with a blank cell left out (the first: line 9)" % table]
    else:
        assert messages == []


def test_poses_of_a_table_correct_as_varnholt_correct_corrects_them(tmp_path):
    calibration = varnholt.read_calibration(GRID)
    low, high = calibration.measured_positions.min(axis=0), calibration.measured_positions.max(axis=0)
    positions = RNG.uniform(low, high, (COUNT, 3))
    table = tmp_path / "stream.csv"
    with open(table, "w") as f:
        f.write("time,X,Y,Z,qx,qy,qz,qw,sensor\n")
        for i, (p, q) in enumerate(zip(positions, MEASURED_Q)):
            f.write("%r,%r,%r,%r,%r,%r,%r,%r,%d\n" % (0.01 * i, *p, q[1], q[2], q[3], q[0], i % 2))
        f.write("9,1,2,,0,0,0,1,1\n")
    with pytest.warns(varnholt.CalibrationWarning, match="1 row with a blank cell left out"):
        poses = varnholt.read_pose_table(table)
    assert poses.shape == (COUNT, 6) and poses.dtype == np.float32
    out = run_tool("correct", "fit", GRID, "--order", "3", "--units", "degrees", "--pose-units", "radians",
                   "--input-format", "table", "--input", str(table))
    np.testing.assert_array_equal(bits(varnholt.PolyModel(calibration, 3).correct(poses)),
                                  bits(parse_floats(out, 6)))


@pytest.mark.parametrize("text,options,reason", [
    ("x,y,z,qw,qx,qy,qz\n1,2,3,1,0,0,0\n1,2,3,1,0,0\n", {}, r"t.csv:3: 6 cells where the table has 7 columns"),
    ("1,2,3,1,0,0,0\n", {}, r"t.csv:1: no header line naming the columns"),
    ("x,y,z,qw,qx,qy,qz\n1,2,3,0,0,0,0\n", {}, r"t.csv:2: a quaternion of length 0"),
    ("x,y,z,qw,qx,qy,qz\n1,2,three,1,0,0,0\n", {}, r"t.csv:2: column 3 \('z'\): 'three' is not a number"),
    ("x,y,z,qw,qx,qy\n1,2,3,1,0,0\n", {}, r"t.csv: the orientation as a quaternion needs the columns qw qx qy qz"),
    ("x,y,z,az,el,rl\n1,2,3,1,0,0\n", {}, r"t.csv: the orientation is angles az el rl: say in which unit"),
    ("x,y,z,r11,r12,r13,r21,r22,r23,r31,r32,r33\n1,2,3,1,0,0,0,1,0,0,0,-1\n", {},
     r"t.csv:2: the rotation matrix is a reflection"),
    ("x,x,y,z,qw,qx,qy,qz\n1,1,2,3,1,0,0,0\n", {}, r"t.csv: columns 1 \('x'\) and 2 \('x'\) name the same value"),
    ("", {}, r"t.csv: no data: the table is empty"),
])
def test_refusals_name_the_file_and_line(tmp_path, text, options, reason):
    path = tmp_path / "t.csv"
    path.write_text(text)
    with pytest.raises(varnholt.TableError, match=reason):
        varnholt.read_pose_table(path, **options)
    with pytest.raises(ValueError, match="Euler sequence 'xXy' mixes cases"):
        varnholt.read_pose_table(path, euler="xXy")
