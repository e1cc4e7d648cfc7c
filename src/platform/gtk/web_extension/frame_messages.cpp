// The web process's half of the GTK message road, loaded by WebKit into every web content
// process from the folder the shell names (web_extension_folder.h). It gives each frame's
// document `window.ipc.postMessage(string)` before any script of the page runs, and sends each
// string to the web view with what the engine knows of the frame that posted it: its security
// origin, read where the page cannot redefine it, and whether it is the main frame. The shell
// credits that origin; nothing the page says about itself counts.
//
// Runs on the web process's main thread only. Knows nothing of the shell beyond the message
// it sends (platform/gtk/frame_message.h).
#include <webkit2/webkit-web-extension.h>

#include "platform/gtk/frame_message.h"

namespace {

// A script world of this extension's own: the page's scripts never run in it, so its
// `self.origin` is the engine's getter, whatever the page did to its own window.
WebKitScriptWorld* g_origin_world = nullptr;

// The frame whose document was given one `postMessage`. Held weakly: a function the page keeps
// must not keep a frame or a page alive, and a call after they are gone posts nothing.
struct PostingFrameRef {
    GWeakRef page;
    GWeakRef frame;
};

void release_posting_frame(gpointer data) {
    auto* posting = static_cast<PostingFrameRef*>(data);
    g_weak_ref_clear(&posting->page);
    g_weak_ref_clear(&posting->frame);
    delete posting;
}

// Whether the function now running belongs to the document `frame` shows now. A function of a
// document that has left its frame (kept by a same-origin parent, called after the frame
// navigated elsewhere) must not speak for the document that came after it. The running
// function's own global is alive during the call, so the two contexts are the same object
// exactly when they are the same global.
bool called_from_current_document(WebKitFrame* frame) {
    JSCContext* running = jsc_context_get_current();
    if (!running) return false;
    JSCContext* shown = webkit_frame_get_js_context(frame);
    const bool same = shown == running;
    if (shown) g_object_unref(shown);
    return same;
}

// The frame's security origin as the engine serialises it: "null" for an opaque one (a
// sandboxed document, a data: document), and for anything that cannot be read.
gchar* origin_of(WebKitFrame* frame) {
    JSCContext* isolated = webkit_frame_get_js_context_for_script_world(frame, g_origin_world);
    if (!isolated) return g_strdup("null");
    JSCValue* global = jsc_context_get_global_object(isolated);
    JSCValue* origin = global ? jsc_value_object_get_property(global, "origin") : nullptr;
    gchar* text = origin && jsc_value_is_string(origin) ? jsc_value_to_string(origin) : g_strdup("null");
    if (origin) g_object_unref(origin);
    if (global) g_object_unref(global);
    // An exception left in the isolated world is nobody's to see.
    jsc_context_clear_exception(isolated);
    g_object_unref(isolated);
    return text;
}

void post_message(JSCValue* message, gpointer data) {
    // Only strings are messages.
    if (!message || !jsc_value_is_string(message)) return;
    auto* posting = static_cast<PostingFrameRef*>(data);
    auto* page = static_cast<WebKitWebPage*>(g_weak_ref_get(&posting->page));
    auto* frame = static_cast<WebKitFrame*>(g_weak_ref_get(&posting->frame));
    if (page && frame && called_from_current_document(frame)) {
        gchar* body = jsc_value_to_string(message);
        // A GVariant string must be UTF-8; a lone surrogate of the page's string is not.
        if (!g_utf8_validate(body, -1, nullptr)) {
            gchar* valid = g_utf8_make_valid(body, -1);
            g_free(body);
            body = valid;
        }
        gchar* origin = origin_of(frame);
        GVariant* parameters =
            g_variant_new(zenak::frame_message::k_parameters_type, body, origin, webkit_frame_is_main_frame(frame));
        // Floating: the call takes it. No reply is asked for; replies reach the page as scripts.
        webkit_web_page_send_message_to_view(page, webkit_user_message_new(zenak::frame_message::k_name, parameters),
                                             nullptr, nullptr, nullptr);
        g_free(origin);
        g_free(body);
    }
    if (frame) g_object_unref(frame);
    if (page) g_object_unref(page);
}

// Each new document of each frame, in the page's world, before any script of the page (the
// shell's document-start scripts included) runs in it: so the page can neither replace
// `window.ipc` nor see the built-ins used here replaced.
void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
    if (!context) return;
    auto* posting = new PostingFrameRef{};
    g_weak_ref_init(&posting->page, page);
    g_weak_ref_init(&posting->frame, frame);
    JSCValue* post = jsc_value_new_function(context, "postMessage", G_CALLBACK(post_message), posting,
                                            release_posting_frame, G_TYPE_NONE, 1, JSC_TYPE_VALUE);
    // A frozen object on a property that can be neither written nor redefined.
    JSCValue* define = jsc_context_evaluate(context,
                                            "(function (post) {"
                                            "  'use strict';"
                                            "  Object.defineProperty(window, 'ipc', {"
                                            "    value: Object.freeze({ postMessage: post }),"
                                            "    enumerable: false, writable: false, configurable: false });"
                                            "})",
                                            -1);
    JSCValue* defined = jsc_value_function_call(define, JSC_TYPE_VALUE, post, G_TYPE_NONE);
    if (JSCException* exception = jsc_context_get_exception(context)) {
        g_warning("window.ipc could not be defined in %s: %s", webkit_frame_get_uri(frame),
                  jsc_exception_get_message(exception));
        jsc_context_clear_exception(context);
    }
    if (defined) g_object_unref(defined);
    g_object_unref(define);
    g_object_unref(post);
    g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension*) {
    g_origin_world = webkit_script_world_new_with_name("zenak-frame-origin");
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                     nullptr);
}
