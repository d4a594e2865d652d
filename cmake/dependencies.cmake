# Every dependency comes from Debian's packages (see the Makefile's deps).
find_package(CURL 7.88 REQUIRED)
find_package(simdjson CONFIG REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(ZLIB REQUIRED)
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
# RE2 from its archive where one is installed (Debian ships it), unless the
# library itself is shared: a shared libre2 costs every run of the programs
# its loading and symbol binding.
if(NOT BUILD_SHARED_LIBS)
  find_library(RAVLO_RE2_ARCHIVE libre2.a HINTS ${RE2_LIBRARY_DIRS})
  if(RAVLO_RE2_ARCHIVE)
    set_property(TARGET PkgConfig::RE2 PROPERTY INTERFACE_LINK_LIBRARIES
      ${RAVLO_RE2_ARCHIVE} Threads::Threads)
  endif()
endif()
if(RAVLO_BUILD_PROGRAMS)
  find_package(CLI11 2.1 CONFIG REQUIRED)
  # ravlo plan and apply read a desired state as YAML.
  find_package(yaml-cpp 0.7 CONFIG REQUIRED)
  find_package(tomlplusplus 3 CONFIG REQUIRED)
endif()
if(RAVLO_BUILD_TESTS)
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  find_package(GTest CONFIG REQUIRED)
  find_package(benchmark CONFIG REQUIRED)
endif()
