# Debian packages from the install components (`make package`; the build is
# configured by cmake/package-settings.cmake): "programs" is ravlo,
# "library" the shared library's package, named after its SONAME, and
# "development" libravlo-dev.
set(RAVLO_PACKAGE_MAINTAINER "The ravlo authors <maintainers@ravlo.example>"
  CACHE STRING "Maintainer field of the Debian packages")

# The packages' version is the newest entry of their Debian changelog, which
# must be this version's: a release adds its entry there.
set(ravlo_deb_changelog ${PROJECT_SOURCE_DIR}/cmake/debian/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ravlo_deb_changelog})
file(STRINGS ${ravlo_deb_changelog} ravlo_deb_head LIMIT_COUNT 1)
if(NOT ravlo_deb_head MATCHES "^ravlo \\((${PROJECT_VERSION})-([0-9]+)\\) ")
  message(FATAL_ERROR "${ravlo_deb_changelog}: the newest entry is not "
    "for ${PROJECT_VERSION} (${ravlo_deb_head}); add one")
endif()
set(ravlo_deb_revision ${CMAKE_MATCH_2})
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/debian)
execute_process(COMMAND gzip -9nc ${ravlo_deb_changelog}
  OUTPUT_FILE ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz
  COMMAND_ERROR_IS_FATAL ANY)

set(ravlo_deb_components development)
set(ravlo_deb_package_development libravlo-dev)
if(RAVLO_BUILD_PROGRAMS)
  list(APPEND ravlo_deb_components programs)
  set(ravlo_deb_package_programs ravlo)
endif()
get_target_property(ravlo_soversion ravlo SOVERSION)
if(ravlo_library_type STREQUAL "SHARED")
  list(APPEND ravlo_deb_components library)
  # Debian's rule: libNAME.so.X.Y is packaged as libNAMEX.Y.
  set(ravlo_deb_package_library libravlo${ravlo_soversion})
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
    "${ravlo_deb_package_library} (= ${PROJECT_VERSION}-${ravlo_deb_revision})")
endif()

# Each package carries its copyright and changelog, as Debian's policy asks.
foreach(component IN LISTS ravlo_deb_components)
  string(TOUPPER ${component} upper)
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${ravlo_deb_package_${component}})
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright
      ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${ravlo_deb_package_${component}}
    COMPONENT ${component})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ravlo)
set(CPACK_PACKAGE_VENDOR "The ravlo authors")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Empty, so that each package's first description line is its own synopsis.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${ravlo_deb_components})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${ravlo_deb_revision})
set(CPACK_DEBIAN_PACKAGE_SOURCE ravlo)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${RAVLO_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
# The SONAME changes with every release that may change the ABI.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION admin)
set(CPACK_COMPONENT_PROGRAMS_DESCRIPTION
"command line for a Ravlo server's administration API
ravlo finds and lists a Ravlo server's users, groups and authentication
systems, registers the organisation's single-sign-on service, and enrols
every address of a roster in a group, many at once, with text or JSON
lines for scripts.
.
The fixed provisioning programs app and app-byid are installed in
/usr/libexec/ravlo.")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/debian/triggers)
set(CPACK_COMPONENT_LIBRARY_DESCRIPTION
"client library for a Ravlo server's administration API
A C++23 library for a Ravlo server's administration API: users, groups and
authentication systems, over HTTPS with HTTP/2 where the server speaks it.
Every operation returns its result or an error value; a client may be
shared between threads.
.
This package holds the shared library.")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
"client library for a Ravlo server's administration API (development)
A C++23 library for a Ravlo server's administration API: users, groups and
authentication systems, over HTTPS with HTTP/2 where the server speaks it.
.
This package holds the headers, the CMake package (find_package(ravlo))
and the pkg-config file.")
include(CPack)
