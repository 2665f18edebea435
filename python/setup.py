"""The build of the package (pyproject.toml holds its description): a wheel
that carries the shared library libvarnholt when one is given or found at
build time, so that it installs and runs without an installed library.

The library carried is, in this order:
  1. the file named by VARNHOLT_LIBRARY (the CMake target python_wheel
     names the one it built);
  2. the CMake build of the source checkout around this folder (build/lib,
     build/bin on Windows), when pip builds here.
It goes into the package folder as the name the package loads first
(_library.BUNDLED), and the wheel is then tagged for this platform. When no
library is found the package is pure Python, as before: it looks for the
library at run time (_library.py says where).
"""

import os
import shutil
import sys

from setuptools import Distribution, setup
from setuptools.command.build_py import build_py

try:
    from setuptools.command.bdist_wheel import bdist_wheel
except ImportError:  # setuptools before 70.1: the wheel package's command
    from wheel.bdist_wheel import bdist_wheel

HERE = os.path.dirname(os.path.abspath(__file__))

if sys.platform == "win32":
    BUNDLED, BUILT = "Varnholt.dll", os.path.join("bin", "Varnholt.dll")
elif sys.platform == "darwin":
    BUNDLED, BUILT = "libvarnholt.dylib", os.path.join("lib", "libvarnholt.dylib")
else:
    BUNDLED, BUILT = "libvarnholt.so", os.path.join("lib", "libvarnholt.so")


def library_to_carry():
    """The library file the wheel carries, or None."""
    named = os.environ.get("VARNHOLT_LIBRARY")
    if named:
        if not os.path.isfile(named):
            raise SystemExit("VARNHOLT_LIBRARY names %s, which is no file" % named)
        return named
    checkout = os.path.join(HERE, "..", "build", BUILT)
    return checkout if os.path.isfile(checkout) else None


LIBRARY = library_to_carry()


class BuildWithLibrary(build_py):
    """Copies the library (the file a symbolic link names) into the built
    package."""

    def run(self):
        super().run()
        if LIBRARY is not None:
            target = os.path.join(self.build_lib, "varnholt", BUNDLED)
            shutil.copyfile(LIBRARY, target)
            print("varnholt: the package carries %s (from %s)" % (BUNDLED, os.path.realpath(LIBRARY)))
        else:
            print("varnholt: no library found to carry (set VARNHOLT_LIBRARY or build the checkout "
                  "with CMake); the package will look for libvarnholt at run time")

    def get_outputs(self, include_bytecode=1):
        outputs = super().get_outputs(include_bytecode)
        if LIBRARY is not None:
            outputs.append(os.path.join(self.build_lib, "varnholt", BUNDLED))
        return outputs


class WithLibrary(Distribution):
    """A package that carries the library is installed, and tagged, as one
    of this platform (platlib, not purelib)."""

    def has_ext_modules(self):
        return LIBRARY is not None


class WheelForThePlatform(bdist_wheel):
    """The tag of a wheel that carries the library: this platform's, for any
    Python 3 (the library is loaded with ctypes: no extension module)."""

    def get_tag(self):
        python, abi, platform = super().get_tag()
        if LIBRARY is not None:
            return "py3", "none", platform
        return python, abi, platform


setup(distclass=WithLibrary, cmdclass={"build_py": BuildWithLibrary, "bdist_wheel": WheelForThePlatform})
