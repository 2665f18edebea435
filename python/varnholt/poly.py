"""The polynomial fit model (FIT)."""

import ctypes

import numpy as np

from . import _library, findings
from ._model import Model, correct_unflagged


def _release(lib, record):
    lib.deletefitmodel(ctypes.byref(record))


class PolyModel(Model):
    """Six least-squares polynomials of total degree order in the measured
    position, built from a calibration set (fit_initialize). Components the
    solve rejected, and an order above what the grid of the true positions
    supports, are warnings (CalibrationWarning)."""

    def __init__(self, calibration, order):
        if isinstance(order, bool) or not isinstance(order, (int, np.integer)):
            raise TypeError("order must be an integer, not %r" % (order,))
        lib = _library.library()
        record = _library.FitModel()
        if not lib.fit_initialize(ctypes.byref(calibration._record()), int(order), ctypes.byref(record)):
            raise MemoryError("no memory for the polynomial model")
        self._lib, self._record, self.order = lib, record, int(order)
        self._pointer = ctypes.pointer(record)
        self._own(_release, lib, record)
        findings.warn_fit(calibration, record, self.order, stacklevel=2)

    @property
    def terms(self):
        """The number of polynomial terms of each component."""
        self._check_open()
        return self._record.terms

    def correct(self, poses, out=None):
        """Corrects the measured poses (n, 6): x y z az el rl, angles in
        radians. Returns the corrected poses as a new (n, 6) float32 array
        (six values for a single pose), or in out, which may be poses itself."""
        self._check_open()
        record = self._pointer
        return correct_unflagged(lambda *arrays: self._lib.fit_evaluate_batch_threads(record, *arrays),
                                 poses, out)

    def __repr__(self):
        return "PolyModel(order %d%s)" % (self.order, ", closed" if self.closed else "")
