# What `cmake --install` puts under the prefix for programs that use the
# library: libpelvane.so with its soname link, the headers of
# include/pelvane/, the CMake package (find_package(Pelvane), target
# Pelvane::pelvane) and pelvane.pc, all in the GNU directories.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Installed at any prefix: the CMake package and the pkg-config file find
# everything relative to where they lie.
set(PELVANE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Pelvane)
install(TARGETS pelvane_library EXPORT PelvaneTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/pelvane
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.h")
install(EXPORT PelvaneTargets NAMESPACE Pelvane:: DESTINATION ${PELVANE_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/PelvaneConfig.cmake.in
  ${PROJECT_BINARY_DIR}/lib/PelvaneConfig.cmake INSTALL_DESTINATION ${PELVANE_CMAKE_DIR})
# 0.x: a program built against 0.1 needs 0.1.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/lib/PelvaneConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/lib/PelvaneConfig.cmake
  ${PROJECT_BINARY_DIR}/lib/PelvaneConfigVersion.cmake DESTINATION ${PELVANE_CMAKE_DIR})

# pelvane.pc names its prefix from its own folder (pcfiledir), so that the
# whole tree can be installed or moved anywhere.
set(PELVANE_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${PELVANE_PC_DIR}")
  set(PELVANE_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  # From PREFIX/LIBDIR/pkgconfig up to PREFIX: "../.." for lib.
  file(RELATIVE_PATH PELVANE_PC_UP /prefix/${PELVANE_PC_DIR} /prefix)
  string(REGEX REPLACE "/$" "" PELVANE_PC_UP "${PELVANE_PC_UP}")
  set(PELVANE_PC_PREFIX "\${pcfiledir}/${PELVANE_PC_UP}")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/pelvane.pc.in ${PROJECT_BINARY_DIR}/lib/pelvane.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/lib/pelvane.pc DESTINATION ${PELVANE_PC_DIR})
