/*
 * Works out the data directories from three environment values and looks in each for the
 * application's desktop file. The environment is read anew on every application_registered() call,
 * and the list keeps lookup order, so the first match ends the search. Relative paths are dropped
 * wherever they come from.
 */
#include "port/linux/xdg_desktop_entry.h"

#include <cstdlib>
#include <string_view>
#include <system_error>

#include "port/application_registration.h"

namespace zenak::port {

namespace {

void append_absolute(std::vector<std::filesystem::path>& dirs, std::string_view entry) {
    // The emptiness test comes first because front() of an empty view is undefined; "/a::/b"
    // yields such an empty piece.
    if (!entry.empty() && entry.front() == '/') dirs.emplace_back(entry);
}

}  // namespace

std::vector<std::filesystem::path> xdg_data_dirs(const char* xdg_data_home, const char* xdg_data_dirs_list,
                                                 const char* home) {
    std::vector<std::filesystem::path> dirs;

    // A relative XDG_DATA_HOME adds nothing and does not bring back the default under `home`.
    if (xdg_data_home != nullptr && *xdg_data_home != '\0') {
        append_absolute(dirs, xdg_data_home);
    } else if (home != nullptr && *home != '\0') {
        append_absolute(dirs, std::string(home) + "/.local/share");
    }

    std::string_view list = (xdg_data_dirs_list != nullptr && *xdg_data_dirs_list != '\0')
                                ? std::string_view(xdg_data_dirs_list)
                                : std::string_view("/usr/local/share:/usr/share");
    while (true) {
        const auto colon = list.find(':');
        // For "/a:/b" this adds "/a", then "/b": with no colon left, substr(0, npos) takes the
        // whole rest before the loop ends.
        append_absolute(dirs, list.substr(0, colon));
        if (colon == std::string_view::npos) break;
        list.remove_prefix(colon + 1);
    }
    return dirs;
}

std::vector<std::filesystem::path> current_xdg_data_dirs() {
    return xdg_data_dirs(std::getenv("XDG_DATA_HOME"), std::getenv("XDG_DATA_DIRS"), std::getenv("HOME"));
}

bool desktop_entry_installed(const std::string& identifier, const std::vector<std::filesystem::path>& data_dirs) {
    // The identifier is compiled in; an empty one or one with a separator names no entry.
    if (identifier.empty() || identifier.find('/') != std::string::npos) return false;
    const std::string file_name = identifier + ".desktop";
    for (const auto& dir : data_dirs) {
        std::error_code error;
        // With the error_code overload a missing directory counts as no match instead of throwing.
        if (std::filesystem::is_regular_file(dir / "applications" / file_name, error)) return true;
    }
    return false;
}

bool application_registered(const std::string& identifier) {
    return desktop_entry_installed(identifier, current_xdg_data_dirs());
}

}  // namespace zenak::port
