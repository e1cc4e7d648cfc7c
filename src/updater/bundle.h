// Where the application bundle is and what kind of package it came in, and the platform
// values the update check puts into endpoint URLs and platform keys.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "support/result.h"

namespace zenak {

// The directory an installation replaces: the executable's directory, or two levels up when
// that directory's path contains "Contents/MacOS" (…/Name.app/Contents/MacOS → …/Name.app).
// Fails with "Failed to determine updater package extract path." when a parent is missing.
Result<std::filesystem::path> bundle_path_for(const std::filesystem::path& executable);

enum class BundleType { Deb, Rpm, AppImage, Msi, Nsis, App };

// The kind named by the 27-byte marker "__SHELL_BUNDLE_TYPE_VAR_" + DEB, RPM, APP, MSI or NSS;
// anything else, or a marker of another length, is App.
BundleType bundle_type_from_marker(std::string_view marker);

// The marker this executable carries. A packaging step may overwrite the bytes in the binary.
std::string bundle_type_marker();
BundleType current_bundle_type();

// "deb", "rpm", "appimage", "msi", "nsis" or "app": the {{bundle_type}} value and the
// installer name in platform keys.
std::string_view bundle_type_name(BundleType type);

// The values of this build: operating-system name (port::update_os_name), architecture
// ("x86_64") and bundle kind.
struct PlatformValues {
    std::string os;
    std::string arch;
    BundleType bundle_type = BundleType::App;
};
PlatformValues build_platform_values();

}  // namespace zenak
