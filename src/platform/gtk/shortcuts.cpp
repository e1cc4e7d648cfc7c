// Page-first shortcuts (shell::PageFirstShortcuts): a key press that matches a menu shortcut
// goes to the focused web view before the window's accelerators; WebKit re-sends an event the
// page did not handle to the window, and only then do the accelerators run.
#include "platform/gtk/browser_window.h"
#include "platform/gtk/gtk_platform.h"

namespace zenak::platform::gtk {

bool GtkPlatform::is_menu_shortcut(const GdkEventKey* event) const {
    const guint key = gdk_keyval_to_lower(event->keyval);
    const auto modifiers = static_cast<GdkModifierType>(event->state & gtk_accelerator_get_default_mod_mask());
    for (const auto& shortcut : m_menu_shortcuts) {
        if (shortcut.key == key && shortcut.modifiers == modifiers) return true;
    }
    return false;
}

gboolean BrowserWindow::on_window_key_press(GtkWidget* widget, GdkEventKey* event, gpointer self_pointer) {
    auto* self = static_cast<BrowserWindow*>(self_pointer);
    const bool focused = gtk_window_get_focus(GTK_WINDOW(widget)) == GTK_WIDGET(self->m_web_view.get());
    const shell::KeyPress key{event->time, event->keyval, event->hardware_keycode};
    if (self->m_page_first.route(key, self->m_platform.is_menu_shortcut(event), focused) == shell::KeyRoute::Window) {
        return FALSE;
    }
    gtk_window_propagate_key_event(GTK_WINDOW(widget), event);
    return TRUE;
}

}  // namespace zenak::platform::gtk
