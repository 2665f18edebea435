# require_packages WHAT:PACKAGE ...
# WHAT is a command name or an absolute file path. When it is missing and we
# run as root with apt-get, the package is installed; otherwise the script
# stops and says exactly what to install.
require_packages() {
  local missing=() item what pkg
  for item in "$@"; do
    what=${item%%:*}
    pkg=${item#*:}
    if [[ $what == /* ]]; then
      [ -e "$what" ] && continue
    else
      command -v "$what" >/dev/null 2>&1 && continue
    fi
    missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null 2>&1; then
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

# What building the library itself needs beyond the compiler and the C++
# standard library: nothing. Pass as: require_packages "${VARNHOLT_LIBRARY_PACKAGES[@]}"
VARNHOLT_LIBRARY_PACKAGES=()

# What the tests and benchmarks add: CGAL's tetrahedralization (header-only)
# with the exact number types it falls back on, the reference the library's
# own tetrahedralization is compared with. Pass as:
# require_packages "${VARNHOLT_TEST_PACKAGES[@]}"
VARNHOLT_TEST_PACKAGES=(
  /usr/include/CGAL/Delaunay_triangulation_3.h:libcgal-dev
  /usr/include/gmpxx.h:libgmp-dev
  /usr/include/mpfr.h:libmpfr-dev
)
