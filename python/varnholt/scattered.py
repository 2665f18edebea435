"""The scattered-data model (SCT): barycentric interpolation over the
Delaunay tetrahedralization of the calibration points' measured positions."""

from __future__ import annotations

import ctypes
from typing import Any, Optional, Tuple

import numpy as np

from . import _library, findings
from ._model import Model, build_handle, resolution_value
from .calibration import Calibration


class ScatteredModel(Model):
    """A scattered-data model built from any calibration set (the library's
    sct_initialize): the points need not stand on a grid; or loaded from a
    model file of a scattered-data model (ScatteredModel.load, from_bytes).
    A set whose points span less than three dimensions builds a model that
    gives back the measured poses (`corrects` is then False). A library that
    cannot build one says why (VarnholtError). Points left out and a model
    that corrects nothing are warnings (CalibrationWarning).

    resolution: the side of the cubes whose calibration points are merged
    into one before the tetrahedralization (sct_initialize_resolution, as
    `varnholt correct sct --resolution`); 0 keeps every point, None takes
    the library's default, which thins only points far denser than their
    spread (samples along a path). Below 0 a ValueError; not a finite number
    a VarnholtError with the library's reason. `thinning` tells what was
    merged.

    orientation_frame: "sensor" (the default) corrects the orientation in
    the sensor's own frame, "world" in the tracker's frame at the sensor's
    position, as `varnholt build --orientation-frame`."""

    _KIND = _library.VARNHOLT_MODEL_SCT

    def __init__(self, calibration: Calibration, resolution: Optional[float] = None, *,
                 orientation_frame: str = "sensor"):
        handle = build_handle(calibration, self._KIND, 1, orientation_frame, resolution_value(resolution))
        self._adopt(handle, getattr(calibration, "_source", None))
        findings.warn_model(calibration, self, stacklevel=2)

    def _describe(self) -> Tuple[bool, int, int, int]:
        self._check_open()
        points, tetrahedra, faces = ctypes.c_int(), ctypes.c_int(), ctypes.c_int()
        corrects = self._lib.sct_describe(self._lib.varnholt_model_sct(self._handle), ctypes.byref(points),
                                          ctypes.byref(tetrahedra), ctypes.byref(faces))
        return bool(corrects), points.value, tetrahedra.value, faces.value

    @property
    def corrects(self) -> bool:
        """False when the points span less than three dimensions."""
        return self._describe()[0]

    @property
    def point_count(self) -> int:
        """The calibration points kept (repeats and unusable ones left out)."""
        return self._describe()[1]

    @property
    def tetrahedron_count(self) -> int:
        """The number of tetrahedra."""
        return self._describe()[2]

    @property
    def thinning(self) -> Tuple[float, int]:
        """(resolution, merged): the cube side the points were thinned at (the
        default's value when none was given, 0.0 for none) and the number of
        calibration points merged away (sct_describe_thinning)."""
        self._check_open()
        h, merged = ctypes.c_double(), ctypes.c_int()
        self._lib.sct_describe_thinning(self._lib.varnholt_model_sct(self._handle), ctypes.byref(h),
                                        ctypes.byref(merged))
        return h.value, merged.value

    def correct(self, poses: Any, out: Optional[np.ndarray] = None) -> Any:
        """Corrects the measured poses (n, 6): x y z az el rl, angles in radians.

        Returns (corrected, inside): the corrected poses as a new (n, 6)
        float32 array (float64 for float64 poses, computed in float32 all
        the same; or in out, which may be poses itself), and a boolean array
        of n that is True where a tetrahedron contains the measured position
        (elsewhere the nearest hull face's correction was used). A single
        pose of six values gives (six values, bool); a DataFrame a DataFrame
        with its index and columns, and a Series "inside".
        """
        return self._correct_in_domain(poses, out)

    def __repr__(self) -> str:
        if self.closed:
            return "ScatteredModel(closed)"
        _, points, tetrahedra, _ = self._describe()
        return "ScatteredModel(%d points, %d tetrahedra)" % (points, tetrahedra)
