// Delivery: one posting task per notification, the identity chosen once, failures swallowed.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "notification/notification_delivery.h"

namespace zenak {
namespace {

constexpr const char* k_identifier = "com.oskelvarin.zenak-terminal";

// The lock covers the list, so posts and reads may come from different threads.
class RecordingPoster : public NotificationPoster {
public:
    Result<void> post(const NotificationRequest& request) override {
        std::lock_guard lock(m_mutex);
        // Recorded before the failure is returned, so a test can count attempts that failed as
        // well.
        m_requests.push_back(request);
        if (m_fail) return Error("org.freedesktop.DBus.Error.ServiceUnknown");
        return success();
    }
    std::vector<NotificationRequest> requests() {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }
    bool m_fail = false;

private:
    std::mutex m_mutex;
    std::vector<NotificationRequest> m_requests;
};

// Holds spawned tasks until the test runs them, so the test sees that deliver() returns
// before anything is posted.
struct QueuedTasks {
    std::vector<std::function<void()>> tasks;
    // The spawner keeps a pointer to this object, which therefore must not move or die while a
    // delivery can still spawn.
    TaskSpawner spawner() {
        return [this](std::function<void()> task) { tasks.push_back(std::move(task)); };
    }
    void run_all() {
        // The list is moved out first, so a task that spawns another adds to a fresh list instead
        // of upsetting the loop. The clear() puts the moved-from vector into a known state.
        auto pending = std::move(tasks);
        tasks.clear();
        for (auto& task : pending) task();
    }
};

// The desktop's registration stands in for the system's lookup: it knows the application
// once install_entry() has run.
class Delivery : public testing::Test {
protected:
    NotificationDelivery make_delivery() {
        return NotificationDelivery(
            "Zenak Terminal", m_poster, m_tasks.spawner(),
            [this](const std::string& identifier) {
                // Answers from the state at the moment of the call and counts calls, so a repeated
                // lookup shows both in the count and in a changed identity.
                ++m_lookups;
                return m_installed && identifier == k_identifier;
            },
            std::chrono::milliseconds(0));
    }
    void install_entry() { m_installed = true; }
    static DesktopNotification notification(std::string title) {
        return DesktopNotification{k_identifier, std::move(title), "body", std::nullopt, std::nullopt};
    }

    bool m_installed = false;
    std::shared_ptr<RecordingPoster> m_poster = std::make_shared<RecordingPoster>();
    QueuedTasks m_tasks;
    int m_lookups = 0;
};

TEST_F(Delivery, PostsOnItsOwnTaskAfterDeliverReturns) {
    auto delivery = make_delivery();
    delivery.deliver(notification("one"));
    delivery.deliver(notification("two"));
    EXPECT_TRUE(m_poster->requests().empty());
    // One task per call: two notifications are not merged into a single posting.
    ASSERT_EQ(m_tasks.tasks.size(), 2u);

    m_tasks.run_all();
    const auto requests = m_poster->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].summary, "one");
    EXPECT_EQ(requests[1].summary, "two");
    EXPECT_EQ(requests[1].body, "body");
}

// The entry appears between the two calls, yet both requests go out without a registered id. The
// choice must therefore be made by the end of the first deliver(): a lookup left to the posting
// task would run after install_entry() and find the entry.
TEST_F(Delivery, IdentityIsChosenOnceAndKept) {
    auto delivery = make_delivery();
    delivery.deliver(notification("before"));
    install_entry();
    delivery.deliver(notification("after"));
    m_tasks.run_all();

    EXPECT_EQ(m_lookups, 1);
    for (const auto& request : m_poster->requests()) {
        EXPECT_EQ(request.app_name, "Zenak Terminal");
        EXPECT_EQ(request.registered_id, std::nullopt) << request.summary;
    }
}

// Installing before the delivery is built keeps this test independent of whether the lookup
// happens at construction or at the first call.
TEST_F(Delivery, InstalledEntryIsCarriedByEveryNotification) {
    install_entry();
    auto delivery = make_delivery();
    delivery.deliver(notification("one"));
    delivery.deliver(notification("two"));
    m_tasks.run_all();

    ASSERT_EQ(m_poster->requests().size(), 2u);
    for (const auto& request : m_poster->requests()) EXPECT_EQ(request.registered_id, k_identifier);
}

TEST_F(Delivery, AFailedPostingIsSwallowedWithOneDiagnosticLine) {
    m_poster->m_fail = true;
    auto delivery = make_delivery();
    delivery.deliver(notification("lost"));
    delivery.deliver(notification("lost too"));

    // Capture starts just before the tasks run, as that is when posting fails. Two failures must
    // give two newlines, one line each, and the first failure must not keep the second
    // notification from being tried.
    testing::internal::CaptureStderr();
    m_tasks.run_all();
    const std::string diagnostics = testing::internal::GetCapturedStderr();

    EXPECT_EQ(m_poster->requests().size(), 2u);
    EXPECT_EQ(std::count(diagnostics.begin(), diagnostics.end(), '\n'), 2);
    EXPECT_NE(diagnostics.find("org.freedesktop.DBus.Error.ServiceUnknown"), std::string::npos);
}

// The inner block destroys the delivery while its task is still queued. The task must therefore
// own or share what it uses, the poster and the notification included; a pointer back to the
// delivery would dangle.
TEST_F(Delivery, PostingOutlivesTheDeliveryObject) {
    {
        auto delivery = make_delivery();
        delivery.deliver(notification("late"));
    }
    m_tasks.run_all();
    ASSERT_EQ(m_poster->requests().size(), 1u);
    EXPECT_EQ(m_poster->requests()[0].summary, "late");
}

}  // namespace
}  // namespace zenak
