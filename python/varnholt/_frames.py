"""Poses as the caller gives them and as they are handed back: numpy arrays
of any dtype (float64 in, float64 out; the computation itself stays float32
as the library does it) and, where pandas is installed, DataFrames, whose
index and column names come back with the corrections."""

from __future__ import annotations

from typing import Any, NamedTuple, Optional

import numpy as np

POSE_COLUMNS = ("x", "y", "z", "az", "el", "rl")

try:  # pandas is optional: DataFrames are taken only where it is installed.
    import pandas as _pandas
except ImportError:  # pragma: no cover - depends on the installation
    _pandas = None


class Given(NamedTuple):
    """What the poses were given as: the values for the library, and how to
    give the corrections back."""
    values: Any
    index: Any = None       # the DataFrame's index, or None for an array
    columns: Any = None     # the DataFrame's columns taken as the pose
    double: bool = False    # float64 in: float64 out


def have_pandas() -> bool:
    return _pandas is not None


def split(poses: Any) -> Given:
    """The poses' values, with what a DataFrame or a float64 array carries.
    A DataFrame gives its columns x y z az el rl when it has all six (others
    are left out), else it must have exactly six columns."""
    if _pandas is not None and isinstance(poses, _pandas.DataFrame):
        names = [str(c) for c in poses.columns]
        if all(c in names for c in POSE_COLUMNS):
            frame = poses[[poses.columns[names.index(c)] for c in POSE_COLUMNS]]
        elif poses.shape[1] == 6:
            frame = poses
        else:
            raise ValueError("a DataFrame of poses needs the columns x y z az el rl, or exactly six "
                             "columns; got %s" % (list(poses.columns),))
        values = frame.to_numpy()
        return Given(values, frame.index, frame.columns, values.dtype == np.float64)
    double = isinstance(poses, np.ndarray) and poses.dtype == np.float64
    return Given(poses, None, None, double)


def give_back(given: Given, corrected: np.ndarray, inside: Optional[np.ndarray] = None,
              out_given: bool = False) -> Any:
    """The corrections as the poses came: a DataFrame (with an "inside"
    Series beside it) for a DataFrame, float64 for float64 unless out was
    given, else the float32 array."""
    if given.index is not None:
        frame = _pandas.DataFrame(corrected.astype(np.float64) if given.double else corrected,
                                  index=given.index, columns=given.columns)
        if inside is None:
            return frame
        return frame, _pandas.Series(inside, index=given.index, name="inside")
    if given.double and not out_given:
        corrected = corrected.astype(np.float64)
    return corrected if inside is None else (corrected, inside)


def table(rows: list) -> Any:
    """Rows (dicts) as a DataFrame where pandas is installed, else as they are."""
    if _pandas is not None:
        return _pandas.DataFrame(rows)
    return rows
