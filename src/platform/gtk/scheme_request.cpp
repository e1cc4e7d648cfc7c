/*
 * Carries a custom-scheme request from WebKit to a handler and the handler's answer back. The
 * request is copied into plain values first, so the handler touches no WebKit object; it also
 * receives a responder, which may answer later. The responder's copies share one pending object,
 * whose atomic flag lets a single answer through and whose work on the WebKit request is handed to
 * the main thread.
 */
#include "platform/gtk/scheme_request.h"

#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/gtk_platform.h"

namespace zenak::platform::gtk {

namespace {

// The one-shot answer to a custom-scheme request, shared by every copy of the responder.
class PendingSchemeRequest {
public:
    // Takes a reference of its own, since the answer may come after the dispatching call has
    // returned.
    PendingSchemeRequest(GtkPlatform& platform, WebKitURISchemeRequest* request)
        : m_platform(platform), m_request(GObjectPtr<WebKitURISchemeRequest>::retain(request)) {}

    ~PendingSchemeRequest() {
        // Setting the flag here also tells whether an answer was given: if it was already set,
        // respond has passed the request on and nothing is left to do.
        if (m_answered.exchange(true)) return;
        // Abandoned without an answer (a call dropped on purpose): the request is left
        // unfinished, so the page's fetch stays pending as if the shell never answered. Only
        // our reference goes, on the main thread where WebKit's objects live.
        m_platform.main_thread().run([request = std::move(m_request)] { (void)request; });
    }

    // The first caller wins, even with calls from several threads; later responses are dropped
    // silently.
    void respond(SchemeResponse response) {
        if (m_answered.exchange(true)) return;
        // The task has its own handle to the request, so it can still finish after the last
        // responder copy is gone.
        m_platform.main_thread().run([request = m_request, response = std::move(response)]() mutable {
            finish_with(request.get(), std::move(response));
        });
    }

private:
    static void finish_with(WebKitURISchemeRequest* request, SchemeResponse response) {
        // The stream reads the body where it is: a large reply is not copied once more.
        const gint64 size = static_cast<gint64>(response.body.size());
        using Body = decltype(response.body);
        // The size was read before this move empties the response's body. The moved body lives on
        // the heap until the last reference to the bytes goes, so the stream can read it after
        // this function returns.
        auto* body = new Body(std::move(response.body));
        GBytes* bytes = g_bytes_new_with_free_func(
            body->data(), body->size(), [](gpointer body) { delete static_cast<Body*>(body); }, body);
        GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
        g_bytes_unref(bytes);
        WebKitURISchemeResponse* answer = webkit_uri_scheme_response_new(stream, size);
        g_object_unref(stream);
        webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.status), nullptr);
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        for (const auto& header : response.headers) {
            soup_message_headers_append(headers, header.name.c_str(), header.value.c_str());
            // Header names are case-insensitive. The content type is set on the response
            // separately as well as staying among the headers; if it occurs twice, the last one
            // counts.
            if (g_ascii_strcasecmp(header.name.c_str(), "content-type") == 0) {
                webkit_uri_scheme_response_set_content_type(answer, header.value.c_str());
            }
        }
        webkit_uri_scheme_response_set_http_headers(answer, headers);  // takes ownership
        webkit_uri_scheme_request_finish_with_response(request, answer);
        g_object_unref(answer);
    }

    // Must outlive every copy of the responder, as the destructor may use it too.
    GtkPlatform& m_platform;
    GObjectPtr<WebKitURISchemeRequest> m_request;
    std::atomic<bool> m_answered{false};
};

std::vector<std::uint8_t> read_body(WebKitURISchemeRequest* request) {
    std::vector<std::uint8_t> body;
    GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
    if (!stream) return body;
    std::uint8_t chunk[16384];
    for (;;) {
        gsize read = 0;
        // Blocks until the chunk is full or the stream ends, so a short read means the end. A body
        // of 40000 bytes arrives as 16384, 16384 and 7232.
        if (!g_input_stream_read_all(stream, chunk, sizeof chunk, &read, nullptr, nullptr)) break;
        body.insert(body.end(), chunk, chunk + read);
        if (read < sizeof chunk) break;
    }
    g_object_unref(stream);
    return body;
}

}  // namespace

void dispatch_scheme_request(GtkPlatform& platform, WebKitURISchemeRequest* request, std::string web_view_label,
                             const SchemeHandler* handler) {
    // Covers both a null pointer and an empty function; the request is failed at once rather than
    // left pending.
    if (!handler || !*handler) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED, "no handler for this scheme");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    SchemeRequest incoming;
    incoming.web_view_label = std::move(web_view_label);
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    incoming.method = method ? method : "GET";
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    incoming.url = uri ? uri : "";
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
        // The callback runs before this call returns, so it can write straight into the local
        // request. Repeated headers become separate entries.
        soup_message_headers_foreach(
            headers,
            [](const char* name, const char* value, gpointer out) {
                static_cast<std::vector<Header>*>(out)->push_back(Header{name, value});
            },
            &incoming.headers);
    }
    incoming.body = read_body(request);

    auto pending = std::make_shared<PendingSchemeRequest>(platform, request);
    SchemeResponder responder = [pending](SchemeResponse response) { pending->respond(std::move(response)); };
    (*handler)(std::move(incoming), std::move(responder));
}

}  // namespace zenak::platform::gtk
