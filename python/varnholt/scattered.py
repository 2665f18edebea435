"""The scattered-data model (SCT): barycentric interpolation over the
Delaunay tetrahedralization of the calibration points' measured positions."""

import ctypes
import math

from . import _library, findings
from ._model import Model, correct_flagged, resolution_value
from .errors import VarnholtError


def _release(lib, handle):
    lib.sct_release(handle)


class ScatteredModel(Model):
    """A scattered-data model built from any calibration set (sct_initialize):
    the points need not stand on a grid. A set whose points span less than
    three dimensions builds a model that gives back the measured poses
    (`corrects` is then False). MemoryError when the library cannot build
    one (also a library built without the geometry library, as on Windows).
    Points left out and a model that corrects nothing are warnings
    (CalibrationWarning).

    resolution: the side of the cubes whose calibration points are merged
    into one before the tetrahedralization (sct_initialize_resolution, as
    `varnholt correct sct --resolution`); 0 keeps every point, None takes
    the library's default, which thins only points far denser than their
    spread (samples along a path). Below 0 a ValueError; not a finite number
    a VarnholtError with the library's reason. `thinning` tells what was
    merged."""

    def __init__(self, calibration, resolution=None):
        lib = _library.library()
        h = resolution_value(resolution)
        handle = lib.sct_initialize_resolution(ctypes.byref(calibration._record()), -1.0 if h is None else h)
        if not handle:
            if h is not None and not math.isfinite(h):
                raise VarnholtError(_library.last_error())
            raise MemoryError("the scattered-data model cannot be built (out of memory, or a library "
                              "built without it)")
        self._lib, self._handle = lib, handle
        self._own(_release, lib, handle)
        findings.warn_sct(calibration, handle, stacklevel=2)

    def _describe(self):
        self._check_open()
        points, tetrahedra, faces = ctypes.c_int(), ctypes.c_int(), ctypes.c_int()
        corrects = self._lib.sct_describe(self._handle, ctypes.byref(points), ctypes.byref(tetrahedra),
                                          ctypes.byref(faces))
        return bool(corrects), points.value, tetrahedra.value, faces.value

    @property
    def corrects(self):
        """False when the points span less than three dimensions."""
        return self._describe()[0]

    @property
    def point_count(self):
        """The calibration points kept (repeats and unusable ones left out)."""
        return self._describe()[1]

    @property
    def tetrahedron_count(self):
        return self._describe()[2]

    @property
    def thinning(self):
        """(resolution, merged): the cube side the points were thinned at (the
        default's value when none was given, 0.0 for none) and the number of
        calibration points merged away (sct_describe_thinning)."""
        self._check_open()
        h, merged = ctypes.c_double(), ctypes.c_int()
        self._lib.sct_describe_thinning(self._handle, ctypes.byref(h), ctypes.byref(merged))
        return h.value, merged.value

    def correct(self, poses, out=None):
        """Corrects the measured poses (n, 6): x y z az el rl, angles in radians.

        Returns (corrected, inside): the corrected poses as a new (n, 6)
        float32 array (or in out, which may be poses itself), and a boolean array of n that is True where a
        tetrahedron contains the measured position (elsewhere the nearest
        hull face's correction was used). A single pose of six values gives
        (six values, bool).
        """
        self._check_open()
        return correct_flagged(lambda *arrays: self._lib.sct_evaluate_batch_threads(self._handle, *arrays),
                               poses, out)

    def __repr__(self):
        if self.closed:
            return "ScatteredModel(closed)"
        _, points, tetrahedra, _ = self._describe()
        return "ScatteredModel(%d points, %d tetrahedra)" % (points, tetrahedra)
