# The library behind include/ruskod/ruskod.h, from the objects of the recoding
# and detection units and of its C face: libruskod.so.1 and libruskod.a. In this tree they are
# ruskod::ruskod and ruskod::ruskod_static, as the installed CMake package has them.
include(GNUInstallDirs)

# The C++ runtime the library's code needs. The shared library names it
# itself (a NEEDED entry), so that a C program links it with -lruskod alone;
# a static link must name it, through Libs.private and the static target.
set(RUSKOD_CXX_RUNTIME stdc++)

set(RUSKOD_LIBRARY_OBJECTS $<TARGET_OBJECTS:ruskod_recode> $<TARGET_OBJECTS:ruskod_search> $<TARGET_OBJECTS:ruskod_detect>
  $<TARGET_OBJECTS:ruskod_c>)

add_library(ruskod_shared SHARED ${RUSKOD_LIBRARY_OBJECTS})
set_target_properties(ruskod_shared PROPERTIES
  OUTPUT_NAME ruskod EXPORT_NAME ruskod LINKER_LANGUAGE CXX
  VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
# Hidden visibility leaves the standard library's template instances, which
# its headers mark visible, exported still; the version script keeps them in.
target_link_libraries(ruskod_shared PRIVATE Threads::Threads)
target_link_options(ruskod_shared PRIVATE
  -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/ruskod.map)
set_property(TARGET ruskod_shared APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/ruskod.map)
# Every symbol resolved when the library is linked; the sanitizers' runtime
# comes with the program instead, so those builds leave their calls open.
if(NOT RUSKOD_SANITIZE)
  target_link_options(ruskod_shared PRIVATE -Wl,--no-undefined)
endif()

add_library(ruskod_static STATIC ${RUSKOD_LIBRARY_OBJECTS})
set_target_properties(ruskod_static PROPERTIES
  OUTPUT_NAME ruskod EXPORT_NAME ruskod_static LINKER_LANGUAGE CXX)
# ... and the threads of a deep search, which the shared library brings itself.
target_link_libraries(ruskod_static INTERFACE ${RUSKOD_CXX_RUNTIME} Threads::Threads)

foreach(library ruskod_shared ruskod_static)
  target_include_directories(${library} INTERFACE
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
    $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/include>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
endforeach()
add_library(ruskod::ruskod ALIAS ruskod_shared)
add_library(ruskod::ruskod_static ALIAS ruskod_static)
