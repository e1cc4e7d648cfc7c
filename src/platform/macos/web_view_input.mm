// What the shell takes from the web view's input before WebKit sees it: the first click on an
// inactive window, the back and forward mouse buttons, and drags. The decisions are the
// core's (shell/web_view_policy.h); this file only translates AppKit's events.
//
// Shortcuts need nothing here: AppKit offers a key equivalent to the key window's views (the
// web view, which hands it to the page) before the main menu, which is the order the core's
// page-first rule asks for.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/macos/browser_window.h"
#include "platform/macos/mac_platform.h"
#include "platform/macos/web_view_parts.h"

using zenak::platform::macos::BrowserWindow;

namespace {

// A point of the web view from its top-left corner, in points.
NSPoint from_top_left(NSView* view, NSPoint in_window) {
    NSPoint point = [view convertPoint:in_window fromView:nil];
    if (![view isFlipped]) point.y = NSHeight([view bounds]) - point.y;
    return point;
}

bool offers_paths(id<NSDraggingInfo> drag) {
    return [[[drag draggingPasteboard] types] containsObject:NSPasteboardTypeFileURL];
}

std::vector<std::string> paths_of(id<NSDraggingInfo> drag) {
    std::vector<std::string> paths;
    NSArray* urls = [[drag draggingPasteboard]
        readObjectsForClasses:@[ [NSURL class] ]
                      options:@{NSPasteboardURLReadingFileURLsOnlyKey : [NSNumber numberWithBool:YES]}];
    for (NSURL* url in urls) {
        if ([url isFileURL] && [url path]) paths.push_back(zenak::platform::macos::std_string([url path]));
    }
    return paths;
}

}  // namespace

@implementation ZenakWebView {
    BrowserWindow* _owner;
}

- (void)setOwner:(BrowserWindow*)owner {
    _owner = owner;
}

// ---- First click ----

- (BOOL)acceptsFirstMouse:(NSEvent*)event {
    return _owner && _owner->accepts_first_mouse() ? YES : NO;
}

// ---- Extra mouse buttons ----

- (void)otherMouseDown:(NSEvent*)event {
    if (_owner && _owner->handle_history_button(event, true)) return;
    [super otherMouseDown:event];
}

- (void)otherMouseUp:(NSEvent*)event {
    if (_owner && _owner->handle_history_button(event, false)) return;
    [super otherMouseUp:event];
}

// ---- Drags ----
//
// With drops enabled, every drag over the web view is the shell's: WebKit's own handlers are
// never called, so the page gets no HTML drag events. AppKit hands the file list with every
// callback, so the sequence's request for the paths is answered at once.

- (bool)takesDrags {
    return _owner && _owner->settings().drag_drop_enabled;
}

- (void)apply:(zenak::shell::DragStep)step drag:(id<NSDraggingInfo>)drag {
    if (!_owner) return;
    if (step.report) _owner->report(*step.report);
    if (step.fetch_paths) [self apply:_owner->drag().on_paths(paths_of(drag)) drag:drag];
}

- (NSDragOperation)motion:(id<NSDraggingInfo>)drag {
    const NSPoint point = from_top_left(self, [drag draggingLocation]);
    [self apply:_owner->drag().on_motion(point.x, point.y, offers_paths(drag)) drag:drag];
    return NSDragOperationCopy;
}

- (NSDragOperation)draggingEntered:(id<NSDraggingInfo>)drag {
    if (![self takesDrags]) return [super draggingEntered:drag];
    return [self motion:drag];
}

- (NSDragOperation)draggingUpdated:(id<NSDraggingInfo>)drag {
    if (![self takesDrags]) return [super draggingUpdated:drag];
    return [self motion:drag];
}

- (void)draggingExited:(id<NSDraggingInfo>)drag {
    if (![self takesDrags]) {
        [super draggingExited:drag];
        return;
    }
    const std::optional<std::uint64_t> token = _owner->drag().on_leave();
    if (!token) return;
    // Reported only once the loop is idle and nothing followed the leave.
    zenak::platform::macos::MacPlatform* platform = &_owner->platform();
    (void)platform->post([platform, label = _owner->label(), token = *token] {
        BrowserWindow* window = platform->find_window(label);
        if (!window) return;
        const zenak::shell::DragStep step = window->drag().on_leave_due(token);
        if (step.report) window->report(*step.report);
    });
}

- (BOOL)prepareForDragOperation:(id<NSDraggingInfo>)drag {
    if (![self takesDrags]) return [super prepareForDragOperation:drag];
    return YES;
}

- (BOOL)performDragOperation:(id<NSDraggingInfo>)drag {
    if (![self takesDrags]) return [super performDragOperation:drag];
    const NSPoint point = from_top_left(self, [drag draggingLocation]);
    [self apply:_owner->drag().on_drop(point.x, point.y, offers_paths(drag)) drag:drag];
    // A drop is always taken.
    return YES;
}

- (void)concludeDragOperation:(id<NSDraggingInfo>)drag {
    if (![self takesDrags]) [super concludeDragOperation:drag];
}

@end

namespace zenak::platform::macos {

bool BrowserWindow::accepts_first_mouse() const {
    // AppKit asks only about a press on a window that is not key.
    const shell::ButtonPress press{m_web_view_settings.accept_first_mouse, [m_window.get() isKeyWindow] == YES,
                                   std::nullopt, 0};
    return shell::answer_button_press(press) == shell::PressAnswer::Deliver;
}

bool BrowserWindow::handle_history_button(NSEvent* event, bool down) {
    // AppKit numbers the back and forward buttons 3 and 4.
    shell::HistoryButton button;
    if ([event buttonNumber] == 3) {
        button = shell::HistoryButton::Back;
    } else if ([event buttonNumber] == 4) {
        button = shell::HistoryButton::Forward;
    } else {
        return false;  // every other button goes to the web view
    }
    WKWebView* view = m_web_view.get();
    const NSPoint point = from_top_left(view, [event locationInWindow]);
    const NSRect on_screen = [m_window.get() convertRectToScreen:[view convertRect:[view bounds] toView:nil]];
    const NSUInteger held = [NSEvent pressedMouseButtons];
    const NSEventModifierFlags flags = [event modifierFlags];

    shell::SyntheticMouseEvent pressed;
    pressed.phase = down ? shell::MousePhase::Down : shell::MousePhase::Up;
    pressed.button = button;
    if (held & (1u << 0)) pressed.buttons |= shell::k_buttons_primary;
    if (held & (1u << 1)) pressed.buttons |= shell::k_buttons_secondary;
    if (held & (1u << 2)) pressed.buttons |= shell::k_buttons_auxiliary;
    pressed.x = point.x;
    pressed.y = point.y;
    pressed.window_screen_x = static_cast<int>(std::lround(on_screen.origin.x));
    pressed.window_screen_y = static_cast<int>(std::lround(primary_screen_height() - NSMaxY(on_screen)));
    pressed.ctrl = (flags & NSEventModifierFlagControl) != 0;
    pressed.meta = (flags & NSEventModifierFlagCommand) != 0;
    pressed.shift = (flags & NSEventModifierFlagShift) != 0;
    pressed.alt = (flags & NSEventModifierFlagOption) != 0;
    // Event times are seconds since start-up; the protocol counts milliseconds on a clock that
    // wraps at 2^32.
    const auto time = static_cast<std::uint32_t>(static_cast<std::uint64_t>([event timestamp] * 1000.0));
    const auto double_click = static_cast<std::uint32_t>(std::max(0.0, [NSEvent doubleClickInterval] * 1000.0));
    const shell::SyntheticMouseEvent synthetic = m_history_buttons.on_button(pressed, time, double_click);
    NSString* script = ns_string(shell::synthetic_mouse_event_script(synthetic));

    if (down) {
        [view evaluateJavaScript:script completionHandler:nil];
        return true;
    }
    MacPlatform* platform = &m_platform;
    const std::string label = m_label;
    [view evaluateJavaScript:script
           completionHandler:^(id result, NSError* error) {
             if (error) return;
             const bool prevented = [result isKindOfClass:[NSNumber class]] && [result boolValue];
             BrowserWindow* window = platform->find_window(label);
             if (!window) return;
             const auto step = shell::history_step_after(shell::MousePhase::Up, button, prevented);
             if (!step) return;
             if (*step == shell::HistoryStep::Back) {
                 [window->web_view() goBack];
             } else {
                 [window->web_view() goForward];
             }
           }];
    return true;
}

}  // namespace zenak::platform::macos
