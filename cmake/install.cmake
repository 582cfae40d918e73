# What `cmake --install` puts in place, in three components that CPack turns
# into the three Debian packages: `command` (ruskod: the command with its
# manual page, completion and documents), `library` (libruskod1: the shared
# library) and `development` (libruskod-dev: headers, archive, the .so link,
# CMake package and pkg-config file).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The manual page goes in compressed, as Debian wants it and man reads it
# anywhere; so does the Debian changelog, which only the packages carry.
find_program(RUSKOD_GZIP gzip REQUIRED)
set(RUSKOD_MAN_PAGE ${PROJECT_BINARY_DIR}/ruskod.1.gz)
set(RUSKOD_DEBIAN_CHANGELOG ${PROJECT_BINARY_DIR}/changelog.Debian.gz)
add_custom_command(OUTPUT ${RUSKOD_MAN_PAGE}
  COMMAND ${RUSKOD_GZIP} -9 -n -c ${PROJECT_SOURCE_DIR}/man/ruskod.1 > ${RUSKOD_MAN_PAGE}
  DEPENDS ${PROJECT_SOURCE_DIR}/man/ruskod.1 VERBATIM)
add_custom_command(OUTPUT ${RUSKOD_DEBIAN_CHANGELOG}
  COMMAND ${RUSKOD_GZIP} -9 -n -c ${PROJECT_SOURCE_DIR}/packaging/changelog > ${RUSKOD_DEBIAN_CHANGELOG}
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog VERBATIM)
add_custom_target(ruskod_compressed_documents ALL DEPENDS ${RUSKOD_MAN_PAGE} ${RUSKOD_DEBIAN_CHANGELOG})

install(TARGETS ruskod RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT command)
install(FILES ${RUSKOD_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT command)
install(FILES ${PROJECT_SOURCE_DIR}/completion/ruskod.bash
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ruskod COMPONENT command)
# Looked for when installing, so a tree that has no README yet still installs.
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/usage.md
  ${PROJECT_SOURCE_DIR}/docs/detection.md ${PROJECT_SOURCE_DIR}/docs/library.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT command OPTIONAL)
# The licence in full for `cmake --install`; the packages carry the copyright
# file instead, which points to Debian's copy of the GPL.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT licence OPTIONAL)

install(TARGETS ruskod_shared EXPORT ruskodTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library NAMELINK_COMPONENT development)
install(TARGETS ruskod_static EXPORT ruskodTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
install(FILES ${PROJECT_SOURCE_DIR}/include/ruskod/ruskod.h ${PROJECT_BINARY_DIR}/include/ruskod/version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/ruskod COMPONENT development)

set(RUSKOD_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/ruskod)
install(EXPORT ruskodTargets NAMESPACE ruskod:: DESTINATION ${RUSKOD_CMAKE_DIR} COMPONENT development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/ruskodConfig.cmake.in
  ${PROJECT_BINARY_DIR}/ruskodConfig.cmake INSTALL_DESTINATION ${RUSKOD_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/ruskodConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/ruskodConfig.cmake ${PROJECT_BINARY_DIR}/ruskodConfigVersion.cmake
  DESTINATION ${RUSKOD_CMAKE_DIR} COMPONENT development)

# The pkg-config file finds the prefix from its own place, so the tree works
# wherever `cmake --install --prefix` or a package puts it.
file(RELATIVE_PATH RUSKOD_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" RUSKOD_PC_TO_PREFIX "${RUSKOD_PC_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/ruskod.pc.in ${PROJECT_BINARY_DIR}/ruskod.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/ruskod.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

include(${PROJECT_SOURCE_DIR}/cmake/debian.cmake)
