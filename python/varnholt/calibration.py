"""Calibration data sets: read from a calibration file, or made from arrays."""

from __future__ import annotations

import ctypes
import os
from typing import Any, Union

import numpy as np

from . import _library, findings

_COLUMNS = ("Xt", "Yt", "Zt", "Xm", "Ym", "Zm", "AZt", "ELt", "RLt", "AZm", "ELm", "RLm")
_UNITS = {"degrees": _library.ANGLES_DEGREES, "radians": _library.ANGLES_RADIANS}


class CalibrationFileError(ValueError):
    """A calibration file that could not be read; the message names the file."""

    def __init__(self, path: str, reason: str):
        super().__init__("%s: %s" % (path, reason))
        self.path = path


class Calibration:
    """A calibration data set of count entries, as the library holds it.

    true_positions, measured_positions, true_angles and measured_angles are
    (count, 3) float32 views (x y z; az el rl in radians) of one array whose
    rows are the library's twelve columns, so changes to them reach the
    models built afterwards.
    """

    def __init__(self, true_positions: Any, true_angles: Any, measured_positions: Any, measured_angles: Any):
        """A data set from four (count, 3) arrays (any float type; kept as
        float32), angles in radians."""
        parts = [np.asarray(a, dtype=np.float32) for a in
                 (true_positions, measured_positions, true_angles, measured_angles)]
        count = parts[0].shape[0] if parts[0].ndim == 2 else -1
        for part in parts:
            if part.ndim != 2 or part.shape != (count, 3):
                raise ValueError("each of the four arrays must be (count, 3), the same count")
        self._columns = np.ascontiguousarray(np.concatenate([p.T for p in parts]), dtype=np.float32)

    @classmethod
    def _from_columns(cls, columns: np.ndarray) -> "Calibration":
        calibration = cls.__new__(cls)
        calibration._columns = columns
        return calibration

    @property
    def count(self) -> int:
        """The number of entries."""
        return self._columns.shape[1]

    def __len__(self) -> int:
        return self.count

    @property
    def true_positions(self) -> np.ndarray:
        """(count, 3) float32: the true positions x y z."""
        return self._columns[0:3].T

    @property
    def measured_positions(self) -> np.ndarray:
        """(count, 3) float32: the measured positions x y z."""
        return self._columns[3:6].T

    @property
    def true_angles(self) -> np.ndarray:
        """(count, 3) float32: the true angles az el rl, radians."""
        return self._columns[6:9].T

    @property
    def measured_angles(self) -> np.ndarray:
        """(count, 3) float32: the measured angles az el rl, radians."""
        return self._columns[9:12].T

    def _record(self) -> _library.CalibData:
        """A CalibData pointing into this data set (valid while self lives)."""
        record = _library.CalibData()
        record.count = self.count
        base = self._columns.ctypes.data
        stride = self._columns.strides[0]
        for row, name in enumerate(_COLUMNS):
            setattr(record, name, ctypes.cast(base + row * stride, ctypes.POINTER(ctypes.c_float)))
        return record

    def __repr__(self) -> str:
        return "Calibration(count=%d)" % self.count


def read_calibration(path: Union[str, os.PathLike], units: str = "degrees") -> Calibration:
    """Reads a calibration file with the library's reader (readcalibfile).

    units: "degrees" (converted to radians as the library converts them) or
    "radians". Raises OSError when the file cannot be opened and
    CalibrationFileError when it holds no entry count or no complete entry.
    What the library's checks find in the file and its data comes as
    warnings (varnholt.CalibrationWarning).
    """
    try:
        code = _UNITS[units.lower()]
    except (KeyError, AttributeError):
        raise ValueError("units must be 'degrees' or 'radians', not %r" % (units,)) from None
    path = os.fspath(path)
    # The reader cannot say why it failed; opening the file first gives the
    # system's reason for a file that cannot be read at all.
    with open(path, "rb"):
        pass
    lib = _library.library()
    record = _library.CalibData()
    count = lib.readcalibfile(os.fsencode(path), ctypes.byref(record), code)
    try:
        if count <= 0:
            if not record.Xt:
                if record.count < 0:
                    reason = "a negative entry count (%d)" % record.count
                elif record.count > 0:
                    reason = "no memory for %d entries" % record.count
                else:
                    reason = "no entry count at its start"
            else:
                reason = "no complete entry of twelve numbers"
            raise CalibrationFileError(path, "not a calibration file: " + reason)
        columns = np.empty((12, count), dtype=np.float32)
        for row, name in enumerate(_COLUMNS):
            columns[row] = np.ctypeslib.as_array(getattr(record, name), shape=(count,))
        findings.warn_read(path, record, code, stacklevel=2)
    finally:
        lib.deletecalibdata(ctypes.byref(record))
    calibration = Calibration._from_columns(columns)
    calibration._source = path  # names the file in the warnings of its models
    return calibration
