# What `cmake --install` puts beside the targets (whose own install rules sit
# with them): the CMake package, varnholt.pc, the licence and notices.
# Every installed path is relative to the prefix, so an installed tree can be
# moved (or packed) and still be found.
include(CMakePackageConfigHelpers)

set(VARNHOLT_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Varnholt)
install(EXPORT VarnholtTargets NAMESPACE Varnholt:: DESTINATION ${VARNHOLT_CMAKE_DIR}
        COMPONENT development)
configure_package_config_file(cmake/VarnholtConfig.cmake.in
  ${PROJECT_BINARY_DIR}/package/VarnholtConfig.cmake
  INSTALL_DESTINATION ${VARNHOLT_CMAKE_DIR}
  PATH_VARS CMAKE_INSTALL_INCLUDEDIR)
# Before 1.0 a new minor version may change the interface.
if(PROJECT_VERSION_MAJOR EQUAL 0)
  set(VARNHOLT_COMPATIBILITY SameMinorVersion)
else()
  set(VARNHOLT_COMPATIBILITY SameMajorVersion)
endif()
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/VarnholtConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY ${VARNHOLT_COMPATIBILITY})
install(FILES ${PROJECT_BINARY_DIR}/package/VarnholtConfig.cmake
              ${PROJECT_BINARY_DIR}/package/VarnholtConfigVersion.cmake
        DESTINATION ${VARNHOLT_CMAKE_DIR} COMPONENT development)

# varnholt.pc finds the prefix from its own folder (${pcfiledir}, which
# pkg-config and pkgconf both set).
set(VARNHOLT_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH VARNHOLT_PC_PREFIX /prefix/${VARNHOLT_PC_DIR} /prefix)
string(REGEX REPLACE "/$" "" VARNHOLT_PC_PREFIX "${VARNHOLT_PC_PREFIX}")
foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE ${CMAKE_INSTALL_${kind}})
    set(VARNHOLT_PC_${kind} ${CMAKE_INSTALL_${kind}})
  else()
    set(VARNHOLT_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()
if(WIN32)
  set(VARNHOLT_PC_LIBRARY Varnholt)
else()
  set(VARNHOLT_PC_LIBRARY varnholt)
endif()
configure_file(cmake/varnholt.pc.in ${PROJECT_BINARY_DIR}/package/varnholt.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/package/varnholt.pc DESTINATION ${VARNHOLT_PC_DIR}
        COMPONENT development)

# The licence, the README and the notices of the vendored code.
install(FILES LICENSE README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT doc)
install(FILES third_party/newlib-libm/NOTICE third_party/newlib-libm/COPYING.NEWLIB
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/third_party/newlib-libm COMPONENT doc)
install(FILES third_party/NOTICES.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT doc)
# The example data that the manual pages and the README use (a component of
# its own, which the Windows zips leave out; the script that remakes the
# data needs a source checkout).
install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples COMPONENT examples
        PATTERN make-examples EXCLUDE)
# The texts of the licences that the header-only libraries compiled into the
# programs bring along, taken from the build machine's packages.
set(VARNHOLT_LICENCE_TEXTS
  "/usr/share/doc/libcli11-dev/copyright=CLI11-copyright"
  "/usr/share/doc/nlohmann-json3-dev/copyright=nlohmann-json-copyright")
foreach(entry ${VARNHOLT_LICENCE_TEXTS})
  string(REPLACE "=" ";" pair "${entry}")
  list(GET pair 0 source)
  list(GET pair 1 name)
  if(EXISTS "${source}")
    install(FILES "${source}" DESTINATION ${CMAKE_INSTALL_DOCDIR}/licences RENAME ${name}
            COMPONENT doc)
  endif()
endforeach()
