#include "platform/macos/menu_bar.h"

#include <optional>
#include <string>

#include "platform/macos/browser_window.h"
#include "platform/macos/mac_platform.h"
#include "shell/menu.h"

using zenak::platform::AboutMetadata;
using zenak::platform::MenuItemKind;
using zenak::platform::macos::MacPlatform;
using zenak::shell::StandardAction;

// The target of every item: it tells the core of the activation, then performs the item's
// standard action with AppKit's standard selector. The editing commands go down the responder
// chain (target nil), as any Edit menu's do: to whatever window is key, the About panel
// included, and in ours to the web view. Close Window acts on the key window too: ours asks
// the core, as its close button does (its delegate refuses AppKit's own close, and
// performClose: would sound the alert for that), any other closes as AppKit closes it. Full
// screen, Minimize and Zoom act on our key window only: the About panel has none of them.
@interface ZenakMenuTarget : NSObject
- (instancetype)initWithPlatform:(MacPlatform*)platform
                            kind:(MenuItemKind)kind
                          action:(StandardAction)action
                           title:(const std::string&)title
                           about:(const AboutMetadata&)about;
- (void)perform:(id)sender;
@end

@implementation ZenakMenuTarget {
    MacPlatform* _platform;
    MenuItemKind _kind;
    StandardAction _action;
    std::string _title;
    AboutMetadata _about;
}

- (instancetype)initWithPlatform:(MacPlatform*)platform
                            kind:(MenuItemKind)kind
                          action:(StandardAction)action
                           title:(const std::string&)title
                           about:(const AboutMetadata&)about {
    if ((self = [super init])) {
        _platform = platform;
        _kind = kind;
        _action = action;
        _title = title;
        _about = about;
    }
    return self;
}

- (void)showAbout:(id)sender {
    NSMutableDictionary* options = [NSMutableDictionary dictionary];
    for (const zenak::shell::AboutField& field : zenak::shell::about_panel_fields(_about)) {
        NSString* value = zenak::platform::macos::ns_string(field.value);
        switch (field.kind) {
            case zenak::shell::AboutField::Kind::Name:
                [options setObject:value forKey:NSAboutPanelOptionApplicationName];
                break;
            case zenak::shell::AboutField::Kind::Version:
                [options setObject:value forKey:NSAboutPanelOptionApplicationVersion];
                break;
            case zenak::shell::AboutField::Kind::Copyright: [options setObject:value forKey:@"Copyright"]; break;
        }
    }
    // Options not passed are the standard panel's own, from the bundle.
    [NSApp orderFrontStandardAboutPanelWithOptions:options];
}

- (void)perform:(id)sender {
    if (zenak::platform::PlatformEvents* events = _platform->events()) { events->on_menu_item(_kind, _title); }
    zenak::platform::macos::BrowserWindow* ours = _platform->key_window();
    switch (_action) {
        case StandardAction::ShowAbout: [self showAbout:sender]; break;
        case StandardAction::ShowServices: break;  // a submenu: the system fills and runs it
        case StandardAction::HideApplication: [NSApp hide:sender]; break;
        case StandardAction::HideOtherApplications: [NSApp hideOtherApplications:sender]; break;
        // As the system's own request to end: the loop ends without asking the core.
        case StandardAction::Quit: _platform->terminate(); break;
        case StandardAction::CloseWindow:
            if (ours) {
                ours->close_request();
            } else {
                [[NSApp keyWindow] performClose:sender];
            }
            break;
        case StandardAction::Undo: [NSApp sendAction:@selector(undo:) to:nil from:sender]; break;
        case StandardAction::Redo: [NSApp sendAction:@selector(redo:) to:nil from:sender]; break;
        case StandardAction::Cut: [NSApp sendAction:@selector(cut:) to:nil from:sender]; break;
        case StandardAction::Copy: [NSApp sendAction:@selector(copy:) to:nil from:sender]; break;
        case StandardAction::Paste: [NSApp sendAction:@selector(paste:) to:nil from:sender]; break;
        case StandardAction::SelectAll: [NSApp sendAction:@selector(selectAll:) to:nil from:sender]; break;
        case StandardAction::ToggleFullScreen:
            if (ours) ours->toggle_fullscreen();
            break;
        case StandardAction::Minimize:
            if (ours) ours->minimize();
            break;
        case StandardAction::Zoom:
            if (ours) ours->zoom();
            break;
    }
}

@end

namespace zenak::platform::macos {

namespace {

NSEventModifierFlags modifier_flags(Modifier modifiers) {
    NSEventModifierFlags flags = 0;
    if (has(modifiers, Modifier::Command)) flags |= NSEventModifierFlagCommand;
    if (has(modifiers, Modifier::Shift)) flags |= NSEventModifierFlagShift;
    if (has(modifiers, Modifier::Option)) flags |= NSEventModifierFlagOption;
    if (has(modifiers, Modifier::Control)) flags |= NSEventModifierFlagControl;
    return flags;
}

NSMenuItem* menu_item(MacPlatform& platform, const MenuItem& item, const AboutMetadata& about) {
    // GNUstep declares the class method to answer id<NSMenuItem>; AppKit, the class.
    if (item.kind == MenuItemKind::Separator) return static_cast<NSMenuItem*>([NSMenuItem separatorItem]);
    const std::optional<StandardAction> action = shell::standard_action(item.kind);
    NSMenuItem* entry = [[[NSMenuItem alloc] initWithTitle:ns_string(item.title) action:nullptr
                                             keyEquivalent:@""] autorelease];
    [entry setEnabled:item.enabled];
    if (item.shortcut) {
        [entry setKeyEquivalent:ns_string(std::string(1, item.shortcut->key))];
        [entry setKeyEquivalentModifierMask:modifier_flags(item.shortcut->modifiers)];
    }
    if (action == StandardAction::ShowServices) {
        NSMenu* services = [[[NSMenu alloc] initWithTitle:ns_string(item.title)] autorelease];
        [entry setSubmenu:services];
        [NSApp setServicesMenu:services];
        return entry;
    }
    if (!action) return entry;
    ZenakMenuTarget* target = [[[ZenakMenuTarget alloc] initWithPlatform:&platform
                                                                    kind:item.kind
                                                                  action:*action
                                                                   title:item.title
                                                                   about:about] autorelease];
    // An item keeps its target unretained; the represented object keeps it alive as long.
    [entry setRepresentedObject:target];
    [entry setTarget:target];
    [entry setAction:@selector(perform:)];
    return entry;
}

}  // namespace

void install_main_menu(MacPlatform& platform, const Menu& neutral) {
    @autoreleasepool {
        const Menu menu = shell::adapt_menu(neutral, shell::k_macos_menu_conventions);
        NSMenu* bar = [[[NSMenu alloc] initWithTitle:@""] autorelease];
        for (const Submenu& submenu : menu.submenus) {
            NSMenu* items = [[[NSMenu alloc] initWithTitle:ns_string(submenu.title)] autorelease];
            // The items' enabled states are the model's, not AppKit's validation.
            [items setAutoenablesItems:NO];
            for (const MenuItem& item : submenu.items) [items addItem:menu_item(platform, item, menu.about)];
            NSMenuItem* top = [[[NSMenuItem alloc] initWithTitle:ns_string(submenu.title)
                                                          action:nullptr
                                                   keyEquivalent:@""] autorelease];
            [top setEnabled:submenu.enabled];
            [top setSubmenu:items];
            [bar addItem:top];
            // The system adds the window list to the one, the help search field to the other.
            if (submenu.id == k_window_menu_id) [NSApp setWindowsMenu:items];
            if (submenu.id == k_help_menu_id) [NSApp setHelpMenu:items];
        }
        [NSApp setMainMenu:bar];
    }
}

}  // namespace zenak::platform::macos
