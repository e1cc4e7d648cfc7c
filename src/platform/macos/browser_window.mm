// The window, its web view and the window's events.
#include "platform/macos/browser_window.h"

#include <cmath>
#include <utility>

#include "platform/macos/mac_platform.h"
#include "platform/macos/web_view_parts.h"

using zenak::platform::macos::BrowserWindow;

@implementation ZenakWindowPart

- (instancetype)initWithOwner:(BrowserWindow*)owner {
    if ((self = [super init])) _owner = owner;
    return self;
}

- (void)detach {
    _owner = nullptr;
}

@end

@implementation ZenakWindowDelegate

// The close button and Close Window never close by themselves: the core decides.
- (BOOL)windowShouldClose:(NSWindow*)sender {
    if (_owner) _owner->close_request();
    return NO;
}

- (void)windowWillClose:(NSNotification*)notification {
    if (_owner) _owner->window_closed();
}

- (void)windowDidMove:(NSNotification*)notification {
    if (_owner) _owner->window_moved();
}

- (void)windowDidResize:(NSNotification*)notification {
    if (_owner) _owner->window_resized();
}

- (void)windowDidBecomeKey:(NSNotification*)notification {
    if (_owner) _owner->window_focus_changed(true);
}

- (void)windowDidResignKey:(NSNotification*)notification {
    if (_owner) _owner->window_focus_changed(false);
}

- (void)windowDidChangeBackingProperties:(NSNotification*)notification {
    if (_owner) _owner->window_scale_changed();
}

// The window's effectiveAppearance, observed (key-value observing) from its creation until
// ~BrowserWindow: it follows the system's light or dark setting.
- (void)observeValueForKeyPath:(NSString*)keyPath
                      ofObject:(id)object
                        change:(NSDictionary*)change
                       context:(void*)context {
    if (_owner) _owner->window_appearance_changed();
}

@end

namespace zenak::platform::macos {

namespace {

int physical(double points, double scale) { return static_cast<int>(std::lround(points * scale)); }

// The icon's size and pixels were checked by Platform::create_window(). Straight alpha, as
// the settings give it.
NSImage* image_from_icon(const Icon& icon) {
    NSBitmapImageRep* rep = [[[NSBitmapImageRep alloc] initWithBitmapDataPlanes:nullptr
                                                                     pixelsWide:icon.width
                                                                     pixelsHigh:icon.height
                                                                  bitsPerSample:8
                                                                samplesPerPixel:4
                                                                       hasAlpha:YES
                                                                       isPlanar:NO
                                                                 colorSpaceName:NSDeviceRGBColorSpace
                                                                   bitmapFormat:NSBitmapFormatAlphaNonpremultiplied
                                                                    bytesPerRow:icon.width * 4
                                                                   bitsPerPixel:32] autorelease];
    if (!rep) return nil;
    std::copy(icon.rgba.begin(), icon.rgba.end(), [rep bitmapData]);
    NSImage* image = [[[NSImage alloc] initWithSize:NSMakeSize(icon.width, icon.height)] autorelease];
    [image addRepresentation:rep];
    return image;
}

// Whether an appearance is a dark one: AppKit picks the closer of the two standard ones
// (vibrant and high-contrast variants included).
Theme theme_of(NSAppearance* appearance) {
    NSString* closest =
        [appearance bestMatchFromAppearancesWithNames:@[ NSAppearanceNameAqua, NSAppearanceNameDarkAqua ]];
    return [closest isEqualToString:NSAppearanceNameDarkAqua] ? Theme::Dark : Theme::Light;
}

NSString* const k_appearance_key = @"effectiveAppearance";

// Whether the application's bundle has an icon of its own (Info.plist's CFBundleIconFile, or
// CFBundleIconName for an icon in an asset catalogue).
bool bundle_names_an_icon() {
    NSDictionary* info = [[NSBundle mainBundle] infoDictionary];
    for (NSString* key in @[ @"CFBundleIconFile", @"CFBundleIconName" ]) {
        id value = [info objectForKey:key];
        if ([value isKindOfClass:[NSString class]] && [static_cast<NSString*>(value) length] > 0) return true;
    }
    return false;
}

NSWindowStyleMask style_mask(const WindowSettings& settings) {
    if (!settings.decorations) {
        return NSWindowStyleMaskBorderless | (settings.resizable ? NSWindowStyleMaskResizable : 0);
    }
    NSWindowStyleMask mask = NSWindowStyleMaskTitled;
    if (settings.closable) mask |= NSWindowStyleMaskClosable;
    if (settings.minimizable) mask |= NSWindowStyleMaskMiniaturizable;
    if (settings.resizable) mask |= NSWindowStyleMaskResizable;
    return mask;
}

}  // namespace

void activate_application() {
    // -activate from macOS 14 on, which leaves it to the system whether another application
    // in front gives way; the older call is deprecated there.
    if ([NSApp respondsToSelector:@selector(activate)]) {
        [NSApp activate];
    } else {
        [NSApp activateIgnoringOtherApps:YES];
    }
}

double primary_screen_height() {
    NSArray<NSScreen*>* screens = [NSScreen screens];
    return [screens count] == 0 ? 0 : NSMaxY([[screens objectAtIndex:0] frame]);
}

BrowserWindow::BrowserWindow(MacPlatform& platform, const WindowSettings& window, const WebViewSettings& web_view)
    : m_platform(platform), m_label(window.label), m_window_settings(window), m_web_view_settings(web_view) {}

Result<std::unique_ptr<BrowserWindow>> BrowserWindow::create(MacPlatform& platform, const WindowSettings& window,
                                                             const WebViewSettings& web_view) {
    std::unique_ptr<BrowserWindow> created(new BrowserWindow(platform, window, web_view));
    ZENAK_TRY_VOID(created->build());
    return created;
}

BrowserWindow::~BrowserWindow() {
    [m_window_delegate.get() detach];
    [m_web_view_delegate.get() detach];
    [m_web_view.get() setOwner:nullptr];
    if (m_observes_appearance) [m_window.get() removeObserver:m_window_delegate.get() forKeyPath:k_appearance_key];
    if (m_window) [m_window.get() setDelegate:nil];
    if (m_web_view) {
        [m_web_view.get() setNavigationDelegate:nil];
        [m_web_view.get() setUIDelegate:nil];
        // The content controller keeps its message handlers strongly: let this one go.
        if (!m_web_view_settings.message_handler_name.empty()) {
            [[[m_web_view.get() configuration] userContentController]
                removeScriptMessageHandlerForName:ns_string(m_web_view_settings.message_handler_name)];
        }
    }
    // Still open (the platform goes while the window is shown): nothing reports any more.
    if (m_window && !m_closed) [m_window.get() orderOut:nil];
}

WKWebView* BrowserWindow::web_view() const { return m_web_view.get(); }

Result<void> BrowserWindow::build() {
    @autoreleasepool {
        ZENAK_TRY_VOID(build_web_view());
        build_window();
        load(m_web_view_settings.url);
    }
    return success();
}

Result<void> BrowserWindow::build_web_view() {
    const WebViewSettings& settings = m_web_view_settings;
    if (settings.extra_trust) {
        m_extra_ca = certificate_from_pem(settings.extra_trust->ca_pem);
        if (!m_extra_ca) return Error("the extra trusted certificate cannot be read");
    }

    WKWebViewConfiguration* configuration = [[[WKWebViewConfiguration alloc] init] autorelease];
    [configuration setWebsiteDataStore:m_platform.website_data_in_memory() ? [WKWebsiteDataStore nonPersistentDataStore]
                                                                           : [WKWebsiteDataStore defaultDataStore]];
    WKPreferences* preferences = [configuration preferences];
    [preferences setJavaScriptCanOpenWindowsAutomatically:NO];
    [preferences setTabFocusesLinks:settings.tab_focuses_links];
    [[configuration defaultWebpagePreferences] setAllowsContentJavaScript:settings.javascript_enabled];
    [configuration setMediaTypesRequiringUserActionForPlayback:settings.media_requires_user_gesture
                                                                   ? WKAudiovisualMediaTypeAll
                                                                   : WKAudiovisualMediaTypeNone];
    // Picture-in-picture has no public switch on macOS: the preference's key, where this
    // WebKit knows it.
    @try {
        [preferences setValue:[NSNumber numberWithBool:YES] forKey:@"allowsPictureInPictureMediaPlayback"];
    } @catch (NSException*) {
        // Not known to this WebKit: its default stays.
    }

    m_web_view_delegate = ObjcPtr<ZenakWebViewDelegate>::adopt([[ZenakWebViewDelegate alloc] initWithOwner:this]);
    WKUserContentController* content = [configuration userContentController];
    for (const DocumentStartScript& start_script : settings.document_start_scripts) {
        // WebKit has no allow or block lists for user scripts: the script checks its site itself.
        NSString* source = ns_string(shell::site_guarded_script(start_script));
        WKUserScript* script = [[[WKUserScript alloc] initWithSource:source
                                                       injectionTime:WKUserScriptInjectionTimeAtDocumentStart
                                                    forMainFrameOnly:YES] autorelease];
        [content addUserScript:script];
    }
    if (!settings.message_handler_name.empty()) {
        [content addScriptMessageHandler:m_web_view_delegate.get() name:ns_string(settings.message_handler_name)];
    }
    for (const CustomScheme& scheme : settings.schemes) {
        NSString* name = ns_string(scheme.name);
        // WebKit refuses (with an exception) a handler for a scheme it serves itself.
        if ([WKWebView handlesURLScheme:name]) return Error("WebKit serves the scheme `" + scheme.name + "` itself");
        auto handler = ObjcPtr<ZenakSchemeHandler>::adopt([[ZenakSchemeHandler alloc] initWithPlatform:&m_platform
                                                                                               handler:scheme.handler]);
        [configuration setURLSchemeHandler:handler.get() forURLScheme:name];
        m_scheme_handlers.push_back(std::move(handler));
    }

    const NSRect frame = NSMakeRect(0, 0, m_window_settings.inner_size.width, m_window_settings.inner_size.height);
    m_web_view = ObjcPtr<ZenakWebView>::adopt([[ZenakWebView alloc] initWithFrame:frame configuration:configuration]);
    if (!m_web_view) return Error("the web view cannot be created");
    [m_web_view.get() setOwner:this];
    [m_web_view.get() setNavigationDelegate:m_web_view_delegate.get()];
    [m_web_view.get() setUIDelegate:m_web_view_delegate.get()];
    [m_web_view.get() setAllowsBackForwardNavigationGestures:settings.back_forward_gestures];
    // Force-click previews of links.
    [m_web_view.get() setAllowsLinkPreview:YES];
    // The Web Inspector: a public switch from macOS 13.3 on; before it, the preference that
    // the inspector's own menu item reads.
    if ([m_web_view.get() respondsToSelector:@selector(setInspectable:)]) {
        [m_web_view.get() setInspectable:settings.developer_tools];
    } else {
        @try {
            [preferences setValue:@(settings.developer_tools) forKey:@"developerExtrasEnabled"];
        } @catch (NSException*) {
            // Not known to this WebKit: the inspector stays off.
        }
    }
    if (settings.drag_drop_enabled) [m_web_view.get() registerForDraggedTypes:@[ NSPasteboardTypeFileURL ]];
    return success();
}

void BrowserWindow::build_window() {
    const WindowSettings& settings = m_window_settings;
    const NSRect content = NSMakeRect(0, 0, settings.inner_size.width, settings.inner_size.height);
    m_window = ObjcPtr<NSWindow>::adopt([[NSWindow alloc] initWithContentRect:content
                                                                    styleMask:style_mask(settings)
                                                                      backing:NSBackingStoreBuffered
                                                                        defer:NO]);
    NSWindow* window = m_window.get();
    // Held by m_window: closing must not release it behind the ObjcPtr's back.
    [window setReleasedWhenClosed:NO];
    [window setTitle:ns_string(settings.title)];
    if (settings.min_inner_size) {
        [window setContentMinSize:NSMakeSize(settings.min_inner_size->width, settings.min_inner_size->height)];
    }
    if (settings.max_inner_size) {
        [window setContentMaxSize:NSMakeSize(settings.max_inner_size->width, settings.max_inner_size->height)];
    }
    if (!settings.maximizable) [[window standardWindowButton:NSWindowZoomButton] setEnabled:NO];
    if (settings.resizable) [window setCollectionBehavior:NSWindowCollectionBehaviorFullScreenPrimary];
    if (settings.always_on_top) [window setLevel:NSFloatingWindowLevel];
    // A macOS window shows no icon of its own. The Dock and the About panel show the
    // application's icon, which for a bundle is its .icns in every size; the window's small
    // icon stands in only for a copy that runs without one.
    if (settings.icon && !bundle_names_an_icon()) {
        if (NSImage* image = image_from_icon(*settings.icon)) [NSApp setApplicationIconImage:image];
    }
    // A container that resizes with the window is its content view; the web view fills it and
    // resizes with it.
    m_container = ObjcPtr<NSView>::adopt([[NSView alloc] initWithFrame:content]);
    [m_container.get() setAutoresizingMask:NSViewWidthSizable | NSViewHeightSizable];
    [m_web_view.get() setFrame:[m_container.get() bounds]];
    [m_web_view.get() setAutoresizingMask:NSViewWidthSizable | NSViewHeightSizable];
    [m_container.get() addSubview:m_web_view.get()];
    [window setContentView:m_container.get()];
    m_window_delegate = ObjcPtr<ZenakWindowDelegate>::adopt([[ZenakWindowDelegate alloc] initWithOwner:this]);
    [window setDelegate:m_window_delegate.get()];
    m_theme = theme_of([window effectiveAppearance]);
    [window addObserver:m_window_delegate.get() forKeyPath:k_appearance_key options:0 context:nullptr];
    m_observes_appearance = true;

    if (settings.position) {
        // The outer top-left corner, in points from the primary screen's top-left.
        [window setFrameTopLeftPoint:NSMakePoint(settings.position->x, primary_screen_height() - settings.position->y)];
    } else {
        [window center];
    }
    if (settings.maximized) [window zoom:nil];
    if (settings.visible) {
        // In front whether or not it takes the focus, and even where the system keeps another
        // application active (from macOS 14 on, activation is only a request).
        activate_application();
        if (settings.focus) {
            [window makeKeyAndOrderFront:nil];
            [window makeFirstResponder:m_web_view.get()];
        }
        [window orderFrontRegardless];
        // Full screen is a state of a shown window: AppKit animates into it from here.
        if (settings.fullscreen) [window toggleFullScreen:nil];
    }
}

bool BrowserWindow::is_visible() const {
    return m_window && [m_window.get() isVisible] && ![m_window.get() isMiniaturized];
}

void BrowserWindow::destroy() {
    if (m_closed) return;
    [m_window.get() close];
}

void BrowserWindow::window_closed() {
    if (m_closed) return;
    m_closed = true;
    // The platform lets this object go once the delegate's callback has returned.
    m_platform.window_closed(m_label);
}

void BrowserWindow::evaluate(std::string_view script) {
    [m_web_view.get() evaluateJavaScript:ns_string(std::string(script)) completionHandler:nil];
}

void BrowserWindow::load(std::string_view url) {
    NSURL* address = [NSURL URLWithString:ns_string(std::string(url))];
    // A plain GET of the address, no extra headers. An address NSURL cannot read loads nothing.
    if (address) [m_web_view.get() loadRequest:[NSURLRequest requestWithURL:address]];
}

void BrowserWindow::close_request() {
    if (PlatformEvents* events = m_platform.events()) events->on_close_requested(m_label);
}

void BrowserWindow::toggle_fullscreen() { [m_window.get() toggleFullScreen:nil]; }

void BrowserWindow::minimize() { [m_window.get() performMiniaturize:nil]; }

void BrowserWindow::zoom() { [m_window.get() performZoom:nil]; }

void BrowserWindow::report(const WebViewEvent& event) {
    if (PlatformEvents* events = m_platform.events()) events->on_web_view_event(m_label, event);
}

void BrowserWindow::report(const WindowEvent& event) {
    if (PlatformEvents* events = m_platform.events()) events->on_window_event(m_label, event);
}

void BrowserWindow::report_load_failure(std::string url, LoadFailure failure) {
    (void)m_platform.post(
        [platform = &m_platform, label = m_label, url = std::move(url), failure = std::move(failure)] {
            PlatformEvents* events = platform->events();
            if (events && platform->find_window(label)) events->on_page_load_failed(label, url, failure);
        });
}

Size BrowserWindow::content_size_in_pixels() const {
    NSWindow* window = m_window.get();
    const NSRect content = [window contentRectForFrameRect:[window frame]];
    const double scale = [window backingScaleFactor];
    return Size{physical(content.size.width, scale), physical(content.size.height, scale)};
}

void BrowserWindow::window_moved() {
    NSWindow* window = m_window.get();
    const NSRect frame = [window frame];
    const double scale = [window backingScaleFactor];
    WindowEvent event;
    event.kind = WindowEventKind::Moved;
    event.position =
        Position{physical(frame.origin.x, scale), physical(primary_screen_height() - NSMaxY(frame), scale)};
    report(event);
}

void BrowserWindow::window_resized() {
    WindowEvent event;
    event.kind = WindowEventKind::Resized;
    event.size = content_size_in_pixels();
    report(event);
}

void BrowserWindow::window_focus_changed(bool focused) {
    WindowEvent event;
    event.kind = focused ? WindowEventKind::Focused : WindowEventKind::Blurred;
    report(event);
}

void BrowserWindow::window_scale_changed() {
    WindowEvent event;
    event.kind = WindowEventKind::ScaleChanged;
    event.scale_factor = [m_window.get() backingScaleFactor];
    event.size = content_size_in_pixels();
    report(event);
}

void BrowserWindow::window_appearance_changed() {
    const Theme theme = theme_of([m_window.get() effectiveAppearance]);
    if (theme == m_theme) return;
    m_theme = theme;
    WindowEvent event;
    event.kind = WindowEventKind::ThemeChanged;
    event.theme = theme;
    report(event);
}

bool BrowserWindow::is_home(NSURL* url) const {
    return url && shell::is_home_document(std_string([url absoluteString]), m_web_view_settings.home_origin);
}

bool BrowserWindow::vouched_for_by_extra_trust(const std::string& url, SecTrustRef trust) const {
    const auto& extra = m_web_view_settings.extra_trust;
    if (!extra || !m_extra_ca || !trust) return false;
    if (!shell::extra_trust_covers(url, *extra)) return false;
    return trusted_with_extra_anchor(trust, m_extra_ca.get());
}

}  // namespace zenak::platform::macos
