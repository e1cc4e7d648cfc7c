#include "app/config_thread.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace zenak {
namespace {

TEST(ConfigThread, RunsTheTaskOnANamedThreadWithAnEightMebibyteStack) {
    const pthread_t caller = pthread_self();
    auto outcome = run_with_large_stack<std::string>("config-context", [caller] {
        pthread_attr_t attributes;
        EXPECT_EQ(pthread_getattr_np(pthread_self(), &attributes), 0);
        std::size_t stack = 0;
        pthread_attr_getstacksize(&attributes, &stack);
        pthread_attr_destroy(&attributes);
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        EXPECT_FALSE(pthread_equal(caller, pthread_self()));
        return std::string(name) + " " + std::to_string(stack);
    });
    ASSERT_TRUE(outcome.value);
    EXPECT_EQ(*outcome.value, "config-context 8388608");
}

TEST(ConfigThread, AFaultIsReportedNotRethrown) {
    auto outcome =
        run_with_large_stack<int>("config-context", []() -> int { throw std::runtime_error("bad constant"); });
    EXPECT_FALSE(outcome.value);
    EXPECT_EQ(outcome.failure, TaskFailure::Faulted);
    EXPECT_EQ(outcome.text, "thread 'config-context' faulted: bad constant");
}

}  // namespace
}  // namespace zenak
