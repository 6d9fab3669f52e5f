# kotelix.exe, the licence, the manual as text and the examples, at the top
# of the zip that cpack -G ZIP builds: kotelix-VERSION-windows-x86_64.zip.
set(windows_dir ${CMAKE_CURRENT_BINARY_DIR}/windows)
file(MAKE_DIRECTORY ${windows_dir})

# Text files for Windows end their lines with CR LF.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license_text)
string(REPLACE "\n" "\r\n" license_text "${license_text}")
file(WRITE ${windows_dir}/LICENSE.txt "${license_text}")

# The manual page as plain text, rendered by groff on the building machine.
find_program(GROFF groff REQUIRED)
add_custom_command(
  OUTPUT ${windows_dir}/kotelix.txt
  COMMAND sh -c "\"$1\" -man -Tascii -P -cbou \"$2\" | sed 's/$/\\r/' > \"$3\""
          render ${GROFF} ${PROJECT_SOURCE_DIR}/doc/kotelix.1 ${windows_dir}/kotelix.txt
  DEPENDS ${PROJECT_SOURCE_DIR}/doc/kotelix.1 VERBATIM)
add_custom_target(kotelix_windows_files ALL DEPENDS ${windows_dir}/kotelix.txt)

install(TARGETS kotelix RUNTIME DESTINATION .)
install(FILES ${windows_dir}/LICENSE.txt ${windows_dir}/kotelix.txt DESTINATION .)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION examples)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME kotelix-${PROJECT_VERSION}-windows-x86_64)
