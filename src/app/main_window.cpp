/*
 * Translates one window configuration, together with the shared configuration context, into the
 * settings for a platform window and its web view. It creates nothing itself: the plan is filled
 * field by field and returned. Sizes come first because centring depends on them, and the context
 * supplies the icon, the origin and the extra CA.
 */
#include "app/main_window.h"

#include <cmath>

#include "app/window_placement.h"

namespace zenak {

namespace {

// Rounds to the nearest whole unit, halves away from zero: 799.5 becomes 800 and -0.5 becomes -1.
int logical(double value) { return static_cast<int>(std::lround(value)); }

// A limit needs both dimensions: a minimum width of 400 without a minimum height gives no minimum
// at all.
std::optional<platform::Size> size_of(const std::optional<double>& width, const std::optional<double>& height) {
    if (!width || !height) return std::nullopt;
    return platform::Size{logical(*width), logical(*height)};
}

}  // namespace

// A configuration key takes effect through the plan only if a line here copies it, so a newly
// supported key needs its own line.
WindowPlan plan_window(const WindowConfig& config, const ConfigContext& context,
                       const std::optional<platform::WorkArea>& primary_work_area) {
    WindowPlan plan;
    platform::WindowSettings& window = plan.window;
    window.label = config.label;
    window.title = config.title;
    window.inner_size = platform::Size{logical(config.width), logical(config.height)};
    window.min_inner_size = size_of(config.min_width, config.min_height);
    window.max_inner_size = size_of(config.max_width, config.max_height);
    if (config.center) {
        window.position = centred_position(primary_work_area, window.inner_size,
                                           SizeConstraints{window.min_inner_size, window.max_inner_size});
    } else if (config.x && config.y) {
        window.position = platform::Position{logical(*config.x), logical(*config.y)};
    }
    window.resizable = config.resizable;
    window.minimizable = config.minimizable;
    window.maximizable = config.maximizable;
    window.closable = config.closable;
    window.decorations = config.decorations;
    window.visible = config.visible;
    window.focus = config.focus;
    window.fullscreen = config.fullscreen;
    window.maximized = config.maximized;
    window.always_on_top = config.always_on_top;
    const WindowIcon& icon = context.default_window_icon;
    // Without pixels the icon stays unset, rather than becoming an image of size 0 by 0.
    if (!icon.rgba.empty()) {
        window.icon = platform::Icon{
            {icon.rgba.begin(), icon.rgba.end()}, static_cast<int>(icon.width), static_cast<int>(icon.height)};
    }

    platform::WebViewSettings& web_view = plan.web_view;
    web_view.label = config.label;
    web_view.url = config.url.url.href();
    // Camera and microphone for the web terminal's pages only (shell::allow_media_capture says
    // why: no system consent layer stands behind the web view's grant on Linux).
    web_view.media_capture_origin = context.grant_origin;
    // A web terminal that cannot be reached shows the shell's offline page.
    web_view.home_origin = context.grant_origin;
    web_view.javascript_enabled = !config.javascript_disabled;
    web_view.media_requires_user_gesture = false;
    // An unset devtools key counts as off; the tools have to be asked for explicitly.
    web_view.developer_tools = config.devtools.value_or(false);
    web_view.back_forward_gestures = false;
    web_view.tab_focuses_links = true;
    web_view.drag_drop_enabled = config.drag_drop_enabled;
    web_view.accept_first_mouse = config.accept_first_mouse;
    if (!context.extra_ca_pem.empty()) {
        // Trusted for the web terminal's host only, never for other sites the window may visit.
        auto origin = parse_url(context.origin);
        if (origin.ok()) web_view.extra_trust = platform::ExtraTrust{context.extra_ca_pem, origin->get_hostname()};
    }
    return plan;
}

}  // namespace zenak
