// The configuration of one window and its web view, as compiled in. Each field names, in
// its comment, the window configuration key it carries; the main window's values are set in
// config_context.cpp and applied when the window is created.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "support/url.h"

namespace zenak {

// A web view address: a remote URL, or a path served from the embedded assets through the
// application's own scheme.
struct WebviewUrl {
    enum class Kind { External, App };
    Kind kind = Kind::External;
    Url url;  // External: the remote URL. App: the URL under the application's own scheme.
};

struct LogicalPosition {
    double x = 0;
    double y = 0;
};

struct LogicalSize {
    double width = 0;
    double height = 0;
};

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
};

enum class Theme { Light, Dark };
enum class TitleBarStyle { Visible, Transparent, Overlay };
enum class ScrollBarStyle { Default };
enum class BackgroundThrottling { Disabled, Suspend, Throttle };

// Visual effects behind a transparent window (vibrancy); none is configured.
struct WindowEffects {
    std::optional<Rgba> color;
    std::optional<double> radius;
};

struct WindowConfig {
    std::string label;                                                  // label
    bool create = true;                                                 // create
    WebviewUrl url;                                                     // url
    std::optional<std::string> user_agent;                              // userAgent
    bool drag_drop_enabled = true;                                      // dragDropEnabled
    bool center = false;                                                // center
    std::optional<double> x;                                            // x
    std::optional<double> y;                                            // y
    double width = 800;                                                 // width
    double height = 600;                                                // height
    std::optional<double> min_width;                                    // minWidth
    std::optional<double> min_height;                                   // minHeight
    std::optional<double> max_width;                                    // maxWidth
    std::optional<double> max_height;                                   // maxHeight
    std::optional<LogicalSize> prevent_overflow;                        // preventOverflow (margin kept free)
    bool resizable = true;                                              // resizable
    bool maximizable = true;                                            // maximizable
    bool minimizable = true;                                            // minimizable
    bool closable = true;                                               // closable
    std::string title;                                                  // title
    bool fullscreen = false;                                            // fullscreen
    bool focus = true;                                                  // focus
    bool focusable = true;                                              // focusable
    bool transparent = false;                                           // transparent
    bool maximized = false;                                             // maximized
    bool visible = true;                                                // visible
    bool decorations = true;                                            // decorations
    bool always_on_bottom = false;                                      // alwaysOnBottom
    bool always_on_top = false;                                         // alwaysOnTop
    bool visible_on_all_workspaces = false;                             // visibleOnAllWorkspaces
    bool content_protected = false;                                     // contentProtected
    bool skip_taskbar = false;                                          // skipTaskbar
    std::optional<std::string> window_classname;                        // windowClassname
    std::optional<Theme> theme;                                         // theme (none: follow the system)
    TitleBarStyle title_bar_style = TitleBarStyle::Visible;             // titleBarStyle
    std::optional<LogicalPosition> traffic_light_position;              // trafficLightPosition
    bool hidden_title = false;                                          // hiddenTitle
    bool accept_first_mouse = false;                                    // acceptFirstMouse
    std::optional<std::string> tabbing_identifier;                      // tabbingIdentifier
    std::optional<std::string> additional_browser_args;                 // additionalBrowserArgs
    bool shadow = true;                                                 // shadow
    std::optional<WindowEffects> window_effects;                        // windowEffects
    bool incognito = false;                                             // incognito
    std::optional<std::string> parent;                                  // parent (a window label)
    std::optional<std::string> proxy_url;                               // proxyUrl
    bool zoom_hotkeys_enabled = false;                                  // zoomHotkeysEnabled
    bool browser_extensions_enabled = false;                            // browserExtensionsEnabled
    bool use_https_scheme = false;                                      // useHttpsScheme
    std::optional<bool> devtools;                                       // devtools
    std::optional<Rgba> background_color;                               // backgroundColor
    std::optional<BackgroundThrottling> background_throttling;          // backgroundThrottling
    bool javascript_disabled = false;                                   // javascriptDisabled
    bool allow_link_preview = true;                                     // allowLinkPreview
    bool disable_input_accessory_view = false;                          // disableInputAccessoryView
    std::optional<std::filesystem::path> data_directory;                // dataDirectory
    std::optional<std::array<std::uint8_t, 16>> data_store_identifier;  // dataStoreIdentifier
    ScrollBarStyle scroll_bar_style = ScrollBarStyle::Default;          // scrollBarStyle
    std::optional<std::string> activity_name;                           // activityName
    std::optional<std::string> created_by_activity_name;                // createdByActivityName
    std::optional<std::string> requested_by_scene_identifier;           // requestedBySceneIdentifier
    bool general_autofill_enabled = true;                               // generalAutofillEnabled
};

}  // namespace zenak
