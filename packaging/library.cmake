# The library as `cmake --install` puts it under the prefix, beside the tool:
# its header, its two static libraries (the calls and the engine under them),
# a CMake package (find_package(kotelix), the target kotelix::kotelix) and a
# pkg-config file. A component of its own, which the Debian package leaves
# out; the Windows zip holds the tool alone.
if(WIN32)
  return()
endif()
include(CMakePackageConfigHelpers)

# kotelix::kotelix to its users.
set_target_properties(kotelix_library PROPERTIES EXPORT_NAME kotelix)

install(TARGETS kotelix_library kotelix_core EXPORT kotelix_targets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library)
install(FILES ${PROJECT_SOURCE_DIR}/include/kotelix/kotelix.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kotelix COMPONENT library)
set(kotelix_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/kotelix)
install(EXPORT kotelix_targets NAMESPACE kotelix:: FILE kotelix-targets.cmake
        DESTINATION ${kotelix_cmake_dir} COMPONENT library)
file(WRITE ${PROJECT_BINARY_DIR}/kotelix-config.cmake.in [=[
@PACKAGE_INIT@
include(CMakeFindDependencyMacro)
find_dependency(Threads)
include("${CMAKE_CURRENT_LIST_DIR}/kotelix-targets.cmake")
]=])
configure_package_config_file(${PROJECT_BINARY_DIR}/kotelix-config.cmake.in
                              ${PROJECT_BINARY_DIR}/kotelix-config.cmake
                              INSTALL_DESTINATION ${kotelix_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/kotelix-config-version.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/kotelix-config.cmake
              ${PROJECT_BINARY_DIR}/kotelix-config-version.cmake
        DESTINATION ${kotelix_cmake_dir} COMPONENT library)

file(WRITE ${PROJECT_BINARY_DIR}/kotelix.pc.in [=[
prefix=${pcfiledir}/../..
libdir=${prefix}/@CMAKE_INSTALL_LIBDIR@
includedir=${prefix}/@CMAKE_INSTALL_INCLUDEDIR@

Name: kotelix
Description: join tables kept in one text file, as a library
Version: @PROJECT_VERSION@
Cflags: -I${includedir} -std=c++20
Libs: -L${libdir} -lkotelix -lkotelix_core -pthread
]=])
configure_file(${PROJECT_BINARY_DIR}/kotelix.pc.in ${PROJECT_BINARY_DIR}/kotelix.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/kotelix.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT library)
