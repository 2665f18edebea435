"""varnholt import: one set of true and measured poses written in every
layout, quaternion order, Euler sequence and unit must give the same
calibration file, and that file must hold the angles scipy's Rotation gives
for the system's convention, from_euler('xyz', [az, el, rl])."""

import numpy as np
import pytest
from scipy.spatial.transform import Rotation

from tool import ok, read_calibration, run

COUNT = 10
RNG = np.random.default_rng(7)
TRUE_POSITION = np.round(RNG.uniform(-300, 300, (COUNT, 3)), 3)  # millimetres
MEASURED_POSITION = np.round(TRUE_POSITION + RNG.normal(0, 2, (COUNT, 3)), 3)
TRUE_ROTATION = Rotation.random(COUNT, random_state=8)
MEASURED_ROTATION = Rotation.random(COUNT, random_state=9)
MM_PER = {"mm": 1.0, "cm": 10.0, "m": 1000.0, "in": 25.4}
SEQUENCES = ["xyz", "xzy", "yxz", "yzx", "zxy", "zyx", "xyx", "xzx", "yxy", "yzy", "zxz", "zyz"]


def fmt(v):
    return repr(float(v))


def write(path, header, rows, sep=","):
    with open(path, "w") as f:
        if header is not None:
            f.write(sep.join(header) + "\n")
        for row in rows:
            f.write(sep.join(row) + "\n")


def position_cells(p, unit):
    return [fmt(v / MM_PER[unit]) for v in p]


def orientation_cells(r, kind, sequence=None, degrees=True):
    if kind == "wxyz":
        q = r.as_quat()
        return [fmt(q[3]), *map(fmt, q[:3])]
    if kind == "xyzw":
        return list(map(fmt, r.as_quat()))
    if kind == "matrix":
        return list(map(fmt, r.as_matrix().ravel()))
    if kind == "rotvec":
        v = r.as_rotvec()
        return list(map(fmt, np.degrees(v) if degrees else v))
    if kind == "euler":
        return list(map(fmt, r.as_euler(sequence, degrees=degrees)))
    raise ValueError(kind)


NAMES = {"wxyz": ["qw", "qx", "qy", "qz"], "xyzw": ["qx", "qy", "qz", "qw"],
         "matrix": [f"r{a}{b}" for a in (1, 2, 3) for b in (1, 2, 3)],
         "rotvec": ["rx", "ry", "rz"], "euler": ["e1", "e2", "e3"]}


def table(path, kind, unit, sep=",", sequence=None, degrees=True, header=True, roles=("true_", "measured_"),
          extra_rows=()):
    names = [role + n for role in roles for n in ["x", "y", "z", *NAMES[kind]]]
    rows = []
    for i in range(COUNT):
        rows.append(position_cells(TRUE_POSITION[i], unit) +
                    orientation_cells(TRUE_ROTATION[i], kind, sequence, degrees) +
                    position_cells(MEASURED_POSITION[i], unit) +
                    orientation_cells(MEASURED_ROTATION[i], kind, sequence, degrees))
        if i == 3:
            rows.extend(extra_rows)
    write(path, names if header else None, rows, sep)
    args = ["--length-unit", unit, "--output-length-unit", "mm"]
    if kind in ("rotvec", "euler"):
        args += ["--angle-unit", "degrees" if degrees else "radians"]
    if sequence:
        args += ["--euler", sequence]
    if not header:
        args += ["--columns", ",".join(names)]
    return args


def homogeneous_table(path, unit):
    """A 4 x 4 matrix row by row, zero-based names, the position in its
    fourth column; suffix roles; whitespace, the columns named by
    --columns."""
    names, rows = [], []
    for role in ("_ref", "_tracker"):
        names += [f"m{r}{c}{role}" for r in range(4) for c in range(4)]
    for i in range(COUNT):
        row = []
        for r, p in ((TRUE_ROTATION[i], TRUE_POSITION[i]), (MEASURED_ROTATION[i], MEASURED_POSITION[i])):
            m = np.eye(4)
            m[:3, :3] = r.as_matrix()
            m[:3, 3] = p / MM_PER[unit]
            row += list(map(fmt, m.ravel()))
        rows.append(row)
    write(path, None, rows, " ")
    return ["--length-unit", unit, "--output-length-unit", "mm", "--columns", ",".join(names)]


def system_table(path):
    """The system's own angles az el rl in degrees, headers written as people
    write them, quoted, with a column the tool does not use."""
    header = ['"True Position X"', '"True Position Y"', '"True Position Z"', "true az", "true el", "true rl",
              "Measured.X", "Measured.Y", "Measured.Z", "measured_azimuth", "measured_elevation",
              "measured_roll", "frame"]
    rows = []
    for i in range(COUNT):
        rows.append(position_cells(TRUE_POSITION[i], "mm") +
                    orientation_cells(TRUE_ROTATION[i], "euler", "xyz") +
                    position_cells(MEASURED_POSITION[i], "mm") +
                    orientation_cells(MEASURED_ROTATION[i], "euler", "xyz") + [f"frame-{i}"])
    write(path, header, rows)
    return ["--angle-unit", "degrees"]


FORMATS = [
    ("csv_wxyz_mm", lambda p: table(p, "wxyz", "mm")),
    ("csv_xyzw_m", lambda p: table(p, "xyzw", "m")),
    ("tsv_matrix_cm", lambda p: table(p, "matrix", "cm", sep="\t")),
    ("semicolon_rotvec_in_radians", lambda p: table(p, "rotvec", "in", sep=";", degrees=False)),
    ("space_rotvec_degrees_no_header", lambda p: table(p, "rotvec", "mm", sep=" ", header=False)),
    ("homogeneous_zero_based", lambda p: homogeneous_table(p, "m")),
    ("system_angles_named_as_people_do", system_table),
    ("blank_cells_left_out", lambda p: table(p, "wxyz", "mm", extra_rows=[
        [""] + ["1"] * 13, ["1"] * 5 + ["NaN"] + ["1"] * 8])),
] + [(f"euler_{s}_{'deg' if i % 2 else 'rad'}", (lambda s, d: lambda p: table(p, "euler", "cm", sequence=s, degrees=d))(s, i % 2 == 1))
     for i, s in enumerate(SEQUENCES + [s.upper() for s in SEQUENCES])]


@pytest.fixture(scope="module")
def expected(tmp_path_factory):
    """The file of the first format, checked against scipy's angles."""
    folder = tmp_path_factory.mktemp("expected")
    args = FORMATS[0][1](str(folder / "t.csv"))
    ok("import", folder / "t.csv", "--units", "degrees", "--output", folder / "t.calib", *args)
    text = (folder / "t.calib").read_text()
    entries = read_calibration(folder / "t.calib")
    assert len(entries) == COUNT
    for i, e in enumerate(entries):
        want = np.concatenate([TRUE_POSITION[i], TRUE_ROTATION[i].as_euler("xyz", degrees=True),
                               MEASURED_POSITION[i], MEASURED_ROTATION[i].as_euler("xyz", degrees=True)])
        assert np.allclose(e, np.float32(want), rtol=2e-7, atol=2e-5), (i, e, want)
    return text


@pytest.mark.parametrize("name,make", FORMATS, ids=[f[0] for f in FORMATS])
def test_every_format_gives_the_same_calibration_file(tmp_path, expected, name, make):
    args = make(str(tmp_path / "table"))
    out, err = ok("import", tmp_path / "table", "--units", "degrees", "--output", tmp_path / "out.calib", *args)
    assert (tmp_path / "out.calib").read_text() == expected
    if name == "blank_cells_left_out":
        assert "2 rows with a blank cell left out (the first: line 6)" in out
    if name == "system_angles_named_as_people_do":
        assert "columns left unused (no pose component by their name): 'frame'" in err


def test_radians_and_records(tmp_path):
    """Radians written as radians; a table without roles becomes records,
    with its sensor and time after the six numbers."""
    rows = [[fmt(0.5 * j)] + position_cells(TRUE_POSITION[j], "mm") + orientation_cells(TRUE_ROTATION[j], "xyzw") +
            [str(j % 2 + 1)] for j in range(COUNT)]
    write(tmp_path / "s.csv", ["time", "x", "y", "z", "qx", "qy", "qz", "qw", "sensor"], rows)
    ok("import", tmp_path / "s.csv", "--units", "radians", "--output", tmp_path / "r.txt")
    lines = (tmp_path / "r.txt").read_text().splitlines()
    assert len(lines) == COUNT
    for j, line in enumerate(lines):
        v = [float(w) for w in line.split()]
        want = [*TRUE_POSITION[j], *TRUE_ROTATION[j].as_euler("xyz"), j % 2 + 1, 0.5 * j]
        assert np.allclose(v, np.float32(want), rtol=2e-7, atol=1e-6)


ERRORS = [
    ("not_a_number", "x,y,z,qw,qx,qy,qz\n1,2,3,1,0,0,0\n1,2,abc,1,0,0,0\n", [],
     "t:3: column 3 ('z'): 'abc' is not a number"),
    ("cell_count", "x,y,z,qw,qx,qy,qz\n1,2,3,1,0,0,0\n1,2,3,1,0,0\n", [], "t:3: 6 cells where the table has 7 columns"),
    ("no_header", "1 2 3 1 0 0 0\n", [], "t:1: no header line naming the columns"),
    ("angle_unit_missing", "x,y,z,az,el,rl\n1,2,3,10,20,30\n", [], "say in which unit with --angle-unit"),
    ("half_a_quaternion", "x,y,z,qw,qx\n1,2,3,1,0\n", [], "needs the columns qw qx qy qz; only 2 of them"),
    ("two_orientations", "x,y,z,qw,qx,qy,qz,rx,ry,rz\n1,2,3,1,0,0,0,0,0,0\n", ["--angle-unit", "degrees"],
     "the orientation is given twice, as a quaternion and as a rotation vector"),
    ("same_name_twice", "x,y,z,X,qw,qx,qy,qz\n1,2,3,4,1,0,0,0\n", [], "columns 1 ('x') and 4 ('X') name the same value"),
    ("zero_quaternion", "x,y,z,qw,qx,qy,qz\n1,2,3,0,0,0,0\n", [], "t:2: a quaternion of length 0"),
    ("reflection", "x,y,z,r11,r12,r13,r21,r22,r23,r31,r32,r33\n1,2,3,-1,0,0,0,1,0,0,0,1\n", [],
     "t:2: the rotation matrix is a reflection"),
    ("only_blank_rows", "x,y,z,qw,qx,qy,qz\n1,2,,1,0,0,0\n", [],
     "no row with a complete pose (1 row with a blank cell left out (the first: line 2)), nothing written"),
    ("calibration_without_roles", "x,y,z,qw,qx,qy,qz\n1,2,3,1,0,0,0\n", ["--as", "calibration"],
     "a calibration file needs true and measured poses"),
    ("strict_stops_at_a_warning", "x,y,z,qw,qx,qy,qz,frame\n1,2,3,1,0,0,0,a\n", ["--strict"],
     "stopped at the warning above (--strict)"),
    ("bad_euler_sequence", "x,y,z,e1,e2,e3\n1,2,3,1,2,3\n", ["--euler", "xYz", "--angle-unit", "degrees"],
     "mixes cases"),
]


@pytest.mark.parametrize("name,text,args,message", ERRORS, ids=[e[0] for e in ERRORS])
def test_errors_name_the_file_and_line_and_write_nothing(tmp_path, name, text, args, message):
    (tmp_path / "t").write_text(text)
    (tmp_path / "out").write_text("earlier\n")
    status, out, err = run("import", "t", "--units", "degrees", "--output", "out", *args, cwd=tmp_path)
    assert status in (1, 2) and message in err, err
    assert (tmp_path / "out").read_text() == "earlier\n"
