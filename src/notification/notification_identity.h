// Under which application identity desktop notifications appear. An installed desktop entry
// named after the configured identifier lets the notification server find the application's
// name and icon; without one the notifications carry the product name alone.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zenak {

struct NotificationIdentity {
    std::string app_name;
    // The desktop entry's id (its file name without ".desktop"), when one is installed.
    std::optional<std::string> desktop_entry;

    bool operator==(const NotificationIdentity&) const = default;
};

// The XDG data directories in lookup order: XDG_DATA_HOME (default $HOME/.local/share), then
// each entry of XDG_DATA_DIRS (default /usr/local/share:/usr/share). Unset and empty values
// take the default; relative entries are ignored, as the base-directory rules require. A null
// `home` leaves the data home out when XDG_DATA_HOME does not name one.
std::vector<std::filesystem::path> xdg_data_dirs(const char* xdg_data_home,
                                                 const char* xdg_data_dirs_list,
                                                 const char* home);

// xdg_data_dirs() from this process's environment.
std::vector<std::filesystem::path> current_xdg_data_dirs();

// The identifier's desktop entry counts as installed when applications/<identifier>.desktop
// is a regular file (or a link to one) in one of `data_dirs`.
NotificationIdentity choose_notification_identity(
    const std::string& identifier, const std::string& product_name,
    const std::vector<std::filesystem::path>& data_dirs);

}  // namespace zenak
