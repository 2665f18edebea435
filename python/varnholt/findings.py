"""The library's checks of calibration data and models (varnholt_check_* in
calib/varnholt.h), given as warnings of the category CalibrationWarning.

The messages are the library's, the same words the varnholt tool prints after
"FILE: " and the plug-in puts in its line: data that looks like the other
angle unit, an angle beyond one turn, values that are not numbers, an entry
count that is not what the file holds, a model that corrects nothing, leaves
components uncorrected or uses little of its data. Models are built and used
as before; the warnings only say what to look at. Turn them into errors with
warnings.simplefilter("error", varnholt.CalibrationWarning).
"""

import ctypes
import os
import warnings

from . import _library

# Codes of varnholt.h (stable numbers).
UNREADABLE = 1
COUNT_WRITTEN = 2
DATA_AFTER = 3
FEWER_ENTRIES = 4
LOOKS_DEGREES = 10
LOOKS_RADIANS = 11
ANGLE_BEYOND_TURN = 12
NOT_FINITE = 13
NO_CELL = 20
FLAT_CELLS = 21
CELLS_UNUSED = 22
FLAT_MOST = 23
UNCORRECTED = 30
ORDER_ABOVE_GRID = 31
SCT_LEFT_OUT = 40
SCT_REPEATS = 41
SCT_FLAT = 42
OUTSIDE_BOX = 50

# Severities of varnholt.h.
NOTE, WARNING, ERROR = 1, 2, 3


class CalibrationWarning(UserWarning):
    """A finding of the library's checks. Besides the message: code (one of
    the codes above), severity (NOTE, WARNING or ERROR), entry (the data
    set's entry it names, from 0, or -1), line (the file's line a finding of
    its text points at, or 0), and falls_short (True when the model corrects
    nothing, leaves components uncorrected or loses most of its data)."""

    def __init__(self, message: str, code: int = 0, severity: int = WARNING, entry: int = -1, line: int = 0,
                 falls_short: bool = False):
        super().__init__(message)
        self.code, self.severity, self.entry, self.line = code, severity, entry, line
        self.falls_short = falls_short


class _Finding(ctypes.Structure):
    _fields_ = [("code", ctypes.c_int), ("severity", ctypes.c_int), ("entry", ctypes.c_long),
                ("line", ctypes.c_long), ("message", ctypes.c_char_p)]


_data_p = ctypes.POINTER(_library.CalibData)
_SIGNATURES = {
    "varnholt_model_check": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p]),
    "varnholt_findings_new": (ctypes.c_void_p, []),
    "varnholt_findings_release": (None, [ctypes.c_void_p]),
    "varnholt_findings_count": (ctypes.c_size_t, [ctypes.c_void_p]),
    "varnholt_findings_get": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_size_t, ctypes.POINTER(_Finding)]),
    "varnholt_finding_falls_short": (ctypes.c_int, [ctypes.c_int]),
    "varnholt_check_file": (ctypes.c_int, [ctypes.c_char_p, ctypes.c_void_p]),
    "varnholt_check_data": (ctypes.c_int, [_data_p, ctypes.c_int, ctypes.c_void_p]),
    "varnholt_check_itp": (ctypes.c_int, [_data_p, ctypes.POINTER(_library.ItpModel), ctypes.c_void_p]),
    "varnholt_check_fit": (ctypes.c_int, [_data_p, ctypes.POINTER(_library.FitModel), ctypes.c_int,
                                          ctypes.c_void_p]),
    "varnholt_check_sct": (ctypes.c_int, [_data_p, ctypes.c_void_p, ctypes.c_void_p]),
}


def _lib():
    lib = _library.library()
    if not getattr(lib, "_varnholt_findings_declared", False):
        for name, (result, arguments) in _SIGNATURES.items():
            function = getattr(lib, name)
            function.restype = result
            function.argtypes = arguments
        lib._varnholt_findings_declared = True
    return lib


def _warn(source, stacklevel, *checks):
    """Runs checks (functions of the library and a list) into one list and
    gives every finding as a warning; source names the file in the message
    when it is known. stacklevel counts from the caller of _warn."""
    lib = _lib()
    handle = lib.varnholt_findings_new()
    if not handle:
        raise MemoryError("no memory for the checks")
    try:
        for check in checks:
            if not check(lib, handle):
                raise MemoryError("no memory for the checks")
        finding = _Finding()
        for i in range(lib.varnholt_findings_count(handle)):
            lib.varnholt_findings_get(handle, i, ctypes.byref(finding))
            text = finding.message.decode("utf-8", "replace")
            if source is not None:
                text = "%s%s: %s" % (source, ":%d" % finding.line if finding.line > 0 else "", text)
            warnings.warn(CalibrationWarning(text, finding.code, finding.severity, finding.entry, finding.line,
                                             bool(lib.varnholt_finding_falls_short(finding.code))),
                          stacklevel=stacklevel + 1)
    finally:
        lib.varnholt_findings_release(handle)


def _source(calibration):
    return getattr(calibration, "_source", None)


def warn_read(path, record, units, stacklevel):
    """The findings of a file just read into record with the units code."""
    encoded = os.fsencode(path)
    _warn(os.fsdecode(path), stacklevel + 1,
          lambda lib, handle: lib.varnholt_check_file(encoded, handle),
          lambda lib, handle: lib.varnholt_check_data(ctypes.byref(record), units, handle))


def warn_itp(calibration, model, stacklevel):
    """The findings of a grid model (an ItpModel record) built from calibration."""
    record = calibration._record()
    _warn(_source(calibration), stacklevel + 1,
          lambda lib, handle: lib.varnholt_check_itp(ctypes.byref(record), ctypes.byref(model), handle))


def warn_fit(calibration, model, order, stacklevel):
    """The findings of a polynomial model (a FitModel record) of this order."""
    record = calibration._record()
    _warn(_source(calibration), stacklevel + 1,
          lambda lib, handle: lib.varnholt_check_fit(ctypes.byref(record), ctypes.byref(model), order, handle))


def warn_sct(calibration, model, stacklevel):
    """The findings of a scattered-data model (its handle)."""
    record = calibration._record()
    _warn(_source(calibration), stacklevel + 1,
          lambda lib, handle: lib.varnholt_check_sct(ctypes.byref(record), model, handle))


def warn_model(calibration, model, stacklevel):
    """The findings of a model of any kind (a CorrectionModel) built from
    calibration, by its kind's checks (varnholt_model_check)."""
    record = calibration._record()
    _warn(_source(calibration), stacklevel + 1,
          lambda lib, handle: lib.varnholt_model_check(model._handle, ctypes.byref(record), handle))
