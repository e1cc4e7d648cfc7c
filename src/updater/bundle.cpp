/*
 * Works out which directory an update replaces and what kind of package this build came in. The
 * directory is derived from the path's text alone, without touching the disk. The kind is read at
 * run time from a marker inside the binary, mapped to a BundleType, and joined by
 * build_platform_values with the system's name and the architecture chosen at compile time.
 */
#include "updater/bundle.h"

#include <optional>

#include "port/os_name.h"

namespace zenak {

namespace fs = std::filesystem;

// The bundle-type marker. `used` keeps it in the object file and `volatile` keeps the compiler
// from reading it at build time: a packaging step rewrites these bytes in the finished binary.
[[gnu::used]] volatile const char g_shell_bundle_type_marker[28] = "__SHELL_BUNDLE_TYPE_VAR_UNK";

namespace {

constexpr std::string_view k_marker_prefix = "__SHELL_BUNDLE_TYPE_VAR_";
// The 24 characters of the prefix and three letters for the kind, without the terminating zero
// that makes the array 28 bytes.
constexpr size_t k_marker_size = 27;

// Nothing for the file-system root or an empty path.
std::optional<fs::path> parent_of(const fs::path& path) {
    if (path.empty() || !path.has_relative_path()) return std::nullopt;
    fs::path parent = path.parent_path();
    // A bare file name such as "app" has an empty parent, which counts as none.
    if (parent.empty()) return std::nullopt;
    return parent;
}

}  // namespace

Result<fs::path> bundle_path_for(const fs::path& executable) {
    const Error failed("Failed to determine updater package extract path.");
    auto directory = parent_of(executable);
    if (!directory) return failed;
    // Outside a macOS bundle one step up is the answer: /opt/app/bin/tool gives /opt/app/bin.
    if (directory->string().find("Contents/MacOS") == std::string::npos) return *directory;
    auto contents = parent_of(*directory);
    if (!contents) return failed;
    auto bundle = parent_of(*contents);
    if (!bundle) return failed;
    return *bundle;
}

BundleType bundle_type_from_marker(std::string_view marker) {
    if (marker.size() != k_marker_size || marker.substr(0, k_marker_prefix.size()) != k_marker_prefix) {
        return BundleType::App;
    }
    // The length check above leaves exactly three letters here. The built-in "UNK" matches none of
    // them and ends as App.
    std::string_view kind = marker.substr(k_marker_prefix.size());
    if (kind == "DEB") return BundleType::Deb;
    if (kind == "RPM") return BundleType::Rpm;
    // "APP" stands for AppImage; BundleType::App has no letters of its own and is only the
    // fallback.
    if (kind == "APP") return BundleType::AppImage;
    if (kind == "MSI") return BundleType::Msi;
    if (kind == "NSS") return BundleType::Nsis;
    return BundleType::App;
}

std::string bundle_type_marker() {
    std::string marker;
    // Copied byte by byte because the array is volatile. The size bound ends the loop even if the
    // rewritten bytes contain no zero.
    for (size_t i = 0; i < sizeof g_shell_bundle_type_marker && g_shell_bundle_type_marker[i] != '\0'; ++i) {
        marker.push_back(g_shell_bundle_type_marker[i]);
    }
    return marker;
}

BundleType current_bundle_type() { return bundle_type_from_marker(bundle_type_marker()); }

std::string_view bundle_type_name(BundleType type) {
    switch (type) {
        case BundleType::Deb: return "deb";
        case BundleType::Rpm: return "rpm";
        case BundleType::AppImage: return "appimage";
        case BundleType::Msi: return "msi";
        case BundleType::Nsis: return "nsis";
        case BundleType::App: return "app";
    }
    // Reached only by a value outside the enumeration. Without a default case, compilers can warn
    // when a new kind is not handled above.
    return "app";
}

PlatformValues build_platform_values() {
#if defined(__x86_64__)
    const char* arch = "x86_64";
#elif defined(__aarch64__)
    const char* arch = "aarch64";
#else
    const char* arch = "unknown";
#endif
    return {std::string(port::update_os_name()), arch, current_bundle_type()};
}

}  // namespace zenak
