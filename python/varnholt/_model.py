"""What every model class shares: the library's model handle (VarnholtModel
in calib/varnholt.h) with its release (by close(), at the end of a `with`
block, or when the model is garbage-collected), its facts, description and
model file; and the poses handed to the library's batch calls.

A model class is a subclass of Model that builds its handle in __init__ (or
gets one from a model file through load and from_bytes) and hands it to
_adopt(); _KIND names the kind of model file it loads (None: any).
"""

from __future__ import annotations

import ctypes
import os
import threading
import weakref
from typing import Any, Callable, Optional, Tuple, Type, TypeVar, Union

import numpy as np

from . import _frames, _library
from .errors import ModelFileError, VarnholtError

# Poses in one call from which the batch calls run on every hardware thread
# (fewer poses gain nothing from it on a PC; python/bench/batch_cost.py
# measures it). The results are the same either way, to the bit.
THREADED_FROM = 20000

COMPONENTS = ("X", "Y", "Z", "AZ", "EL", "RL")

# The words of the orientation frames, as the tools' --orientation-frame.
FRAMES = {"sensor": _library.VARNHOLT_FRAME_SENSOR, "world": _library.VARNHOLT_FRAME_WORLD}

_float64 = np.dtype(np.float64)


class _Scratch(threading.local):
    """Arrays for one pose, one set per thread, with their addresses read
    once as ctypes arguments: a single pose goes through them without new
    arrays and without reading an array's address, the larger part of a
    small call's cost."""

    def __init__(self) -> None:
        self.pose = np.empty(6, dtype=np.float32)
        self.corrected = np.empty(6, dtype=np.float32)
        self.pose_address = ctypes.c_void_p(self.pose.ctypes.data)
        self.corrected_address = ctypes.c_void_p(self.corrected.ctypes.data)


_scratch = _Scratch()


def single(evaluate: Callable[..., int], model: Any, poses: Any) -> Optional[Tuple[np.ndarray, int]]:
    """One pose of six values (a list, a tuple or a one-dimensional array)
    corrected through the scratch arrays by evaluate(model, pose,
    corrected), a call of the library that returns the inside flag (model
    is its first argument, the handle): the corrected pose (float64 for a
    float64 array, else float32) and the flag. None when poses is not one
    pose of six values or its values do not convert (the general path then
    says why)."""
    kind = type(poses)
    if kind is np.ndarray:
        if poses.shape != (6,):
            return None
        double = poses.dtype == _float64
    elif kind is list or kind is tuple:
        if len(poses) != 6:
            return None
        double = False
    else:
        return None
    scratch = _scratch
    try:
        scratch.pose[...] = poses
    except (TypeError, ValueError):
        return None
    flag = evaluate(model, scratch.pose_address, scratch.corrected_address)
    return (scratch.corrected.astype(np.float64) if double else scratch.corrected.copy()), flag


def _threads(n: int) -> int:
    return 0 if n >= THREADED_FROM else 1


def resolution_value(resolution: Optional[float]) -> Optional[float]:
    """The thinning's cube side as a float, None for the library's default.
    ValueError below 0 (0 is no thinning); a value that is not finite is
    left for the library to refuse."""
    if resolution is None:
        return None
    if isinstance(resolution, bool):
        raise TypeError("resolution is a number, not %r" % (resolution,))
    value = float(resolution)
    if value < 0:
        raise ValueError("resolution is a cube side >= 0 (0: keep every point), not %r" % (resolution,))
    return value


def frame_code(orientation_frame: str) -> int:
    """The library's code of an orientation frame word, "sensor" or "world";
    ValueError for another."""
    code = FRAMES.get(orientation_frame) if isinstance(orientation_frame, str) else None
    if code is None:
        raise ValueError("orientation_frame is 'sensor' or 'world', not %r" % (orientation_frame,))
    return code


def as_poses(poses: Any) -> Tuple[np.ndarray, bool]:
    """poses as a C-ordered (n, 6) float32 array, without a copy when it is
    one already; a single pose of six values is taken as n = 1. Returns the
    array and whether a single pose was given."""
    array = np.ascontiguousarray(poses, dtype=np.float32)
    single_pose = array.ndim == 1
    if single_pose:
        array = array.reshape(1, -1)
    if array.ndim != 2 or array.shape[1] != 6:
        raise ValueError("poses must be (n, 6): x y z az el rl, angles in radians; got shape %s"
                         % (np.shape(poses),))
    return array, single_pose


def output_for(array: np.ndarray, out: Optional[np.ndarray]) -> np.ndarray:
    """The array the corrections go to: a new one like array, or out, which
    must be a C-ordered float32 array of array's shape (array itself, for
    a correction in place, or one that does not overlap it)."""
    if out is None:
        return np.empty_like(array)
    if (not isinstance(out, np.ndarray) or out.dtype != np.float32 or out.shape != array.shape
            or not out.flags.c_contiguous or not out.flags.writeable):
        raise ValueError("out must be a writeable C-ordered float32 array of shape %s" % (array.shape,))
    if out is not array and np.shares_memory(out, array):
        raise ValueError("out overlaps the poses without being them")
    return out


def correct_batch(batch: Callable[..., int], poses: Any, out: Optional[np.ndarray],
                  flagged: bool) -> Any:
    """Corrects poses with batch(n, poses, corrected, inside, threads), the
    three arrays as addresses. Returns (corrected, inside) when flagged,
    inside a boolean array of n (a single pose of six values gives (six
    values, bool)), else the corrected poses alone. float64 poses give
    float64 corrections (computed in float32), a DataFrame a DataFrame with
    its index and columns and an "inside" Series (_frames)."""
    given = _frames.split(poses)
    array, single_pose = as_poses(given.values)
    n = array.shape[0]
    corrected = output_for(array, out)
    inside = np.empty(n, dtype=np.intc)
    batch(n, array.ctypes.data, corrected.ctypes.data, inside.ctypes.data, _threads(n))
    inside = inside != 0
    if single_pose:
        one = corrected[0].astype(np.float64) if given.double and out is None else corrected[0]
        return (one, bool(inside[0])) if flagged else one
    return _frames.give_back(given, corrected, inside if flagged else None, out is not None)


def _release(lib: Any, handle: int) -> None:
    lib.varnholt_model_release(handle)


M = TypeVar("M", bound="Model")


class Model:
    """Base of the model classes: a built model of the library, saved to a
    model file (.vmodel) and loaded again to exactly the bits that were
    built. Evaluation only reads it, so threads may share one model."""

    _KIND: Optional[int] = None
    _finalizer: Optional[weakref.finalize] = None
    source: Optional[str] = None

    def _adopt(self, handle: int, source: Optional[str] = None) -> None:
        """Takes the handle, which close() or the collector releases once."""
        lib = _library.library()
        self._lib, self._handle, self.source = lib, handle, source
        self._handle_argument = ctypes.c_void_p(handle)
        self._finalizer = weakref.finalize(self, _release, lib, handle)
        info = _library.VarnholtModelInfo()
        lib.varnholt_model_info(handle, ctypes.byref(info))
        self._info = info

    @classmethod
    def _from_handle(cls: Type[M], handle: int, source: Optional[str]) -> M:
        model = cls.__new__(cls)
        model._adopt(handle, source)
        return model

    @property
    def closed(self) -> bool:
        """True after close()."""
        return self._finalizer is None or not self._finalizer.alive

    def close(self) -> None:
        """Releases the library's model; correct() fails afterwards."""
        if self._finalizer is not None:
            self._finalizer()

    def _check_open(self) -> None:
        if self._finalizer is None or not self._finalizer.alive:
            raise ValueError("the model is closed")

    def _correct_in_domain(self, poses: Any, out: Optional[np.ndarray]) -> Any:
        """correct() of a model that says which poses lie in its domain: one
        pose through varnholt_model_evaluate, more through the batch call."""
        if self._finalizer is None or not self._finalizer.alive:
            raise ValueError("the model is closed")
        if out is None:
            one = single(self._lib.varnholt_model_evaluate, self._handle_argument, poses)
            if one is not None:
                return one[0], one[1] != 0
        lib, handle = self._lib, self._handle
        return correct_batch(
            lambda n, p, c, i, threads: lib.varnholt_model_evaluate_batch_threads(handle, n, p, c, i, threads),
            poses, out, True)

    def __enter__(self: M) -> M:
        self._check_open()
        return self

    def __exit__(self, *exception: Any) -> bool:
        self.close()
        return False

    @property
    def kind(self) -> str:
        """"ITP", "FIT" or "SCT"."""
        return self._lib.varnholt_model_kind_name(self._info.kind).decode("ascii")

    @property
    def parameter(self) -> int:
        """The weights type (ITP), the order (FIT) or the weighting (SCT, 1)."""
        return self._info.parameter

    @property
    def orientation_frame(self) -> str:
        """"sensor" or "world": the frame the orientation correction lives in."""
        self._check_open()
        code = self._lib.varnholt_model_orientation_frame(self._handle)
        return "world" if code == _library.VARNHOLT_FRAME_WORLD else "sensor"

    @property
    def info(self) -> dict:
        """points, elements (cells, terms or tetrahedra), hull_faces, and the
        components the model corrects and leaves uncorrected."""
        i = self._info
        corrected = [c for b, c in enumerate(COMPONENTS) if i.corrected & (1 << b)]
        return {"kind": self.kind, "parameter": i.parameter, "points": i.points, "elements": i.elements,
                "hull_faces": i.hull_faces, "corrected": corrected,
                "uncorrected": [c for c in COMPONENTS if c not in corrected]}

    def describe(self) -> str:
        """The library's one-line account of the model."""
        self._check_open()
        size = self._lib.varnholt_model_describe(self._handle, None, 0)
        text = ctypes.create_string_buffer(size + 1)
        self._lib.varnholt_model_describe(self._handle, text, size + 1)
        return text.value.decode("utf-8", "replace")

    def to_bytes(self) -> bytes:
        """The model file's bytes."""
        self._check_open()
        size = self._lib.varnholt_model_encode(self._handle, None, 0)
        buffer = ctypes.create_string_buffer(size)
        if size == 0 or self._lib.varnholt_model_encode(self._handle, buffer, size) != size:
            raise VarnholtError(_library.last_error())
        return buffer.raw

    def save(self, path: Union[str, os.PathLike]) -> None:
        """Writes the model file (.vmodel); VarnholtError with the library's
        reason."""
        self._check_open()
        if not self._lib.varnholt_model_save(self._handle, os.fsencode(os.fspath(path))):
            raise VarnholtError(_library.last_error())

    @classmethod
    def from_bytes(cls: Type[M], data: bytes) -> M:
        """A model from a model file's bytes (ModelFileError as load)."""
        lib = _library.library()
        buffer = ctypes.create_string_buffer(bytes(data), len(data))
        handle = lib.varnholt_model_decode(buffer, len(data))
        if not handle:
            raise ModelFileError(_library.last_error())
        info = _library.VarnholtModelInfo()
        lib.varnholt_model_info(handle, ctypes.byref(info))
        if cls._KIND is not None and info.kind != cls._KIND:
            lib.varnholt_model_release(handle)
            raise ModelFileError("the model file holds %s model, not %s model (load it with varnholt.load_model)"
                                 % (_kind_words(lib, info.kind), _kind_words(lib, cls._KIND)))
        return cls._from_handle(handle, None)

    @classmethod
    def load(cls: Type[M], path: Union[str, os.PathLike]) -> M:
        """Loads a model file written by save or 'varnholt build'. OSError
        when it cannot be opened; ModelFileError with the library's reason
        when it is no model file, damaged, truncated, of another version or
        byte order, or (for a class of one kind) of another kind."""
        path = os.fspath(path)
        with open(path, "rb") as file:
            data = file.read()
        try:
            model = cls.from_bytes(data)
        except ModelFileError as error:
            raise ModelFileError("%s: %s" % (os.fsdecode(path), error)) from None
        model.source = os.fsdecode(path)
        return model


def _kind_words(lib: Any, code: int) -> str:
    name = lib.varnholt_model_kind_name(code)
    word = name.decode("ascii") if name else "kind %d" % code
    return ("an " if word in ("ITP", "SCT") else "a ") + word


def build_handle(calibration: Any, code: int, parameter: int, orientation_frame: str,
                 resolution: Optional[float] = None) -> int:
    """The library's model of kind code built from a calibration set; the
    library's reason for a refusal as VarnholtError."""
    spec = _library.VarnholtModelSpec(kind=code, parameter=int(parameter))
    spec.reserved[_library.VARNHOLT_SPEC_ORIENTATION_FRAME] = frame_code(orientation_frame)
    if resolution is not None:
        # The model description's convention: 0 the default, below 0 no thinning.
        spec.resolution = -1.0 if resolution == 0 else resolution
    record = calibration._record()
    lib = _library.library()
    handle = lib.varnholt_model_build(ctypes.byref(record), ctypes.byref(spec))
    if not handle:
        raise VarnholtError(_library.last_error())
    return handle
