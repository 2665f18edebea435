"""Recorded tables as instruments export them (CSV, TSV, semicolon- or
white-space-separated, with or without a header line) read into calibration
sets and poses, as the varnholt tool reads them (`varnholt import`, and
`varnholt correct --input-format table`): the same layouts, column names,
rotations, units and refusals, and the same numbers to the bit.

    calibration = varnholt.read_calibration_table("run.csv", length_unit="m", output_length_unit="mm")
    poses = varnholt.read_pose_table("stream.csv", angle_unit="degrees")

Column names are compared in lower case with everything but letters and
digits left out ("Position X", "position_x" and "pos.x" are one name). A
name is a component, alone or with a role before or after it ("true_x",
"x_ref", "measured.qw"): roles true, ref, reference (the truth) and
measured, meas, tracker, tracked; position x y z (also px, pos_x,
position_x, tx); quaternion qw qx qy qz (any order of the columns); a
rotation matrix r11 ... r33 (or r00 ... r22) row by row; a 4 x 4 matrix
m11 ... m34 (or m00 ... m23), whose fourth column is the position; a
rotation vector rx ry rz (axis times angle); Euler angles e1 e2 e3 of the
sequence euler (scientific Python's names: lower case extrinsic, upper
case intrinsic); the system's angles az el rl, the turn Rz(rl) Ry(el)
Rx(az), which is Rotation.from_euler('xyz', [az, el, rl]); time t, time,
timestamp, seconds; sensor. A row with a blank cell (or nan: an occluded
marker) is left out and counted.

The rotations are computed in double with the formulas of the tool's
reader, and each result is rounded to float once, as the tool rounds what
it writes; a rotation matrix is replaced by the nearest rotation (singular
value decomposition).
"""

from __future__ import annotations

import math
import os
import re
import warnings
from typing import List, NamedTuple, Optional, Sequence, Tuple, Union

import numpy as np

from .calibration import Calibration, CalibrationFileError
from .findings import CalibrationWarning

# Quaternions and matrices further than this from unit length or
# orthogonality are normalised with a warning.
UNIT_TOLERANCE = 1e-3

_MICROMETRES = {"m": 1e6, "cm": 1e4, "mm": 1e3, "in": 25400.0}
_RADIANS = {"degrees": math.pi / 180, "deg": math.pi / 180, "radians": 1.0, "rad": 1.0}
_DELIMITERS = {"auto": None, "comma": ",", "tab": "\t", "semicolon": ";", "space": " "}
_ROLE_WORDS = {"true": ("true", "reference", "ref"), "measured": ("measured", "meas", "tracker", "tracked")}
_KINDS = ("quaternion", "matrix", "homogeneous", "rotation_vector", "euler", "system")
_SIZES = {"position": 3, "quaternion": 4, "matrix": 9, "homogeneous": 12, "rotation_vector": 3, "euler": 3,
          "system": 3}
_KIND_WORDS = {"quaternion": "a quaternion", "matrix": "a rotation matrix", "homogeneous": "a 4 x 4 matrix",
               "rotation_vector": "a rotation vector", "euler": "Euler angles e1 e2 e3",
               "system": "angles az el rl"}
_KIND_NAMES = {"quaternion": "qw qx qy qz", "matrix": "r11 ... r33", "homogeneous": "m11 ... m34",
               "rotation_vector": "rx ry rz", "euler": "e1 e2 e3", "system": "az el rl"}
_NUMBER = re.compile(r"[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?\Z")


class TableError(CalibrationFileError):
    """A recorded table that cannot be read; the message names the file and,
    where one is at fault, the line (line, else 0)."""

    def __init__(self, path: str, reason: str, line: int = 0):
        super().__init__("%s:%d" % (path, line) if line else path, reason)
        self.path, self.line = path, line


class _Table(NamedTuple):
    name: str
    columns: List[str]
    rows: List[List[str]]
    lines: List[int]


def _cell_value(cell: str) -> Optional[float]:
    """A cell's number; nan for a blank one (empty or nan); None for text."""
    text = cell.strip(" \t\r")
    if not text or text.lower() in ("nan", "+nan", "-nan"):
        return math.nan
    if not _NUMBER.match(text):
        return None
    value = float(text)
    return value if math.isfinite(value) else None


def _guess(line: str) -> str:
    if "\t" in line and "," not in line and ";" not in line:
        return "\t" if " " not in line.strip(" \t\r") else " "
    if "," in line:
        return ","
    if ";" in line:
        return ";"
    return " "


def _split(line: str, separator: str) -> List[str]:
    if separator == " ":
        return [cell for cell in re.split(r"[ \t\r]+", line) if cell]
    cells, cell, quoted, i = [], "", False, 0
    while i < len(line):
        c = line[i]
        if quoted:
            if c == '"' and line[i + 1:i + 2] == '"':
                cell += '"'
                i += 1
            elif c == '"':
                quoted = False
            else:
                cell += c
        elif c == '"' and not cell.strip(" \t\r"):
            cell, quoted = "", True
        elif c == separator:
            cells.append(cell.strip(" \t\r"))
            cell = ""
        else:
            cell += c
        i += 1
    cells.append(cell.strip(" \t\r"))
    return cells


def _read(path: Union[str, os.PathLike], delimiter: str, names: Optional[Sequence[str]]) -> _Table:
    if delimiter not in _DELIMITERS:
        raise ValueError("delimiter is one of %s, not %r" % (", ".join(_DELIMITERS), delimiter))
    separator = _DELIMITERS[delimiter]
    name = os.fsdecode(os.fspath(path))
    columns = [("" if n == "-" else n) for n in names] if names else []
    rows, lines, first = [], [], True
    with open(path, "r", encoding="utf-8", errors="replace", newline="") as file:
        for number, line in enumerate(file, 1):
            line = line.rstrip("\n")
            stripped = line.lstrip(" \t\r")
            if not stripped or stripped.startswith("#"):
                continue
            if separator is None:
                separator = _guess(line)
            cells = _split(line, separator)
            if first:
                first = False
                if any(_cell_value(c) is None for c in cells):
                    if not names:
                        columns = cells
                    elif len(cells) != len(names):
                        raise TableError(name, "the header names %d columns, columns %d" % (len(cells), len(names)),
                                         number)
                    continue
                if not names:
                    raise TableError(name, "no header line naming the columns: name them with columns (one "
                                     "name per column, '-' for a column to leave out)", number)
            if len(cells) != len(columns):
                raise TableError(name, "%d cells where the table has %d columns" % (len(cells), len(columns)),
                                 number)
            rows.append(cells)
            lines.append(number)
    if first:
        raise TableError(name, "no data: the table is empty")
    return _Table(name, columns, rows, lines)


def _normalised(name: str) -> str:
    return "".join(c for c in name.lower() if c.isascii() and c.isalnum())


def _component_names(columns: List[str]) -> dict:
    """name -> (part, slot) of every recognised component."""
    names = {}
    for t in ("t", "time", "timestamp", "seconds"):
        names[t] = ("time", 0)
    for t in ("sensor", "sensorid", "sensornumber"):
        names[t] = ("sensor", 0)
    for a, axis in enumerate("xyz"):
        for prefix in ("", "p", "pos", "position", "t"):
            names[prefix + axis] = ("position", a)
        for prefix in ("r", "rv", "rotvec", "rotationvector"):
            names[prefix + axis] = ("rotation_vector", a)
        for prefix in ("q", "quat", "quaternion", "orientation"):
            names[prefix + axis] = ("quaternion", a + 1)
        names["e%d" % (a + 1)] = ("euler", a)
        names["euler%d" % (a + 1)] = ("euler", a)
    for prefix in ("q", "quat", "quaternion", "orientation"):
        names[prefix + "w"] = ("quaternion", 0)
    for a, words in enumerate((("az", "azimuth"), ("el", "elevation"), ("rl", "roll"))):
        for word in words:
            names[word] = ("system", a)
    normal = [_normalised(c) for c in columns]
    r0 = 0 if any("r00" in n for n in normal) else 1
    m0 = 0 if any("m00" in n for n in normal) else 1
    for r in range(3):
        for c in range(3):
            names["r%d%d" % (r0 + r, r0 + c)] = ("matrix", 3 * r + c)
        for c in range(4):
            names["m%d%d" % (m0 + r, m0 + c)] = ("homogeneous", 4 * r + c)
    return names


def _layout(table: _Table) -> Tuple[dict, List[str]]:
    """{role: {part: [column or -1, ...]}} with "time" and "sensor", and the
    names of the columns that are no pose component."""
    names = _component_names(table.columns)
    layout = {role: {part: [-1] * n for part, n in _SIZES.items()} for role in ("plain", "true", "measured")}
    layout["time"], layout["sensor"] = [-1], [-1]
    unknown = []
    for c, column in enumerate(table.columns):
        n = _normalised(column)
        if not n:
            continue
        role, found = "plain", names.get(n)
        for r, words in _ROLE_WORDS.items():
            for word in words:
                if found is not None:
                    break
                if len(n) > len(word) and n.startswith(word):
                    found = names.get(n[len(word):])
                if found is None and len(n) > len(word) and n.endswith(word):
                    found = names.get(n[:-len(word)])
                if found is not None:
                    role = r
        if found is None:
            unknown.append(column)
            continue
        part, slot = found
        target = layout[part] if part in ("time", "sensor") else layout[role][part]
        if target[slot] >= 0:
            which = "" if role == "plain" else role + " "
            raise TableError(table.name, "columns %d ('%s') and %d ('%s') name the same %svalue"
                             % (target[slot] + 1, table.columns[target[slot]], c + 1, column, which))
        target[slot] = c
    return layout, unknown


def _kind(table: _Table, pose: dict, role: str) -> str:
    who = "" if role == "plain" else role + " "
    found = None
    for kind in _KINDS:
        given = sum(c >= 0 for c in pose[kind])
        if given == 0:
            continue
        if given != _SIZES[kind]:
            raise TableError(table.name, "the %sorientation as %s needs the columns %s; only %d of them are there"
                             % (who, _KIND_WORDS[kind], _KIND_NAMES[kind], given))
        if found is not None:
            raise TableError(table.name, "the %sorientation is given twice, as %s and as %s; leave one out with "
                             "columns ('-' for a column)" % (who, _KIND_WORDS[found], _KIND_WORDS[kind]))
        found = kind
    given = sum(c >= 0 for c in pose["position"])
    if given not in (0, 3):
        raise TableError(table.name, "the %sposition needs the columns x y z; only %d of them are there"
                         % (who, given))
    if given == 3 and found == "homogeneous":
        raise TableError(table.name, "the %sposition is given twice, as x y z and in a 4 x 4 matrix" % who)
    has_position = given == 3 or found == "homogeneous"
    if not has_position or found is None:
        known = ", ".join("'%s'" % c for c in table.columns)
        raise TableError(table.name, "no %s%s among the columns %s (names such as x y z and qw qx qy qz%s; or "
                         "name the columns with columns)" % (who, "orientation" if has_position else "position",
                                                             known, "" if role == "plain" else
                                                             ", with a role such as true_ or measured_"))
    return found


def _euler_sequence(name: str) -> Tuple[List[int], bool]:
    if not isinstance(name, str) or len(name) != 3:
        raise ValueError("an Euler sequence is three axes such as xyz or ZYX, not %r" % (name,))
    if not all(c in "xyzXYZ" for c in name):
        raise ValueError("the Euler sequence '%s' holds a letter other than x, y, z" % name)
    if not (name.islower() or name.isupper()):
        raise ValueError("the Euler sequence '%s' mixes cases: lower case is extrinsic (about the fixed axes), "
                         "upper case intrinsic (about the turned axes)" % name)
    axes = ["xyz".index(c.lower()) for c in name]
    if axes[0] == axes[1] or axes[1] == axes[2]:
        raise ValueError("the Euler sequence '%s' turns about one axis twice in a row" % name)
    return axes, name.isupper()


# Rotations as 3 x 3 nested lists of floats, each entry formed as the tool's
# linear algebra forms it (products summed left to right).

def _product(a: list, b: list) -> list:
    return [[a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j] for j in range(3)] for i in range(3)]


def _angle_axis(angle: float, axis: Sequence[float]) -> list:
    """The turn by angle about the unit vector axis."""
    s, c = math.sin(angle), math.cos(angle)
    sa = [s * a for a in axis]
    ca = [(1.0 - c) * a for a in axis]
    xy, xz, yz = ca[0] * axis[1], ca[0] * axis[2], ca[1] * axis[2]
    return [[ca[0] * axis[0] + c, xy - sa[2], xz + sa[1]],
            [xy + sa[2], ca[1] * axis[1] + c, yz - sa[0]],
            [xz - sa[1], yz + sa[0], ca[2] * axis[2] + c]]


_UNIT = ((1.0, 0.0, 0.0), (0.0, 1.0, 0.0), (0.0, 0.0, 1.0))


def _from_euler(axes: List[int], intrinsic: bool, a: Sequence[float]) -> list:
    r0, r1, r2 = (_angle_axis(a[k], _UNIT[axes[k]]) for k in range(3))
    return _product(_product(r0, r1), r2) if intrinsic else _product(_product(r2, r1), r0)


def _from_quaternion(w: float, x: float, y: float, z: float) -> Tuple[list, bool]:
    """The rotation of a quaternion, normalised; whether it was far from unit
    length. ValueError for a quaternion of length 0."""
    norm = math.sqrt(x * x + y * y + z * z + w * w)
    if not norm > 0:
        raise ValueError("a quaternion of length 0")
    w, x, y, z = w / norm, x / norm, y / norm, z / norm
    tx, ty, tz = 2 * x, 2 * y, 2 * z
    twx, twy, twz = tx * w, ty * w, tz * w
    txx, txy, txz = tx * x, ty * x, tz * x
    tyy, tyz, tzz = ty * y, tz * y, tz * z
    return ([[1 - (tyy + tzz), txy - twz, txz + twy],
             [txy + twz, 1 - (txx + tzz), tyz - twx],
             [txz - twy, tyz + twx, 1 - (txx + tyy)]], abs(norm - 1) > UNIT_TOLERANCE)


def _nearest_rotation(m: list) -> Tuple[list, bool]:
    """The rotation nearest to m and whether m was far from one. ValueError
    for a reflection."""
    array = np.array(m, dtype=np.float64)
    if np.linalg.det(array) < 0:
        raise ValueError("the rotation matrix is a reflection (its determinant is negative)")
    u, _, vt = np.linalg.svd(array)
    d = np.eye(3)
    if np.linalg.det(u @ vt) < 0:
        d[2, 2] = -1
    r = u @ d @ vt
    return r.tolist(), float(np.linalg.norm(array - r)) > UNIT_TOLERANCE


def _from_rotation_vector(v: Sequence[float]) -> list:
    angle = math.sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2])
    if angle == 0:
        return [list(row) for row in _UNIT]
    return _angle_axis(angle, [c / angle for c in v])


def _system_angles(r: list) -> Tuple[float, float, float]:
    return (math.atan2(r[2][1], r[2][2]), math.atan2(-r[2][0], math.hypot(r[2][1], r[2][2])),
            math.atan2(r[1][0], r[0][0]))


class _PoseReader:
    """The poses of one role, row by row, as (x y z az el rl) in double."""

    def __init__(self, table: _Table, layout: dict, role: str, length: float, angle: Optional[float],
                 euler: Tuple[List[int], bool]):
        self.table, self.columns, self.length, self.euler = table, layout[role], length, euler
        self.kind = _kind(table, self.columns, role)
        if self.kind in ("rotation_vector", "euler", "system") and angle is None:
            raise TableError(table.name, "the %sorientation is %s: say in which unit with angle_unit='degrees' or "
                             "'radians'" % ("" if role == "plain" else role + " ", _KIND_WORDS[self.kind]))
        self.angle = angle
        self.irregular, self.first_irregular = 0, 0

    def _cells(self, row: int, part: str, factor: float) -> Optional[List[float]]:
        values = []
        for column in self.columns[part]:
            cell = self.table.rows[row][column]
            value = _cell_value(cell)
            if value is None:
                raise TableError(self.table.name, "column %d ('%s'): '%s' is not a number"
                                 % (column + 1, self.table.columns[column], cell), self.table.lines[row])
            values.append(value * factor)
        return values

    def read(self, row: int) -> Optional[List[float]]:
        """The pose of the row, None when a cell it needs is blank."""
        kind, line = self.kind, self.table.lines[row]
        irregular = False
        values = self._cells(row, kind, self.angle if kind in ("rotation_vector", "euler", "system") else 1.0)
        position = None
        try:
            if kind == "quaternion":
                if any(math.isnan(v) for v in values):
                    return None
                rotation, irregular = _from_quaternion(*values)
            elif kind in ("matrix", "homogeneous"):
                if any(math.isnan(v) for v in values):
                    return None
                step = 4 if kind == "homogeneous" else 3
                rotation, irregular = _nearest_rotation([values[step * r:step * r + 3] for r in range(3)])
                if kind == "homogeneous":
                    position = [values[3] * self.length, values[7] * self.length, values[11] * self.length]
            elif kind == "rotation_vector":
                if any(math.isnan(v) for v in values):
                    return None
                rotation = _from_rotation_vector(values)
            elif kind == "euler":
                if any(math.isnan(v) for v in values):
                    return None
                rotation = _from_euler(*self.euler, values)
            else:
                if any(math.isnan(v) for v in values):
                    return None
                rotation = _from_euler([0, 1, 2], False, values)
        except ValueError as error:
            raise TableError(self.table.name, str(error), line) from None
        if position is None:
            position = self._cells(row, "position", self.length)
        if any(math.isnan(v) for v in position):
            return None
        if irregular:
            if self.irregular == 0:
                self.first_irregular = line
            self.irregular += 1
        return list(position) + list(_system_angles(rotation))


def _prepare(path, columns, delimiter, euler, angle_unit, length_factor):
    sequence = _euler_sequence(euler)
    angle = None
    if angle_unit is not None:
        try:
            angle = _RADIANS[str(angle_unit).lower()]
        except KeyError:
            raise ValueError("angle_unit is 'degrees' or 'radians', not %r" % (angle_unit,)) from None
    if isinstance(columns, str):
        columns = columns.split(",")
    table = _read(path, delimiter, columns)
    layout, unknown = _layout(table)
    return table, layout, unknown, sequence, angle


def _warn(table: _Table, unknown: List[str], readers: Sequence[_PoseReader], skipped: List[int],
          stacklevel: int) -> None:
    if unknown:
        warnings.warn(CalibrationWarning("%s: columns left unused (no pose component by their name): %s"
                                         % (table.name, ", ".join("'%s'" % n for n in unknown))),
                      stacklevel=stacklevel + 1)
    irregular = sum(r.irregular for r in readers)
    if irregular:
        first = min(r.first_irregular for r in readers if r.irregular)
        warnings.warn(CalibrationWarning("%s: %d quaternions or matrices more than 1e-3 from unit length or "
                                         "orthogonality, normalised (the first: line %d)"
                                         % (table.name, irregular, first), line=first),
                      stacklevel=stacklevel + 1)
    if skipped:
        warnings.warn(CalibrationWarning("%s: %d %s with a blank cell left out (the first: line %d)"
                                         % (table.name, len(skipped), "row" if len(skipped) == 1 else "rows",
                                            skipped[0]), line=skipped[0]),
                      stacklevel=stacklevel + 1)


def read_calibration_table(path: Union[str, os.PathLike], *, columns: Optional[Union[str, Sequence[str]]] = None,
                           delimiter: str = "auto", euler: str = "xyz", length_unit: Optional[str] = None,
                           output_length_unit: Optional[str] = None,
                           angle_unit: Optional[str] = None) -> Calibration:
    """A calibration set from a recorded table of true and measured poses,
    as `varnholt import TABLE --as calibration` writes it (read back with
    --units radians): each row's true pose (columns with a role true, ref,
    reference) and measured pose (measured, meas, tracker, tracked).

    columns: the names of the columns in order (a list, or comma-separated;
    '-' leaves a column out), for a table without a header line or to
    replace its header; delimiter: "auto", "comma", "tab", "semicolon" or
    "space"; euler: the sequence of columns e1 e2 e3; angle_unit:
    "degrees" or "radians", needed for Euler angles, rotation vectors and
    az el rl; length_unit and output_length_unit ("m", "cm", "mm", "in"):
    positions converted from the one to the other (both or neither).
    TableError (a CalibrationFileError) names the file and line of what it
    refuses; columns left unused, quaternions or matrices normalised and
    rows left out for a blank cell are warnings (CalibrationWarning)."""
    if (length_unit is None) != (output_length_unit is None):
        raise ValueError("length_unit and output_length_unit go together: the table's unit and the one wanted")
    factor = 1.0
    if length_unit is not None:
        try:
            factor = _MICROMETRES[length_unit] / _MICROMETRES[output_length_unit]
        except KeyError:
            raise ValueError("length units are 'm', 'cm', 'mm' or 'in', not %r, %r"
                             % (length_unit, output_length_unit)) from None
    table, layout, unknown, sequence, angle = _prepare(path, columns, delimiter, euler, angle_unit, factor)
    if not any(c >= 0 for role in ("true", "measured") for part in _SIZES for c in layout[role][part]):
        raise TableError(table.name, "a calibration file needs true and measured poses, and no column names a "
                         "role (true_x, measured_x, ...)")
    truth = _PoseReader(table, layout, "true", factor, angle, sequence)
    measured = _PoseReader(table, layout, "measured", factor, angle, sequence)
    pairs, skipped = [], []
    for row in range(len(table.rows)):
        a, b = truth.read(row), measured.read(row)
        if a is None or b is None:
            skipped.append(table.lines[row])
            continue
        pairs.append(a + b)
    _warn(table, unknown, (truth, measured), skipped, stacklevel=2)
    if not pairs:
        raise TableError(table.name, "no row with a complete pose")
    values = np.array(pairs, dtype=np.float64).astype(np.float32)
    calibration = Calibration(values[:, 0:3], values[:, 3:6], values[:, 6:9], values[:, 9:12])
    calibration._source = table.name
    return calibration


def read_pose_table(path: Union[str, os.PathLike], *, columns: Optional[Union[str, Sequence[str]]] = None,
                    delimiter: str = "auto", euler: str = "xyz", angle_unit: Optional[str] = None) -> np.ndarray:
    """The poses of a recorded table without roles, as `varnholt correct
    --input-format table` reads them: an (n, 6) float32 array x y z az el rl,
    angles in radians, positions as written (in the calibration's unit).
    Time, sensor and other columns are not read. The options, refusals and
    warnings are read_calibration_table's."""
    table, layout, unknown, sequence, angle = _prepare(path, columns, delimiter, euler, angle_unit, 1.0)
    reader = _PoseReader(table, layout, "plain", 1.0, angle, sequence)
    poses, skipped = [], []
    for row in range(len(table.rows)):
        pose = reader.read(row)
        if pose is None:
            skipped.append(table.lines[row])
        else:
            poses.append(pose)
    _warn(table, [], (reader,), skipped, stacklevel=2)
    return np.array(poses, dtype=np.float64).reshape(-1, 6).astype(np.float32)
