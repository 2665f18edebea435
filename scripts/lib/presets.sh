# Building and testing through the presets of CMakePresets.json, which hold
# every build flavour (release in build/, asan, tsan, fuzz, windows,
# windows64) with its flags and sanitizer options. Source from the top of
# the checkout.
#   VARNHOLT_JOBS  parallel jobs (default: every core)

varnholt_jobs() {
  echo "${VARNHOLT_JOBS:-$(nproc 2>/dev/null || echo 2)}"
}

# build_preset PRESET [ARG...]: configures the preset's build tree (quietly)
# and builds it; ARGs go to cmake --build (e.g. --target NAME).
build_preset() {
  local preset=$1
  shift
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$(varnholt_jobs)" "$@"
}

# test_preset PRESET [ARG...]: runs the preset's tests; ARGs go to ctest.
test_preset() {
  local preset=$1
  shift
  ctest --preset "$preset" -j "$(varnholt_jobs)" "$@"
}
