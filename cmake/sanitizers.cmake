# Instrumentation for a whole build tree, chosen per build directory (see
# CMakePresets.json), never per target.
#
#   RAVLO_SANITIZE=address,undefined   ASan + UBSan; any report aborts
#   RAVLO_SANITIZE=thread              TSan
#   RAVLO_BUILD_FUZZERS=ON             with clang: libFuzzer coverage for all code
set(RAVLO_SANITIZE "" CACHE STRING "Sanitizers for every target, as given to -fsanitize=")

if(RAVLO_SANITIZE)
  add_compile_options(-fsanitize=${RAVLO_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${RAVLO_SANITIZE})
endif()

if(RAVLO_BUILD_FUZZERS)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "RAVLO_BUILD_FUZZERS needs clang (libFuzzer); use the 'fuzz' preset")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
