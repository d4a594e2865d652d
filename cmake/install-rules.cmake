include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(DIRECTORY include/ravlo DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.hpp")
install(FILES ${PROJECT_BINARY_DIR}/include/ravlo/version.hpp DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/ravlo)
install(TARGETS ravlo EXPORT ravloTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(ravlo_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/ravlo)
install(EXPORT ravloTargets NAMESPACE ravlo:: DESTINATION ${ravlo_cmake_dir})
configure_package_config_file(cmake/ravloConfig.cmake.in
  ${PROJECT_BINARY_DIR}/ravloConfig.cmake INSTALL_DESTINATION ${ravlo_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/ravloConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/ravloConfig.cmake ${PROJECT_BINARY_DIR}/ravloConfigVersion.cmake
  DESTINATION ${ravlo_cmake_dir})
