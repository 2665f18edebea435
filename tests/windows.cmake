# Tests of the Windows build: the DLLs' export and import tables, and the
# tracking host (filter-host, built for Windows) through the real LoadLibrary path.
#
# This file has two roles. Included by tests/CMakeLists.txt it registers the
# tests (in a Windows build only). Run as "cmake -P tests/windows.cmake" it is
# the checker of one host run:
#   -DRUN=cmd|arg|...      the command, words separated by '|'
#   -DWORKDIR=dir          its working directory
#   -DSTATUS=n             the exit status it must give
#   -DEXPECT=file          (optional) file that its standard output must equal
#   -DACTUAL=file          (with EXPECT) where a differing output is written
#   -DSTDOUT_MATCH=regex   (optional) its standard output must match
#   -DSTDERR_MATCH=regex   (optional) its standard error must match
#   -DINPUT=file           (optional) its standard input
#   -DCOPY=file|...|dir    (optional) files copied into dir first
if(CMAKE_SCRIPT_MODE_FILE)
  if(COPY)
    string(REPLACE "|" ";" copy "${COPY}")
    list(POP_BACK copy destination)
    file(MAKE_DIRECTORY ${destination})
    file(COPY ${copy} DESTINATION ${destination})
  endif()
  string(REPLACE "|" ";" command "${RUN}")
  set(input_args)
  if(INPUT)
    set(input_args INPUT_FILE ${INPUT})
  endif()
  execute_process(COMMAND ${command} WORKING_DIRECTORY ${WORKDIR} ${input_args}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(problems)
  if(NOT "${status}" STREQUAL "${STATUS}")
    list(APPEND problems "exit status ${status}, expected ${STATUS}")
  endif()
  if(EXPECT)
    file(READ ${EXPECT} expected)
    file(REMOVE ${ACTUAL})
    if(NOT out STREQUAL expected)
      file(WRITE ${ACTUAL} "${out}")
      list(APPEND problems "standard output differs from ${EXPECT} (it is in ${ACTUAL})")
    endif()
  endif()
  if(STDOUT_MATCH AND NOT out MATCHES "${STDOUT_MATCH}")
    list(APPEND problems "standard output does not match '${STDOUT_MATCH}'")
  endif()
  if(STDERR_MATCH AND NOT err MATCHES "${STDERR_MATCH}")
    list(APPEND problems "standard error does not match '${STDERR_MATCH}'")
  endif()
  if(problems)
    string(REPLACE ";" "\n  " problems "${problems}")
    message(FATAL_ERROR "${command}\n  ${problems}\n--- stdout:\n${out}--- stderr:\n${err}")
  endif()
  return()
endif()

if(NOT WIN32)
  return()
endif()

add_test(NAME windows_dll_tables
         COMMAND ${CMAKE_SOURCE_DIR}/scripts/check-windows-dlls ${CMAKE_BINARY_DIR}
         WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})

# The recordings tests of import, pair and register (tests/recordings, pytest
# on the build machine's Python) with varnholt.exe under the emulator in
# place of the Linux tool (13 s under a running Wine server, some three
# minutes when each run starts one):
# import, pair and register of generated recordings must meet the same
# bounds under Wine. 'scripts/test.d/50-windows' holds their outputs against
# the Linux build's.
if(TARGET varnholt_tool AND TARGET varnholt_recordings AND EXISTS /usr/bin/python3)
  execute_process(COMMAND /usr/bin/python3 -c "import numpy, scipy, pytest"
                  RESULT_VARIABLE windows_recordings_modules OUTPUT_QUIET ERROR_QUIET)
  if(windows_recordings_modules EQUAL 0)
    string(REPLACE ";" "' '" windows_emulator "${CMAKE_CROSSCOMPILING_EMULATOR}")
    file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/windows-varnholt
         CONTENT "#!/bin/sh\nexec '${windows_emulator}' '$<TARGET_FILE:varnholt_tool>' \"$@\"\n"
         FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    add_test(NAME windows_recordings_test
      COMMAND /usr/bin/python3 -m pytest -q -p no:cacheprovider
              --basetemp=${CMAKE_CURRENT_BINARY_DIR}/windows-recordings-tests
              ${CMAKE_CURRENT_SOURCE_DIR}/recordings/test_import.py
              ${CMAKE_CURRENT_SOURCE_DIR}/recordings/test_pair_register.py)
    set_tests_properties(windows_recordings_test PROPERTIES TIMEOUT 900 ENVIRONMENT
      "VARNHOLT=${CMAKE_CURRENT_BINARY_DIR}/windows-varnholt;VARNHOLT_SOURCE=${CMAKE_SOURCE_DIR};PYTHONDONTWRITEBYTECODE=1")
  else()
    message(STATUS "windows_recordings_test left out: /usr/bin/python3 has no numpy, scipy or pytest")
  endif()
endif()

if(NOT TARGET filter-host OR NOT TARGET sindrel)
  return()
endif()

# host_test(NAME STATUS WORKDIR ARGS... [EXPECT f] [STDOUT_MATCH r]
#           [STDERR_MATCH r] [INPUT f] [COPY files... dir])
# Runs filter-host.exe under the emulator with ARGS and checks the outcome.
# Whatever a test writes goes to the build tree (host_dir), never to WORKDIR.
function(host_test name status workdir)
  cmake_parse_arguments(PARSE_ARGV 3 opt "" "EXPECT;STDOUT_MATCH;STDERR_MATCH;INPUT" "ARGS;COPY")
  set(run ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:filter-host> ${opt_ARGS})
  string(REPLACE ";" "|" run "${run}")
  set(defs -DRUN=${run} -DWORKDIR=${workdir} -DSTATUS=${status} -DACTUAL=${host_dir}/${name}-actual.txt)
  foreach(key EXPECT STDOUT_MATCH STDERR_MATCH INPUT COPY)
    if(DEFINED opt_${key})
      string(REPLACE ";" "|" value "${opt_${key}}")
      list(APPEND defs "-D${key}=${value}")
    endif()
  endforeach()
  add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} ${defs} -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE})
endfunction()

set(reference ${CMAKE_CURRENT_SOURCE_DIR}/data/reference)
set(filter_data ${CMAKE_CURRENT_SOURCE_DIR}/data/filter)
set(host_dir ${CMAKE_CURRENT_BINARY_DIR}/windows-host)
file(MAKE_DIRECTORY ${host_dir})
set(plugin $<TARGET_FILE:sindrel>)

# The reference streams, through LoadLibrary: the same text as expected of
# the plug-in on every system (input from a file and from standard input).
host_test(windows_host_itp_reference 0 ${reference}
  ARGS --input records-deg.txt ${plugin} ITP 2 grid-deg.calib DEGREES
  EXPECT ${reference}/expected/filter-ITP-2.txt)
host_test(windows_host_fit_reference 0 ${reference}
  ARGS ${plugin} FIT 4 grid-deg.calib DEGREES
  INPUT ${reference}/records-deg.txt
  EXPECT ${reference}/expected/filter-FIT-4.txt)

# Host data after the six numbers, comments, blank and malformed lines: the
# output of filter-host, byte for byte, and the two malformed lines named.
foreach(kind ITP-2 FIT-4)
  string(REPLACE "-" ";" words ${kind})
  host_test(windows_host_mixed_records_${kind} 3 ${filter_data}
    ARGS --input mixed-records.txt ${plugin} ${words} ../reference/grid-deg.calib DEGREES
    EXPECT ${filter_data}/mixed-records.${kind}.txt
    STDERR_MATCH "line 6: does not start with six numbers.*line 8: does not start with six numbers")
endforeach()

# The plug-in's refusal reaches the host's standard output; no record is read.
host_test(windows_host_no_filter_attached 1 ${reference}
  ARGS ${plugin} ITP 2 grid-deg.calib
  STDOUT_MATCH "^WARNING: calibration filter is not attached \\(wrong number of arguments: 3\n$"
  STDERR_MATCH "no filter attached")

# Loading: a DLL without the entry points, a missing file, and the plug-in
# without Varnholt.dll beside it. (Beside a Varnholt.dll that lacks some of
# its imports Windows refuses the plug-in too, but Wine's loader binds stubs
# to missing functions and loads it; the import table check above stands in.)
host_test(windows_host_names_missing_entry 1 ${host_dir}
  ARGS $<TARGET_FILE:varnholt> ITP 2 x DEGREES
  STDERR_MATCH "entry point calib_init not found.*entry point calib_evaluate not found.*entry point calib_exit not found")
host_test(windows_host_reports_unloadable_plugin 1 ${host_dir}
  ARGS ${host_dir}/no-such-plugin.dll ITP 2 x DEGREES
  STDERR_MATCH "cannot load plug-in .*no-such-plugin.dll: error 126")
host_test(windows_plugin_needs_varnholt_beside 1 ${host_dir}
  ARGS ${host_dir}/alone/Sindrel.dll ITP 2 ${reference}/grid-deg.calib DEGREES
  COPY ${plugin} ${host_dir}/alone
  STDERR_MATCH "cannot load plug-in .*Sindrel.dll: error 126")
