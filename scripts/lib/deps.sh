# The packages the scripts need, each listed once, and require_packages,
# which installs them.
#
# Every list holds WHAT:PACKAGE items: WHAT is a command name or an absolute
# file path whose presence shows the Debian package PACKAGE is installed. A
# script passes the lists it needs:
#   require_packages "${VARNHOLT_BUILD_PACKAGES[@]}" "${VARNHOLT_LIBRARY_PACKAGES[@]}"
# The README lists every package named here (a test checks it): add a
# package to the list of what needs it, and to the README's list.

# Any build of the project, native or cross: CMake and the header-only
# libraries of the tools.
VARNHOLT_SOURCE_PACKAGES=(
  cmake:cmake
  make:make
  /usr/include/CLI/CLI.hpp:libcli11-dev
  /usr/include/nlohmann/json.hpp:nlohmann-json3-dev
  /usr/include/eigen3/Eigen/Dense:libeigen3-dev
)

# The Linux build (build/): the compiler, GoogleTest and Google Benchmark.
VARNHOLT_BUILD_PACKAGES=(
  g++:g++
  /usr/include/gtest/gtest.h:libgtest-dev
  /usr/include/benchmark/benchmark.h:libbenchmark-dev
)

# What building the library itself needs beyond the compiler and the C++
# standard library: nothing.
VARNHOLT_LIBRARY_PACKAGES=()

# The test suite beyond GoogleTest: xmllint reads the plots' SVG and
# rsvg-convert renders it; the manual pages are made with help2man and
# rendered with man; the install check compiles a program with pkg-config's
# flags; CGAL's tetrahedralization (header-only) with the exact number types
# it falls back on is the reference the library's own is compared with (the
# comparison test, the scattered-data fuzz target and the benchmark).
VARNHOLT_TEST_PACKAGES=(
  /usr/include/CGAL/Delaunay_triangulation_3.h:libcgal-dev
  /usr/include/gmpxx.h:libgmp-dev
  /usr/include/mpfr.h:libmpfr-dev
  xmllint:libxml2-utils
  rsvg-convert:librsvg2-bin
  help2man:help2man
  man:man-db
  pkg-config:pkg-config
)

# The Python package and its tests, under Debian's interpreter with its
# numpy (also the Python part of scripts/bench); pip, setuptools and wheel
# build the package's wheel, which the tests install into a fresh virtual
# environment (venv with its pip).
VARNHOLT_PYTHON_PACKAGES=(
  /usr/bin/python3:python3
  /usr/lib/python3/dist-packages/numpy/__init__.py:python3-numpy
  /usr/lib/python3/dist-packages/pytest/__init__.py:python3-pytest
  /usr/lib/python3/dist-packages/scipy/__init__.py:python3-scipy
  /usr/lib/python3/dist-packages/pandas/__init__.py:python3-pandas
  /usr/lib/python3/dist-packages/pip/__init__.py:python3-pip
  /usr/lib/python3/dist-packages/setuptools/__init__.py:python3-setuptools
  /usr/lib/python3/dist-packages/wheel/__init__.py:python3-wheel
  /usr/share/doc/python3-venv:python3-venv
)

# The format check of scripts/test (scripts/check-format).
VARNHOLT_FORMAT_PACKAGES=(
  clang-format:clang-format
)

# The leak checks: the tests labelled slow and scripts/test.d/40-valgrind.
VARNHOLT_LEAK_PACKAGES=(
  valgrind:valgrind
)

# The fuzz targets (scripts/test.d/30-fuzz): clang with its libFuzzer runtime.
VARNHOLT_FUZZ_PACKAGES=(
  clang++-14:clang-14
  /usr/lib/llvm-14/lib/clang/14.0.6/lib/linux/libclang_rt.fuzzer-x86_64.a:libclang-rt-14-dev
)

# The Windows builds (scripts/build-windows): the mingw-w64 cross compilers,
# GoogleTest's sources to build for them, and zip for the deliverables.
VARNHOLT_CROSS_PACKAGES=(
  i686-w64-mingw32-g++-posix:g++-mingw-w64-i686-posix
  x86_64-w64-mingw32-g++-posix:g++-mingw-w64-x86-64-posix
  /usr/src/googletest/CMakeLists.txt:googletest
  zip:zip
)

# Running the Windows builds (scripts/test.d/50-windows): Wine of both
# widths. wine32 is an i386 package: the i386 architecture must be enabled.
VARNHOLT_WINE_PACKAGES=(
  wine:wine
  /usr/lib/wine/wine:wine32
  /usr/lib/wine/wine64:wine64
)

# The measurement of scripts/long-run: GNU time for the peak memory.
VARNHOLT_MEASURE_PACKAGES=(
  /usr/bin/time:time
)

# varnholt_package_names: every package of the lists above, one a line.
varnholt_package_names() {
  local list item
  for list in VARNHOLT_SOURCE_PACKAGES VARNHOLT_BUILD_PACKAGES VARNHOLT_LIBRARY_PACKAGES \
      VARNHOLT_TEST_PACKAGES VARNHOLT_PYTHON_PACKAGES VARNHOLT_FORMAT_PACKAGES VARNHOLT_LEAK_PACKAGES \
      VARNHOLT_FUZZ_PACKAGES VARNHOLT_CROSS_PACKAGES VARNHOLT_WINE_PACKAGES VARNHOLT_MEASURE_PACKAGES; do
    local -n items=$list
    for item in "${items[@]}"; do echo "${item#*:}"; done
  done
}

# missing_packages WHAT:PACKAGE ...: the packages among them that are not
# installed, one a line.
missing_packages() {
  local item what
  for item in "$@"; do
    what=${item%%:*}
    if [[ $what == /* ]]; then
      [ -e "$what" ] && continue
    else
      command -v "$what" >/dev/null 2>&1 && continue
    fi
    echo "${item#*:}"
  done
}

# can_install: whether require_packages may install (root with apt-get).
can_install() {
  [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null 2>&1
}

# require_packages WHAT:PACKAGE ...
# When a package is missing and we run as root with apt-get, it is
# installed; otherwise the script stops and says exactly what to install.
require_packages() {
  local missing
  mapfile -t missing < <(missing_packages "$@")
  [ ${#missing[@]} -eq 0 ] && return 0
  if can_install; then
    echo "installing: ${missing[*]}"
    if [ -z "${VARNHOLT_APT_UPDATED:-}" ]; then
      DEBIAN_FRONTEND=noninteractive apt-get update -qq
      export VARNHOLT_APT_UPDATED=1
    fi
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  else
    echo "missing packages: ${missing[*]}" >&2
    echo "install them with: sudo apt-get install ${missing[*]}" >&2
    return 1
  fi
}
