# ravlo_warnings(target): the project's own targets build with these
# warnings. Whether a warning fails the build is the build's choice, not the
# project's: the developers' and CI presets set CMAKE_COMPILE_WARNING_AS_ERROR,
# so a packager with a newer compiler (and its new warnings) still builds.
function(ravlo_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  # g++ 12 reports std::string's operator+ as an overlapping memcpy at -O3
  # (GCC bug 105651): a false alarm in the standard library's own code.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
endfunction()
