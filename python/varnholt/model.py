"""Models of every kind through the library's model handle (VarnholtModel in
calib/varnholt.h): built once, corrected, described, saved to a model file
(.vmodel) and loaded again to exactly the bits that were built.

    model = varnholt.build_model(calibration, "itp", weights=2)
    model.save("grid.vmodel")
    same = varnholt.load_model("grid.vmodel")
    corrected, inside = same.correct(poses)
"""

from __future__ import annotations

import os
from typing import Any, Optional, Union

import numpy as np

from . import _library, findings
from ._model import Model, build_handle, resolution_value
from .calibration import Calibration


class CorrectionModel(Model):
    """A built model of any kind (ITP, FIT or SCT), made by build_model,
    load_model or from_bytes (or CorrectionModel.load, which loads a model
    file of any kind). Evaluation only reads it, so threads may share one
    model."""

    def __init__(self, handle: int, source: Optional[str] = None):
        """Takes a handle of the library's (varnholt_model_build,
        varnholt_model_load), which the model then releases."""
        self._adopt(handle, source)

    def correct(self, poses: Any, out: Optional[np.ndarray] = None) -> Any:
        """Corrects measured poses (n, 6): x y z az el rl, angles in radians.
        Returns (corrected, inside): float32 corrections (float64 for float64
        poses, computed in float32 all the same; or in out), and a boolean
        array, True where the pose lies in the model's domain (a cell, a
        tetrahedron; always for FIT). A single pose of six values gives (six
        values, bool). A DataFrame gives a DataFrame with its index and
        column names, and a Series "inside"."""
        return self._correct_in_domain(poses, out)

    def __repr__(self) -> str:
        if self.closed:
            return "CorrectionModel(closed)"
        return "CorrectionModel(%s %d)" % (self.kind, self.parameter)


def build_model(calibration: Calibration, kind: str, *, weights: Optional[int] = None,
                order: Optional[int] = None, resolution: Optional[float] = None,
                orientation_frame: str = "sensor") -> CorrectionModel:
    """Builds a model of kind "itp" (weights 1, 2 or 3), "fit" (order) or
    "sct" from a calibration set. resolution (SCT only): the side of the
    cubes whose calibration points are merged into one before the
    tetrahedralization (as `varnholt build --resolution`), 0 for none, None
    for the library's default (which thins only points far denser than their
    spread); below 0 a ValueError. orientation_frame: "sensor" (the
    default) corrects the orientation in the sensor's own frame, "world" in
    the tracker's frame at the sensor's position (a distorted field turns
    every orientation there alike), as `varnholt build --orientation-frame`.
    The library's reason for a refusal comes as VarnholtError (ValueError
    for arguments this function refuses); its checks of the model as
    warnings (CalibrationWarning)."""
    lib = _library.library()
    # The library's own words: a kind it adds is known here without a change.
    code = lib.varnholt_model_kind_code(str(kind).encode("ascii", "replace"))
    if code == 0:
        raise ValueError("kind must be 'itp', 'fit' or 'sct', not %r" % (kind,))
    if code == _library.VARNHOLT_MODEL_ITP:
        if weights is None or order is not None:
            raise ValueError("an ITP model takes weights (1, 2 or 3) and no order")
        parameter = weights
    elif code == _library.VARNHOLT_MODEL_FIT:
        if order is None or weights is not None:
            raise ValueError("a FIT model takes an order and no weights")
        parameter = order
    else:
        if weights is not None or order is not None:
            raise ValueError("an SCT model takes neither weights nor order")
        parameter = 1
    if isinstance(parameter, bool) or not isinstance(parameter, (int, np.integer)):
        raise TypeError("weights and order are integers, not %r" % (parameter,))
    if resolution is not None and code != _library.VARNHOLT_MODEL_SCT:
        raise ValueError("resolution is for an SCT model only")
    handle = build_handle(calibration, code, parameter, orientation_frame, resolution_value(resolution))
    model = CorrectionModel(handle, getattr(calibration, "_source", None))
    findings.warn_model(calibration, model, stacklevel=2)
    return model


def load_model(path: Union[str, os.PathLike]) -> CorrectionModel:
    """Loads a model file of any kind written by a model's save or 'varnholt
    build'. OSError when it cannot be opened; ModelFileError with the
    library's reason when it is no model file, damaged, truncated, of
    another version or byte order."""
    return CorrectionModel.load(path)


def from_bytes(data: bytes) -> CorrectionModel:
    """A model from a model file's bytes (ModelFileError as load_model)."""
    return CorrectionModel.from_bytes(data)
