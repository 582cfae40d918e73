# The Debian packages, one for each component of cmake/install.cmake:
# `cpack -G DEB` in a build tree configured with -DCMAKE_INSTALL_PREFIX=/usr,
# so that GNUInstallDirs puts the library in the multiarch directory
# (lib/x86_64-linux-gnu). packaging/check-deb.sh does that, runs lintian on
# each package and builds a program against them.

set(RUSKOD_DEBIAN_RELEASE 1)
set(RUSKOD_DEBIAN_VERSION ${PROJECT_VERSION}-${RUSKOD_DEBIAN_RELEASE})
# The changelog's first entry is the version the packages get.
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog RUSKOD_CHANGELOG_TOP LIMIT_COUNT 1)
string(FIND "${RUSKOD_CHANGELOG_TOP}" "ruskod (${RUSKOD_DEBIAN_VERSION}) " RUSKOD_CHANGELOG_AT)
if(NOT RUSKOD_CHANGELOG_AT EQUAL 0)
  message(FATAL_ERROR "packaging/changelog begins with '${RUSKOD_CHANGELOG_TOP}'; "
                      "give it an entry for ${RUSKOD_DEBIAN_VERSION}, the version of the packages")
endif()

# Each package's documents directory has the copyright file and the changelog,
# and each package has its lintian overrides. They are only for the packages:
# `cmake --install` leaves them out unless it is asked for a component by
# name, as CPack asks.
set(RUSKOD_PACKAGE_command ruskod)
set(RUSKOD_PACKAGE_library libruskod${PROJECT_VERSION_MAJOR})
set(RUSKOD_PACKAGE_development libruskod-dev)
foreach(component command library development)
  string(TOUPPER ${component} COMPONENT)
  set(package ${RUSKOD_PACKAGE_${component}})
  set(CPACK_DEBIAN_${COMPONENT}_PACKAGE_NAME ${package})
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${RUSKOD_DEBIAN_CHANGELOG}
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component} EXCLUDE_FROM_ALL)
  # The first changelog entry of a package new to Debian closes the bug that
  # announced it; these packages are built outside Debian's archive, where
  # no such bug exists.
  file(WRITE ${PROJECT_BINARY_DIR}/lintian-overrides/${package}
    "# Built outside Debian's archive: there is no ITP bug for the first changelog entry to close.\n"
    "${package}: initial-upload-closes-no-bugs [usr/share/doc/${package}/changelog.Debian.gz:1]\n")
  install(FILES ${PROJECT_BINARY_DIR}/lintian-overrides/${package}
    DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()

set(CPACK_PACKAGE_NAME ruskod)
set(CPACK_PACKAGE_VENDOR "ruskod developers")
set(CPACK_PACKAGE_CONTACT "ruskod developers <dev@ruskod.invalid>")
set(CPACK_PACKAGE_HOMEPAGE_URL https://example.org/ruskod/)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL command library development)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${RUSKOD_DEBIAN_RELEASE})
set(CPACK_STRIP_FILES ON)

# Dependencies: the C and C++ runtimes as dpkg-shlibdeps finds them, the
# development files on the library of the same version; and the shlibs file
# through which other packages come to depend on libruskod1.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS library)

# The loader's cache is brought up to date by dpkg's ldconfig trigger, which
# the library activates. CPack would also write a postinst and a postrm that
# run ldconfig themselves, unless the control files name scripts of their own;
# naming ones that do not exist, as here, leaves the package without them.
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/triggers
  ${PROJECT_BINARY_DIR}/no-maintainer-scripts/postinst ${PROJECT_BINARY_DIR}/no-maintainer-scripts/postrm)

set(CPACK_DEBIAN_COMMAND_PACKAGE_SECTION text)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(RUSKOD_DESCRIPTION "ruskod finds the chain of wrong recodings between CP866, KOI8-R,
Windows-1251 and ISO-8859-5 that a Russian text has been through, and
converts the text to CP866.")
set(CPACK_COMPONENT_COMMAND_DESCRIPTION "find and undo the code-page recodings of Russian text files
${RUSKOD_DESCRIPTION}")
set(CPACK_COMPONENT_LIBRARY_DESCRIPTION "library to find and undo the code-page recodings of Russian text
${RUSKOD_DESCRIPTION}

This package holds the shared library, whose C interface gives the
detection and the conversion of the ruskod command to other programs.")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION "library to find and undo the recodings of Russian text - development files
${RUSKOD_DESCRIPTION}

This package holds what a program needs to be built with the library: the
C header, the static library, the CMake package and the pkg-config file.")

include(CPack)
