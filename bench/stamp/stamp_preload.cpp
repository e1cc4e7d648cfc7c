// Arrival stamps for the bridge benchmarks, loaded with LD_PRELOAD into the shell and into the
// floor program alike, so both are measured by the same code at the same point: the moment a
// request on the "ipc" custom scheme, or a message on the "ipc" message road (a script message
// handler's, or on GTK the shell's web-process extension's user message), reaches the
// program's own handler on the main thread.
//
// In a page loop that waits for each reply before the next call, the gap between two arrivals
// is one whole round trip (reply, page, next request). The page's own clock ticks in whole
// milliseconds, hence stamps taken here.
//
// ZENAK_BENCH_STAMPS names a file that this library maps shared and fills with
//   u64 count, u64 capacity, then `capacity` records { u64 CLOCK_MONOTONIC ns, u64 road }
// (road 0: custom scheme, 1: message handler). The driver reads it while the program runs.
// Without the variable the library does nothing. It links only GLib; the WebKit functions it
// needs are looked up at run time, so the helper processes that inherit LD_PRELOAD (web
// process, network process, sandbox launcher) load nothing more than that.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <webkit2/webkit2.h>

namespace {

constexpr std::uint64_t k_capacity = 1u << 20;

struct Record {
    std::uint64_t ns;
    std::uint64_t road;
};

struct StampFile {
    std::atomic<std::uint64_t> count;
    std::uint64_t capacity;
    Record records[1];
};

StampFile* stamp_file() {
    static StampFile* file = []() -> StampFile* {
        const char* path = std::getenv("ZENAK_BENCH_STAMPS");
        if (!path || !*path) return nullptr;
        const int fd = open(path, O_RDWR | O_CREAT, 0644);
        if (fd < 0) return nullptr;
        const std::size_t size = 16 + k_capacity * sizeof(Record);
        if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
            close(fd);
            return nullptr;
        }
        void* map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        close(fd);
        if (map == MAP_FAILED) return nullptr;
        auto* file = static_cast<StampFile*>(map);
        file->capacity = k_capacity;
        return file;
    }();
    return file;
}

void stamp(std::uint64_t road) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    StampFile* file = stamp_file();
    if (!file) return;
    const std::uint64_t index = file->count.load(std::memory_order_relaxed);
    if (index >= k_capacity) return;
    file->records[index] =
        Record{static_cast<std::uint64_t>(now.tv_sec) * 1000000000u + static_cast<std::uint64_t>(now.tv_nsec), road};
    // Main thread only: a plain increment after the record is written is enough for a reader
    // that looks at the count first.
    file->count.store(index + 1, std::memory_order_release);
}

struct SchemeHandler {
    WebKitURISchemeRequestCallback callback;
    gpointer data;
    GDestroyNotify destroy;
};

void on_stamped_scheme_request(WebKitURISchemeRequest* request, gpointer pointer) {
    using GetMethod = const gchar* (*)(WebKitURISchemeRequest*);
    static auto get_method =
        reinterpret_cast<GetMethod>(dlsym(RTLD_DEFAULT, "webkit_uri_scheme_request_get_http_method"));
    auto* handler = static_cast<SchemeHandler*>(pointer);
    const char* method = get_method(request);
    // Preflights are not calls.
    if (!method || std::strcmp(method, "OPTIONS") != 0) stamp(0);
    handler->callback(request, handler->data);
}

void destroy_scheme_handler(gpointer pointer) {
    auto* handler = static_cast<SchemeHandler*>(pointer);
    if (handler->destroy) handler->destroy(handler->data);
    delete handler;
}

gboolean on_script_message_emission(GSignalInvocationHint*, guint, const GValue*, gpointer) {
    stamp(1);
    return TRUE;  // stay installed
}

}  // namespace

extern "C" {

void webkit_web_context_register_uri_scheme(WebKitWebContext* context, const gchar* scheme,
                                            WebKitURISchemeRequestCallback callback, gpointer user_data,
                                            GDestroyNotify user_data_destroy_func) {
    using Real = void (*)(WebKitWebContext*, const gchar*, WebKitURISchemeRequestCallback, gpointer, GDestroyNotify);
    static auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "webkit_web_context_register_uri_scheme"));
    if (!stamp_file() || std::strcmp(scheme, "ipc") != 0) {
        real(context, scheme, callback, user_data, user_data_destroy_func);
        return;
    }
    auto* handler = new SchemeHandler{callback, user_data, user_data_destroy_func};
    real(context, scheme, on_stamped_scheme_request, handler, destroy_scheme_handler);
}

gboolean webkit_user_content_manager_register_script_message_handler(WebKitUserContentManager* manager,
                                                                     const gchar* name) {
    using Real = gboolean (*)(WebKitUserContentManager*, const gchar*);
    static auto real =
        reinterpret_cast<Real>(dlsym(RTLD_NEXT, "webkit_user_content_manager_register_script_message_handler"));
    const gboolean registered = real(manager, name);
    static bool hooked = false;
    if (registered && stamp_file() && !hooked && std::strcmp(name, "ipc") == 0) {
        hooked = true;
        using GetType = GType (*)();
        auto get_type = reinterpret_cast<GetType>(dlsym(RTLD_DEFAULT, "webkit_user_content_manager_get_type"));
        const guint signal = g_signal_lookup("script-message-received", get_type());
        g_signal_add_emission_hook(signal, g_quark_from_static_string("ipc"), on_script_message_emission, nullptr,
                                   nullptr);
    }
    return registered;
}

// The shell's message road arrives as the web view's user messages from its web-process
// extension, whose folder the shell names once, before any web view exists.
void webkit_web_context_set_web_extensions_directory(WebKitWebContext* context, const gchar* directory) {
    using Real = void (*)(WebKitWebContext*, const gchar*);
    static auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "webkit_web_context_set_web_extensions_directory"));
    real(context, directory);
    static bool hooked = false;
    if (stamp_file() && !hooked) {
        hooked = true;
        using GetType = GType (*)();
        auto get_type = reinterpret_cast<GetType>(dlsym(RTLD_DEFAULT, "webkit_web_view_get_type"));
        const guint signal = g_signal_lookup("user-message-received", get_type());
        g_signal_add_emission_hook(signal, 0, on_script_message_emission, nullptr, nullptr);
    }
}

}  // extern "C"
