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
scattered.py): a subclass of _model.Model that builds the library's model
handle (VarnholtModel) in __init__ and corrects through it; the C functions
it calls are declared in _library.SIGNATURES, and the class is exported
below. Every model class saves its model to a model file (save, to_bytes)
and loads one back to the same bits (the class's load and from_bytes);
build_model makes a model of any kind (model.py), load_model loads a file
of any kind. Each build takes orientation_frame="sensor" or "world", as the
tools' --orientation-frame. compare and cross_validate (tables.py) measure
configurations and return tables (pandas DataFrames where pandas is
installed). Poses in float64 come back in float64, DataFrames as
DataFrames with their index and columns; the library refusing a call is a
VarnholtError with its reason.
"""

from ._library import library_path
from ._version import __version__
from .errors import ModelFileError, VarnholtError
from .model import CorrectionModel, build_model, from_bytes, load_model
from .tables import compare, cross_validate
from .calibration import Calibration, CalibrationFileError, read_calibration
from .findings import CalibrationWarning
from .grid import GridModel
from .poly import PolyModel
from .report import accuracy_report
from .recordings import TableError, read_calibration_table, read_pose_table
from .scattered import ScatteredModel

__all__ = [
    "__version__",
    "Calibration",
    "CorrectionModel",
    "ModelFileError",
    "VarnholtError",
    "build_model",
    "compare",
    "cross_validate",
    "from_bytes",
    "library_version",
    "load_model",
    "CalibrationFileError",
    "CalibrationWarning",
    "GridModel",
    "PolyModel",
    "ScatteredModel",
    "TableError",
    "accuracy_report",
    "library_path",
    "read_calibration",
    "read_calibration_table",
    "read_pose_table",
]


def library_version() -> str:
    """The version of the loaded library (varnholt_version)."""
    from . import _library
    return _library.library().varnholt_version().decode("ascii")
