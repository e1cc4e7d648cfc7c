#include "shell/app_runtime.h"

#include <cstdio>

namespace zenak::shell {

AppRuntime::AppRuntime(platform::Platform& platform) : m_platform(platform), m_exit(platform) {}

Result<void> AppRuntime::create_window(const platform::WindowSettings& window,
                                       const platform::WebViewSettings& web_view) {
    // The platform checks the labels (empty, different, taken) before its backend is asked.
    ZENAK_TRY_VOID(m_platform.create_window(window, web_view));
    m_windows.insert(window.label);
    return success();
}

int AppRuntime::run() {
    const platform::RunEnd end = m_platform.run(*this);
    if (m_setup_failed) return 101;
    int code = 0;
    switch (end) {
        case platform::RunEnd::Quit: code = m_exit.requested_code().value_or(0); break;
        case platform::RunEnd::Terminated:  // Quit item, its shortcut, session end: status 0
        case platform::RunEnd::HandedToRunningInstance: code = 0; break;
    }
    return m_exit.finish(code);
}

void AppRuntime::on_ready() {
    if (!m_setup) return;
    Result<void> done = m_setup(*this);
    if (done.ok()) return;
    std::fprintf(stderr, "Failed to setup app: %s\n", done.error().text().c_str());
    std::fflush(stderr);
    m_setup_failed = true;
    m_platform.quit();
}

bool AppRuntime::on_reopen(bool has_visible_windows) {
    // Nothing acts on a reopen; the system gets the flag back and the window is left as it is.
    return has_visible_windows;
}

void AppRuntime::on_menu_item(MenuItemKind, std::string_view) {
    // Menu activations are events of the run loop; this application has no handler for them
    // and each item's own action is the platform's.
}

void AppRuntime::on_close_requested(std::string_view label) {
    if (!has_window(label)) return;
    emit(label, ShellEvent{std::string(k_close_requested_event), nullptr});
    // A page that listens for the close request holds the window open; it closes it itself.
    if (m_listeners && m_listeners->has_listener(label, k_close_requested_event)) return;
    m_platform.destroy_window(label);
}

void AppRuntime::on_window_destroyed(std::string_view label) {
    auto found = m_windows.find(label);
    if (found == m_windows.end()) return;
    emit(label, ShellEvent{std::string(k_destroyed_event), nullptr});
    m_windows.erase(found);
    m_reported.erase(std::string(label));
    m_recovery.forget(label);
    if (m_windows.empty()) m_exit.exit_now(std::nullopt);
}

void AppRuntime::on_window_event(std::string_view label, const platform::WindowEvent& event) {
    // A system reports positions and sizes more often than they change (every configure
    // notice carries both); the page hears of each change once.
    auto changed = [](auto& last, const auto& now) {
        if (last == now) return false;
        last = now;
        return true;
    };
    Reported& reported = m_reported.try_emplace(std::string(label)).first->second;
    switch (event.kind) {
        case platform::WindowEventKind::Moved:
            if (!changed(reported.position, event.position)) return;
            break;
        case platform::WindowEventKind::Resized:
            if (!changed(reported.size, event.size)) return;
            break;
        case platform::WindowEventKind::ScaleChanged: reported.size = event.size; break;
        case platform::WindowEventKind::ThemeChanged:
            if (!changed(reported.theme, event.theme)) return;
            break;
        case platform::WindowEventKind::Focused:
        case platform::WindowEventKind::Blurred: break;
    }
    emit(label, shell_event_for(event));
}

std::uint64_t AppRuntime::document_of(std::string_view label) const {
    auto found = m_documents.find(label);
    return found == m_documents.end() ? 0 : found->second;
}

void AppRuntime::on_web_view_event(std::string_view label, const platform::WebViewEvent& event) {
    if (event.kind == platform::WebViewEventKind::PageLoadStarted) {
        auto [entry, added] = m_documents.try_emplace(std::string(label), 0);
        ++entry->second;
        m_recovery.on_load_started(label, event.url);
    }
    if (event.kind == platform::WebViewEventKind::PageLoadFinished && m_load_observer) {
        m_load_observer(label, event.url);
    }
    if (event.kind == platform::WebViewEventKind::WebProcessTerminated) {
        // The page restarts from its current address. The outcome would go to the diagnostic
        // log, which this application does not configure.
        (void)m_platform.reload(label);
        return;
    }
    // Page-load notices go to the command groups, none of which acts on them.
    if (auto shell_event = shell_event_for(event)) emit(label, *shell_event);
}

void AppRuntime::emit(std::string_view label, const ShellEvent& event) {
    if (m_trace) m_trace(label, event);
    if (m_listeners) m_listeners->emit(label, event);
}

}  // namespace zenak::shell
