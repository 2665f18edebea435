"""The package's wheel (setup.py): with a library named at build time it
carries that library's bytes and is tagged for the platform; without one it
is pure Python, as the package has always been. Installing the wheel into a
fresh virtual environment is the install test's (tests/install)."""

import os
import shutil
import subprocess
import sys
import zipfile

import pytest

from conftest import SOURCE

pytest.importorskip("setuptools")
pytest.importorskip("wheel")
pytest.importorskip("pip")


def build_wheel(tmp_path, library):
    """pip wheel of a copy of the package's sources outside the checkout,
    with nothing fetched; the wheel's file."""
    source = tmp_path / "source"
    shutil.copytree(os.path.join(SOURCE, "python"), source,
                    ignore=shutil.ignore_patterns("tests", "bench", "__pycache__"))
    environment = dict(os.environ)
    environment.pop("VARNHOLT_LIBRARY", None)
    if library:
        environment["VARNHOLT_LIBRARY"] = library
    done = subprocess.run([sys.executable, "-m", "pip", "wheel", "--no-build-isolation", "--no-index",
                           "--no-deps", "--wheel-dir", str(tmp_path / "dist"), str(source)],
                          cwd=tmp_path, env=environment, capture_output=True, check=False)
    assert done.returncode == 0, done.stdout.decode() + done.stderr.decode()
    wheels = list((tmp_path / "dist").glob("varnholt-*.whl"))
    assert len(wheels) == 1, wheels
    return wheels[0]


@pytest.mark.skipif(sys.platform != "linux", reason="the library's Linux file name")
def test_a_wheel_carries_the_library_it_is_given(tmp_path):
    import varnholt
    library = os.path.realpath(varnholt.library_path())
    wheel = build_wheel(tmp_path, library)
    assert wheel.name.startswith("varnholt-%s-py3-none-linux_" % varnholt.__version__), wheel.name
    with zipfile.ZipFile(wheel) as archive:
        with open(library, "rb") as file:
            assert archive.read("varnholt/libvarnholt.so") == file.read()
        assert "Root-Is-Purelib: false" in archive.read(
            "varnholt-%s.dist-info/WHEEL" % varnholt.__version__).decode()


def test_without_a_library_the_wheel_is_pure(tmp_path):
    wheel = build_wheel(tmp_path, None)
    assert wheel.name.endswith("-py3-none-any.whl"), wheel.name
    with zipfile.ZipFile(wheel) as archive:
        names = archive.namelist()
    assert "varnholt/_model.py" in names and "varnholt/py.typed" in names
    assert not [name for name in names if "libvarnholt" in name or name.endswith(".dll")]
