/*
 * Builds the configuration the application starts from, combining constants written here with the
 * deployment values and data compiled into the program. The web terminal origin is parsed first,
 * because the main window, the build section and the access grants are all derived from it. A bad
 * origin, version, icon size or grant table ends the work with an error, so a caller gets a
 * complete context or none. Two lookups then read the finished record, one by window label and one
 * by command-group name.
 */
#include "app/config_context.h"

#include <cstddef>
#include <string>
#include <utility>

#include "access/default_grants.h"
#include "app/deployment_values.h"

// Written by the build (src/app/CMakeLists.txt).
extern const unsigned char zenak_default_window_icon[];
extern const std::size_t zenak_default_window_icon_size;

namespace zenak {

namespace {

// Shared by the identity, the main window's title and the package info, which therefore agree.
constexpr std::string_view k_product_name = "Zenak Terminal";
constexpr std::string_view k_identifier = "com.oskelvarin.zenak-terminal";
constexpr std::uint32_t k_icon_side = 32;

Identity make_identity() {
    return {
        .product_name = std::string(k_product_name),
        .version = std::string(deployment::k_version),
        .identifier = std::string(k_identifier),
    };
}

// Describes the single window of the configuration, which opens directly on the web terminal
// origin. Its label "main" is the key find_window_config matches. The starting size of 1440 by 900
// must stay at or above the minimum of 1180 by 760.
WindowConfig make_main_window(const Url& origin) {
    WindowConfig w;
    w.label = "main";
    w.create = true;
    w.url = {WebviewUrl::Kind::External, origin};
    w.user_agent = std::nullopt;
    w.drag_drop_enabled = true;
    w.center = true;
    w.x = std::nullopt;
    w.y = std::nullopt;
    w.width = 1440;
    w.height = 900;
    w.min_width = 1180;
    w.min_height = 760;
    w.max_width = std::nullopt;
    w.max_height = std::nullopt;
    w.prevent_overflow = std::nullopt;
    w.resizable = true;
    w.maximizable = true;
    w.minimizable = true;
    w.closable = true;
    w.title = std::string(k_product_name);
    w.fullscreen = false;
    w.focus = true;
    w.focusable = true;
    w.transparent = false;
    w.maximized = false;
    w.visible = true;
    w.decorations = true;
    w.always_on_bottom = false;
    w.always_on_top = false;
    w.visible_on_all_workspaces = false;
    w.content_protected = false;
    w.skip_taskbar = false;
    w.window_classname = std::nullopt;
    w.theme = std::nullopt;
    w.title_bar_style = TitleBarStyle::Visible;
    w.traffic_light_position = std::nullopt;
    w.hidden_title = false;
    w.accept_first_mouse = false;
    w.tabbing_identifier = std::nullopt;
    w.additional_browser_args = std::nullopt;
    w.shadow = true;
    w.window_effects = std::nullopt;
    w.incognito = false;
    w.parent = std::nullopt;
    w.proxy_url = std::nullopt;
    w.zoom_hotkeys_enabled = false;
    w.browser_extensions_enabled = false;
    w.use_https_scheme = false;
    w.devtools = std::nullopt;
    w.background_color = std::nullopt;
    w.background_throttling = std::nullopt;
    w.javascript_disabled = false;
    w.allow_link_preview = true;
    w.disable_input_accessory_view = false;
    w.data_directory = std::nullopt;
    w.data_store_identifier = std::nullopt;
    w.scroll_bar_style = ScrollBarStyle::Default;
    w.activity_name = std::nullopt;
    w.created_by_activity_name = std::nullopt;
    w.requested_by_scene_identifier = std::nullopt;
    w.general_autofill_enabled = true;
    return w;
}

// The web terminal origin, parsed: it must be written exactly as it serializes and be an
// origin followed by "/" (the configure step has checked the shape already).
Result<Url> parse_origin(std::string_view origin) {
    auto url = parse_url(origin);
    if (!url.ok()) {
        return Error("the web terminal origin \"" + std::string(origin) + "\" is not a URL: " + url.error().text());
    }
    if (url->scheme != "https" || url->href() != origin || url->origin() + "/" != origin) {
        return Error("the web terminal origin \"" + std::string(origin) + "\" is not https://host/");
    }
    return std::move(url).value();
}

}  // namespace

Result<ConfigContext> make_config_context() {
    ConfigContext context;
    const Url origin = ZENAK_TRY(parse_origin(deployment::k_origin));
    context.origin = origin.href();
    context.grant_origin = origin.origin();

    Config& config = context.config;
    config.identity = make_identity();

    config.app.windows.push_back(make_main_window(origin));
    config.app.security.content_security_policy = std::nullopt;
    config.app.security.freeze_prototype = false;
    config.app.security.asset_protocol = {.enabled = false, .scope = {}};
    config.app.security.headers = {};
    config.app.with_global_api = false;
    config.app.tray_icon = false;

    config.build.dev_url = origin;
    config.build.frontend_dist = "assets";

    config.bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                           "icons/icon.ico"};

    // The outer key is the command-group name that command_group_section looks up, so renaming it
    // would leave that group with a null section.
    config.command_group_sections = nlohmann::json::object({
        {"updater",
         {
             {"endpoints", nlohmann::json::array({std::string(deployment::k_update_endpoint)})},
             {"pubkey", std::string(deployment::k_update_pubkey)},
         }},
    });

    // The identity keeps the version as plain text; here the same text is parsed, so a malformed
    // version is reported as an error instead of reaching the package info.
    Version version = ZENAK_TRY(Version::parse(deployment::k_version));
    context.package_info = {
        .name = std::string(k_product_name),
        .version = std::move(version),
        .authors = "Oskelvarin",
        .description = "Oskelvarin Zenak Terminal desktop wrapper",
        .package_name = "zenak-terminal",
    };

    context.assets = EmbeddedAssets::builtin();

    // Four bytes per pixel make 32 * 32 * 4 = 4096 bytes. The check comes before the icon is
    // described, since the width and height set there are only true of data of exactly that size.
    if (zenak_default_window_icon_size != std::size_t{k_icon_side} * k_icon_side * 4) {
        return Error("the default window icon is not 32 x 32 RGBA");
    }
    context.default_window_icon = {
        .rgba = {zenak_default_window_icon, zenak_default_window_icon_size},
        .width = k_icon_side,
        .height = k_icon_side,
    };

    context.pattern = Pattern::Brownfield;
    context.grants = std::make_shared<const GrantTable>(ZENAK_TRY(build_default_grants(context.grant_origin)));
    // Copied by explicit length, so the bytes need no terminating zero; a size of zero leaves the
    // text empty.
    context.extra_ca_pem.assign(reinterpret_cast<const char*>(zenak_extra_ca_pem), zenak_extra_ca_pem_size);
    context.pkexec_path = std::string(deployment::k_pkexec_path);
    return context;
}

// Returns the first window whose label matches exactly, or null when there is none. The pointer
// refers into the configuration's window list, so it is valid only while that list is neither
// changed nor destroyed.
const WindowConfig* find_window_config(const Config& config, std::string_view label) {
    for (const auto& window : config.app.windows) {
        if (window.label == label) return &window;
    }
    return nullptr;
}

// Returns a copy, so the caller may keep or change it without touching the configuration.
// "updater" yields its object with the endpoints and key, while a name without a section yields
// null, which is not an error.
nlohmann::json command_group_section(const Config& config, std::string_view group) {
    const auto& sections = config.command_group_sections;
    const auto it = sections.find(std::string(group));
    return it == sections.end() ? nlohmann::json(nullptr) : *it;
}

}  // namespace zenak
