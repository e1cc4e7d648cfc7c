// A page whose web view is not (or no longer) one of the backend's windows calls the bridge on
// the custom scheme: the request must reach the bridge, whose answer ("failed to acquire
// webview reference", status 500) must reach the page, so that its script falls back to the
// message road instead of seeing a network error. The web view here is made directly on the
// backend's web context, as a window's web view is left when its window is torn down.
// Prints the status and text the page's fetch received; exit status 0 when they are the
// bridge's answer. Run under an X display.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "../unit/bridge/fake_host.h"
#include "app/bridge_host.h"
#include "platform/gtk/gtk_platform.h"
#include "platform/gtk/web_context.h"

namespace {

struct Outcome {
    GMainLoop* loop = nullptr;
    std::string text;
};

constexpr const char* k_call = R"(
    const response = await fetch('ipc://localhost/plugin%3Aprobe%7Cecho', {
        method: 'POST', headers: {'Content-Type': 'application/json'}, body: '{}'});
    return response.status + ' ' + await response.text();
)";

void on_called(GObject* view, GAsyncResult* result, gpointer data) {
    auto* outcome = static_cast<Outcome*>(data);
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (value) {
        gchar* text = jsc_value_to_string(value);
        outcome->text = text;
        g_free(text);
        g_object_unref(value);
    } else {
        outcome->text = std::string("the call failed: ") + error->message;
        g_error_free(error);
    }
    g_main_loop_quit(outcome->loop);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    webkit_web_view_call_async_javascript_function(view, k_call, -1, nullptr, nullptr, nullptr, nullptr, on_called,
                                                   data);
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    const std::filesystem::path home =
        std::filesystem::temp_directory_path() / ("scheme_request_check." + std::to_string(getpid()));
    g_setenv("XDG_DATA_HOME", (home / "data").c_str(), TRUE);
    g_setenv("XDG_CACHE_HOME", (home / "cache").c_str(), TRUE);

    zenak::testing::BridgeHarness harness;
    zenak::platform::PlatformOptions options;
    options.identifier = "com.oskelvarin.zenak-terminal.scheme-check";
    // No web-process extension: this check makes no call on the message road.
    zenak::platform::gtk::GtkPlatform platform(options, home / "no-web-extensions");
    int status = 1;
    {
        // A private data folder below the temporary home, as the shell would keep one.
        zenak::platform::gtk::WebContext context(platform, platform.website_data_folder().string(),
                                                 (home / "cache").string(), false,
                                                 (home / "no-web-extensions").string());
        context.register_scheme(zenak::ipc_scheme(*harness.bridge, zenak::testing::k_main_view));

        Outcome outcome;
        outcome.loop = g_main_loop_new(nullptr, FALSE);
        GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(), nullptr));
        g_object_ref_sink(view);
        g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &outcome);
        webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<p>page</p>", "https://terminal.test/");
        g_timeout_add_seconds(
            60,
            [](gpointer loop) {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            outcome.loop);
        g_main_loop_run(outcome.loop);
        g_main_loop_unref(outcome.loop);
        g_object_unref(view);

        std::cout << "the page received: " << (outcome.text.empty() ? "nothing within 60 s" : outcome.text) << "\n";
        status = outcome.text == "500 failed to acquire webview reference" ? 0 : 1;
    }
    std::filesystem::remove_all(home);
    return status;
}
