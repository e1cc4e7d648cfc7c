/*
 * Guards the way into a backend: a public operation checks its input where there is something to
 * check, then calls the matching hook. Reports come back through the relay, which keeps the set of
 * window labels in step before passing them on. That set and the flags for running, released and
 * first window created decide which calls are refused, so they change only at fixed points around
 * the hooks.
 */
#include "platform/platform.h"

#include <algorithm>
#include <utility>

namespace zenak::platform {

namespace {

// A URL scheme as the engines register it: a lower-case letter, then lower-case letters,
// digits, "+", "-" or ".".
bool is_scheme_name(std::string_view name) {
    if (name.empty() || name.front() < 'a' || name.front() > 'z') return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    });
}

bool icon_is_well_formed(const Icon& icon) {
    if (icon.width <= 0 || icon.height <= 0) return false;
    // Both sides are positive here, and widening them before multiplying keeps the product out of
    // int arithmetic. A 16 by 16 icon needs 1024 bytes.
    return icon.rgba.size() == static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height) * 4;
}

}  // namespace

void Platform::Relay::on_window_destroyed(std::string_view window_label) {
    // Erasing before the report means has_window() is already false inside the core's callback,
    // which may therefore create a new window with the same label.
    if (auto found = m_platform.m_labels.find(window_label); found != m_platform.m_labels.end()) {
        m_platform.m_labels.erase(found);
    }
    m_target->on_window_destroyed(window_label);
}

RunEnd Platform::run(PlatformEvents& events) {
    // The relay forwards without a null check, so its target must be set before the backend can
    // report anything. The running flag also comes first, because on_ready() may create windows.
    m_relay.set_target(&events);
    m_running = true;
    const RunEnd end = run_impl(m_relay);
    m_running = false;
    return end;
}

bool Platform::post(std::function<void()> task) { return post_after(std::chrono::milliseconds(0), std::move(task)); }

bool Platform::post_after(std::chrono::milliseconds delay, std::function<void()> task) {
    if (!task) return false;
    return post_impl(std::max(delay, std::chrono::milliseconds(0)), std::move(task));
}

void Platform::quit() { quit_impl(); }

std::string Platform::display_name() { return display_name_impl(); }

Result<void> Platform::install_menu(const Menu& menu) {
    ZENAK_TRY_VOID(check_menu(menu));
    return install_menu_impl(menu);
}

std::optional<WorkArea> Platform::primary_work_area() { return primary_work_area_impl(); }

Result<void> Platform::create_window(const WindowSettings& window, const WebViewSettings& web_view) {
    if (!m_running || m_released) return Error("windows can only be created while the event loop runs");
    if (window.label.empty()) return Error("a window needs a label");
    if (web_view.label != window.label) return Error("the web view label must be the window label");
    if (has_window(window.label)) return Error("a window with the label `" + window.label + "` already exists");
    for (auto scheme = web_view.schemes.begin(); scheme != web_view.schemes.end(); ++scheme) {
        if (!is_scheme_name(scheme->name)) return Error("`" + scheme->name + "` is not a URL scheme name");
        const auto same = [&](const CustomScheme& other) { return other.name == scheme->name; };
        // The search covers only the schemes before this one, so an entry never matches itself: in
        // a, b, a the third finds the first.
        if (std::any_of(web_view.schemes.begin(), scheme, same)) {
            return Error("the scheme `" + scheme->name + "` is registered twice");
        }
    }
    Result<void> created = [&] {
        if (!window.icon || icon_is_well_formed(*window.icon)) return create_window_impl(window, web_view);
        // The caller's settings are const, so the bad icon is dropped from a copy.
        WindowSettings without_icon = window;
        without_icon.icon.reset();
        return create_window_impl(without_icon, web_view);
    }();
    // A failed creation leaves the label free for another try.
    if (created.ok()) {
        m_labels.insert(window.label);
        m_created_any = true;
    }
    return created;
}

bool Platform::keep_website_data_in_memory() {
    // The flag is never cleared, so closing the last window does not lift the refusal.
    if (m_created_any) return false;
    keep_website_data_in_memory_impl();
    return true;
}

void Platform::release_website_data() {
    if (m_running || m_released) return;
    m_released = true;
    // The hook reports no destroyed windows, so the relay would not remove these labels.
    m_labels.clear();
    release_website_data_impl();
}

bool Platform::destroy_window(std::string_view label) { return destroy_window_impl(label); }

bool Platform::has_visible_window() { return has_visible_window_impl(); }

bool Platform::evaluate_script(std::string_view label, std::string_view script) {
    return evaluate_script_impl(label, script);
}

std::optional<std::string> Platform::current_url(std::string_view label) { return current_url_impl(label); }

bool Platform::reload(std::string_view label) { return reload_impl(label); }

bool Platform::load_url(std::string_view label, std::string_view url) {
    if (url.empty()) return false;
    return load_url_impl(label, url);
}

std::shared_ptr<NotificationPoster> Platform::notification_poster() { return notification_poster_impl(); }

}  // namespace zenak::platform
