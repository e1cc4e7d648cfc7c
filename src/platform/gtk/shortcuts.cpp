// Menu shortcuts reach the page first, the way key equivalents do in a web view on macOS:
// a key press that matches a menu shortcut goes to the focused web view before the window's
// accelerators. WebKit hands an event that the page did not handle back to the window (it
// re-sends the same event); only then do the accelerators run. So a page that handles, say,
// Control+W itself keeps it, and every other page gets the menu's action.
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
    if (!self->m_platform.is_menu_shortcut(event)) return FALSE;
    if (gtk_window_get_focus(GTK_WINDOW(widget)) != GTK_WIDGET(self->m_web_view.get())) return FALSE;

    PendingKey& pending = self->m_pending_key;
    if (pending.valid && pending.time == event->time && pending.keyval == event->keyval &&
        pending.hardware_keycode == event->hardware_keycode) {
        // Back from the page unhandled: the window's accelerators take it now.
        pending.valid = false;
        return FALSE;
    }
    pending = PendingKey{event->time, event->keyval, event->hardware_keycode, true};
    gtk_window_propagate_key_event(GTK_WINDOW(widget), event);
    return TRUE;
}

}  // namespace zenak::platform::gtk
