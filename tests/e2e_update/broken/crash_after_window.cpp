// A "next version" that shows a window and then crashes with SIGSEGV before it could load any
// page, as a build with a fault in its start-up would. The update tests publish it in place of
// the shell's executable.
#include <gtk/gtk.h>

#include <csignal>

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Zenak Terminal (broken)");
    gtk_window_set_default_size(GTK_WINDOW(window), 640, 400);
    g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
                         g_timeout_add(
                             500,
                             [](gpointer) -> gboolean {
                                 std::raise(SIGSEGV);
                                 return G_SOURCE_REMOVE;
                             },
                             nullptr);
                         return FALSE;
                     }),
                     nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
