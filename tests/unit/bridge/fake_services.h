// What a command gets besides its call, without a bridge behind it: for tests of what a
// command reads from its context, which need no host, invoke keys, access policy or routing.
// Scripts handed to a page are recorded, from any thread, in the order they came.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "bridge/channel_data.h"
#include "bridge/command_services.h"
#include "bridge/resource_table.h"

namespace zenak::testing {

class FakeServices : public CommandServices {
public:
    struct Delivered {
        CallerDocument caller;
        std::string script;
    };

    ResourceTables& resources() override { return m_resources; }
    Result<void> deliver(const CallerDocument& caller, std::string script) override {
        std::lock_guard lock(m_mutex);
        m_delivered.push_back({caller, std::move(script)});
        return success();
    }
    std::shared_ptr<ChannelDataStore> channel_data() const override { return m_channel_data; }
    std::shared_ptr<const std::atomic<bool>> stop_flag() const override { return m_tasks.stop_flag(); }
    TaskPool::Finish must_finish() override { return m_tasks.must_finish(); }
    const MainThread& main_thread() const override { return m_main; }

    std::vector<Delivered> delivered() const {
        std::lock_guard lock(m_mutex);
        return m_delivered;
    }

private:
    ResourceTables m_resources;
    std::shared_ptr<ChannelDataStore> m_channel_data = std::make_shared<ChannelDataStore>();
    TaskPool m_tasks{1};
    // No event loop: what is posted is refused; the constructing thread counts as the main one.
    MainThread m_main{[](std::function<void()>) { return false; }};
    mutable std::mutex m_mutex;
    std::vector<Delivered> m_delivered;
};

}  // namespace zenak::testing
