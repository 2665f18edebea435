"""Models of every kind through the library's model handle (VarnholtModel in
calib/varnholt.h): built once, corrected, described, saved to a model file
(.vmodel) and loaded again to exactly the bits that were built.

    model = varnholt.build_model(calibration, "itp", weights=2)
    model.save("grid.vmodel")
    same = varnholt.load_model("grid.vmodel")
    corrected, inside = same.correct(poses)
"""

from __future__ import annotations

import ctypes
import os
from typing import Any, Optional, Union

import numpy as np

from . import _frames, _library, findings
from ._model import Model, correct_flagged, resolution_value
from .calibration import Calibration
from .errors import ModelFileError, VarnholtError

_COMPONENTS = ("X", "Y", "Z", "AZ", "EL", "RL")


def _release(lib: Any, handle: int) -> None:
    lib.varnholt_model_release(handle)


class CorrectionModel(Model):
    """A built model of any kind (ITP, FIT or SCT), made by build_model,
    load_model or from_bytes. Evaluation only reads it, so threads may share
    one model."""

    def __init__(self, handle: int, source: Optional[str] = None):
        lib = _library.library()
        self._lib, self._handle, self.source = lib, handle, source
        self._own(_release, lib, handle)
        info = _library.VarnholtModelInfo()
        lib.varnholt_model_info(handle, ctypes.byref(info))
        self._info = info

    @property
    def kind(self) -> str:
        """"ITP", "FIT" or "SCT"."""
        return self._lib.varnholt_model_kind_name(self._info.kind).decode("ascii")

    @property
    def parameter(self) -> int:
        """The weights type (ITP), the order (FIT) or the weighting (SCT, 1)."""
        return self._info.parameter

    @property
    def info(self) -> dict:
        """points, elements (cells, terms or tetrahedra), hull_faces, and the
        components the model corrects and leaves uncorrected."""
        i = self._info
        corrected = [c for b, c in enumerate(_COMPONENTS) if i.corrected & (1 << b)]
        return {"kind": self.kind, "parameter": i.parameter, "points": i.points, "elements": i.elements,
                "hull_faces": i.hull_faces, "corrected": corrected,
                "uncorrected": [c for c in _COMPONENTS if c not in corrected]}

    def describe(self) -> str:
        """The library's one-line account of the model."""
        self._check_open()
        size = self._lib.varnholt_model_describe(self._handle, None, 0)
        text = ctypes.create_string_buffer(size + 1)
        self._lib.varnholt_model_describe(self._handle, text, size + 1)
        return text.value.decode("utf-8", "replace")

    def correct(self, poses: Any, out: Optional[np.ndarray] = None) -> Any:
        """Corrects measured poses (n, 6): x y z az el rl, angles in radians.
        Returns (corrected, inside): float32 corrections (float64 for float64
        poses, computed in float32 all the same; or in out), and a boolean
        array, True where the pose lies in the model's domain (a cell, a
        tetrahedron; always for FIT). A DataFrame gives a DataFrame with its
        index and column names, and a Series "inside"."""
        self._check_open()
        handle, lib = self._handle, self._lib
        return correct_flagged(
            lambda n, p, c, i, threads: lib.varnholt_model_evaluate_batch_threads(handle, n, p, c, i, threads),
            poses, out)

    def to_bytes(self) -> bytes:
        """The model file's bytes."""
        self._check_open()
        size = self._lib.varnholt_model_encode(self._handle, None, 0)
        buffer = ctypes.create_string_buffer(size)
        if size == 0 or self._lib.varnholt_model_encode(self._handle, buffer, size) != size:
            raise VarnholtError(_library.last_error())
        return buffer.raw

    def save(self, path: Union[str, os.PathLike]) -> None:
        """Writes the model file; VarnholtError with the library's reason."""
        self._check_open()
        if not self._lib.varnholt_model_save(self._handle, os.fsencode(os.fspath(path))):
            raise VarnholtError(_library.last_error())

    def __repr__(self) -> str:
        if self.closed:
            return "CorrectionModel(closed)"
        return "CorrectionModel(%s %d)" % (self.kind, self.parameter)


def build_model(calibration: Calibration, kind: str, *, weights: Optional[int] = None,
                order: Optional[int] = None, resolution: Optional[float] = None) -> CorrectionModel:
    """Builds a model of kind "itp" (weights 1, 2 or 3), "fit" (order) or
    "sct" from a calibration set. resolution (SCT only): the side of the
    cubes whose calibration points are merged into one before the
    tetrahedralization (as `varnholt build --resolution`), 0 for none, None
    for the library's default (which thins only points far denser than their
    spread); below 0 a ValueError. The library's reason for a refusal comes
    as VarnholtError (ValueError for arguments this function refuses); its
    checks of the model as warnings (CalibrationWarning)."""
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
    resolution = resolution_value(resolution)
    spec = _library.VarnholtModelSpec(kind=code, parameter=int(parameter))
    if resolution is not None:
        # The model description's convention: 0 the default, below 0 no thinning.
        spec.resolution = -1.0 if resolution == 0 else resolution
    record = calibration._record()
    handle = lib.varnholt_model_build(ctypes.byref(record), ctypes.byref(spec))
    if not handle:
        raise VarnholtError(_library.last_error())
    model = CorrectionModel(handle, getattr(calibration, "_source", None))
    findings.warn_model(calibration, model, stacklevel=2)
    return model


def load_model(path: Union[str, os.PathLike]) -> CorrectionModel:
    """Loads a model file written by CorrectionModel.save or 'varnholt build'.
    OSError when it cannot be opened; ModelFileError with the library's reason
    when it is no model file, damaged, truncated, of another version or byte
    order."""
    path = os.fspath(path)
    with open(path, "rb") as file:
        data = file.read()
    try:
        model = from_bytes(data)
    except ModelFileError as error:
        raise ModelFileError("%s: %s" % (path, error)) from None
    model.source = path
    return model


def from_bytes(data: bytes) -> CorrectionModel:
    """A model from a model file's bytes (ModelFileError as load_model)."""
    lib = _library.library()
    buffer = ctypes.create_string_buffer(bytes(data), len(data))
    handle = lib.varnholt_model_decode(buffer, len(data))
    if not handle:
        raise ModelFileError(_library.last_error())
    return CorrectionModel(handle)
