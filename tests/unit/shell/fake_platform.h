// A Platform without a toolkit: a task queue for a loop, a set of labels for windows, and a
// record of what the core asked for. Single-threaded except post(), which is locked.
#pragma once

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace zenak::testing {

// Tests steer it through fields set before run(), such as `script` or `create_error`, and read the
// rest afterwards. The keys of `windows` are the one piece of state that most calls depend on:
// they decide which labels are known. An instance is good for one run, since m_quit and m_gone are
// never reset.
class FakePlatform : public platform::Platform {
public:
    // What run() does after on_ready(), before it drains the posted tasks.
    std::function<void(platform::PlatformEvents&)> script;
    // When set, the loop ends as if the platform ended it (the Quit item).
    bool terminate_after_script = false;
    // What the desktop would call the application.
    std::string display_name = "Reported Name";

protected:
    // on_ready() comes first so that the application's windows exist when the script reports
    // events for them. If on_ready() already led to a quit, the script is skipped. The loop never
    // waits for work: it stops on a quit or an empty queue, so a test with nothing left to do ends
    // instead of blocking.
    platform::RunEnd run_impl(platform::PlatformEvents& events) override {
        // Kept so that destroy_window_impl() can report the destroyed window back to the core.
        m_events = &events;
        m_running = true;
        events.on_ready();
        if (script && !m_quit) script(events);
        // Tasks posted by the script are dropped unrun, and the end counts as Terminated even if a
        // quit was requested meanwhile.
        if (terminate_after_script) {
            close_loop();
            return platform::RunEnd::Terminated;
        }
        while (!m_quit) {
            std::function<void()> task;
            {
                // Held only while a task is taken out. Running the task under the lock would
                // deadlock as soon as it posted another, because std::mutex is not recursive.
                std::lock_guard lock(m_mutex);
                if (m_queue.empty()) break;
                task = std::move(m_queue.front());
                m_queue.pop_front();
            }
            task();
        }
        // Tells the two ways out of the loop apart: a requested quit gives Quit, a drained queue
        // gives Terminated.
        const bool quit = m_quit;
        close_loop();
        return quit ? platform::RunEnd::Quit : platform::RunEnd::Terminated;
    }

    // Delayed tasks wait in `timers` until the test runs them (run_timers), not in the loop.
    bool post_impl(std::chrono::milliseconds delay, std::function<void()> task) override {
        std::lock_guard lock(m_mutex);
        // Once the loop has ended, a task would never run, and false tells the caller so.
        if (m_gone) return false;
        if (delay.count() == 0) {
            m_queue.push_back(std::move(task));
        } else {
            timers.push_back({delay, std::move(task)});
        }
        return true;
    }

    // Only raises a flag. The script or task that is running finishes first, and whatever is still
    // queued is then dropped by close_loop().
    void quit_impl() override { m_quit = true; }

    std::string display_name_impl() override { return display_name; }

    Result<void> install_menu_impl(const platform::Menu& menu) override {
        menus.push_back(menu);
        return success();
    }

    std::optional<platform::WorkArea> primary_work_area_impl() override { return work_area; }

    Result<void> create_window_impl(const platform::WindowSettings& window, const platform::WebViewSettings&) override {
        // Fails before anything is recorded, so a refused window leaves `windows` as it was. A
        // repeated label is not refused here; that check belongs to the core.
        if (!create_error.empty()) return Error(create_error);
        windows[window.label] = true;
        return success();
    }

    // The label is taken out of `windows` before the core is told, so a core that asks about
    // windows from within the report already gets the new state. An unknown label returns false
    // and reports nothing.
    bool destroy_window_impl(std::string_view label) override {
        auto found = windows.find(std::string(label));
        if (found == windows.end()) return false;
        windows.erase(found);
        destroyed.emplace_back(label);
        // Null until run() has started, so windows that a test destroys without a loop are not
        // reported.
        if (m_events) m_events->on_window_destroyed(label);
        return true;
    }

    // Each existing window counts as visible; the fake has no notion of hidden ones.
    bool has_visible_window_impl() override { return !windows.empty(); }

    bool evaluate_script_impl(std::string_view label, std::string_view script_text) override {
        if (!windows.count(std::string(label))) return false;
        evaluated.emplace_back(script_text);
        return true;
    }

    std::optional<std::string> current_url_impl(std::string_view label) override {
        if (!windows.count(std::string(label))) return std::nullopt;
        return std::string("https://terminal.zenak.cloud/");
    }

    bool reload_impl(std::string_view label) override {
        // Recorded before the label is checked, unlike scripts and loads, so a test can see reload
        // requests for windows that do not exist.
        reloads.emplace_back(label);
        return windows.count(std::string(label)) > 0;
    }

    bool load_url_impl(std::string_view label, std::string_view url) override {
        // A load for an unknown label leaves no trace in `loads`, so tests of loading have to put
        // their label into `windows` first.
        if (!windows.count(std::string(label))) return false;
        loads.emplace_back(url);
        return true;
    }

    std::shared_ptr<NotificationPoster> notification_poster_impl() override { return poster; }
    std::filesystem::path website_data_folder_impl() const override { return data_folder; }
    platform::PrivateWebsiteData private_website_data_impl() const override { return private_data; }
    void keep_website_data_in_memory_impl() override { website_data_in_memory = true; }
    // Empties `windows` without filling `destroyed` or telling the core, so it does not look like
    // windows being closed.
    void release_website_data_impl() override {
        released_website_data = true;
        windows.clear();
    }

public:
    void run_timers() {
        // The list is moved out first because a task may post a new timer. That one lands in the
        // emptied list and waits for the next call, and the loop over `due` is not disturbed.
        // Delays are ignored: all waiting timers run, in the order they were posted.
        auto due = std::move(timers);
        timers.clear();
        for (auto& timer : due) timer.task();
    }

    bool quit_called() const { return m_quit; }

    std::optional<platform::WorkArea> work_area;
    std::string create_error;
    // Only the presence of a key counts; the value is not looked at.
    std::map<std::string, bool> windows;
    std::vector<std::string> destroyed;
    std::vector<std::string> evaluated;
    std::vector<std::string> reloads;
    std::vector<std::string> loads;
    struct Timer {
        std::chrono::milliseconds delay;
        std::function<void()> task;
    };
    std::vector<Timer> timers;
    std::shared_ptr<NotificationPoster> poster;
    std::vector<platform::Menu> menus;
    std::filesystem::path data_folder = "/nonexistent/zenak-website-data";
    platform::PrivateWebsiteData private_data;  // nothing to make private unless a test names it
    bool website_data_in_memory = false;
    bool released_website_data = false;

private:
    // The flag and the queue change under one lock, so a post from another thread either comes
    // earlier and is dropped here, or comes later and gets false. `timers` is left alone, so a
    // test can still run them after the loop.
    void close_loop() {
        std::lock_guard lock(m_mutex);
        m_gone = true;
        m_queue.clear();
        m_running = false;
    }

    platform::PlatformEvents* m_events = nullptr;
    bool m_running = false;
    bool m_quit = false;
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_queue;  // guarded by m_mutex
    bool m_gone = false;                        // guarded by m_mutex
};

}  // namespace zenak::testing
