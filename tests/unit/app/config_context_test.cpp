#include "app/config_context.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "access/call_origin.h"
#include "support/base64.h"

namespace zenak {
namespace {

std::string read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    EXPECT_TRUE(file) << path;
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

const ConfigContext& context() {
    static const ConfigContext built = [] {
        auto result = make_config_context();
        if (!result.ok()) ADD_FAILURE() << result.error().text();
        return std::move(result).value();
    }();
    return built;
}

const WindowConfig& main_window() {
    const WindowConfig* window = find_window_config(context().config, "main");
    EXPECT_NE(window, nullptr);
    return *window;
}

TEST(ConfigContext, IdentityAndPackageInformation) {
    const auto& identity = context().config.identity;
    EXPECT_EQ(identity.product_name, "Zenak Terminal");
    EXPECT_EQ(identity.identifier, "com.oskelvarin.zenak-terminal");

    const auto& package = context().package_info;
    EXPECT_EQ(package.name, "Zenak Terminal");
    EXPECT_EQ(package.authors, "Oskelvarin");
    EXPECT_EQ(package.description, "Oskelvarin Zenak Terminal desktop wrapper");
    EXPECT_EQ(package.package_name, "zenak-terminal");
    // The parsed version is the identity's version text, whatever this build was given.
    EXPECT_EQ(package.version.to_string(), identity.version);
}

TEST(ConfigContext, WindowAddressAndGrantOriginNameTheSameOrigin) {
    const ConfigContext& c = context();
    const WindowConfig& window = main_window();
    EXPECT_EQ(window.url.kind, WebviewUrl::Kind::External);
    EXPECT_EQ(window.url.url.href(), c.origin);
    EXPECT_EQ(window.url.url.get_pathname(), "/");
    EXPECT_EQ(window.url.url.origin(), c.grant_origin);
    EXPECT_EQ(c.config.build.dev_url.href(), c.origin);
    EXPECT_TRUE(c.origin.starts_with("https://"));
    EXPECT_EQ(c.origin, c.grant_origin + "/");
    EXPECT_FALSE(c.grant_origin.ends_with('/'));
    EXPECT_EQ(c.grant_origin.find('/', std::string("https://").size()), std::string::npos);
}

TEST(ConfigContext, GrantsAreResolvedForTheGrantOrigin) {
    const ConfigContext& c = context();
    ASSERT_NE(c.grants, nullptr);
    EXPECT_EQ(c.grants->allowed_commands().size(), 22u);
    for (const auto& command : c.grants->allowed_commands()) {
        for (const auto& entry : c.grants->allowed_entries(command)) {
            ASSERT_TRUE(entry->remote_origin) << command;
            EXPECT_EQ(entry->remote_origin->text(), c.grant_origin) << command;
        }
    }
    // The page at the window's address may call, in the main window only.
    const auto page = CallOrigin::remote(main_window().url.url.href() + "session?id=1");
    EXPECT_TRUE(c.grants->resolve_access("plugin:updater|check", "main", "main", page));
    EXPECT_FALSE(c.grants->resolve_access("plugin:updater|check", "other", "other", page));
    EXPECT_FALSE(c.grants->resolve_access("plugin:updater|check", "main", "main",
                                          CallOrigin::remote("https://elsewhere.example/")));
}

TEST(ConfigContext, MainWindowTable) {
    ASSERT_EQ(context().config.app.windows.size(), 1u);
    const WindowConfig& w = main_window();
    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(w.title, "Zenak Terminal");
    EXPECT_EQ(w.width, 1440);
    EXPECT_EQ(w.height, 900);
    EXPECT_EQ(w.min_width, 1180);
    EXPECT_EQ(w.min_height, 760);
    EXPECT_EQ(w.title_bar_style, TitleBarStyle::Visible);
    EXPECT_EQ(w.scroll_bar_style, ScrollBarStyle::Default);

    const std::pair<const char*, std::pair<bool, bool>> flags[] = {
        {"create", {w.create, true}},
        {"dragDropEnabled", {w.drag_drop_enabled, true}},
        {"center", {w.center, true}},
        {"resizable", {w.resizable, true}},
        {"maximizable", {w.maximizable, true}},
        {"minimizable", {w.minimizable, true}},
        {"closable", {w.closable, true}},
        {"fullscreen", {w.fullscreen, false}},
        {"focus", {w.focus, true}},
        {"focusable", {w.focusable, true}},
        {"transparent", {w.transparent, false}},
        {"maximized", {w.maximized, false}},
        {"visible", {w.visible, true}},
        {"decorations", {w.decorations, true}},
        {"alwaysOnBottom", {w.always_on_bottom, false}},
        {"alwaysOnTop", {w.always_on_top, false}},
        {"visibleOnAllWorkspaces", {w.visible_on_all_workspaces, false}},
        {"contentProtected", {w.content_protected, false}},
        {"skipTaskbar", {w.skip_taskbar, false}},
        {"hiddenTitle", {w.hidden_title, false}},
        {"acceptFirstMouse", {w.accept_first_mouse, false}},
        {"shadow", {w.shadow, true}},
        {"incognito", {w.incognito, false}},
        {"zoomHotkeysEnabled", {w.zoom_hotkeys_enabled, false}},
        {"browserExtensionsEnabled", {w.browser_extensions_enabled, false}},
        {"useHttpsScheme", {w.use_https_scheme, false}},
        {"javascriptDisabled", {w.javascript_disabled, false}},
        {"allowLinkPreview", {w.allow_link_preview, true}},
        {"disableInputAccessoryView", {w.disable_input_accessory_view, false}},
        {"generalAutofillEnabled", {w.general_autofill_enabled, true}},
    };
    for (const auto& [key, values] : flags) EXPECT_EQ(values.first, values.second) << key;

    const std::pair<const char*, bool> absent[] = {
        {"userAgent", !w.user_agent},
        {"x", !w.x},
        {"y", !w.y},
        {"maxWidth", !w.max_width},
        {"maxHeight", !w.max_height},
        {"preventOverflow", !w.prevent_overflow},
        {"windowClassname", !w.window_classname},
        {"theme", !w.theme},
        {"trafficLightPosition", !w.traffic_light_position},
        {"tabbingIdentifier", !w.tabbing_identifier},
        {"additionalBrowserArgs", !w.additional_browser_args},
        {"windowEffects", !w.window_effects},
        {"parent", !w.parent},
        {"proxyUrl", !w.proxy_url},
        {"devtools", !w.devtools},
        {"backgroundColor", !w.background_color},
        {"backgroundThrottling", !w.background_throttling},
        {"dataDirectory", !w.data_directory},
        {"dataStoreIdentifier", !w.data_store_identifier},
        {"activityName", !w.activity_name},
        {"createdByActivityName", !w.created_by_activity_name},
        {"requestedBySceneIdentifier", !w.requested_by_scene_identifier},
    };
    for (const auto& [key, is_absent] : absent) EXPECT_TRUE(is_absent) << key << " should be none";
}

TEST(ConfigContext, ApplicationBuildAndBundleSections) {
    const ConfigContext& c = context();
    EXPECT_EQ(c.pattern, Pattern::Brownfield);
    EXPECT_FALSE(c.config.app.security.content_security_policy);
    EXPECT_FALSE(c.config.app.security.freeze_prototype);
    EXPECT_FALSE(c.config.app.security.asset_protocol.enabled);
    EXPECT_TRUE(c.config.app.security.asset_protocol.scope.empty());
    EXPECT_TRUE(c.config.app.security.headers.empty());
    EXPECT_FALSE(c.config.app.with_global_api);
    EXPECT_EQ(c.config.build.frontend_dist, "assets");

    const std::vector<std::string> icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                            "icons/icon.icns", "icons/icon.ico"};
    EXPECT_EQ(c.config.bundle.icons, icons);
}

TEST(ConfigContext, OnlyTheUpdaterHasACommandGroupSection) {
    const Config& config = context().config;
    const auto& sections = config.command_group_sections;
    ASSERT_TRUE(sections.is_object());
    ASSERT_EQ(sections.size(), 1u);
    ASSERT_TRUE(sections.contains("updater"));
    for (const char* group : {"notification", "process", "path", "window", "__SHELL_CHANNEL__"}) {
        EXPECT_TRUE(command_group_section(config, group).is_null()) << group;
    }

    const nlohmann::json updater = command_group_section(config, "updater");
    ASSERT_TRUE(updater.is_object());
    EXPECT_EQ(updater.size(), 2u);
    ASSERT_TRUE(updater["endpoints"].is_array());
    ASSERT_EQ(updater["endpoints"].size(), 1u);
    ASSERT_TRUE(updater["endpoints"][0].is_string());
    EXPECT_TRUE(updater["endpoints"][0].get<std::string>().starts_with("https://"));
    ASSERT_TRUE(updater["pubkey"].is_string());
}

// Splits a Minisign public-key file into its two lines; fails the test unless it has exactly
// two, each ending in a line feed, the first a comment and the second the base64 of 42 bytes
// starting with the Ed25519 tag.
void expect_minisign_public_key(const std::string& base64_text) {
    auto file = base64_decode(base64_text);
    ASSERT_TRUE(file.ok()) << file.error().text();
    const std::string text(file->begin(), file->end());
    const auto first_end = text.find('\n');
    ASSERT_NE(first_end, std::string::npos);
    ASSERT_TRUE(text.ends_with('\n'));
    const std::string comment = text.substr(0, first_end);
    const std::string key_line = text.substr(first_end + 1, text.size() - first_end - 2);
    EXPECT_TRUE(comment.starts_with("untrusted comment:")) << comment;
    EXPECT_EQ(key_line.find('\n'), std::string::npos);
    auto key = base64_decode(key_line);
    ASSERT_TRUE(key.ok()) << key.error().text();
    ASSERT_EQ(key->size(), 42u);
    EXPECT_EQ((*key)[0], 'E');
    EXPECT_EQ((*key)[1], 'd');
}

TEST(ConfigContext, UpdatePublicKeyIsAMinisignPublicKeyFile) {
    const nlohmann::json updater = command_group_section(context().config, "updater");
    expect_minisign_public_key(updater["pubkey"].get<std::string>());
}

TEST(ConfigContext, DefaultUpdatePublicKeyHasTheDocumentedSize) {
    std::string text = read_file(ZENAK_SOURCE_DIR "/src/app/default_update_pubkey.b64");
    while (text.ends_with('\n')) text.pop_back();
    EXPECT_EQ(text.size(), 152u);
    expect_minisign_public_key(text);
    auto file = base64_decode(text);
    ASSERT_TRUE(file.ok());
    EXPECT_EQ(file->size(), 114u);
    const std::string decoded(file->begin(), file->end());
    EXPECT_EQ(decoded.find('\n'), 56u);  // two lines of 56 characters, each with a line feed
}

TEST(ConfigContext, DefaultWindowIconIs32By32StraightRgba) {
    const WindowIcon& icon = context().default_window_icon;
    EXPECT_EQ(icon.width, 32u);
    EXPECT_EQ(icon.height, 32u);
    ASSERT_EQ(icon.rgba.size(), 4096u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(icon.rgba.data()), icon.rgba.size()),
              read_file(ZENAK_SOURCE_DIR "/icons/32x32.rgba"));

    struct Pixel {
        int x, y;
    };
    const auto at = [&](Pixel p) { return &icon.rgba[static_cast<std::size_t>(p.y * 32 + p.x) * 4]; };
    // Rows run from the top: the corners outside the rounded square are transparent, the
    // square is opaque dark, the prompt's ">" is bright green.
    for (Pixel corner : {Pixel{0, 0}, Pixel{31, 0}, Pixel{0, 31}, Pixel{31, 31}}) {
        EXPECT_EQ(at(corner)[3], 0) << corner.x << "," << corner.y;
    }
    const unsigned char* dark = at({24, 8});
    EXPECT_EQ(dark[3], 255);
    EXPECT_LT(dark[0] + dark[1] + dark[2], 3 * 64);
    const unsigned char* prompt = at({10, 10});
    EXPECT_EQ(prompt[3], 255);
    EXPECT_GT(prompt[1], 200);
    EXPECT_GT(prompt[1], prompt[0]);
}

TEST(ConfigContext, BundleIconFilesHaveTheirSizes) {
    // A PNG's width and height are the big-endian words at bytes 16 and 20.
    const auto png_size = [](const std::string& png) {
        const auto word = [&](std::size_t at) {
            return (static_cast<unsigned char>(png[at]) << 24) | (static_cast<unsigned char>(png[at + 1]) << 16) |
                   (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
        };
        return png.size() < 24 || !png.starts_with("\x89PNG\r\n\x1a\n") ? std::pair{0, 0}
                                                                        : std::pair{word(16), word(20)};
    };
    const std::pair<const char*, int> pngs[] = {
        {"icons/32x32.png", 32}, {"icons/128x128.png", 128}, {"icons/128x128@2x.png", 256}};
    for (const auto& [path, side] : pngs) {
        EXPECT_EQ(png_size(read_file(std::string(ZENAK_SOURCE_DIR "/") + path)), (std::pair{side, side})) << path;
    }
    EXPECT_TRUE(read_file(ZENAK_SOURCE_DIR "/icons/icon.icns").starts_with("icns"));
    EXPECT_TRUE(read_file(ZENAK_SOURCE_DIR "/icons/icon.ico").starts_with(std::string("\0\0\1\0", 4)));
}

TEST(ConfigContext, ExtraCaIsPemTextOrEmpty) {
    const std::string& pem = context().extra_ca_pem;
    EXPECT_TRUE(pem.empty() || pem.find("-----BEGIN CERTIFICATE-----") != std::string::npos);
}

}  // namespace
}  // namespace zenak
