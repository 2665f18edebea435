"""The accuracy report, as the library writes it."""

from __future__ import annotations

import ctypes
from typing import Optional

from . import _library
from .calibration import Calibration
from .grid import WEIGHTS


def accuracy_report(calibration: Calibration, test: Calibration, grid: Optional[int] = None,
                    order: Optional[int] = None) -> str:
    """The library's accuracy report (itp_statistics or fit_statistics) of a
    model built from calibration and tested on test, as text.

    Give exactly one of grid=WEIGHTS (1 linear, 2 quadratic, 3 logarithmic:
    a grid model) or order=N (a polynomial model of order N).
    """
    if (grid is None) == (order is None):
        raise TypeError("give exactly one of grid=WEIGHTS (1-3) or order=N")
    if grid is not None and grid not in WEIGHTS:
        raise ValueError("grid weights must be 1, 2 or 3, not %r" % (grid,))
    if test.count == 0:
        raise ValueError("the test set has no poses")
    lib = _library.library()
    runtime = _library.c_runtime()
    stream = runtime.tmpfile()
    if not stream:
        raise OSError("no temporary file for the report")
    try:
        calibration_record, test_record = calibration._record(), test._record()
        if grid is not None:
            written = lib.itp_statistics(ctypes.byref(calibration_record), ctypes.byref(test_record),
                                         _library.ITP_WEIGHTS_LINEAR + grid - 1, stream)
        else:
            written = lib.fit_statistics(ctypes.byref(calibration_record), ctypes.byref(test_record),
                                         int(order), stream)
        if not written:
            raise MemoryError("no report: the model could not be built or memory ran out")
        runtime.fflush(stream)
        runtime.rewind(stream)
        chunks = []
        buffer = ctypes.create_string_buffer(1 << 16)
        while True:
            got = runtime.fread(buffer, 1, len(buffer), stream)
            if got == 0:
                break
            chunks.append(buffer.raw[:got])
    finally:
        runtime.fclose(stream)
    return b"".join(chunks).decode("ascii")
