"""What every model kind shares: the poses handed to the library's batch
calls, and the release of the library's model (by close(), at the end of a
`with` block, or when the model is garbage-collected).

A model kind is a subclass that builds its C model in __init__, registers
its release with _own(), and corrects with the batch call of its kind.
"""

import threading
import weakref

import numpy as np

from . import _frames

# Poses in one call from which the batch calls run on every hardware thread
# (fewer poses gain nothing from it on a PC; python/bench/batch_cost.py
# measures it). The results are the same either way, to the bit.
THREADED_FROM = 20000


class _Scratch(threading.local):
    """Arrays for one pose, one set per thread, with their addresses read
    once: a single pose goes through them without new arrays and without
    reading an array's address, the larger part of a small call's cost."""

    def __init__(self):
        self.poses = np.empty((1, 6), dtype=np.float32)
        self.corrected = np.empty((1, 6), dtype=np.float32)
        self.inside = np.empty(1, dtype=np.intc)
        self.addresses = (self.poses.ctypes.data, self.corrected.ctypes.data, self.inside.ctypes.data)


_scratch = _Scratch()


def _single(poses, out):
    """The scratch arrays holding poses when it is a single pose of six
    values (a list, tuple or one-dimensional array) and no out is given;
    None otherwise, or when the values do not convert (the general path then
    says why)."""
    if out is not None:
        return None
    if type(poses) is np.ndarray:
        if poses.shape != (6,):
            return None
    elif not isinstance(poses, (list, tuple)) or len(poses) != 6:
        return None
    scratch = _scratch
    try:
        scratch.poses[0] = poses
    except (TypeError, ValueError):
        return None
    return scratch


def _threads(n):
    return 0 if n >= THREADED_FROM else 1


def resolution_value(resolution):
    """The thinning's cube side as a float, None for the library's default.
    ValueError below 0 (0 is no thinning); a value that is not finite is
    left for the library to refuse."""
    if resolution is None:
        return None
    if isinstance(resolution, bool):
        raise TypeError("resolution is a number, not %r" % (resolution,))
    value = float(resolution)
    if value < 0:
        raise ValueError("resolution is a cube side >= 0 (0: keep every point), not %r" % (resolution,))
    return value


def as_poses(poses):
    """poses as a C-ordered (n, 6) float32 array, without a copy when it is
    one already; a single pose of six values is taken as n = 1. Returns the
    array and whether a single pose was given."""
    array = np.ascontiguousarray(poses, dtype=np.float32)
    single = array.ndim == 1
    if single:
        array = array.reshape(1, -1)
    if array.ndim != 2 or array.shape[1] != 6:
        raise ValueError("poses must be (n, 6): x y z az el rl, angles in radians; got shape %s"
                         % (np.shape(poses),))
    return array, single


def output_for(array, out):
    """The array the corrections go to: a new one like array, or out, which
    must be a C-ordered float32 array of array's shape (array itself, for
    a correction in place, or one that does not overlap it)."""
    if out is None:
        return np.empty_like(array)
    if (not isinstance(out, np.ndarray) or out.dtype != np.float32 or out.shape != array.shape
            or not out.flags.c_contiguous or not out.flags.writeable):
        raise ValueError("out must be a writeable C-ordered float32 array of shape %s" % (array.shape,))
    if out is not array and np.shares_memory(out, array):
        raise ValueError("out overlaps the poses without being them")
    return out


def correct_flagged(batch, poses, out):
    """Corrects poses with a batch call that also gives inside flags:
    batch(n, poses, corrected, inside, threads) with the three arrays as
    addresses. Returns (corrected, inside), inside a boolean array of n; a
    single pose of six values gives (six values, bool). float64 poses give
    float64 corrections (computed in float32), a DataFrame a DataFrame with
    its index and columns and an "inside" Series (_frames)."""
    given = _frames.split(poses)
    poses = given.values
    scratch = _single(poses, out)
    if scratch is not None:
        batch(1, *scratch.addresses, 1)
        one = scratch.corrected[0].copy()
        return (one.astype(np.float64) if given.double else one), bool(scratch.inside[0])
    array, single = as_poses(poses)
    n = array.shape[0]
    corrected = output_for(array, out)
    inside = np.empty(n, dtype=np.intc)
    batch(n, array.ctypes.data, corrected.ctypes.data, inside.ctypes.data, _threads(n))
    inside = inside != 0
    if single:
        return (corrected[0].astype(np.float64) if given.double and out is None else corrected[0]), bool(inside[0])
    return _frames.give_back(given, corrected, inside, out is not None)


def correct_unflagged(batch, poses, out):
    """Corrects poses with a batch call without inside flags:
    batch(n, poses, corrected, threads). Returns the corrected poses (six
    values for a single pose), float64 and DataFrames as correct_flagged."""
    given = _frames.split(poses)
    poses = given.values
    scratch = _single(poses, out)
    if scratch is not None:
        batch(1, scratch.addresses[0], scratch.addresses[1], 1)
        one = scratch.corrected[0].copy()
        return one.astype(np.float64) if given.double else one
    array, single = as_poses(poses)
    n = array.shape[0]
    corrected = output_for(array, out)
    batch(n, array.ctypes.data, corrected.ctypes.data, _threads(n))
    if single:
        return corrected[0].astype(np.float64) if given.double and out is None else corrected[0]
    return _frames.give_back(given, corrected, None, out is not None)


class Model:
    """Base of the model kinds."""

    _finalizer = None

    def _own(self, release, *resources):
        """release(*resources) frees the C model; it runs exactly once."""
        self._finalizer = weakref.finalize(self, release, *resources)

    @property
    def closed(self):
        return self._finalizer is None or not self._finalizer.alive

    def close(self):
        """Releases the library's model; correct() fails afterwards."""
        if self._finalizer is not None:
            self._finalizer()

    def _check_open(self):
        if self.closed:
            raise ValueError("the model is closed")

    def __enter__(self):
        self._check_open()
        return self

    def __exit__(self, *exception):
        self.close()
        return False
