# Runs inside cmake --install (see CMakeLists.txt here), after InstallDesktopEntry.cmake, which
# sets bundle_executable: writes the polkit actions under which pkexec starts the installed
# executable's install mode, its restore mode and its removal of the kept previous version, so
# that the administrator prompt names the application and the step. polkit
# reads actions only from its own folder (/usr/share/polkit-1/actions): with another prefix
# the file must be linked or copied there, else pkexec asks under its generic action.

# The executable's path as XML character data.
set(exec_path "${bundle_executable}")
string(REPLACE "&" "&amp;" exec_path "${exec_path}")
string(REPLACE "<" "&lt;" exec_path "${exec_path}")
string(REPLACE ">" "&gt;" exec_path "${exec_path}")
set(ZENAK_POLKIT_EXEC_PATH "${exec_path}")
set(ZENAK_POLKIT_ACTION "${zenak_identifier}.install-update")
set(ZENAK_POLKIT_RESTORE_ACTION "${zenak_identifier}.restore-previous")
set(ZENAK_POLKIT_REMOVE_ACTION "${zenak_identifier}.remove-previous")

set(polkit_action "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/polkit-1/actions/${ZENAK_POLKIT_ACTION}.policy")
message(STATUS "Installing: ${polkit_action}")
configure_file("${zenak_polkit_action_template}" "${polkit_action}" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${polkit_action}")
