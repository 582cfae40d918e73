# What `cmake --install` puts in place: the command with its manual page, shell
# completion and documents, and the library with its headers, CMake package and
# pkg-config file. CPack builds the Debian package from the same rules.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The library is one archive: the objects of the recoding and detection units,
# among them the facade behind include/ruskod/ruskod.h, so that a program links
# a single file. In this tree it is ruskod::ruskod as well.
add_library(ruskod_library STATIC $<TARGET_OBJECTS:ruskod_recode> $<TARGET_OBJECTS:ruskod_detect>
  $<TARGET_OBJECTS:ruskod_c>)
set_target_properties(ruskod_library PROPERTIES OUTPUT_NAME ruskod EXPORT_NAME ruskod LINKER_LANGUAGE CXX)
target_include_directories(ruskod_library INTERFACE
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
add_library(ruskod::ruskod ALIAS ruskod_library)

install(TARGETS ruskod RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/man/ruskod.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/completion/ruskod.bash
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ruskod)
# Looked for when installing, so a tree that has no README or licence yet still installs.
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
  DESTINATION ${CMAKE_INSTALL_DOCDIR} OPTIONAL)

install(TARGETS ruskod_library EXPORT ruskodTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/ruskod DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(RUSKOD_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/ruskod)
install(EXPORT ruskodTargets NAMESPACE ruskod:: DESTINATION ${RUSKOD_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/ruskodConfig.cmake.in
  ${PROJECT_BINARY_DIR}/ruskodConfig.cmake INSTALL_DESTINATION ${RUSKOD_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/ruskodConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/ruskodConfig.cmake ${PROJECT_BINARY_DIR}/ruskodConfigVersion.cmake
  DESTINATION ${RUSKOD_CMAKE_DIR})

# The pkg-config file finds the prefix from its own place, so the tree works
# wherever `cmake --install --prefix` or a package puts it.
file(RELATIVE_PATH RUSKOD_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" RUSKOD_PC_TO_PREFIX "${RUSKOD_PC_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/ruskod.pc.in ${PROJECT_BINARY_DIR}/ruskod.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/ruskod.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# `cpack -G DEB` in the build tree; packaging/check-deb.sh builds, installs and tries it.
set(CPACK_PACKAGE_NAME ruskod)
set(CPACK_PACKAGE_VENDOR "ruskod developers")
set(CPACK_PACKAGE_CONTACT "ruskod developers <dev@ruskod.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "find and undo the code-page recodings of Russian text files")
set(CPACK_PACKAGE_DESCRIPTION "ruskod finds the chain of wrong recodings between CP866, KOI8-R,
Windows-1251 and ISO-8859-5 that a Russian text has been through, and
converts the text to CP866. The detection also comes as a static C and C++
library with a CMake package and a pkg-config file.")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
