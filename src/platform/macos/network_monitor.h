// Whether the system has a network connection, from Network.framework's path monitor, for
// the offline page's retries (PlatformEvents::on_network_available) and for telling a failed
// load without a connection from other failures. Main thread only.
#pragma once

#include <functional>
#include <memory>

namespace zenak::platform::macos {

class NetworkMonitor {
public:
    // Starts watching; `on_available` runs on the main thread whenever the system has a usable
    // path again after it had none or changed it (not for the state found at the start).
    explicit NetworkMonitor(std::function<void()> on_available);
    // Stops watching: an update already queued on the main queue does nothing any more.
    ~NetworkMonitor();
    NetworkMonitor(const NetworkMonitor&) = delete;
    NetworkMonitor& operator=(const NetworkMonitor&) = delete;

    // The latest state the monitor reported; true until its first report, so that a failure
    // is not taken for a missing connection before the system has said so.
    bool available() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

}  // namespace zenak::platform::macos
