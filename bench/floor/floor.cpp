// The floor of the bridge benchmarks: the least a WebKitGTK program does to answer a page's
// calls on the "ipc" custom scheme and through the "ipc" script message handler. No routing,
// no access check, no invoke key, no worker threads: what the shell takes beyond this program,
// measured in the same run, is the shell's own cost.
//
//   zenak-bench-floor --url https://localhost:PORT/ --ca CA.pem
//
// It trusts the CA the way the shell trusts its extra CA (verify the certificate a failed load
// offers, allow it for the host, load again), so start-up compares like with like.
//
// Commands it answers (the bench page's vocabulary; anything else gets a not-found error):
//   plugin:notification|is_permission_granted   -> true
//   plugin:notification|get_pending             -> error "Command get_pending not found"
//   plugin:bench|reply_json   {size}             -> a JSON array of that many bytes
//   plugin:bench|reply_bytes  {size}             -> that many bytes
//   plugin:bench|stream {onMessage, count, size} -> count JSON strings of `size` bytes on the
//       channel, small ones in the script, large ones stored for the fetch command, then the
//       end marker; replies null
//   plugin:__SHELL_CHANNEL__|fetch  (header Shell-Channel-Id)  -> the stored payload
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "payloads.h"

// Declared without a length, so sizeof cannot measure it; the byte count comes as a second symbol,
// and main needs both to build the page script.
extern const unsigned char zenak_bench_floor_page_js[];
extern const std::size_t zenak_bench_floor_page_js_size;

namespace {

using Bytes = std::vector<std::uint8_t>;

// One answer in a form both roads can deliver. An error also travels in json, as JSON text, with
// ok set to false; no branch of answer sets is_bytes together with a false ok.
struct Reply {
    bool ok = true;
    bool is_bytes = false;
    std::string json;  // when !is_bytes
    Bytes bytes;       // when is_bytes
};

// State shared by main and the WebKit callbacks. They run on the GTK main thread, so nothing here
// is locked; main fills in the pointers and the host before the first load.
struct Floor {
    WebKitWebContext* context = nullptr;
    WebKitWebView* view = nullptr;
    GTlsCertificate* ca = nullptr;
    std::string host;
    // Large channel messages waiting for their fetch, by data id.
    std::map<std::uint32_t, std::string> stored;
    // Counts from 0, so 0 is a real id, and a fetch without the header must be told apart from a
    // fetch of entry 0.
    std::uint32_t next_data_id = 0;
    // Payloads built once: the floor measures delivery, not generation.
    std::map<std::size_t, std::string> json_cache;
    // Neither cache drops entries: each distinct size asked for stays in memory until the program
    // ends.
    std::map<std::size_t, Bytes> bytes_cache;
};

Floor g_floor;

// Fire and forget: without a completion callback, the script's result and any exception it throws
// are dropped.
void evaluate(std::string script) {
    webkit_web_view_evaluate_javascript(g_floor.view, script.data(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
}

// The argument is pasted in as script source, so it must already be a valid JavaScript expression.
// Id 7 with "null" ends in runCallback(7, null).
std::string run_callback_script(std::uint32_t id, std::string_view argument) {
    std::string script = "window.__SHELL_INTERNALS__.runCallback(";
    script += std::to_string(id);
    script += ", ";
    script += argument;
    script += ")";
    return script;
}

// Large objects and arrays go through JSON.parse of a string literal: the engine parses JSON
// faster than script source.
std::string reply_argument(const std::string& json) {
    // The size test comes first, so json[0] is read only when there is text. Exactly 10240 bytes
    // still goes out as plain source, and so does a long JSON string, whatever its length.
    if (json.size() <= 10240 || (json[0] != '{' && json[0] != '[')) return json;
    std::string argument = "JSON.parse('";
    // The fixed parts take 14 characters; escapes may still make the string grow.
    argument.reserve(json.size() + 16);
    for (char c : json) {
        // The script engine strips one level of escaping from the literal before JSON.parse sees
        // it. A JSON escape such as backslash-n is therefore sent with two backslashes, and a
        // single quote gets one so that it does not end the literal.
        if (c == '\\' || c == '\'') argument.push_back('\\');
        argument.push_back(c);
    }
    argument += "')";
    return argument;
}

// Reserves for the worst case, three digits and a comma per byte plus the brackets. The bytes 7,
// 38, 69 become [7,38,69], 9 characters of the 14 reserved.
std::string bytes_as_json_array(const Bytes& bytes) {
    std::string text;
    text.reserve(bytes.size() * 4 + 2);
    text.push_back('[');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i) text.push_back(',');
        text += std::to_string(bytes[i]);
    }
    text.push_back(']');
    return text;
}

// Runs to the end on the main thread, so no fetch it provokes is answered before it returns. The
// end marker can therefore reach the page ahead of large messages, and the index is what carries
// their order.
void send_channel(std::uint32_t channel, std::uint32_t count, std::size_t size) {
    const std::string message = zenak::bench::make_json_string(size);
    for (std::uint32_t index = 0; index < count; ++index) {
        // The limit counts the whole JSON text, quotes included: 8191 bytes go inside the script,
        // 8192 are stored and fetched.
        if (message.size() < 8192) {
            evaluate(
                run_callback_script(channel, "{ message: " + message + ", index: " + std::to_string(index) + " }"));
        } else {
            const std::uint32_t id = g_floor.next_data_id++;
            // Each large message keeps its own copy until its fetch takes it, so a stream of 100
            // messages of 1 MB holds about 100 MB at its peak.
            g_floor.stored[id] = message;
            evaluate(
                "window.__SHELL_INTERNALS__.invoke('plugin:__SHELL_CHANNEL__|fetch', null, { headers: { "
                "'Shell-Channel-Id': '" +
                std::to_string(id) + "' } }).then((response) => window.__SHELL_INTERNALS__.runCallback(" +
                std::to_string(channel) + ", { message: response, index: " + std::to_string(index) +
                " })).catch(console.error)");
        }
    }
    // The marker's index is one past the last message: a count of 3 sends 0, 1 and 2, then the end
    // at 3. A count of 0 sends the end marker alone, with index 0.
    evaluate(run_callback_script(channel, "{ end: true, index: " + std::to_string(count) + " }"));
}

std::size_t size_argument(const nlohmann::json& payload) {
    // The key is tested before it is read because indexing a const JSON object with a missing key
    // is undefined. The parser stores whole numbers from 0 up as unsigned, so -5 or 64.0 fails the
    // last test and yields 0.
    if (payload.is_object() && payload.contains("size") && payload["size"].is_number_unsigned()) {
        return payload["size"].get<std::size_t>();
    }
    return 0;
}

// Both roads end here, so a command gives the same answer whichever way it came. The header
// argument matters only to the channel fetch.
Reply answer(std::string_view command, const nlohmann::json& payload, std::string_view channel_id_header) {
    Reply reply;
    if (command == "plugin:notification|is_permission_granted") {
        reply.json = "true";
    } else if (command == "plugin:notification|get_pending") {
        reply.ok = false;
        // The inner quotes belong to the reply: an error has to be valid JSON just as a result
        // does.
        reply.json = "\"Command get_pending not found\"";
    } else if (command == "plugin:bench|async_null") {
        reply.json = "null";
    } else if (command == "plugin:bench|reply_json") {
        const std::size_t size = size_argument(payload);
        auto cached = g_floor.json_cache.find(size);
        if (cached == g_floor.json_cache.end()) {
            cached = g_floor.json_cache.emplace(size, zenak::bench::make_json_payload(size)).first;
        }
        // Copied, not moved, because the scheme road moves the text out of the reply and the cache
        // must keep its own.
        reply.json = cached->second;
    } else if (command == "plugin:bench|reply_bytes") {
        const std::size_t size = size_argument(payload);
        auto cached = g_floor.bytes_cache.find(size);
        if (cached == g_floor.bytes_cache.end()) {
            cached = g_floor.bytes_cache.emplace(size, zenak::bench::make_bytes_payload(size)).first;
        }
        reply.is_bytes = true;
        reply.bytes = cached->second;
    } else if (command == "plugin:bench|stream") {
        const std::string channel = payload.value("onMessage", std::string());
        const std::uint32_t count = payload.value("count", 0u);
        constexpr std::string_view prefix = "__CHANNEL__:";
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. "__CHANNEL__:12" passes and leaves "12" as the channel id.
        if (channel.rfind(prefix, 0) != 0) {
            reply.ok = false;
            reply.json = "\"invalid channel\"";
        } else {
            // The stream's scripts are all issued before this command's own null reply is.
            send_channel(static_cast<std::uint32_t>(std::stoul(channel.substr(prefix.size()))), count,
                         size_argument(payload));
            reply.json = "null";
        }
    } else if (command == "plugin:__SHELL_CHANNEL__|fetch") {
        // An empty header also converts to 0, which is why the test below checks for emptiness as
        // well as for the entry.
        const std::uint32_t id =
            static_cast<std::uint32_t>(std::strtoul(std::string(channel_id_header).c_str(), nullptr, 10));
        auto entry = g_floor.stored.find(id);
        if (channel_id_header.empty() || entry == g_floor.stored.end()) {
            reply.ok = false;
            reply.json = "\"data not found\"";
        } else {
            // A stored message is delivered once: the text is moved out and the entry erased, so a
            // second fetch with the same id gets "data not found".
            reply.json = std::move(entry->second);
            g_floor.stored.erase(entry);
        }
    } else {
        reply.ok = false;
        // Going through the JSON library adds the outer quotes and escapes any quote or backslash
        // in the name, which comes from the page.
        reply.json = nlohmann::json("Command " + std::string(command) + " not found").dump();
    }
    return reply;
}

// ---- custom-scheme road ----

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Decodes only when two characters follow the percent sign; one nearer the end is copied
        // as it is. "plugin%3Abench%7Cstream" becomes "plugin:bench|stream", while "a%3" stays
        // unchanged.
        if (text[i] == '%' && i + 2 < text.size()) {
            const std::string hex(text.substr(i + 1, 2));
            out.push_back(static_cast<char>(std::strtol(hex.c_str(), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// The caller keeps its own reference to body. A null content_type or shell_response leaves that
// header out. The response takes ownership of the headers, so they are not freed here.
void finish(WebKitURISchemeRequest* request, guint status, GBytes* body, const char* content_type,
            const char* shell_response) {
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(response, status, nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // The page has another origin than the ipc scheme: without this header its fetch would fail,
    // and without the next one its script could not read Shell-Response.
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
    soup_message_headers_append(headers, "Access-Control-Expose-Headers", "Shell-Response");
    if (content_type) {
        soup_message_headers_append(headers, "Content-Type", content_type);
        webkit_uri_scheme_response_set_content_type(response, content_type);
    }
    if (shell_response) soup_message_headers_append(headers, "Shell-Response", shell_response);
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

std::string read_body(WebKitURISchemeRequest* request) {
    std::string body;
    GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
    if (!stream) return body;
    char chunk[16384];
    for (;;) {
        gsize read = 0;
        // This call returns fewer bytes than asked only at the end of the stream, so a short chunk
        // ends the loop. A body of 20000 bytes takes reads of 16384 and 3616; one of exactly 16384
        // needs a second read, which returns 0.
        if (!g_input_stream_read_all(stream, chunk, sizeof chunk, &read, nullptr, nullptr)) break;
        body.append(chunk, read);
        if (read < sizeof chunk) break;
    }
    g_object_unref(stream);
    return body;
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer) {
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    // The browser sends this preflight by itself before a cross-origin call with custom headers.
    // It is no command, so it gets an empty reply with the permissions and never reaches answer.
    if (method && std::strcmp(method, "OPTIONS") == 0) {
        GBytes* empty = g_bytes_new_static("", 0);
        GInputStream* stream = g_memory_input_stream_new_from_bytes(empty);
        WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, 0);
        g_object_unref(stream);
        g_bytes_unref(empty);
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
        soup_message_headers_append(headers, "Access-Control-Allow-Headers", "*");
        webkit_uri_scheme_response_set_http_headers(response, headers);
        webkit_uri_scheme_request_finish_with_response(request, response);
        g_object_unref(response);
        return;
    }
    const char* path = webkit_uri_scheme_request_get_path(request);
    // The path starts with a slash, which is skipped; the rest is the percent-encoded command
    // name.
    const std::string command = percent_decode(path && *path ? path + 1 : "");
    const std::string body = read_body(request);
    // With exceptions turned off, text that does not parse gives a discarded value, which is not
    // an object, instead of throwing through WebKit's C code.
    nlohmann::json payload = body.empty() ? nlohmann::json::object() : nlohmann::json::parse(body, nullptr, false);
    const char* channel_id = nullptr;
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
        channel_id = soup_message_headers_get_one(headers, "Shell-Channel-Id");
    }
    Reply reply = answer(command, payload, channel_id ? channel_id : "");
    GBytes* bytes;
    if (reply.is_bytes) {
        bytes = g_bytes_new(reply.bytes.data(), reply.bytes.size());
    } else {
        // The string moves to the heap and the GBytes owns it from then on, deleting it through
        // the callback. This saves the copy that g_bytes_new makes for the binary case.
        auto* text = new std::string(std::move(reply.json));
        bytes = g_bytes_new_with_free_func(
            text->data(), text->size(), [](gpointer text) { delete static_cast<std::string*>(text); }, text);
    }
    // The status is 200 even for a failed command; the page tells the two apart by the
    // Shell-Response header.
    finish(request, 200, bytes, reply.is_bytes ? "application/octet-stream" : "application/json",
           reply.ok ? "ok" : "error");
    g_bytes_unref(bytes);
}

// ---- message-handler road ----

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!value || !jsc_value_is_string(value)) return;
    gchar* text = jsc_value_to_string(value);
    nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
    g_free(text);
    // Dropped without a reply: the callback ids are inside the message, so there is nobody to
    // answer.
    if (!message.is_object()) return;
    const std::string command = message.value("cmd", std::string());
    // The page sends two ids per call, one for success and one for failure, and just one of them
    // is run.
    const std::uint32_t callback = message.value("callback", 0u);
    const std::uint32_t error = message.value("error", 0u);
    std::string channel_id;
    if (message.contains("options") && message["options"].is_object()) {
        const auto& options = message["options"];
        if (options.contains("headers") && options["headers"].is_object()) {
            channel_id = options["headers"].value("Shell-Channel-Id", std::string());
        }
    }
    Reply reply = answer(command, message.contains("payload") ? message["payload"] : nlohmann::json(), channel_id);
    if (reply.is_bytes) {
        // This road can answer only with script text, so binary data is spelled out as an array of
        // numbers, up to four characters per byte.
        evaluate(run_callback_script(callback, bytes_as_json_array(reply.bytes)));
    } else {
        evaluate(run_callback_script(reply.ok ? callback : error, reply_argument(reply.json)));
    }
}

// ---- trust, window, main ----

gboolean on_load_failed_with_tls_errors(WebKitWebView* view, gchar* failing_uri, GTlsCertificate* certificate,
                                        GTlsCertificateFlags, gpointer) {
    // FALSE leaves the failure to WebKit's default handling. Without --ca, certificate errors are
    // therefore never overridden.
    if (!g_floor.ca || !certificate) return FALSE;
    GSocketConnectable* identity = g_network_address_new(g_floor.host.c_str(), 443);
    // Zero means the certificate chains to the given CA and matches the host. The port only
    // completes the address object; the name is what gets compared.
    const GTlsCertificateFlags problems = g_tls_certificate_verify(certificate, identity, g_floor.ca);
    g_object_unref(identity);
    if (problems != 0) return FALSE;
    // The exception has to be in place before the reload, or the same failure would come back. It
    // covers this certificate on this host only.
    webkit_web_context_allow_tls_certificate_for_host(g_floor.context, certificate, g_floor.host.c_str());
    webkit_web_view_load_uri(view, failing_uri);
    return TRUE;
}

int usage() {
    std::fprintf(stderr, "usage: zenak-bench-floor --url URL [--ca CA.pem]\n");
    return 2;
}

}  // namespace

// Exit codes: 2 for bad arguments or an unparsable URL, 1 for a CA file that cannot be loaded, 0
// once the window is closed.
int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    std::string url;
    std::string ca_file;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // An option given last, without its value, fails this test and ends in the usage text.
        if (arg == "--url" && i + 1 < argc) {
            url = argv[++i];
        } else if (arg == "--ca" && i + 1 < argc) {
            ca_file = argv[++i];
        } else {
            return usage();
        }
    }
    if (url.empty()) return usage();

    if (!ca_file.empty()) {
        GError* error = nullptr;
        g_floor.ca = g_tls_certificate_new_from_file(ca_file.c_str(), &error);
        if (!g_floor.ca) {
            std::fprintf(stderr, "zenak-bench-floor: %s\n", error->message);
            return 1;
        }
    }
    GUri* parsed = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!parsed) return usage();
    // Copied into the string here, since the next line frees the parsed URL that owns the host
    // text.
    g_floor.host = g_uri_get_host(parsed);
    g_uri_unref(parsed);

    g_floor.context = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(g_floor.context, "ipc", on_scheme_request, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(g_floor.context);
    // An https page may not call an insecure scheme (mixed content), and cross-origin requests
    // need the scheme to be CORS-enabled, hence both registrations.
    webkit_security_manager_register_uri_scheme_as_secure(security, "ipc");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "ipc");

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler(content, "ipc");
    g_signal_connect(content, "script-message-received::ipc", G_CALLBACK(on_script_message), nullptr);
    const std::string page_script(reinterpret_cast<const char*>(zenak_bench_floor_page_js),
                                  zenak_bench_floor_page_js_size);
    // Injected at document start, so it runs before the page's own scripts, and in the top frame
    // only. The null lists mean no filtering by address.
    WebKitUserScript* script = webkit_user_script_new(page_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);

    // Both properties can be set only at construction, so the context and the content manager have
    // to be ready by now.
    g_floor.view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", g_floor.context, "user-content-manager", content, nullptr));
    g_signal_connect(g_floor.view, "load-failed-with-tls-errors", G_CALLBACK(on_load_failed_with_tls_errors), nullptr);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(g_floor.view));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);

    // Comes last, with the scheme, handlers and view in place; the callbacks start running once
    // gtk_main turns the loop.
    webkit_web_view_load_uri(g_floor.view, url.c_str());
    gtk_main();
    return 0;
}
