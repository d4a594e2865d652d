# Debian 12's clang 16 with its libstdc++ 12, for the libFuzzer build.
#
# libstdc++ 12 offers <expected> only where __cpp_concepts >= 202002L, and
# clang 16 still reports 201907L although what <expected> needs of concepts
# works. So the macro is raised on the command line: undefined first, so
# that clang sees no redefinition and no warning needs to be silenced.
# Drop this once clang reports 202002L itself.
set(CMAKE_C_COMPILER clang-16)
set(CMAKE_CXX_COMPILER clang++-16)
set(CMAKE_CXX_FLAGS_INIT "-U__cpp_concepts -D__cpp_concepts=202002L")
