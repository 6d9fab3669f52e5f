# bin/kotelix, the manual page, the licence as a Debian copyright file, the
# changelog, the examples and lintian's overrides, laid out as Debian's
# policy wants them; cpack -G DEB packs them under /usr.

# Laid out like install(TARGETS) with the strip step that cpack asks for, but
# also without the .comment and .note sections, which only name the tools
# that built it.
install(TARGETS kotelix RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(
      COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment --remove-section=.note
              \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/kotelix\"
      COMMAND_ERROR_IS_FATAL ANY)
  endif()")

# The manual page and the changelog, compressed as Debian wants them: the
# best compression, no name or time stamp in the gzip header.
set(debian_dir ${CMAKE_CURRENT_BINARY_DIR}/debian)
file(MAKE_DIRECTORY ${debian_dir})
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${debian_dir}/changelog.Debian @ONLY)

# The copyright file in Debian's machine-readable format, holding LICENSE's
# text: in that format a licence text is indented by one space and an empty
# line becomes " .".
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license_text)
string(STRIP "${license_text}" license_text)
string(REGEX REPLACE "\n\n" "\n.\n" license_text "${license_text}")
string(REGEX REPLACE "\n" "\n " license_text "${license_text}")
set(KOTELIX_LICENSE_TEXT " ${license_text}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/copyright.in ${debian_dir}/copyright @ONLY)

add_custom_command(
  OUTPUT ${debian_dir}/kotelix.1.gz
  COMMAND gzip -n -9 -c ${PROJECT_SOURCE_DIR}/doc/kotelix.1 > ${debian_dir}/kotelix.1.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/doc/kotelix.1 VERBATIM)
add_custom_command(
  OUTPUT ${debian_dir}/changelog.Debian.gz
  COMMAND gzip -n -9 -c ${debian_dir}/changelog.Debian > ${debian_dir}/changelog.Debian.gz
  DEPENDS ${debian_dir}/changelog.Debian VERBATIM)
add_custom_target(kotelix_debian_files ALL
                  DEPENDS ${debian_dir}/kotelix.1.gz ${debian_dir}/changelog.Debian.gz)

install(FILES ${debian_dir}/kotelix.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${debian_dir}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
# Files that only a Debian package has a use for: Debian's changelog and what
# lintian is told to let pass, each with its reason. A plain `cmake --install`
# leaves them out (a component outside ALL); the package installs both
# components below.
install(FILES ${debian_dir}/changelog.Debian.gz DESTINATION ${CMAKE_INSTALL_DOCDIR}
        COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME kotelix
        COMPONENT debian EXCLUDE_FROM_ALL)
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${PROJECT_BINARY_DIR};kotelix;Unspecified;/;${PROJECT_BINARY_DIR};kotelix;debian;/")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Packaged from the project's own sources, not a Debian source package: the
# Debian revision is 1 until the packaging alone changes.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KOTELIX_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends on the C and C++ runtime libraries, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
