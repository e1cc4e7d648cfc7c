/*
 * Makes the decisions behind a web view's behaviour from plain facts: navigations, responses,
 * certificates, dialogs, file choosers, mouse buttons, drags and shortcuts. Most functions keep no
 * state. HistoryButtons, DragSequence and PageFirstShortcuts do, and depend on being told of
 * events in the order they happen. For a history button, on_button completes the event,
 * synthetic_mouse_event_script turns it into a script whose result says whether the page prevented
 * it, and history_step_after takes that answer into account.
 */
#include "shell/web_view_policy.h"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "shell/load_recovery.h"
#include "support/url.h"

namespace zenak::shell {

std::string site_guarded_script(const platform::DocumentStartScript& script) {
    // Builds a JavaScript comparison. location.protocol ends in a colon, so one is added to the
    // scheme; dump quotes and escapes the values, which makes them string literals.
    const auto matches = [](const platform::ScriptSite& site) {
        // location.hostname is lower case and keeps the brackets of an IPv6 address, as the
        // site's host does.
        return "location.protocol === " + nlohmann::json(site.scheme + ":").dump() +
               " && location.hostname === " + nlohmann::json(site.host).dump();
    };
    std::string condition;
    if (script.only_on) condition = matches(*script.only_on);
    if (script.except_on) {
        if (!condition.empty()) condition += " && ";
        // The parentheses are needed because "!" binds tighter than "===" and "&&". With both
        // sites set, the result is the first match && !(second match).
        condition += "!(" + matches(*script.except_on) + ")";
    }
    if (condition.empty()) return script.source;
    // The line break keeps a closing line comment of the source from hiding the brace.
    return "if (" + condition + ") {\n" + script.source + "\n}\n";
}

PolicyAnswer answer_navigation(bool becomes_download) {
    return becomes_download ? PolicyAnswer::Ignore : PolicyAnswer::Use;
}

PolicyAnswer answer_isolated_navigation(std::string_view target_url, std::optional<std::string_view> source_scheme,
                                        const std::vector<std::string>& isolated_schemes) {
    if (!source_scheme) return PolicyAnswer::Use;
    auto target = parse_url(target_url);
    if (!target.ok()) return PolicyAnswer::Use;  // nothing the engine would load
    std::string source_name(*source_scheme);
    // Lower-cases ASCII letters only, whatever the locale. The entries of isolated_schemes are
    // compared as they are, so they have to be in lower case to match.
    for (char& c : source_name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    for (const std::string& isolated : isolated_schemes) {
        // Refuses only the way into an isolated scheme from another one. With "shell" isolated,
        // https to shell is ignored, while shell to shell and shell to https are used.
        if (isolated == target->scheme && source_name != isolated) return PolicyAnswer::Ignore;
    }
    return PolicyAnswer::Use;
}

PolicyAnswer answer_new_window() { return PolicyAnswer::Ignore; }

PolicyAnswer answer_download() { return PolicyAnswer::Ignore; }

bool is_home_document(std::string_view url, std::string_view home_origin) {
    // An empty home origin means there is no home, so no address may match it.
    if (home_origin.empty()) return false;
    auto parsed = parse_url(url);
    return parsed.ok() && parsed->origin() == home_origin;
}

ResponseAnswer answer_response(const ResponseFacts& response, std::string_view home_origin) {
    // Tested before can_show: a 503 that comes with a page the engine could display is still
    // reported instead of shown. The same status in a frame, or from another origin, is treated
    // like any other answer.
    if (response.main_frame_document && is_unavailable_status(response.status) &&
        is_home_document(response.url, home_origin)) {
        return ResponseAnswer::ReportUnavailable;
    }
    return response.can_show ? ResponseAnswer::Show : ResponseAnswer::Ignore;
}

bool extra_trust_covers(std::string_view url, const platform::ExtraTrust& trust) {
    if (trust.host.empty()) return false;
    auto parsed = parse_url(url);
    // Covers https only and exactly this host; a subdomain does not match, and the port is not
    // looked at.
    return parsed.ok() && parsed->get_protocol() == "https:" && parsed->get_hostname() == trust.host;
}

UntrustedAnswer answer_untrusted_certificate(bool vouched_for, bool home_document) {
    // Being vouched for wins, also for a home document; only without it does the kind of document
    // matter.
    if (vouched_for) return UntrustedAnswer::TrustAndReload;
    return home_document ? UntrustedAnswer::ReportUntrusted : UntrustedAnswer::EngineErrorPage;
}

bool allow_media_capture(std::string_view page_origin, std::string_view terminal_origin) {
    // "null" is how an opaque origin is written. Two unrelated ones would be equal as text, so it
    // is turned down before the comparison.
    if (page_origin.empty() || page_origin == "null") return false;
    return page_origin == terminal_origin;
}

ScriptDialogAnswer answer_script_dialog(ScriptDialogKind kind) {
    switch (kind) {
        case ScriptDialogKind::BeforeUnloadConfirm:
            // Without a panel the page is left as if the user had agreed to leave.
            return ScriptDialogAnswer{true, std::nullopt};
        case ScriptDialogKind::Alert:
        case ScriptDialogKind::Confirm:
        case ScriptDialogKind::Prompt: break;
    }
    return ScriptDialogAnswer{false, std::nullopt};
}

// The DOM numbers the back button 3 and the forward button 4.
int dom_button(HistoryButton button) { return button == HistoryButton::Back ? 3 : 4; }

int page_coordinate(double value) {
    // The limits are tested before the cast, because converting a NaN or an out-of-range double to
    // int is undefined. The fraction is cut off: 12.9 gives 12, and -3.5 gives 0.
    if (std::isnan(value) || value <= 0) return 0;
    if (value >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    return static_cast<int>(value);
}

FileChooserPlan plan_file_chooser(bool input_allows_multiple, bool input_wants_directories, bool has_type_filter) {
    // A request for directories wins; the multiple and type filter settings of the input are not
    // carried over.
    if (input_wants_directories) return FileChooserPlan{FileChooserMode::Folder, false, false};
    return FileChooserPlan{FileChooserMode::Files, input_allows_multiple, has_type_filter};
}

std::optional<FileChooserMode> file_input_note(std::string_view body) {
    if (body == "folder") return FileChooserMode::Folder;
    if (body == "files") return FileChooserMode::Files;
    return std::nullopt;
}

PressAnswer answer_button_press(const ButtonPress& press) {
    if (press.accept_first_mouse) return PressAnswer::Deliver;
    if (!press.window_active) return PressAnswer::ActivateOnly;
    // The window is active and no activation time is known, so there is nothing this press could
    // have caused.
    if (!press.activated_at) return PressAnswer::Deliver;
    // The distance on the wrapping clock: a press up to 2^31 ms before the activation came first.
    const auto since_activation = static_cast<std::int32_t>(press.time - *press.activated_at);
    // A press at the very time of the activation counts as the one that caused it. Across the
    // wrap, activation at 4294967290 and press at 4 are 10 ms apart, so the press is delivered; a
    // press at 4294967280 gives -10 and only activates.
    return since_activation <= 0 ? PressAnswer::ActivateOnly : PressAnswer::Deliver;
}

// Unlike page_coordinate this keeps negative values: -2.7 becomes -2.
std::int32_t drag_coordinate(double value) {
    if (std::isnan(value)) return 0;
    constexpr double low = std::numeric_limits<std::int32_t>::min();
    constexpr double high = std::numeric_limits<std::int32_t>::max();
    if (value <= low) return std::numeric_limits<std::int32_t>::min();
    if (value >= high) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(value);
}

std::string synthetic_mouse_event_script(const SyntheticMouseEvent& event) {
    const int x = page_coordinate(event.x);
    const int y = page_coordinate(event.y);
    const auto screen = [](long long origin, int offset) {
        // Added as long long so that the sum can pass the int range before it is limited:
        // 2147483000 + 1000 becomes 2147483647.
        const long long sum = origin + offset;
        if (sum > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
        if (sum < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
        return static_cast<int>(sum);
    };
    nlohmann::ordered_json init = {
        {"button", dom_button(event.button)},
        {"buttons", event.buttons},
        {"x", x},
        {"y", y},
        {"clientX", x},
        {"clientY", y},
        {"layerX", x},
        {"layerY", y},
        {"pageX", x},
        {"pageY", y},
        {"screenX", screen(event.window_screen_x, x)},
        {"screenY", screen(event.window_screen_y, y)},
        {"detail", event.click_count},
        {"bubbles", true},
        {"cancelable", true},
        {"composed", true},
        {"ctrlKey", event.ctrl},
        {"metaKey", event.meta},
        {"shiftKey", event.shift},
        {"altKey", event.alt},
    };
    // The inner quotes belong to the script, where the type is inserted as a literal.
    const char* type = event.phase == MousePhase::Down ? "\"mousedown\"" : "\"mouseup\"";
    std::string script = "(function () { var init = ";
    script += init.dump();
    // The view is set in the script because JSON cannot hold the window object. elementFromPoint
    // gives null for a point outside the viewport, hence the fallbacks; with no target at all the
    // script returns false, as if nothing had been prevented.
    script += "; init.view = window; var target = document.elementFromPoint(init.clientX, init.clientY)";
    script += " || document.body || document.documentElement; if (!target) return false;";
    script += " var event = new MouseEvent(";
    script += type;
    script += ", init); target.dispatchEvent(event); return event.defaultPrevented; })()";
    return script;
}

SyntheticMouseEvent HistoryButtons::on_button(SyntheticMouseEvent event, std::uint32_t time,
                                              std::uint32_t double_click_ms) {
    const bool down = event.phase == MousePhase::Down;
    (event.button == HistoryButton::Back ? m_back_down : m_forward_down) = down;
    // Runs after the state was updated, so a press includes its own button and a release does not:
    // letting go of Back while Forward is held leaves only the Forward bit from here.
    if (m_back_down) event.buttons |= k_buttons_back;
    if (m_forward_down) event.buttons |= k_buttons_forward;
    if (down) {
        // Unsigned distance: the event clock wraps.
        const bool repeat = m_last_button == event.button && time - m_last_time <= double_click_ms;
        m_click_count = repeat ? m_click_count + 1 : 1;
        m_last_button = event.button;
        m_last_time = time;
    }
    // A release gets the count of the latest press.
    event.click_count = m_click_count;
    return event;
}

std::optional<HistoryStep> history_step_after(MousePhase phase, HistoryButton button, bool default_prevented) {
    // The step belongs to the release, so one click moves through the history once, and not at all
    // if the page prevented it.
    if (phase != MousePhase::Up || default_prevented) return std::nullopt;
    return button == HistoryButton::Back ? HistoryStep::Back : HistoryStep::Forward;
}

DragStep DragSequence::on_motion(double x, double y, bool offers_paths) {
    ++m_generation;  // a pending leave is void
    m_position = platform::Position{drag_coordinate(x), drag_coordinate(y)};
    DragStep step;
    if (!m_entered) {
        m_entered = true;
        m_dropping = false;
        if (offers_paths) {
            // The enter report waits for on_paths. Until then motions only update m_position, so
            // no DragOver comes before DragEntered, and the enter carries the newest position.
            m_awaiting_enter = true;
            step.fetch_paths = true;
        } else {
            step.report = platform::WebViewEvent{platform::WebViewEventKind::DragEntered, {}, {}, m_position};
        }
    } else if (!m_awaiting_enter) {
        step.report = platform::WebViewEvent{platform::WebViewEventKind::DragOver, {}, {}, m_position};
    }
    return step;
}

std::optional<std::uint64_t> DragSequence::on_leave() {
    if (!m_entered) return std::nullopt;
    // The leave is not reported yet: the caller hands this token to on_leave_due later. If leave
    // returns 6 and a drop then raises the generation to 7, token 6 no longer matches and no
    // DragLeft is sent.
    return ++m_generation;
}

DragStep DragSequence::on_leave_due(std::uint64_t token) {
    // m_dropping covers a leave that arrives after the drop while the paths are still being
    // fetched; its token is current, but the drag must end as a drop.
    if (token != m_generation || m_dropping || !m_entered) return {};
    *this = DragSequence{};
    // The reset also clears the counter. Putting it back keeps later tokens from repeating earlier
    // ones.
    m_generation = token;
    return DragStep{platform::WebViewEvent{platform::WebViewEventKind::DragLeft, {}, {}, {}}, false, false};
}

DragStep DragSequence::on_drop(double x, double y, bool offers_paths) {
    ++m_generation;
    m_dropping = true;
    m_position = platform::Position{drag_coordinate(x), drag_coordinate(y)};
    // The state stays as it is here, because on_paths needs m_dropping and m_position to finish
    // the drop.
    if (offers_paths) return DragStep{std::nullopt, true, false};
    const platform::Position position = m_position;
    const std::uint64_t generation = m_generation;
    *this = DragSequence{};
    m_generation = generation;
    return DragStep{platform::WebViewEvent{platform::WebViewEventKind::DragDropped, {}, {}, position}, false, true};
}

DragStep DragSequence::on_paths(std::vector<std::string> paths) {
    // Tested before m_awaiting_enter: if the drop comes before the paths for the enter, these
    // paths complete the drop and no DragEntered is reported.
    if (m_dropping) {
        const platform::Position position = m_position;
        const std::uint64_t generation = m_generation;
        *this = DragSequence{};
        m_generation = generation;
        return DragStep{platform::WebViewEvent{platform::WebViewEventKind::DragDropped, {}, std::move(paths), position},
                        false, true};
    }
    if (m_awaiting_enter) {
        m_awaiting_enter = false;
        return DragStep{
            platform::WebViewEvent{platform::WebViewEventKind::DragEntered, {}, std::move(paths), m_position}, false,
            false};
    }
    // Paths that arrive after the drag has ended, or that nobody waits for, are discarded.
    return {};
}

KeyRoute PageFirstShortcuts::route(const KeyPress& key, bool is_menu_shortcut, bool web_view_focused) {
    if (!is_menu_shortcut || !web_view_focused) return KeyRoute::Window;
    // The same key arriving again is taken as the page's return of it. The first press goes to the
    // page, its return to the window, and a further press to the page again.
    if (m_pending == key) {
        // Back from the page unhandled: the menu takes it now.
        m_pending.reset();
        return KeyRoute::Window;
    }
    // Replaces a different shortcut still remembered, so only the latest one can be recognised on
    // its return.
    m_pending = key;
    return KeyRoute::PageFirst;
}

}  // namespace zenak::shell
