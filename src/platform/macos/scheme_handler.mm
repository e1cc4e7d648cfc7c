// One custom scheme of one web view: WebKit's request becomes the core's SchemeRequest, and
// the core's SchemeResponse goes back as an HTTP response.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "platform/macos/browser_window.h"
#include "platform/macos/mac_platform.h"
#include "platform/macos/web_view_parts.h"

using zenak::platform::macos::MacPlatform;
using zenak::platform::macos::ObjcPtr;
using zenak::platform::macos::ns_string;
using zenak::platform::macos::std_string;

namespace {

using SchemeTask = NSObject<WKURLSchemeTask>;

// The one-shot answer to a custom-scheme request, shared by every copy of the responder.
class PendingSchemeTask {
public:
    PendingSchemeTask(MacPlatform& platform, id<WKURLSchemeTask> task)
        : m_platform(platform), m_task(ObjcPtr<SchemeTask>::retain(static_cast<SchemeTask*>(task))) {}

    ~PendingSchemeTask() {
        if (m_answered.exchange(true)) return;
        // Abandoned without an answer (a call dropped on purpose): the request stays
        // unfinished, as if the shell never answered. Only our reference goes, on the main
        // thread where WebKit's objects live.
        m_platform.main_thread().run([task = std::move(m_task)] { (void)task; });
    }

    void respond(zenak::SchemeResponse response, const std::shared_ptr<PendingSchemeTask>& self) {
        if (m_answered.exchange(true)) return;
        m_platform.main_thread().run(
            [self, response = std::move(response)]() mutable { self->finish_with(std::move(response)); });
    }

    // WebKit stopped the task (its web view went, or the page cancelled): it must not be
    // touched any more. Main thread.
    void stop() { m_stopped = true; }

private:
    void finish_with(zenak::SchemeResponse response) {
        if (m_stopped) return;
        SchemeTask* task = m_task.get();
        NSMutableDictionary<NSString*, NSString*>* fields = [NSMutableDictionary dictionary];
        for (const zenak::Header& header : response.headers) {
            NSString* name = ns_string(header.name);
            NSString* value = ns_string(header.value);
            // One field per name: repeated headers are joined as HTTP allows.
            NSString* earlier = [fields objectForKey:name];
            [fields setObject:earlier ? [NSString stringWithFormat:@"%@, %@", earlier, value] : value forKey:name];
        }
        // The MIME type and the text encoding come from the Content-Type field.
        NSHTTPURLResponse* answer = [[[NSHTTPURLResponse alloc] initWithURL:[[task request] URL]
                                                                 statusCode:response.status
                                                                HTTPVersion:@"HTTP/1.1"
                                                               headerFields:fields] autorelease];
        @try {
            [task didReceiveResponse:answer];
            if (!response.body.empty()) {
                [task didReceiveData:[NSData dataWithBytes:response.body.data() length:response.body.size()]];
            }
            [task didFinish];
        } @catch (NSException*) {
            // Stopped between the check and the answer: WebKit no longer wants it.
        }
    }

    MacPlatform& m_platform;
    ObjcPtr<SchemeTask> m_task;
    std::atomic<bool> m_answered{false};
    bool m_stopped = false;  // main thread only
};

std::vector<std::uint8_t> read_body(NSURLRequest* request) {
    std::vector<std::uint8_t> body;
    if (NSData* data = [request HTTPBody]) {
        const auto* bytes = static_cast<const std::uint8_t*>([data bytes]);
        body.assign(bytes, bytes + [data length]);
        return body;
    }
    // Large bodies come as a stream.
    NSInputStream* stream = [request HTTPBodyStream];
    if (!stream) return body;
    [stream open];
    std::uint8_t chunk[16384];
    for (;;) {
        const NSInteger read = [stream read:chunk maxLength:sizeof chunk];
        if (read <= 0) break;
        body.insert(body.end(), chunk, chunk + read);
    }
    [stream close];
    return body;
}

}  // namespace

@implementation ZenakSchemeHandler {
    MacPlatform* _platform;
    zenak::platform::SchemeHandler _handler;
    std::map<void*, std::weak_ptr<PendingSchemeTask>> _tasks;  // by task, until stopped or done
}

- (instancetype)initWithPlatform:(MacPlatform*)platform handler:(const zenak::platform::SchemeHandler&)handler {
    if ((self = [super init])) {
        _platform = platform;
        _handler = handler;
    }
    return self;
}

- (void)webView:(WKWebView*)webView startURLSchemeTask:(id<WKURLSchemeTask>)task {
    NSURLRequest* request = [task request];
    zenak::SchemeRequest incoming;
    // A request of a web view whose window is going goes to this handler all the same, without
    // a label: the core answers it as for a web view that is gone.
    if (zenak::platform::macos::BrowserWindow* window = _platform->find_window(webView)) {
        incoming.web_view_label = window->label();
    }
    incoming.method = [request HTTPMethod] ? std_string([request HTTPMethod]) : "GET";
    incoming.url = std_string([[request URL] absoluteString]);
    NSDictionary<NSString*, NSString*>* headers = [request allHTTPHeaderFields];
    for (NSString* name in headers) {
        incoming.headers.push_back(zenak::Header{std_string(name), std_string([headers objectForKey:name])});
    }
    incoming.body = read_body(request);

    for (auto it = _tasks.begin(); it != _tasks.end();) it = it->second.expired() ? _tasks.erase(it) : std::next(it);
    auto pending = std::make_shared<PendingSchemeTask>(*_platform, task);
    _tasks[(__bridge void*)task] = pending;
    zenak::SchemeResponder responder = [pending](zenak::SchemeResponse response) {
        pending->respond(std::move(response), pending);
    };
    if (_handler) _handler(std::move(incoming), std::move(responder));
}

- (void)webView:(WKWebView*)webView stopURLSchemeTask:(id<WKURLSchemeTask>)task {
    auto found = _tasks.find((__bridge void*)task);
    if (found == _tasks.end()) return;
    if (auto pending = found->second.lock()) pending->stop();
    _tasks.erase(found);
}

@end
