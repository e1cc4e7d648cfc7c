#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "support/task_pool.h"

namespace zenak::testing {
namespace {

TEST(TaskPool, RunsTasksOnItsWorkers) {
    TaskPool pool(2);
    std::promise<std::thread::id> ran;
    ASSERT_TRUE(pool.submit([&] { ran.set_value(std::this_thread::get_id()); }));
    EXPECT_NE(ran.get_future().get(), std::this_thread::get_id());
}

TEST(TaskPool, ShutdownFinishesRunningTasksAndDropsQueuedOnes) {
    TaskPool pool(1);
    std::promise<void> started;
    std::promise<void> release;
    std::atomic<int> finished{0};
    auto queued_alive = std::make_shared<int>(0);
    std::weak_ptr<int> queued_watch = queued_alive;

    pool.submit([&] {
        started.set_value();
        release.get_future().wait();
        ++finished;
    });
    pool.submit([&, keep = std::move(queued_alive)] { ++finished; });
    started.get_future().wait();
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        release.set_value();
    });
    pool.shutdown();
    releaser.join();
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(queued_watch.expired());
    EXPECT_FALSE(pool.submit([] {}));
}

}  // namespace
}  // namespace zenak::testing
