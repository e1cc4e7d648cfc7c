// Finding the application's desktop entry by the XDG base-directory rules: how a Linux desktop
// knows an application (application_registration.h).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace zenak::port {

// The XDG data directories in lookup order: XDG_DATA_HOME (default $HOME/.local/share), then
// each entry of XDG_DATA_DIRS (default /usr/local/share:/usr/share). Unset and empty values
// take the default; relative entries are ignored, as the base-directory rules require. A null
// `home` leaves the data home out when XDG_DATA_HOME does not name one.
std::vector<std::filesystem::path> xdg_data_dirs(const char* xdg_data_home, const char* xdg_data_dirs_list,
                                                 const char* home);

// xdg_data_dirs() from this process's environment.
std::vector<std::filesystem::path> current_xdg_data_dirs();

// True when applications/<identifier>.desktop is a regular file (or a link to one) in one of
// `data_dirs`. An empty identifier, or one with a "/", names no entry.
bool desktop_entry_installed(const std::string& identifier, const std::vector<std::filesystem::path>& data_dirs);

}  // namespace zenak::port
