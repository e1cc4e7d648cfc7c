#include "platform/macos/mac_platform.h"

#include <cmath>
#include <csignal>
#include <cstdio>
#include <utility>
#include <vector>

#include "platform/macos/app_delegate.h"
#include "platform/macos/browser_window.h"
#include "platform/macos/display_name.h"
#include "platform/macos/instance_lock.h"
#include "platform/macos/menu_bar.h"
#include "platform/macos/running_instance.h"
#include "platform/macos/user_notification.h"

namespace zenak::platform::macos {

MacPlatform::MacPlatform(PlatformOptions options) : m_options(std::move(options)) {
    m_delegate = ObjcPtr<ZenakAppDelegate>::adopt([[ZenakAppDelegate alloc] initWithPlatform:this]);
    // NSApp keeps its delegate unretained; m_delegate keeps it alive.
    [NSApp setDelegate:m_delegate.get()];
}

MacPlatform::~MacPlatform() {
    {
        std::lock_guard lock(m_post_gate->mutex);
        m_post_gate->open = false;
    }
    m_windows.clear();
    m_closed_after_loop.clear();
    if ([NSApp delegate] == m_delegate.get()) [NSApp setDelegate:nil];
}

RunEnd MacPlatform::run_impl(PlatformEvents& events) {
    // One instance per user, whichever way it was started (instance_lock.h says why Launch
    // Services alone does not do it). Without a lock file the application runs alone.
    InstanceLock instance;
    if (auto file = instance_lock_file(m_options.identifier); file.ok()) {
        Result<bool> claimed = instance.try_acquire(*file);
        if (claimed.ok() && !*claimed) {
            if (auto handed = hand_over_to_running_instance(*file); !handed.ok()) {
                std::fprintf(stderr, "another instance runs: %s\n", handed.error().text().c_str());
            }
            std::lock_guard lock(m_post_gate->mutex);
            m_post_gate->open = false;
            return RunEnd::HandedToRunningInstance;
        }
    }
    // A regular application (a Dock icon and the menu bar) also when started as a bare
    // executable: set before the loop finishes launching, so that the menu bar is the
    // application's from the start; not before this launch is known to be the one instance.
    [NSApp setActivationPolicy:NSApplicationActivationPolicyRegular];
    m_events = &events;
    m_running = true;
    m_end = RunEnd::Terminated;
    // The system asking the process to end (kill, a closed terminal, the session ending) ends
    // the loop as the Quit item does. The signals are ignored while a dispatch source on the
    // main queue receives them; once the loop is over the default actions are back.
    std::vector<dispatch_source_t> sources;
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
        std::signal(signal_number, SIG_IGN);
        dispatch_source_t source = dispatch_source_create(
            DISPATCH_SOURCE_TYPE_SIGNAL, static_cast<uintptr_t>(signal_number), 0, dispatch_get_main_queue());
        dispatch_source_set_event_handler(source, ^{ terminate(); });
        dispatch_resume(source);
        sources.push_back(source);
    }
    // The network coming back is worth telling the core: a page that could not load tries
    // again at once.
    m_network = std::make_unique<NetworkMonitor>([this] {
        if (m_events) m_events->on_network_available();
    });
    // Returns after stop_loop(). A second launch from the Finder, the Dock or `open` reaches
    // this instance as a reopen event (Launch Services), one started otherwise finds the lock
    // taken and hands itself over the same way.
    [NSApp run];
    // Given up first, so that a restart's successor starts as the one instance even while this
    // process is still ending.
    instance.release();
    m_network.reset();
    for (dispatch_source_t source : sources) {
        dispatch_source_cancel(source);
        dispatch_release(source);
    }
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) std::signal(signal_number, SIG_DFL);
    m_running = false;
    {
        std::lock_guard lock(m_post_gate->mutex);
        m_post_gate->open = false;
    }
    m_events = nullptr;
    return m_end;
}

void MacPlatform::stop_loop(RunEnd end) {
    if (!m_running) return;
    m_end = end;
    // -stop: ends -run only after the next event: one is posted so that it happens now, after
    // the current callback.
    [NSApp stop:nil];
    NSEvent* wake = [NSEvent otherEventWithType:NSEventTypeApplicationDefined
                                       location:NSZeroPoint
                                  modifierFlags:0
                                      timestamp:0
                                   windowNumber:0
                                        context:nil
                                        subtype:0
                                          data1:0
                                          data2:0];
    [NSApp postEvent:wake atStart:YES];
}

void MacPlatform::terminate() { stop_loop(RunEnd::Terminated); }

void MacPlatform::quit_impl() { stop_loop(RunEnd::Quit); }

void MacPlatform::became_ready() {
    if (m_ready || !m_events) return;
    m_ready = true;
    m_events->on_ready();
}

bool MacPlatform::reopened(bool has_visible_windows) {
    if (!m_events) return has_visible_windows;
    return m_events->on_reopen(has_visible_windows);
}

bool MacPlatform::post_impl(std::chrono::milliseconds delay, std::function<void()> task) {
    std::lock_guard lock(m_post_gate->mutex);
    if (!m_post_gate->open) return false;
    std::shared_ptr<PostGate> gate = m_post_gate;
    auto owned = std::make_shared<std::function<void()>>(std::move(task));
    dispatch_block_t run = ^{
      bool open;
      {
          std::lock_guard gate_lock(gate->mutex);
          open = gate->open;
      }
      if (open) (*owned)();
    };
    // The main queue runs inside -[NSApplication run], in posting order for blocks queued at
    // once; delayed blocks of the same deadline keep their order too.
    if (delay.count() == 0) {
        dispatch_async(dispatch_get_main_queue(), run);
    } else {
        dispatch_after(dispatch_time(DISPATCH_TIME_NOW, static_cast<int64_t>(delay.count()) * NSEC_PER_MSEC),
                       dispatch_get_main_queue(), run);
    }
    return true;
}

Result<void> MacPlatform::install_menu_impl(const platform::Menu& menu) {
    // The main menu may be set before -run; AppKit shows it with the first window.
    install_main_menu(*this, menu);
    return success();
}

std::string MacPlatform::display_name_impl() {
    // The name the system shows for this application (the bundle's, localized, as the Dock
    // and the application switcher show it), then the bundle's own names.
    std::vector<std::string> reported{std_string([[NSRunningApplication currentApplication] localizedName])};
    for (NSString* key : {@"CFBundleDisplayName", @"CFBundleName"}) {
        // Localized where the bundle has a localization of the key.
        id value = [[NSBundle mainBundle] objectForInfoDictionaryKey:key];
        if ([value isKindOfClass:[NSString class]]) reported.push_back(std_string(static_cast<NSString*>(value)));
    }
    return menu_display_name(reported, m_options.display_name);
}

std::optional<WorkArea> MacPlatform::primary_work_area_impl() {
    NSArray<NSScreen*>* screens = [NSScreen screens];
    if ([screens count] == 0) return std::nullopt;
    // The first screen is the primary one: it holds the menu bar and the origin of the
    // global coordinates.
    NSScreen* primary = [screens objectAtIndex:0];
    const NSRect frame = [primary frame];
    const NSRect visible = [primary visibleFrame];
    const double scale = [primary backingScaleFactor];
    // AppKit counts y upwards from the bottom; the core counts from the top.
    const double top = NSMaxY(frame) - NSMaxY(visible);
    const auto physical = [scale](double points) { return static_cast<int>(std::lround(points * scale)); };
    return WorkArea{Position{physical(visible.origin.x - frame.origin.x), physical(top)},
                    Size{physical(visible.size.width), physical(visible.size.height)}, scale};
}

Result<void> MacPlatform::create_window_impl(const WindowSettings& window, const WebViewSettings& web_view) {
    auto created = BrowserWindow::create(*this, window, web_view);
    if (!created.ok()) return created.error();
    m_windows.emplace(window.label, std::move(created).value());
    return success();
}

bool MacPlatform::destroy_window_impl(std::string_view label) {
    BrowserWindow* window = find_window(label);
    if (!window) return false;
    window->destroy();
    return true;
}

void MacPlatform::window_closed(std::string label) {
    auto found = m_windows.find(label);
    if (found == m_windows.end()) return;
    // The window's own delegate is still on the stack: the objects go once it has returned,
    // from the loop; once the loop has ended, nothing runs posted tasks, so they stay until
    // the platform goes.
    std::shared_ptr<BrowserWindow> closed(std::move(found->second));
    m_windows.erase(found);
    if (!post([closed] {})) m_closed_after_loop.push_back(std::move(closed));
    if (m_running && m_events) m_events->on_window_destroyed(label);
}

bool MacPlatform::has_visible_window_impl() {
    for (const auto& [label, window] : m_windows) {
        if (window->is_visible()) return true;
    }
    return false;
}

BrowserWindow* MacPlatform::find_window(std::string_view label) const {
    auto found = m_windows.find(label);
    return found == m_windows.end() ? nullptr : found->second.get();
}

BrowserWindow* MacPlatform::find_window(WKWebView* web_view) const {
    for (const auto& [label, window] : m_windows) {
        if (window->web_view() == web_view) return window.get();
    }
    return nullptr;
}

BrowserWindow* MacPlatform::key_window() const {
    NSWindow* key = [NSApp keyWindow];
    if (!key) key = [NSApp mainWindow];
    for (const auto& [label, window] : m_windows) {
        if (window->ns_window() == key) return window.get();
    }
    return nullptr;
}

bool MacPlatform::evaluate_script_impl(std::string_view label, std::string_view script) {
    BrowserWindow* window = find_window(label);
    if (!window) return false;
    window->evaluate(script);
    return true;
}

std::optional<std::string> MacPlatform::current_url_impl(std::string_view label) {
    BrowserWindow* window = find_window(label);
    if (!window) return std::nullopt;
    NSURL* url = [window->web_view() URL];
    if (!url) return std::nullopt;
    return std_string([url absoluteString]);
}

bool MacPlatform::reload_impl(std::string_view label) {
    BrowserWindow* window = find_window(label);
    if (!window) return false;
    [window->web_view() reload];
    return true;
}

bool MacPlatform::load_url_impl(std::string_view label, std::string_view url) {
    BrowserWindow* window = find_window(label);
    if (!window) return false;
    window->load(url);
    return true;
}

std::shared_ptr<NotificationPoster> MacPlatform::notification_poster_impl() {
    std::call_once(m_poster_once, [this] { m_poster = make_user_notification_poster(); });
    return m_poster;
}

// Where WebKit keeps the default website data store of an application outside the sandbox,
// named by its bundle identifier.
std::filesystem::path MacPlatform::website_data_folder_impl() const {
    return std::filesystem::path([NSHomeDirectory() fileSystemRepresentation]) / "Library" / "WebKit" /
           m_options.identifier;
}

// ~/Library is the user's alone on a Mac as it ships; these stay so where someone opened it up.
// The cookie store's file is WebKit's to name and create.
PrivateWebsiteData MacPlatform::private_website_data_impl() const {
    const std::filesystem::path caches = std::filesystem::path([NSHomeDirectory() fileSystemRepresentation]) /
                                         "Library" / "Caches" / m_options.identifier;
    return {{website_data_folder_impl(), caches}, {}};
}

void MacPlatform::keep_website_data_in_memory_impl() { m_website_data_in_memory = true; }

void MacPlatform::release_website_data_impl() {
    std::vector<std::string> labels;
    for (const auto& [label, window] : m_windows) labels.push_back(label);
    for (const std::string& label : labels) {
        if (BrowserWindow* window = find_window(label)) window->destroy();
    }
    // A restart may wait here for its successor (the trial of an update): this process shows
    // nothing any more, and its Dock icon would stand beside the successor's, frozen. An
    // accessory application has none.
    [NSApp setActivationPolicy:NSApplicationActivationPolicyAccessory];
    // The web views go with their windows; the last one's end lets WebKit's networking
    // service write what it holds and end.
    m_windows.clear();
    m_closed_after_loop.clear();
}

}  // namespace zenak::platform::macos

namespace zenak::platform {

Result<std::unique_ptr<Platform>> create_platform(const PlatformOptions& options) {
    if (![NSThread isMainThread]) return Error("AppKit must be started on the main thread");
    // Connects to the window server; the identifier and the name the system shows are the
    // bundle's (Info.plist), not set here.
    if (![NSApplication sharedApplication]) return Error("the application object cannot be created");
    return std::unique_ptr<Platform>(new macos::MacPlatform(options));
}

}  // namespace zenak::platform
