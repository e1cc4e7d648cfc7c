# Runs inside cmake --install (see CMakeLists.txt here): writes the desktop entry with the
# installed executable's path and links bin/<executable> to it. Honours DESTDIR: the files go
# below it, the paths written into them do not include it.

set(bundle_executable "${CMAKE_INSTALL_PREFIX}/${zenak_bundle_dir}/${zenak_executable_name}")
if(bundle_executable MATCHES "[\n\r]")
  message(FATAL_ERROR "the install prefix holds a line break, which a desktop entry cannot carry")
endif()

# Exec= takes a quoted argument: inside the quotes " ` $ and \ are escaped with a backslash,
# then the value as a whole doubles every backslash (string-value escaping) and every %
# (field codes). A prefix with spaces or quotes therefore still starts the right program.
set(argument "${bundle_executable}")
string(REPLACE "\\" "\\\\" argument "${argument}")
string(REPLACE "\"" "\\\"" argument "${argument}")
string(REPLACE "`" "\\`" argument "${argument}")
string(REPLACE "$" "\\$" argument "${argument}")
set(ZENAK_DESKTOP_EXEC "\"${argument}\"")
string(REPLACE "\\" "\\\\" ZENAK_DESKTOP_EXEC "${ZENAK_DESKTOP_EXEC}")
string(REPLACE "%" "%%" ZENAK_DESKTOP_EXEC "${ZENAK_DESKTOP_EXEC}")

set(ZENAK_IDENTIFIER "${zenak_identifier}")
set(ZENAK_PRODUCT_NAME "${zenak_product_name}")
set(desktop_entry "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/applications/${zenak_identifier}.desktop")
message(STATUS "Installing: ${desktop_entry}")
configure_file("${zenak_desktop_entry_template}" "${desktop_entry}" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${desktop_entry}")

set(link "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin/${zenak_executable_name}")
file(RELATIVE_PATH link_target "${CMAKE_INSTALL_PREFIX}/bin" "${bundle_executable}")
message(STATUS "Installing: ${link} -> ${link_target}")
file(MAKE_DIRECTORY "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin")
file(REMOVE "${link}")
file(CREATE_LINK "${link_target}" "${link}" SYMBOLIC)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${link}")
