/*
 * Turns a platform-neutral menu into GTK's menu bar and routes clicks and shortcuts back.
 * Installation adapts the menu to Linux conventions, then builds the menu model, the application's
 * actions and the shortcut lists in one pass, and hands the finished results to GTK and the
 * platform object. Later, activating an action reaches a heap-allocated target that belongs to its
 * signal connection; the platform's event sink hears of it first, then the action itself is
 * carried out, on the active window where it needs one.
 */
#include "platform/gtk/menu_bar.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/gtk/browser_window.h"
#include "platform/gtk/gtk_platform.h"

namespace zenak::platform::gtk {

namespace {

using platform::MenuItemKind;
using shell::StandardAction;

// One application action per standard action; a desktop without the action shows no item
// for it (shell::adapt_menu leaves such items out).
const char* action_name(StandardAction action) {
    // Each name must be distinct, because installation looks actions up by name: two actions
    // sharing one would both run whichever was registered first. A null result means the item gets
    // no entry.
    switch (action) {
        case StandardAction::ShowAbout: return "about";
        case StandardAction::Quit: return "quit";
        case StandardAction::CloseWindow: return "close-window";
        case StandardAction::Undo: return "undo";
        case StandardAction::Redo: return "redo";
        case StandardAction::Cut: return "cut";
        case StandardAction::Copy: return "copy";
        case StandardAction::Paste: return "paste";
        case StandardAction::SelectAll: return "select-all";
        case StandardAction::ToggleFullScreen: return "toggle-fullscreen";
        case StandardAction::Minimize: return "minimize";
        case StandardAction::Zoom: return "zoom";
        case StandardAction::ShowServices:
        case StandardAction::HideApplication:
        case StandardAction::HideOtherApplications: break;
    }
    return nullptr;
}

// State of one installed action: what it does and what the core hears about it.
struct ActionTarget {
    // The platform is a borrowed pointer and must outlive the action. Title and about data are
    // copies, since the adapted menu they come from is a local of install_menu_bar.
    GtkPlatform* platform;
    MenuItemKind kind;
    StandardAction action;
    std::string title;
    platform::AboutMetadata about;
};

// The dialog is not kept anywhere: it is presented without waiting, and its response signal
// destroys it.
void show_about(GtkPlatform& platform, const platform::AboutMetadata& about) {
    BrowserWindow* parent = platform.active_window();
    GtkWidget* dialog = gtk_about_dialog_new();
    GtkAboutDialog* about_dialog = GTK_ABOUT_DIALOG(dialog);
    for (const auto& field : shell::about_panel_fields(about)) {
        switch (field.kind) {
            case shell::AboutField::Kind::Name:
                gtk_about_dialog_set_program_name(about_dialog, field.value.c_str());
                break;
            case shell::AboutField::Kind::Version:
                gtk_about_dialog_set_version(about_dialog, field.value.c_str());
                break;
            case shell::AboutField::Kind::Copyright:
                gtk_about_dialog_set_copyright(about_dialog, field.value.c_str());
                break;
        }
    }
    // Nothing else: GTK would otherwise show the application's icon as a logo.
    gtk_about_dialog_set_logo_icon_name(about_dialog, "");
    // Without an active window the dialog still opens, just with no parent to stay above.
    if (parent) gtk_window_set_transient_for(GTK_WINDOW(dialog), parent->gtk_window());
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_window_present(GTK_WINDOW(dialog));
}

// The event goes out before the window is looked up, so it is sent even when there is no window to
// act on, and a window change made by the event's receiver is taken into account.
void perform(const ActionTarget& target) {
    GtkPlatform& platform = *target.platform;
    if (PlatformEvents* events = platform.events()) events->on_menu_item(target.kind, target.title);
    BrowserWindow* window = shell::acts_on_key_window(target.action) ? platform.active_window() : nullptr;
    if (shell::acts_on_key_window(target.action) && !window) return;
    switch (target.action) {
        case StandardAction::ShowAbout: show_about(platform, target.about); break;
        // Like the system terminating the application: the loop ends without asking the core,
        // which then runs its exit sequence.
        case StandardAction::Quit: g_application_quit(G_APPLICATION(platform.application())); break;
        // The window cases dereference without a check: the early return above covers them only as
        // long as acts_on_key_window is true for the action. A new case that uses the window must
        // be known to that function too.
        case StandardAction::CloseWindow: window->close_request(); break;
        case StandardAction::Undo: window->edit(EditCommand::Undo); break;
        case StandardAction::Redo: window->edit(EditCommand::Redo); break;
        case StandardAction::Cut: window->edit(EditCommand::Cut); break;
        case StandardAction::Copy: window->edit(EditCommand::Copy); break;
        case StandardAction::Paste: window->edit(EditCommand::Paste); break;
        case StandardAction::SelectAll: window->edit(EditCommand::SelectAll); break;
        case StandardAction::ToggleFullScreen: window->toggle_fullscreen(); break;
        case StandardAction::Minimize: window->minimize(); break;
        case StandardAction::Zoom: window->toggle_maximize(); break;
        // Not reached from the menu, because action_name gives these no name and installation
        // skips such items.
        case StandardAction::ShowServices:
        case StandardAction::HideApplication:
        case StandardAction::HideOtherApplications: break;
    }
}

void on_action(GSimpleAction*, GVariant*, gpointer data) { perform(*static_cast<ActionTarget*>(data)); }

}  // namespace

void install_menu_bar(GtkPlatform& platform, const platform::Menu& neutral) {
    const platform::Menu menu = shell::adapt_menu(neutral, shell::k_linux_menu_conventions);
    GtkApplication* app = platform.application();
    GMenu* bar = g_menu_new();
    std::map<std::string, std::vector<std::string>> accelerators;
    std::vector<MenuShortcut> shortcuts;

    for (const auto& submenu : menu.submenus) {
        GMenu* items = g_menu_new();
        GMenu* section = g_menu_new();
        for (const auto& item : submenu.items) {
            // GTK draws separators between sections, so a separator closes the current section and
            // starts a new one. Undo, Redo, separator, Cut becomes two sections, of two items and
            // one. The parent menu holds its own reference to the section, hence the unref.
            if (item.kind == MenuItemKind::Separator) {
                g_menu_append_section(items, nullptr, G_MENU_MODEL(section));
                g_object_unref(section);
                section = g_menu_new();
                continue;
            }
            const std::optional<StandardAction> standard = shell::standard_action(item.kind);
            const char* name = standard ? action_name(*standard) : nullptr;
            if (!name) continue;
            const std::string detailed = std::string("app.") + name;
            // Items that share an action share its first registration: the first item's enabled
            // state, kind and title are the ones used, while each item still gets its own menu
            // entry.
            if (!g_action_map_lookup_action(G_ACTION_MAP(app), name)) {
                GSimpleAction* action = g_simple_action_new(name, nullptr);
                g_simple_action_set_enabled(action, item.enabled);
                auto* target = new ActionTarget{&platform, item.kind, *standard, item.title, menu.about};
                // The connection owns the target: its destroy callback deletes it when the handler
                // goes away, which happens at the latest with the action. The action map keeps the
                // action alive after the unref below.
                g_signal_connect_data(
                    action, "activate", G_CALLBACK(on_action), target,
                    [](gpointer data, GClosure*) { delete static_cast<ActionTarget*>(data); }, GConnectFlags(0));
                g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(action));
                g_object_unref(action);
            }
            GMenuItem* entry = g_menu_item_new(item.title.c_str(), detailed.c_str());
            if (item.shortcut) {
                const std::string accel = accelerator_text(*item.shortcut);
                // This attribute belongs to the menu entry; the key bindings themselves are set
                // per action after the loop.
                g_menu_item_set_attribute(entry, "accel", "s", accel.c_str());
                // Collected per action because gtk_application_set_accels_for_action replaces an
                // action's whole list. Two items for "app.redo" with different shortcuts must
                // therefore arrive in one call, or the second would displace the first.
                auto& list = accelerators[detailed];
                if (std::find(list.begin(), list.end(), accel) == list.end()) list.push_back(accel);
                guint key = 0;
                GdkModifierType mods{};
                // The parser reports text it cannot read as key 0, and such a shortcut is left out
                // of the list used to match key events. "<Control>z" gives the key z with the
                // control mask.
                gtk_accelerator_parse(accel.c_str(), &key, &mods);
                if (key != 0) shortcuts.push_back(MenuShortcut{key, mods});
            }
            g_menu_append_item(section, entry);
            g_object_unref(entry);
        }
        // The last section has no separator after it to close it, so it is added here.
        g_menu_append_section(items, nullptr, G_MENU_MODEL(section));
        g_object_unref(section);

        GMenuItem* top = g_menu_item_new_submenu(submenu.title.c_str(), G_MENU_MODEL(items));
        // The identifiers that name the Window and Help submenus travel as an attribute;
        // GTK has no special place for either.
        if (submenu.id) g_menu_item_set_attribute(top, "id", "s", submenu.id->c_str());
        g_menu_append_item(bar, top);
        g_object_unref(top);
        g_object_unref(items);
    }

    for (const auto& [action, accels] : accelerators) {
        // GTK expects a null-terminated array. The pointers borrow from the strings in the map,
        // which stay unchanged during the call.
        std::vector<const char*> texts;
        for (const auto& accel : accels) texts.push_back(accel.c_str());
        texts.push_back(nullptr);
        gtk_application_set_accels_for_action(app, action.c_str(), texts.data());
    }
    // Replaces the previous list as a whole, even with an empty one, so shortcuts of an earlier
    // menu no longer match.
    platform.set_menu_shortcuts(std::move(shortcuts));
    gtk_application_set_menubar(app, G_MENU_MODEL(bar));
    g_object_unref(bar);
}

std::string accelerator_text(const platform::Shortcut& shortcut) {
    using platform::Modifier;
    std::string text;
    // Control and Command together still add a single "<Control>". Control and Option with the key
    // "f" give "<Control><Alt>f".
    if (has(shortcut.modifiers, Modifier::Control) || has(shortcut.modifiers, Modifier::Command)) text += "<Control>";
    if (has(shortcut.modifiers, Modifier::Shift)) text += "<Shift>";
    if (has(shortcut.modifiers, Modifier::Option)) text += "<Alt>";
    text += shortcut.key;
    return text;
}

}  // namespace zenak::platform::gtk
