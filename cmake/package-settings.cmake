# The build that Debian packages are made from: cmake -C this-file -S SOURCE
# -B BUILD, then cpack in BUILD (`make package` does both). The library is
# shared; the programs still link its static copy. Flags are Debian's own
# (dpkg-buildflags, with every hardening option), as a Debian build of the
# package would get them.
set(CMAKE_BUILD_TYPE None CACHE STRING "")
set(CMAKE_INSTALL_PREFIX /usr CACHE PATH "")
set(BUILD_SHARED_LIBS ON CACHE BOOL "")
set(RAVLO_BUILD_PROGRAMS ON CACHE BOOL "")
set(RAVLO_BUILD_TESTS OFF CACHE BOOL "")
set(RAVLO_BUILD_EXAMPLES OFF CACHE BOOL "")

get_filename_component(_ravlo_source "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(ENV{DEB_BUILD_MAINT_OPTIONS} "hardening=+all")
foreach(_ravlo_flags CFLAGS CXXFLAGS CPPFLAGS LDFLAGS)
  execute_process(COMMAND dpkg-buildflags --get ${_ravlo_flags}
    WORKING_DIRECTORY "${_ravlo_source}"
    OUTPUT_VARIABLE _ravlo_${_ravlo_flags} OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()
set(CMAKE_C_FLAGS "${_ravlo_CPPFLAGS} ${_ravlo_CFLAGS}" CACHE STRING "")
set(CMAKE_CXX_FLAGS "${_ravlo_CPPFLAGS} ${_ravlo_CXXFLAGS}" CACHE STRING "")
set(CMAKE_EXE_LINKER_FLAGS "${_ravlo_LDFLAGS}" CACHE STRING "")
set(CMAKE_SHARED_LINKER_FLAGS "${_ravlo_LDFLAGS}" CACHE STRING "")
