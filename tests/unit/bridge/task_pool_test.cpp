/*
 * Runs TaskPool with real threads to pin down how it grows, shrinks and shuts down. Tasks are held
 * on promises or a Gate, so a test knows which ones are running before it looks at the pool or
 * stops it. Most waits have a 30-second limit that only a failure should reach; the short sleeps
 * and graces are there to make shutdown overlap a task that is still running.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <thread>

#include "support/task_pool.h"

namespace zenak::testing {
namespace {

using namespace std::chrono_literals;

// Holds tasks until opened.
class Gate {
public:
    // May be called once per gate, as a second set_value throws.
    void open() { m_open.set_value(); }
    void wait() const { m_opened.wait(); }

private:
    std::promise<void> m_open;
    // Shared, so that several blocked tasks can wait on one gate. It is built from m_open and must
    // stay declared after it.
    std::shared_future<void> m_opened = m_open.get_future().share();
};

// Polls `condition` until it holds; false when it still does not after a long time.
template <typename Condition>
bool eventually(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// A test declares its pool after what its tasks use: the pool goes first, waiting for them.
TEST(TaskPool, RunsTasksOnItsWorkers) {
    std::promise<std::thread::id> ran;
    TaskPool pool(2);
    ASSERT_TRUE(pool.submit([&] { ran.set_value(std::this_thread::get_id()); }));
    EXPECT_NE(ran.get_future().get(), std::this_thread::get_id());
}

TEST(TaskPool, ShutdownFinishesRunningTasksAndDropsQueuedOnes) {
    // With a single worker allowed, the second task has to stay queued while the first one blocks.
    TaskPool pool(TaskPoolLimits{1, 1, 10s});
    std::promise<void> started;
    std::promise<void> release;
    std::atomic<int> finished{0};
    // The queued closure becomes the sole owner, so the weak pointer expires only once the pool
    // has destroyed that closure, not merely skipped it.
    auto queued_alive = std::make_shared<int>(0);
    std::weak_ptr<int> queued_watch = queued_alive;

    pool.submit([&] {
        started.set_value();
        release.get_future().wait();
        ++finished;
    });
    pool.submit([&, keep = std::move(queued_alive)] { ++finished; });
    // Without this wait, shutdown could find the first task still queued and drop it.
    started.get_future().wait();
    // shutdown() blocks this thread until the running task ends, so the release has to come from
    // another one.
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

TEST(TaskPool, ATaskBehindBusyWorkersGetsAWorkerOfItsOwn) {
    Gate gate;
    std::promise<void> ran;
    TaskPool pool(TaskPoolLimits{2, 8, 10s});
    for (int i = 0; i < 3; ++i) pool.submit([&] { gate.wait(); });
    pool.submit([&] { ran.set_value(); });
    // The result is kept and the gate opened before the check, so the blocked tasks can end
    // whatever the outcome.
    const bool answered = ran.get_future().wait_for(30s) == std::future_status::ready;
    gate.open();
    EXPECT_TRUE(answered) << "a task waited behind three blocked ones";
}

TEST(TaskPool, WorkersStopAtTheCapAndTheExtraOnesEndWhenIdle) {
    Gate gate;
    std::atomic<int> started{0};
    std::atomic<int> finished{0};
    std::promise<void> ran;
    TaskPool pool(TaskPoolLimits{1, 3, 20ms});
    for (int i = 0; i < 5; ++i) {
        pool.submit([&] {
            ++started;
            gate.wait();
            ++finished;
        });
    }
    // Of five tasks three start and two stay queued, because no worker is free until the gate
    // opens.
    ASSERT_TRUE(eventually([&] { return started == 3; }));
    EXPECT_EQ(pool.thread_count(), 3u);
    gate.open();
    EXPECT_TRUE(eventually([&] { return finished == 5; }));
    // The two extra workers go after idling for 20 ms, which leaves the one core worker.
    EXPECT_TRUE(eventually([&] { return pool.thread_count() == 1; })) << pool.thread_count() << " workers left";
    // The core worker still takes tasks.
    pool.submit([&] { ran.set_value(); });
    EXPECT_EQ(ran.get_future().wait_for(30s), std::future_status::ready);
}

TEST(TaskPool, ShutdownRaisesTheStopFlagAndWaitsAtMostItsGrace) {
    struct Case {
        const char* name;
        bool watches_flag;  // the task ends once the stop flag is up
        bool must_finish;   // the task holds a Finish scope
        // What shutdown answers; none: either (the scope closes just before the task ends).
        std::optional<bool> expect_all_ended;
    };
    const Case cases[] = {
        {"a task that watches the flag ends", true, false, true},
        {"a task that ignores it is left running", false, false, false},
        {"a task in a Finish scope is waited for past the grace", false, true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Gate gate;
        std::promise<void> started;
        std::promise<void> done;
        std::atomic<bool> work_done{false};
        std::thread opener;
        TaskPool pool(1);
        auto flag = pool.stop_flag();
        pool.submit([&] {
            {
                std::optional<TaskPool::Finish> finish;
                // Taken before started is signalled, so shutdown cannot begin until the scope is
                // held.
                if (c.must_finish) finish.emplace(pool.must_finish());
                started.set_value();
                if (c.watches_flag) {
                    while (!flag->load()) std::this_thread::sleep_for(1ms);
                } else {
                    gate.wait();
                }
                // Set inside the scope, whereas done is set after it, so only this one is certain
                // to be visible when shutdown returns.
                work_done = true;
            }
            done.set_value();
        });
        started.get_future().wait();
        if (c.must_finish) {
            opener = std::thread([&] {
                std::this_thread::sleep_for(100ms);
                gate.open();
            });
        }
        // The opener waits 100 ms, well past the 20 ms grace, so returning on time would mean the
        // Finish scope was ignored. The 30 seconds are just a ceiling for the task that ends by
        // itself.
        const bool all_ended = pool.shutdown(c.watches_flag ? 30s : 20ms);
        if (c.expect_all_ended) { EXPECT_EQ(all_ended, *c.expect_all_ended); }
        if (c.must_finish) { EXPECT_TRUE(work_done) << "shutdown returned inside the Finish scope"; }
        EXPECT_TRUE(flag->load());
        if (opener.joinable()) opener.join();
        // The opener has already opened the gate in the Finish case, and it may be opened only
        // once.
        if (!c.watches_flag && !c.must_finish) gate.open();
        // A task left behind still runs to its end, on state that outlives the shutdown.
        EXPECT_EQ(done.get_future().wait_for(30s), std::future_status::ready);
    }
}

// A request made too late is answered with a scope that is not held, so callers have to check
// held().
TEST(TaskPool, NoFinishScopeOnceStopping) {
    TaskPool pool(1);
    pool.shutdown();
    EXPECT_FALSE(pool.must_finish().held());
}

}  // namespace
}  // namespace zenak::testing
