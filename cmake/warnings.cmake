# ravlo_warnings(target): the project's own targets build warning-free.
function(ravlo_warnings target)
  if(RAVLO_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
    # g++ 12 reports std::string's operator+ as an overlapping memcpy at -O3
    # (GCC bug 105651): a false alarm in the standard library's own code.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
      target_compile_options(${target} PRIVATE -Wno-restrict)
    endif()
  endif()
endfunction()
