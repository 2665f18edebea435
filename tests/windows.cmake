# Tests of the Windows build: the DLLs' export and import tables, and the
# Windows tracking host (filter-host-win) through the real LoadLibrary path.
#
# This file has two roles. Included by tests/CMakeLists.txt it registers the
# tests (in a Windows build only). Run as "cmake -P tests/windows.cmake" it is
# the checker of one host run:
#   -DRUN=cmd|arg|...      the command, words separated by '|'
#   -DWORKDIR=dir          its working directory
#   -DSTATUS=n             the exit status it must give
#   -DEXPECT=file          (optional) file that its standard output must equal
#   -DSTDOUT_MATCH=regex   (optional) its standard output must match
#   -DSTDERR_MATCH=regex   (optional) its standard error must match
#   -DINPUT=file           (optional) its standard input
if(CMAKE_SCRIPT_MODE_FILE)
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
    if(NOT out STREQUAL expected)
      file(WRITE ${WORKDIR}/windows-host-actual.txt "${out}")
      list(APPEND problems "standard output differs from ${EXPECT}")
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

if(NOT TARGET filter-host-win)
  return()
endif()

# host_test(NAME STATUS WORKDIR [ARGS...] [EXPECT f] [STDOUT_MATCH r] [STDERR_MATCH r] [INPUT f])
# Runs filter-host-win under the emulator with ARGS.
function(host_test name status workdir)
  cmake_parse_arguments(PARSE_ARGV 3 opt "" "EXPECT;STDOUT_MATCH;STDERR_MATCH;INPUT" "ARGS")
  set(run ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:filter-host-win> ${opt_ARGS})
  string(REPLACE ";" "|" run "${run}")
  set(defs -DRUN=${run} -DWORKDIR=${workdir} -DSTATUS=${status})
  foreach(key EXPECT STDOUT_MATCH STDERR_MATCH INPUT)
    if(DEFINED opt_${key})
      list(APPEND defs "-D${key}=${opt_${key}}")
    endif()
  endforeach()
  add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} ${defs} -P ${CMAKE_CURRENT_LIST_FILE})
endfunction()

set(reference ${CMAKE_CURRENT_SOURCE_DIR}/data/reference)
set(host_dir ${CMAKE_CURRENT_BINARY_DIR}/windows-host)
file(MAKE_DIRECTORY ${host_dir})

# A library without the three entry points is refused by name.
host_test(windows_host_names_missing_entry 1 ${host_dir}
  ARGS $<TARGET_FILE:varnholt> ITP 2 x DEGREES
  STDERR_MATCH "has no entry point calib_init")
host_test(windows_host_reports_unloadable_plugin 1 ${host_dir}
  ARGS ${host_dir}/no-such-plugin.dll ITP 2 x DEGREES
  STDERR_MATCH "cannot load .*no-such-plugin.dll \\(error [0-9]+")
