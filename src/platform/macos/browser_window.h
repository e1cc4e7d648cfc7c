// One NSWindow holding one WKWebView that fills it; both carry one label. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/macos/objc_ptr.h"
#include "platform/platform.h"
#include "shell/web_view_policy.h"
#include "support/result.h"

@class ZenakWebView;
@class ZenakWindowDelegate;
@class ZenakWebViewDelegate;
@class ZenakSchemeHandler;

namespace zenak::platform::macos {

class MacPlatform;

class BrowserWindow {
public:
    // Creates, shows and focuses the window as `window` says, and starts loading the page.
    static Result<std::unique_ptr<BrowserWindow>> create(MacPlatform& platform, const WindowSettings& window,
                                                         const WebViewSettings& web_view);
    // Detaches every delegate; the NSWindow is closed by destroy(), not here.
    ~BrowserWindow();
    BrowserWindow(const BrowserWindow&) = delete;
    BrowserWindow& operator=(const BrowserWindow&) = delete;

    const std::string& label() const { return m_label; }
    MacPlatform& platform() const { return m_platform; }
    const WebViewSettings& settings() const { return m_web_view_settings; }
    NSWindow* ns_window() const { return m_window.get(); }
    WKWebView* web_view() const;
    bool is_visible() const;

    // Closes the NSWindow; MacPlatform::window_closed() follows, which lets this go.
    void destroy();
    void evaluate(std::string_view script);
    void load(std::string_view url);

    // Standard menu actions aimed at this window.
    void close_request();  // like the title-bar close button
    void toggle_fullscreen();
    void minimize();
    void zoom();

    // Reports, on the main thread.
    void report(const WebViewEvent& event);
    void report(const WindowEvent& event);
    // Reported once WebKit is done with the failed load (a load the core starts from inside
    // WebKit's own handling would be cancelled again).
    void report_load_failure(std::string url, LoadFailure failure);

    // For the window delegate (browser_window.mm).
    void window_closed();
    void window_moved();
    void window_resized();
    void window_focus_changed(bool focused);
    void window_scale_changed();
    // The window's effective appearance changed (the system's light or dark setting, or the
    // application's): reported as ThemeChanged when it turns from light to dark or back.
    void window_appearance_changed();

    // For the web view and its delegates (web_view_input.mm, web_view_delegates.mm).
    bool is_home(NSURL* url) const;
    bool accepts_first_mouse() const;
    bool handle_history_button(NSEvent* event, bool down);
    shell::DragSequence& drag() { return m_drag; }
    // The address of the top document being loaded, until it commits; none otherwise.
    std::optional<std::string>& provisional_url() { return m_provisional_url; }
    // Whether the extra trusted authority vouches for `trust`, the server of `host`:`port`.
    bool vouched_for_by_extra_trust(const std::string& url, SecTrustRef trust) const;

private:
    BrowserWindow(MacPlatform& platform, const WindowSettings& window, const WebViewSettings& web_view);
    Result<void> build();
    Result<void> build_web_view();
    void build_window();
    Size content_size_in_pixels() const;

    MacPlatform& m_platform;
    std::string m_label;
    WindowSettings m_window_settings;
    WebViewSettings m_web_view_settings;
    ObjcPtr<NSWindow> m_window;
    // The window's content view: it resizes with the window, and the web view with it.
    ObjcPtr<NSView> m_container;
    ObjcPtr<ZenakWebView> m_web_view;
    ObjcPtr<ZenakWindowDelegate> m_window_delegate;
    ObjcPtr<ZenakWebViewDelegate> m_web_view_delegate;
    std::vector<ObjcPtr<ZenakSchemeHandler>> m_scheme_handlers;
    // The extra trusted authority (SecCertificateRef), when the settings name one.
    ObjcPtr<NSObject> m_extra_ca;
    bool m_closed = false;
    bool m_observes_appearance = false;
    Theme m_theme = Theme::Light;  // the last one the window had
    std::optional<std::string> m_provisional_url;
    // The back and forward buttons' protocol (held buttons, clicks in a row).
    shell::HistoryButtons m_history_buttons;
    // The drag over the web view; the sequence is the core's.
    shell::DragSequence m_drag;
};

// Brings the application to the front, taking the key focus from the one in front.
void activate_application();

// The primary screen's height in points: AppKit counts y upwards from its bottom edge, the
// core and the page from the top.
double primary_screen_height();

}  // namespace zenak::platform::macos
