"""The grid interpolation model (ITP)."""

from __future__ import annotations

from typing import Any, Callable, Optional

import numpy as np

from . import _library, findings
from ._model import Model, build_handle, correct_batch, single
from .calibration import Calibration

WEIGHTS = {1: "linear", 2: "quadratic", 3: "logarithmic"}

# The weights type of a grid model this class builds: what correct uses
# when given none, and what a model file saved from it holds.
DEFAULT_WEIGHTS = 2


class GridModel(Model):
    """A grid model built from a calibration set on a regular grid (the
    library's itp_initialize, indexed once by itp_prepare), or loaded from a
    model file of a grid model (GridModel.load, from_bytes). A set whose
    true positions form no complete cell is refused (ValueError), as by the
    varnholt tool: such a model would correct nothing. Cells of no volume,
    or most points in no cell, are warnings (CalibrationWarning).

    orientation_frame: "sensor" (the default) corrects the orientation in
    the sensor's own frame, "world" in the tracker's frame at the sensor's
    position, as `varnholt build --orientation-frame`. A model built here
    holds the weights type 2 (quadratic) as its own; a loaded one the
    file's."""

    _KIND = _library.VARNHOLT_MODEL_ITP

    def __init__(self, calibration: Calibration, *, orientation_frame: str = "sensor"):
        handle = build_handle(calibration, self._KIND, DEFAULT_WEIGHTS, orientation_frame)
        self._adopt(handle, getattr(calibration, "_source", None))
        if self._info.elements == 0:
            self.close()
            raise ValueError("the true positions form no complete grid cell (a cube of eight "
                             "grid points); a grid model cannot be built")
        findings.warn_model(calibration, self, stacklevel=2)

    @property
    def cell_count(self) -> int:
        """The number of grid cells."""
        self._check_open()
        return self._info.elements

    @property
    def weights(self) -> int:
        """The model's own weights type, which correct uses when given none."""
        return self._info.parameter

    def correct(self, poses: Any, weights: Optional[int] = None, out: Optional[np.ndarray] = None) -> Any:
        """Corrects the measured poses (n, 6): x y z az el rl, angles in radians.

        weights: 1 linear, 2 quadratic, 3 logarithmic corner weighting; None
        the model's own (2 for a model built here).
        Returns (corrected, inside): the corrected poses as a new (n, 6)
        float32 array (float64 for float64 poses, computed in float32 all
        the same; or in out, which may be poses itself), and a boolean array
        of n that is True where the measured position lies in a grid cell
        (elsewhere the nearest cell was used). A single pose of six values
        gives (six values, bool); a DataFrame a DataFrame with its index and
        columns, and a Series "inside".
        """
        if self._finalizer is None or not self._finalizer.alive:
            raise ValueError("the model is closed")
        own = weights is None or weights == self._info.parameter
        if not own and weights not in WEIGHTS:
            raise ValueError("weights must be 1 (linear), 2 (quadratic) or 3 (logarithmic), not %r"
                             % (weights,))
        if out is None:
            one = single(self._lib.varnholt_model_evaluate if own else self._weighted(int(weights)),
                         self._handle_argument, poses)
            if one is not None:
                return one[0], one[1] != 0
        lib, handle = self._lib, self._handle
        code = self._info.parameter if own else int(weights)
        return correct_batch(
            lambda n, p, c, i, threads: lib.varnholt_model_evaluate_batch_weights(handle, code, n, p, c, i, threads),
            poses, out, True)

    def _weighted(self, weights: int) -> Callable[[Any, Any, Any], int]:
        """The one-pose call with another weights type: (handle, pose,
        corrected) -> the inside flag."""
        batch = self._lib.varnholt_model_evaluate_batch_weights
        return lambda handle, pose, corrected: batch(handle, weights, 1, pose, corrected, None, 1)

    def __repr__(self) -> str:
        return "GridModel(%s)" % ("closed" if self.closed else "%d cells" % self._info.elements)
