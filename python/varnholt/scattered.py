"""The scattered-data model (SCT): barycentric interpolation over the
Delaunay tetrahedralization of the calibration points' measured positions."""

import ctypes

from . import _library, findings
from ._model import Model, correct_flagged


def _release(lib, handle):
    lib.sct_release(handle)


class ScatteredModel(Model):
    """A scattered-data model built from any calibration set (sct_initialize):
    the points need not stand on a grid. A set whose points span less than
    three dimensions builds a model that gives back the measured poses
    (`corrects` is then False). MemoryError when the library cannot build
    one (also a library built without the geometry library, as on Windows).
    Points left out and a model that corrects nothing are warnings
    (CalibrationWarning)."""

    def __init__(self, calibration):
        lib = _library.library()
        handle = lib.sct_initialize(ctypes.byref(calibration._record()))
        if not handle:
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
