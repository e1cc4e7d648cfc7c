// A thread's name, as debuggers and the system's tools show it.
#include "port/thread_name.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <string>
#include <thread>

namespace zenak::port {
namespace {

std::string name_seen_after_naming(const std::string& name) {
    std::string seen;
    std::thread([&] {
        name_this_thread(name.c_str());
        char buffer[128] = {};
        EXPECT_EQ(pthread_getname_np(pthread_self(), buffer, sizeof buffer), 0);
        seen = buffer;
    }).join();
    return seen;
}

TEST(ThreadName, NamesTheCallingThread) { EXPECT_EQ(name_seen_after_naming("config-context"), "config-context"); }

// Linux keeps 15 bytes of a name and macOS 63; both refuse a longer one rather than cut it.
TEST(ThreadName, ANameLongerThanTheSystemKeepsIsCutNotDropped) {
    const std::string name(100, 'n');
    const std::string seen = name_seen_after_naming(name);
    EXPECT_GE(seen.size(), 15u);
    EXPECT_EQ(name.compare(0, seen.size(), seen), 0) << seen;
}

}  // namespace
}  // namespace zenak::port
