# VARNHOLT_LIBM_SOURCES: the double-precision math functions the library
# uses, compiled into the Windows build in place of the runtime's versions.
set(VARNHOLT_LIBM_DIR ${CMAKE_CURRENT_LIST_DIR})
set(VARNHOLT_LIBM_SOURCES
  s_sin.c s_cos.c k_sin.c k_cos.c e_rem_pio2.c k_rem_pio2.c
  e_atan2.c w_atan2.c s_atan.c e_asin.c e_acos.c
  pow_sse2.c pow_fma.c log_sse2.c log_fma.c
  pow_log_data.c log_data.c exp_data.c math_err.c
  entry.c)
list(TRANSFORM VARNHOLT_LIBM_SOURCES PREPEND ${VARNHOLT_LIBM_DIR}/)
# Foreign code: its own include paths, no project warnings, errno not set.
set(VARNHOLT_LIBM_OPTIONS -O2 -w -fno-builtin -fno-math-errno)
set_source_files_properties(${VARNHOLT_LIBM_SOURCES} PROPERTIES
  INCLUDE_DIRECTORIES "${VARNHOLT_LIBM_DIR}/include;${VARNHOLT_LIBM_DIR}"
  COMPILE_DEFINITIONS "WANT_ERRNO=0"
  COMPILE_OPTIONS "${VARNHOLT_LIBM_OPTIONS}")
# The FMA variants (called only where the processor has FMA and AVX2).
set_source_files_properties(${VARNHOLT_LIBM_DIR}/pow_fma.c ${VARNHOLT_LIBM_DIR}/log_fma.c
  PROPERTIES COMPILE_OPTIONS "${VARNHOLT_LIBM_OPTIONS};-mfma;-mavx2;-ffp-contract=fast")
