"""What every model kind shares: the poses handed to the library's batch
calls, and the release of the library's model (by close(), at the end of a
`with` block, or when the model is garbage-collected).

A model kind is a subclass that builds its C model in __init__, registers
its release with _own(), and corrects with the batch call of its kind.
"""

import weakref

import numpy as np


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
    batch(n, poses, corrected, inside) with the three as addresses.
    Returns (corrected, inside), inside a boolean array of n; a single pose
    of six values gives (six values, bool)."""
    array, single = as_poses(poses)
    n = array.shape[0]
    corrected = output_for(array, out)
    inside = np.empty(n, dtype=np.intc)
    batch(n, array.ctypes.data, corrected.ctypes.data, inside.ctypes.data)
    inside = inside != 0
    if single:
        return corrected[0], bool(inside[0])
    return corrected, inside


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
