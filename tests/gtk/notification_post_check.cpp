// Posts notifications through the D-Bus backend exactly as the application does (core
// delivery, worker threads, the 0.1 s pause), for notification_delivery_check.py to inspect
// with a real notification server. Usage: notification_post_check <xdg-data-dir> <json-file>
// where the file holds an array of {"title"?, "body"?, "sound"?} objects.
#include <fstream>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "notification/desktop_notification.h"
#include "notification/notification_delivery.h"
#include "platform/gtk/notification_delivery_dbus.h"
#include "port/linux/xdg_desktop_entry.h"

namespace {

std::optional<std::string> optional_text(const nlohmann::json& object, const char* key) {
    if (!object.contains(key)) return std::nullopt;
    return object.at(key).get<std::string>();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: notification_post_check <xdg-data-dir> <json-file>\n";
        return 2;
    }
    const std::filesystem::path data_dir = argv[1];
    const nlohmann::json cases = nlohmann::json::parse(std::ifstream(argv[2]));

    std::mutex workers_mutex;
    std::vector<std::thread> workers;
    zenak::NotificationDelivery delivery(
        "Zenak Terminal", zenak::make_dbus_notification_poster(),
        [&](std::function<void()> task) {
            std::lock_guard lock(workers_mutex);
            workers.emplace_back(std::move(task));
        },
        [&](const std::string& identifier) { return zenak::port::desktop_entry_installed(identifier, {data_dir}); });

    for (const auto& c : cases) {
        zenak::NotificationOptions options;
        options.title = optional_text(c, "title");
        options.body = optional_text(c, "body");
        options.sound = optional_text(c, "sound");
        delivery.deliver(zenak::make_desktop_notification(options, "com.oskelvarin.zenak-terminal", "Zenak Terminal"));
    }

    std::lock_guard lock(workers_mutex);
    for (auto& worker : workers) worker.join();
    return 0;
}
