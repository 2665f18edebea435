"""The grid interpolation model (ITP)."""

import ctypes

from . import _library, findings
from ._model import Model, correct_flagged

WEIGHTS = {1: "linear", 2: "quadratic", 3: "logarithmic"}


def _release(lib, record, index):
    # The index refers to the model: released first.
    if index:
        lib.itp_release(index)
    lib.deleteitpmodel(ctypes.byref(record))


class GridModel(Model):
    """A grid model built from a calibration set on a regular grid
    (itp_initialize), indexed once (itp_prepare) for the batch correction.
    A set whose true positions form no complete cell is refused (ValueError),
    as by the varnholt tool: such a model would correct nothing. Cells of no
    volume, or most points in no cell, are warnings (CalibrationWarning)."""

    def __init__(self, calibration):
        lib = _library.library()
        record = _library.ItpModel()
        if not lib.itp_initialize(ctypes.byref(calibration._record()), ctypes.byref(record)):
            raise MemoryError("no memory for the grid model")
        if record.cell_count == 0:
            lib.deleteitpmodel(ctypes.byref(record))
            raise ValueError("the true positions form no complete grid cell (a cube of eight "
                             "grid points); a grid model cannot be built")
        index = lib.itp_prepare(ctypes.byref(record))
        if not index:
            lib.deleteitpmodel(ctypes.byref(record))
            raise MemoryError("no memory for the search index of the grid model")
        self._lib, self._record, self._index = lib, record, index
        self._own(_release, lib, record, index)
        findings.warn_itp(calibration, record, stacklevel=2)

    @property
    def cell_count(self):
        """The number of grid cells."""
        self._check_open()
        return self._record.cell_count

    def correct(self, poses, weights=2, out=None):
        """Corrects the measured poses (n, 6): x y z az el rl, angles in radians.

        weights: 1 linear, 2 quadratic, 3 logarithmic corner weighting.
        Returns (corrected, inside): the corrected poses as a new (n, 6)
        float32 array (or in out, which may be poses itself), and a boolean
        array of n that is True where the measured position lies in a grid
        cell (elsewhere the nearest cell was used). A single pose of six
        values gives (six values, bool).
        """
        if weights not in WEIGHTS:
            raise ValueError("weights must be 1 (linear), 2 (quadratic) or 3 (logarithmic), not %r"
                             % (weights,))
        self._check_open()
        code = _library.ITP_WEIGHTS_LINEAR + weights - 1
        return correct_flagged(lambda *arrays: self._lib.itp_evaluate_batch_threads(self._index, code, *arrays),
                               poses, out)

    def __repr__(self):
        return "GridModel(%s)" % ("closed" if self.closed else "%d cells" % self._record.cell_count)
