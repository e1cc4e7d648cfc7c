#include "platform/macos/network_monitor.h"

#include <utility>

#include "port/macos/apple_sdk.h"

namespace zenak::platform::macos {

// Shared by the monitor's update handler, which may still be queued when the NetworkMonitor
// goes. Main thread only: the updates are delivered on the main queue.
struct NetworkMonitor::State {
    std::function<void()> on_available;
    nw_path_monitor_t monitor = nullptr;
    bool active = true;
    bool reported_once = false;
    bool available = true;
};

NetworkMonitor::NetworkMonitor(std::function<void()> on_available) : m_state(std::make_shared<State>()) {
    m_state->on_available = std::move(on_available);
    nw_path_monitor_t monitor = nw_path_monitor_create();
    if (!monitor) return;  // no monitor: nothing is reported, as the contract allows
    m_state->monitor = monitor;
    std::shared_ptr<State> state = m_state;
    nw_path_monitor_set_queue(monitor, dispatch_get_main_queue());
    nw_path_monitor_set_update_handler(monitor, ^(nw_path_t path) {
      if (!state->active) return;
      const bool usable = nw_path_get_status(path) == nw_path_status_satisfied;
      const bool first = !state->reported_once;
      state->reported_once = true;
      state->available = usable;
      // The first update is the state at the start, no change; a later usable path is the
      // network back, or another one (Wi-Fi to Ethernet), after which a retry may succeed.
      if (!first && usable && state->on_available) state->on_available();
    });
    nw_path_monitor_start(monitor);
}

NetworkMonitor::~NetworkMonitor() {
    m_state->active = false;
    if (m_state->monitor) {
        nw_path_monitor_cancel(m_state->monitor);
        nw_release(m_state->monitor);
        m_state->monitor = nullptr;
    }
}

bool NetworkMonitor::available() const { return m_state->available; }

}  // namespace zenak::platform::macos
