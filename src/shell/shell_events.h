// The shell's own events toward pages ("shell://..."), made from what windows and web views
// report, and the listeners that may receive them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/web_view.h"
#include "platform/window.h"

namespace zenak::shell {

struct ShellEvent {
    std::string name;
    nlohmann::json payload;
    bool operator==(const ShellEvent&) const = default;
};

inline constexpr std::string_view k_close_requested_event = "shell://close-requested";
inline constexpr std::string_view k_destroyed_event = "shell://destroyed";

// The event for a window report. Positions and sizes stay in physical pixels.
ShellEvent shell_event_for(const platform::WindowEvent& event);

// The event for a web view report: the four drag events; none for page loads and content
// process ends, which are not page events.
std::optional<ShellEvent> shell_event_for(const platform::WebViewEvent& event);

// Who listens to shell events. Pages register listeners through the event command group,
// which the grants of this application do not allow, so in practice no page listens; the
// runtime asks anyway, so that a close is held up exactly when a listener exists.
// REQUIRES: main thread.
class PageEventListeners {
public:
    virtual ~PageEventListeners() = default;
    virtual bool has_listener(std::string_view label, std::string_view event_name) const = 0;
    virtual void emit(std::string_view label, const ShellEvent& event) = 0;
};

}  // namespace zenak::shell
