"""The polynomial fit model (FIT)."""

from __future__ import annotations

from typing import Any, Optional

import numpy as np

from . import _library, findings
from ._model import Model, build_handle, correct_batch, single
from .calibration import Calibration


class PolyModel(Model):
    """Six least-squares polynomials of total degree order in the measured
    position, built from a calibration set (the library's fit_initialize),
    or loaded from a model file of a polynomial model (PolyModel.load,
    from_bytes). Components the solve rejected, and an order above what the
    grid of the true positions supports, are warnings (CalibrationWarning).

    orientation_frame: "sensor" (the default) fits the orientation's
    correction in the sensor's own frame, "world" in the tracker's frame, as
    `varnholt build --orientation-frame`."""

    _KIND = _library.VARNHOLT_MODEL_FIT

    def __init__(self, calibration: Calibration, order: int, *, orientation_frame: str = "sensor"):
        if isinstance(order, bool) or not isinstance(order, (int, np.integer)):
            raise TypeError("order must be an integer, not %r" % (order,))
        handle = build_handle(calibration, self._KIND, int(order), orientation_frame)
        self._adopt(handle, getattr(calibration, "_source", None))
        findings.warn_model(calibration, self, stacklevel=2)

    @property
    def order(self) -> int:
        """The polynomials' total degree."""
        return self._info.parameter

    @property
    def terms(self) -> int:
        """The number of polynomial terms of each component."""
        self._check_open()
        return self._info.elements

    def correct(self, poses: Any, out: Optional[np.ndarray] = None) -> Any:
        """Corrects the measured poses (n, 6): x y z az el rl, angles in
        radians. Returns the corrected poses as a new (n, 6) float32 array
        (float64 for float64 poses, computed in float32 all the same; six
        values for a single pose), or in out, which may be poses itself; a
        DataFrame gives a DataFrame with its index and columns."""
        if self._finalizer is None or not self._finalizer.alive:
            raise ValueError("the model is closed")
        if out is None:
            one = single(self._lib.varnholt_model_evaluate, self._handle_argument, poses)
            if one is not None:
                return one[0]
        lib, handle = self._lib, self._handle
        return correct_batch(
            lambda n, p, c, i, threads: lib.varnholt_model_evaluate_batch_threads(handle, n, p, c, None, threads),
            poses, out, False)

    def __repr__(self) -> str:
        return "PolyModel(order %d%s)" % (self.order, ", closed" if self.closed else "")
