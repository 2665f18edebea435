"""The package's exceptions, carrying the library's reason for a failure."""

from __future__ import annotations


class VarnholtError(RuntimeError):
    """The library refused a call; the message is its reason
    (varnholt_last_error in calib/varnholt.h)."""


class ModelFileError(VarnholtError, ValueError):
    """A model file that cannot be loaded: damaged, truncated, of another
    format version or byte order, or no model file at all."""
