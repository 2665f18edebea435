"""varnholt: correction of six-degree-of-freedom tracker poses, from Python.

A thin layer over the shared library libvarnholt (through ctypes, no
compiler needed): numpy arrays go to the library's batch calls as they are.

    import varnholt
    calibration = varnholt.read_calibration("examples/grid.calib", units="degrees")
    with varnholt.GridModel(calibration) as grid:
        corrected, inside = grid.correct(poses, weights=2)   # poses: (n, 6), radians

Angles are radians everywhere; only read_calibration converts a file's
degrees, as the library does. What the library's checks find in a file or a
model comes as warnings of the category varnholt.CalibrationWarning
(findings.py).

Each model kind lives in a module of its own (grid.py, poly.py,
scattered.py): a subclass of _model.Model that builds the library's model in
__init__, hands its release to _own(), and corrects through the kind's batch
call; the C functions it calls are declared in _library.SIGNATURES, and the
class is exported below.
"""

from ._library import library_path
from .calibration import Calibration, CalibrationFileError, read_calibration
from .findings import CalibrationWarning
from .grid import GridModel
from .poly import PolyModel
from .report import accuracy_report
from .scattered import ScatteredModel

__all__ = [
    "Calibration",
    "CalibrationFileError",
    "CalibrationWarning",
    "GridModel",
    "PolyModel",
    "ScatteredModel",
    "accuracy_report",
    "library_path",
    "read_calibration",
]
