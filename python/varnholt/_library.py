"""The shared library libvarnholt, loaded once with ctypes, and the C records
of calib/varnholt.h that the models pass to it.

The library is looked for, in this order:
  1. the file named by the environment variable VARNHOLT_LIBRARY;
  2. the library a wheel carries, in this folder (setup.py puts it there);
  3. beside the installed package (the path that `cmake --install` wrote
     into _location.py, relative to this folder);
  4. the build tree of a source checkout (build/lib beside python/);
  5. the system's library path (ctypes.util.find_library).
"""

import ctypes
import ctypes.util
import os
import sys

# Codes of varnholt.h.
ANGLES_DEGREES = 1
ANGLES_RADIANS = 2
ITP_WEIGHTS_LINEAR = 1001

_float_p = ctypes.POINTER(ctypes.c_float)
_double_p = ctypes.POINTER(ctypes.c_double)
_int_p = ctypes.POINTER(ctypes.c_int)


class CalibData(ctypes.Structure):
    _fields_ = [("count", ctypes.c_int)] + [
        (name, _float_p)
        for name in ("Xt", "Yt", "Zt", "Xm", "Ym", "Zm", "AZt", "ELt", "RLt", "AZm", "ELm", "RLm")
    ]


class Quaternion(ctypes.Structure):
    _fields_ = [(name, ctypes.c_float) for name in "wxyz"]


class ItpModel(ctypes.Structure):
    _fields_ = [
        ("count", ctypes.c_int),
        ("mx", _float_p), ("my", _float_p), ("mz", _float_p),
        ("q", ctypes.POINTER(Quaternion)),
        ("dx", _float_p), ("dy", _float_p), ("dz", _float_p),
        ("cell_count", ctypes.c_int),
        ("cells", ctypes.c_void_p),
    ]


class FitModel(ctypes.Structure):
    _fields_ = [("terms", ctypes.c_int)] + [
        (name, _int_p) for name in ("Xexp", "Yexp", "Zexp")
    ] + [
        (name, _double_p) for name in ("Xcoef", "Ycoef", "Zcoef", "AZcoef", "ELcoef", "RLcoef")
    ]


class VarnholtModelSpec(ctypes.Structure):
    _fields_ = [("kind", ctypes.c_int), ("parameter", ctypes.c_int),
                ("reserved", ctypes.c_int * 6), ("resolution", ctypes.c_double),
                ("reserved_values", ctypes.c_double * 3)]


class VarnholtModelInfo(ctypes.Structure):
    _fields_ = [(name, ctypes.c_int) for name in
                ("kind", "parameter", "points", "elements", "hull_faces", "corrected")]


# Model kinds of varnholt.h.
VARNHOLT_MODEL_FIT = 1011
VARNHOLT_MODEL_ITP = 1012
VARNHOLT_MODEL_SCT = 1013
# Orientation frames of varnholt.h, and their slot in VarnholtModelSpec.reserved.
VARNHOLT_FRAME_SENSOR = 0
VARNHOLT_FRAME_WORLD = 1
VARNHOLT_SPEC_ORIENTATION_FRAME = 0


def _library_names():
    if sys.platform == "win32":
        return ["Varnholt.dll"]
    if sys.platform == "darwin":
        return ["libvarnholt.dylib"]
    return ["libvarnholt.so"]


def _candidates():
    named = os.environ.get("VARNHOLT_LIBRARY")
    if named:
        yield named
        return
    here = os.path.dirname(os.path.abspath(__file__))
    bundled = os.path.join(here, _library_names()[0])
    if os.path.isfile(bundled):
        yield bundled
    try:
        from . import _location
        yield os.path.normpath(os.path.join(here, _location.LIBRARY))
    except ImportError:
        pass
    build = os.path.join(here, "..", "..", "build", "bin" if sys.platform == "win32" else "lib")
    for name in _library_names():
        path = os.path.normpath(os.path.join(build, name))
        if os.path.exists(path):
            yield path
    found = ctypes.util.find_library("varnholt")
    if found:
        yield found


_size = ctypes.c_size_t
_data_p = ctypes.POINTER(CalibData)

# The library's functions that the package calls: name -> (result type,
# argument types). A model kind adds the functions it calls here.
SIGNATURES = {
    "readcalibfile": (ctypes.c_int, [ctypes.c_char_p, _data_p, ctypes.c_int]),
    "deletecalibdata": (None, [_data_p]),
    "itp_initialize": (ctypes.c_int, [_data_p, ctypes.POINTER(ItpModel)]),
    "itp_prepare": (ctypes.c_void_p, [ctypes.POINTER(ItpModel)]),
    "itp_release": (None, [ctypes.c_void_p]),
    "itp_evaluate_batch": (_size, [ctypes.c_void_p, ctypes.c_int, _size,
                                   ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p]),
    "itp_evaluate_batch_threads": (_size, [ctypes.c_void_p, ctypes.c_int, _size, ctypes.c_void_p,
                                           ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int]),
    "deleteitpmodel": (None, [ctypes.POINTER(ItpModel)]),
    "fit_initialize": (ctypes.c_int, [_data_p, ctypes.c_int, ctypes.POINTER(FitModel)]),
    "fit_evaluate_batch": (None, [ctypes.POINTER(FitModel), _size, ctypes.c_void_p, ctypes.c_void_p]),
    "fit_evaluate_batch_threads": (None, [ctypes.POINTER(FitModel), _size, ctypes.c_void_p, ctypes.c_void_p,
                                          ctypes.c_int]),
    "deletefitmodel": (None, [ctypes.POINTER(FitModel)]),
    "sct_initialize": (ctypes.c_void_p, [_data_p]),
    "sct_initialize_resolution": (ctypes.c_void_p, [_data_p, ctypes.c_double]),
    "sct_describe_thinning": (ctypes.c_int, [ctypes.c_void_p, ctypes.POINTER(ctypes.c_double), _int_p]),
    "sct_describe": (ctypes.c_int, [ctypes.c_void_p, _int_p, _int_p, _int_p]),
    "sct_evaluate_batch": (_size, [ctypes.c_void_p, _size, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p]),
    "sct_evaluate_batch_threads": (_size, [ctypes.c_void_p, _size, ctypes.c_void_p, ctypes.c_void_p,
                                           ctypes.c_void_p, ctypes.c_int]),
    "sct_release": (None, [ctypes.c_void_p]),
    "varnholt_last_error": (ctypes.c_char_p, []),
    "varnholt_version": (ctypes.c_char_p, []),
    "varnholt_model_kinds": (ctypes.c_int, [_int_p, ctypes.c_int]),
    "varnholt_model_kind_name": (ctypes.c_char_p, [ctypes.c_int]),
    "varnholt_model_kind_code": (ctypes.c_int, [ctypes.c_char_p]),
    "varnholt_model_build": (ctypes.c_void_p, [_data_p, ctypes.POINTER(VarnholtModelSpec)]),
    "varnholt_model_evaluate_batch": (_size, [ctypes.c_void_p, _size, ctypes.c_void_p, ctypes.c_void_p,
                                              ctypes.c_void_p]),
    "varnholt_model_evaluate_batch_threads": (_size, [ctypes.c_void_p, _size, ctypes.c_void_p, ctypes.c_void_p,
                                                      ctypes.c_void_p, ctypes.c_int]),
    "varnholt_model_evaluate": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p]),
    "varnholt_model_evaluate_batch_weights": (_size, [ctypes.c_void_p, ctypes.c_int, _size, ctypes.c_void_p,
                                                      ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int]),
    "varnholt_model_orientation_frame": (ctypes.c_int, [ctypes.c_void_p]),
    "varnholt_model_itp": (ctypes.POINTER(ItpModel), [ctypes.c_void_p]),
    "varnholt_model_fit": (ctypes.POINTER(FitModel), [ctypes.c_void_p]),
    "varnholt_model_sct": (ctypes.c_void_p, [ctypes.c_void_p]),
    "varnholt_model_info": (ctypes.c_int, [ctypes.c_void_p, ctypes.POINTER(VarnholtModelInfo)]),
    "varnholt_model_describe": (_size, [ctypes.c_void_p, ctypes.c_char_p, _size]),
    "varnholt_model_release": (None, [ctypes.c_void_p]),
    "varnholt_model_save": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_char_p]),
    "varnholt_model_load": (ctypes.c_void_p, [ctypes.c_char_p]),
    "varnholt_model_encode": (_size, [ctypes.c_void_p, ctypes.c_void_p, _size]),
    "varnholt_model_decode": (ctypes.c_void_p, [ctypes.c_void_p, _size]),
    "readcalibbuffer": (ctypes.c_int, [ctypes.c_char_p, _size, _data_p, ctypes.c_int]),
    "itp_statistics": (ctypes.c_int, [_data_p, _data_p, ctypes.c_int, ctypes.c_void_p]),
    "fit_statistics": (ctypes.c_int, [_data_p, _data_p, ctypes.c_int, ctypes.c_void_p]),
}


def _declare(lib):
    for name, (result, arguments) in SIGNATURES.items():
        function = getattr(lib, name)
        function.restype = result
        function.argtypes = arguments


_lib = None
_path = None


def library() -> ctypes.CDLL:
    """The loaded library (loaded on first use); OSError when none is found."""
    global _lib, _path
    if _lib is None:
        tried = []
        for candidate in _candidates():
            try:
                lib = ctypes.CDLL(candidate)
            except OSError as error:
                tried.append("%s (%s)" % (candidate, error))
                continue
            _declare(lib)
            _lib, _path = lib, candidate
            break
        else:
            raise OSError("libvarnholt not found; set VARNHOLT_LIBRARY to its path"
                          + ("; tried: " + "; ".join(tried) if tried else ""))
    return _lib


def last_error() -> str:
    """The library's reason for the latest failure in this thread."""
    return library().varnholt_last_error().decode("utf-8", "replace")


def library_path() -> str:
    """The file the library was loaded from."""
    library()
    return _path


def c_runtime():
    """The C runtime whose FILE streams the library writes to."""
    if sys.platform == "win32":
        runtime = ctypes.cdll.msvcrt
    else:
        runtime = ctypes.CDLL(None)
    runtime.tmpfile.restype = ctypes.c_void_p
    runtime.tmpfile.argtypes = []
    runtime.fflush.argtypes = [ctypes.c_void_p]
    runtime.rewind.argtypes = [ctypes.c_void_p]
    runtime.rewind.restype = None
    runtime.fread.restype = ctypes.c_size_t
    runtime.fread.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_size_t, ctypes.c_void_p]
    runtime.fclose.argtypes = [ctypes.c_void_p]
    return runtime
