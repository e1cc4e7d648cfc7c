#include "platform/gtk/menu_bar.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/gtk/browser_window.h"
#include "platform/gtk/gtk_platform.h"
#include "platform/linux_menu.h"

namespace zenak::platform::gtk {

namespace {

using shell::MenuItemKind;

const char* action_name(MenuItemKind kind) {
    switch (kind) {
    case MenuItemKind::About: return "about";
    case MenuItemKind::Quit: return "quit";
    case MenuItemKind::CloseWindow: return "close-window";
    case MenuItemKind::Undo: return "undo";
    case MenuItemKind::Redo: return "redo";
    case MenuItemKind::Cut: return "cut";
    case MenuItemKind::Copy: return "copy";
    case MenuItemKind::Paste: return "paste";
    case MenuItemKind::SelectAll: return "select-all";
    case MenuItemKind::ToggleFullScreen: return "toggle-fullscreen";
    case MenuItemKind::Minimize: return "minimize";
    case MenuItemKind::Zoom: return "zoom";
    case MenuItemKind::Services:
    case MenuItemKind::Hide:
    case MenuItemKind::HideOthers:
    case MenuItemKind::Separator:
        break;
    }
    return nullptr;
}

// State of one installed action: what it does and what the core hears about it.
struct ActionTarget {
    GtkPlatform* platform;
    MenuItemKind kind;
    std::string title;
    shell::AboutMetadata about;
};

void show_about(GtkPlatform& platform, const shell::AboutMetadata& about) {
    BrowserWindow* parent = platform.active_window();
    GtkWidget* dialog = gtk_about_dialog_new();
    GtkAboutDialog* about_dialog = GTK_ABOUT_DIALOG(dialog);
    // Name and version only (and a copyright when one is configured); no logo, no credits.
    gtk_about_dialog_set_program_name(about_dialog, about.name.c_str());
    gtk_about_dialog_set_version(about_dialog, about.version.c_str());
    if (about.copyright) gtk_about_dialog_set_copyright(about_dialog, about.copyright->c_str());
    gtk_about_dialog_set_logo_icon_name(about_dialog, "");
    if (parent) gtk_window_set_transient_for(GTK_WINDOW(dialog), parent->gtk_window());
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_window_present(GTK_WINDOW(dialog));
}

void perform(const ActionTarget& target) {
    GtkPlatform& platform = *target.platform;
    if (PlatformEvents* events = platform.events()) events->on_menu_item(target.kind, target.title);
    if (target.kind == MenuItemKind::About) {
        show_about(platform, target.about);
        return;
    }
    if (target.kind == MenuItemKind::Quit) {
        // Like the system terminating the application: the loop ends without asking the
        // core, which then runs its exit sequence.
        g_application_quit(G_APPLICATION(platform.application()));
        return;
    }
    BrowserWindow* window = platform.active_window();
    if (!window) return;
    switch (target.kind) {
    case MenuItemKind::CloseWindow: window->close_request(); break;
    case MenuItemKind::Undo: window->edit(EditCommand::Undo); break;
    case MenuItemKind::Redo: window->edit(EditCommand::Redo); break;
    case MenuItemKind::Cut: window->edit(EditCommand::Cut); break;
    case MenuItemKind::Copy: window->edit(EditCommand::Copy); break;
    case MenuItemKind::Paste: window->edit(EditCommand::Paste); break;
    case MenuItemKind::SelectAll: window->edit(EditCommand::SelectAll); break;
    case MenuItemKind::ToggleFullScreen: window->toggle_fullscreen(); break;
    case MenuItemKind::Minimize: window->minimize(); break;
    case MenuItemKind::Zoom: window->toggle_maximize(); break;
    default: break;
    }
}

void on_action(GSimpleAction*, GVariant*, gpointer data) { perform(*static_cast<ActionTarget*>(data)); }

}  // namespace

void install_menu_bar(GtkPlatform& platform, const shell::Menu& neutral) {
    const shell::Menu menu = linux_menu(neutral);
    GtkApplication* app = platform.application();
    GMenu* bar = g_menu_new();
    std::map<std::string, std::vector<std::string>> accelerators;
    std::vector<MenuShortcut> shortcuts;

    for (const auto& submenu : menu.submenus) {
        GMenu* items = g_menu_new();
        GMenu* section = g_menu_new();
        for (const auto& item : submenu.items) {
            if (item.kind == MenuItemKind::Separator) {
                g_menu_append_section(items, nullptr, G_MENU_MODEL(section));
                g_object_unref(section);
                section = g_menu_new();
                continue;
            }
            const char* name = action_name(item.kind);
            if (!name) continue;
            const std::string detailed = std::string("app.") + name;
            if (!g_action_map_lookup_action(G_ACTION_MAP(app), name)) {
                GSimpleAction* action = g_simple_action_new(name, nullptr);
                g_simple_action_set_enabled(action, item.enabled);
                auto* target = new ActionTarget{&platform, item.kind, item.title, menu.about};
                g_signal_connect_data(action, "activate", G_CALLBACK(on_action), target,
                                      [](gpointer data, GClosure*) { delete static_cast<ActionTarget*>(data); },
                                      GConnectFlags(0));
                g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(action));
                g_object_unref(action);
            }
            GMenuItem* entry = g_menu_item_new(item.title.c_str(), detailed.c_str());
            if (item.shortcut) {
                const std::string accel = accelerator_text(*item.shortcut);
                g_menu_item_set_attribute(entry, "accel", "s", accel.c_str());
                auto& list = accelerators[detailed];
                if (std::find(list.begin(), list.end(), accel) == list.end()) list.push_back(accel);
                guint key = 0;
                GdkModifierType mods{};
                gtk_accelerator_parse(accel.c_str(), &key, &mods);
                if (key != 0) shortcuts.push_back(MenuShortcut{key, mods});
            }
            g_menu_append_item(section, entry);
            g_object_unref(entry);
        }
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
        std::vector<const char*> texts;
        for (const auto& accel : accels) texts.push_back(accel.c_str());
        texts.push_back(nullptr);
        gtk_application_set_accels_for_action(app, action.c_str(), texts.data());
    }
    platform.set_menu_shortcuts(std::move(shortcuts));
    gtk_application_set_menubar(app, G_MENU_MODEL(bar));
    g_object_unref(bar);
}

}  // namespace zenak::platform::gtk
