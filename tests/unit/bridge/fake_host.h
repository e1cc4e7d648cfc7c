// A headless platform for bridge tests: records every evaluated script and runs posted tasks
// only when the test drains them, so a whole call runs end to end without a display.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "access/access_policy.h"
#include "access/call_origin.h"
#include "bridge/bridge.h"
#include "bridge/host.h"

namespace zenak::testing {

class FakeHost : public BridgeHost {
public:
    FakeHost() { add_webview("main", "main"); }

    void add_webview(std::string label, std::string window) { m_webviews[label] = {label, std::move(window)}; }
    void remove_webview(const std::string& label) { m_webviews.erase(label); }
    void stop_loop() {
        std::lock_guard lock(m_mutex);
        m_loop_running = false;
    }

    bool post(std::function<void()> task) override {
        {
            std::lock_guard lock(m_mutex);
            if (!m_loop_running) return false;
            m_posted.push_back(std::move(task));
        }
        m_posted_signal.notify_all();
        return true;
    }

    Result<void> evaluate_script(std::string_view label, std::string script) override {
        if (!m_webviews.count(std::string(label))) return Error("no such web view");
        scripts[std::string(label)].push_back(std::move(script));
        return success();
    }

    // The identity the web view's roads hand the bridge; null, as a backend's road names a
    // web view that is gone, for a label the host has no web view for.
    const WebViewIdentity* view(const std::string& label) const {
        auto it = m_webviews.find(label);
        return it == m_webviews.end() ? nullptr : &it->second;
    }

    std::optional<std::uint64_t> current_document(std::string_view label) const override {
        if (!m_webviews.count(std::string(label))) return std::nullopt;
        auto it = m_documents.find(std::string(label));
        return it == m_documents.end() ? 0 : it->second;
    }
    // The web view shows a new document (a navigation committed).
    void commit_document(const std::string& label) { ++m_documents[label]; }

    // Runs the tasks posted so far (and those they post), on the calling thread.
    std::size_t drain() {
        std::size_t ran = 0;
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard lock(m_mutex);
                if (m_posted.empty()) return ran;
                task = std::move(m_posted.front());
                m_posted.pop_front();
            }
            task();
            ++ran;
        }
    }

    // Waits up to `timeout` until a task is queued, and leaves it queued: true when one is.
    bool wait_for_post(std::chrono::milliseconds timeout) {
        std::unique_lock lock(m_mutex);
        return m_posted_signal.wait_for(lock, timeout, [this] { return !m_posted.empty(); });
    }

    // Waits until at least one task has been posted, then drains. For replies from workers.
    std::size_t drain_after_post() {
        {
            std::unique_lock lock(m_mutex);
            m_posted_signal.wait_for(lock, std::chrono::seconds(10), [this] { return !m_posted.empty(); });
        }
        return drain();
    }

    std::map<std::string, std::vector<std::string>> scripts;  // by web view label

private:
    std::map<std::string, WebViewIdentity> m_webviews;  // by web view label
    std::map<std::string, std::uint64_t> m_documents;
    std::mutex m_mutex;
    std::condition_variable m_posted_signal;
    std::deque<std::function<void()>> m_posted;
    bool m_loop_running = true;
};

// An access policy given as data: the whole command names allowed, each from remote pages
// (any URL) in any window. Records every question it is asked.
class FakeAccess : public AccessPolicy {
public:
    explicit FakeAccess(std::set<std::string> allowed = {}) : m_allowed(std::move(allowed)) {}

    bool allows(std::string_view command, std::string_view window_label, std::string_view webview_label,
                const CallOrigin& origin) const override {
        std::lock_guard lock(m_mutex);
        asked.push_back(std::string(command) + " " + std::string(window_label) + " " + std::string(webview_label) +
                        (origin.kind() == OriginKind::local ? " local" : " remote"));
        return m_allowed.count(std::string(command)) != 0;
    }
    bool has_app_command_permissions() const override { return false; }

    mutable std::vector<std::string> asked;

private:
    std::set<std::string> m_allowed;
    mutable std::mutex m_mutex;
};

// The key of the trusted origin's documents, and the key of every other document.
inline constexpr const char* k_test_key = "0123456789abcdefghij";
inline constexpr const char* k_test_other_key = "jihgfedcba9876543210";
inline constexpr const char* k_remote_origin = "https://terminal.example.com";
// The web view every FakeHost starts with, as its roads name it.
inline const WebViewIdentity k_main_view{"main", "main"};

// A well-formed POST to the ipc scheme, callback 11 and error 22.
inline SchemeRequest ipc_post(std::string command_path, std::string key, std::string origin, std::string body) {
    SchemeRequest request;
    request.method = "POST";
    request.url = "ipc://localhost/" + command_path;
    request.headers = {{"Content-Type", "application/json"},
                       {"Shell-Invoke-Key", std::move(key)},
                       {"Origin", std::move(origin)},
                       {"Shell-Callback", "11"},
                       {"Shell-Error", "22"}};
    request.body.assign(body.begin(), body.end());
    return request;
}

struct BridgeHarness {
    explicit BridgeHarness(std::set<std::string> allowed = {}, BridgeSettings settings = {})
        : access(std::make_shared<FakeAccess>(std::move(allowed))) {
        settings.access = access;
        bridge =
            std::make_unique<Bridge>(host, InvokeKeys::from_text(k_test_key, k_test_other_key), std::move(settings));
    }

    FakeHost host;
    std::shared_ptr<FakeAccess> access;
    std::unique_ptr<Bridge> bridge;
};

}  // namespace zenak::testing
