// The one way onto the main thread: at once when already there, else posted; a refused
// post is reported and its task never runs.
#include "support/main_thread.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

namespace zenak {
namespace {

// A loop that queues what is posted and runs it only when drained, on the thread that drains.
struct FakeLoop {
    std::vector<std::function<void()>> queued;
    bool running = true;

    MainThread::Post poster() {
        return [this](std::function<void()> task) {
            if (!running) return false;
            queued.push_back(std::move(task));
            return true;
        };
    }
    void drain() {
        auto tasks = std::move(queued);
        queued.clear();
        for (auto& task : tasks) task();
    }
};

TEST(MainThread, RunsAtOnceOnTheMainThreadAndPostsFromAnyOther) {
    FakeLoop loop;
    const MainThread main(loop.poster());
    std::vector<std::thread::id> ran_on;

    EXPECT_TRUE(main.run([&] { ran_on.push_back(std::this_thread::get_id()); }));
    ASSERT_EQ(ran_on.size(), 1u);  // not queued: the caller sees its effect on return
    EXPECT_TRUE(loop.queued.empty());

    bool is_current_elsewhere = true;
    bool posted = false;
    std::thread worker([&] {
        is_current_elsewhere = main.is_current();
        posted = main.run([&] { ran_on.push_back(std::this_thread::get_id()); });
    });
    worker.join();
    EXPECT_FALSE(is_current_elsewhere);
    EXPECT_TRUE(posted);
    EXPECT_EQ(ran_on.size(), 1u);  // waits for the loop
    loop.drain();
    ASSERT_EQ(ran_on.size(), 2u);
    EXPECT_EQ(ran_on[1], std::this_thread::get_id());
}

TEST(MainThread, PostQueuesEvenOnTheMainThread) {
    FakeLoop loop;
    const MainThread main(loop.poster());
    bool ran = false;
    EXPECT_TRUE(main.post([&] { ran = true; }));
    EXPECT_FALSE(ran);
    loop.drain();
    EXPECT_TRUE(ran);
}

TEST(MainThread, AnEndedLoopRefusesTheTaskAndDropsItUnrun) {
    FakeLoop loop;
    loop.running = false;
    const MainThread main(loop.poster());
    bool ran = false;
    bool answer = true;
    std::thread worker([&] { answer = main.run([&ran] { ran = true; }); });
    worker.join();
    EXPECT_FALSE(answer);
    loop.drain();
    EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace zenak
