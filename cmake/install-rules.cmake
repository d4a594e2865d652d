include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Components, one Debian package each (cmake/packaging.cmake): "library" is
# the shared library alone, "development" what building against it takes,
# "programs" the operator's programs (their install rules are beside them).
install(DIRECTORY include/ravlo DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  COMPONENT development FILES_MATCHING PATTERN "*.hpp")
install(FILES ${PROJECT_BINARY_DIR}/include/ravlo/version.hpp
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/ravlo COMPONENT development)
install(TARGETS ravlo EXPORT ravloTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library
    NAMELINK_COMPONENT development
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

get_target_property(ravlo_library_type ravlo TYPE)
string(REPLACE "_LIBRARY" "" ravlo_library_type "${ravlo_library_type}")

set(ravlo_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/ravlo)
install(EXPORT ravloTargets NAMESPACE ravlo:: DESTINATION ${ravlo_cmake_dir}
  COMPONENT development)
configure_package_config_file(cmake/ravloConfig.cmake.in
  ${PROJECT_BINARY_DIR}/ravloConfig.cmake INSTALL_DESTINATION ${ravlo_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/ravloConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/ravloConfig.cmake ${PROJECT_BINARY_DIR}/ravloConfigVersion.cmake
  DESTINATION ${ravlo_cmake_dir} COMPONENT development)

# For consumers without CMake; the prefix is found from the file's own place,
# so the package can be installed anywhere. libcurl is named in Libs.private,
# not required: the library links the shared libcurl, and the private
# libraries of libcurl's own .pc (zstd, ldap, ...) need not be installed for
# development.
file(RELATIVE_PATH ravlo_pc_prefix_from_pcdir
  "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
string(REGEX REPLACE "/$" "" ravlo_pc_prefix_from_pcdir "${ravlo_pc_prefix_from_pcdir}")
configure_file(cmake/ravlo.pc.in ${PROJECT_BINARY_DIR}/ravlo.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/ravlo.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT development)

# The shell completions the program also prints (`ravlo completion SHELL`),
# where bash-completion and zsh look for them.
if(RAVLO_BUILD_PROGRAMS)
  install(FILES cli/completion/ravlo.bash RENAME ravlo
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions COMPONENT programs)
  install(FILES cli/completion/_ravlo
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/zsh/vendor-completions COMPONENT programs)
endif()
