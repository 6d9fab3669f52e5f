# What `cmake --install` puts under the prefix, and the packages cpack builds
# of it: a Debian package on Linux, a zip of kotelix.exe on Windows. Every
# file name and text that carries the version takes it from project().
include(GNUInstallDirs)

set(KOTELIX_MAINTAINER "kotelix developers <kotelix@example.org>"
    CACHE STRING "Maintainer named in the Debian package and its changelog")

set(CPACK_PACKAGE_NAME kotelix)
set(CPACK_PACKAGE_VENDOR "kotelix developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "join tables kept in one text file")
set(CPACK_PACKAGE_DESCRIPTION
    "kotelix reads the table blocks of a text file, joins the tables that its\n\
first block lists, from left to right, and writes every block with the\n\
final result to a second file.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/windows/windows.cmake)
else()
  include(${CMAKE_CURRENT_LIST_DIR}/debian/debian.cmake)
endif()
include(CPack)
