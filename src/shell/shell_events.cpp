/*
 * Translates what windows and web views report into named events with JSON payloads. The report's
 * kind selects the event; the overload for windows returns an event for every report, while the
 * one for web views returns one only for drags. Positions and sizes go through shared helpers, so
 * they have the same shape in each event that carries them.
 */
#include "shell/shell_events.h"

namespace zenak::shell {

namespace {

nlohmann::json position_json(platform::Position position) { return {{"x", position.x}, {"y", position.y}}; }
nlohmann::json size_json(platform::Size size) { return {{"width", size.width}, {"height", size.height}}; }

}  // namespace

ShellEvent shell_event_for(const platform::WindowEvent& event) {
    using platform::WindowEventKind;
    switch (event.kind) {
        case WindowEventKind::Moved: return {"shell://move", position_json(event.position)};
        case WindowEventKind::Resized: return {"shell://resize", size_json(event.size)};
        case WindowEventKind::Focused: return {"shell://focus", nullptr};
        case WindowEventKind::Blurred: return {"shell://blur", nullptr};
        case WindowEventKind::ScaleChanged:
            // The size travels with the factor, in the same form as in the resize event, so a
            // listener gets both at once.
            return {"shell://scale-change", {{"scaleFactor", event.scale_factor}, {"size", size_json(event.size)}}};
        case WindowEventKind::ThemeChanged:
            // Any theme other than Dark is reported as "light".
            return {"shell://theme-changed", event.theme == platform::Theme::Dark ? "dark" : "light"};
    }
    // Reached only by a kind that has no case above; the return type has no way to say "no event".
    return {"shell://move", position_json(event.position)};
}

std::optional<ShellEvent> shell_event_for(const platform::WebViewEvent& event) {
    using platform::WebViewEventKind;
    switch (event.kind) {
        case WebViewEventKind::DragEntered:
            return ShellEvent{"shell://drag-enter",
                              {{"paths", event.paths}, {"position", position_json(event.position)}}};
        case WebViewEventKind::DragOver:
            // Carries no paths; those go out with the enter and drop events.
            return ShellEvent{"shell://drag-over", {{"position", position_json(event.position)}}};
        case WebViewEventKind::DragDropped:
            return ShellEvent{"shell://drag-drop",
                              {{"paths", event.paths}, {"position", position_json(event.position)}}};
        case WebViewEventKind::DragLeft: return ShellEvent{"shell://drag-leave", nullptr};
        case WebViewEventKind::PageLoadStarted:
        case WebViewEventKind::PageLoadFinished:
        case WebViewEventKind::WebProcessTerminated: break;
    }
    return std::nullopt;
}

}  // namespace zenak::shell
