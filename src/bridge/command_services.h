// What a command may use beyond its own call: the resource tables, the way back to a page
// (scripts and the store for channel messages too large for one), the worker pool's stop
// signal and its hold on the application's end, and the main thread. The bridge provides it;
// a test that needs a command context without routing provides its own.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "bridge/caller.h"
#include "support/main_thread.h"
#include "support/result.h"
#include "support/task_pool.h"

namespace zenak {

class ChannelDataStore;
class ResourceTables;

class CommandServices {
public:
    virtual ~CommandServices() = default;

    // The resource tables of the web views, the windows and the application. Thread-safe;
    // they live as long as the provider.
    virtual ResourceTables& resources() = 0;

    // Hands `script` to the caller's document: on the main thread at once, from elsewhere
    // through the event loop, in the order handed over. Dropped (no failure) when the web view
    // shows another document by then. Fails when the web view is gone or the event loop has
    // ended. Thread-safe.
    virtual Result<void> deliver(const CallerDocument& caller, std::string script) = 0;
    // Where a channel message too large for a script waits until the page fetches it.
    virtual std::shared_ptr<ChannelDataStore> channel_data() const = 0;

    // Raised when the worker pool stops: long waits inside a command (network transfers)
    // watch it and give up.
    virtual std::shared_ptr<const std::atomic<bool>> stop_flag() const = 0;
    // Keeps the application from ending until released, for work that must not be cut off
    // halfway; not held when the application is already ending.
    [[nodiscard]] virtual TaskPool::Finish must_finish() = 0;

    // The thread that runs the event loop, and the way onto it.
    virtual const MainThread& main_thread() const = 0;
};

}  // namespace zenak
