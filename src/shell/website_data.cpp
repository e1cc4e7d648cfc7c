#include "shell/website_data.h"

#include <thread>

namespace zenak::shell {

Result<std::vector<port::FileHolder>> wait_for_website_data(const WebsiteDataWait& wait) {
    const auto deadline = wait.now() + wait.limit;
    while (true) {
        auto holders = wait.holders();
        if (!holders.ok() || holders->empty()) return holders;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - wait.now());
        if (left.count() <= 0) return holders;
        wait.pause(std::min(wait.interval, left));
    }
}

WebsiteDataWait website_data_wait(const std::filesystem::path& folder, std::chrono::milliseconds limit) {
    WebsiteDataWait wait;
    wait.holders = [folder] { return port::other_processes_using(folder); };
    wait.now = [] { return std::chrono::steady_clock::now(); };
    wait.pause = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); };
    wait.limit = limit;
    return wait;
}

std::string website_data_in_use(const std::filesystem::path& folder, const std::vector<port::FileHolder>& holders,
                                std::chrono::milliseconds waited) {
    std::string text = "the website data in " + folder.string() + " is still in use by ";
    text += holders.size() == 1 ? "process " : "processes ";
    for (std::size_t i = 0; i < holders.size(); ++i) {
        if (i > 0) text += ", ";
        text += std::to_string(holders[i].pid);
        if (!holders[i].name.empty()) text += " (" + holders[i].name + ")";
    }
    const auto tenths = (waited.count() + 50) / 100;
    text += " after " + std::to_string(tenths / 10);
    if (tenths % 10 != 0) text += "." + std::to_string(tenths % 10);
    return text + " s";
}

std::optional<std::string> prepare_website_data(platform::Platform& platform, const WebsiteDataWait& wait) {
    const std::filesystem::path folder = platform.website_data_folder();
    auto held = wait_for_website_data(wait);
    if (!held.ok()) {
        // Nothing tells; the data is opened as it always was.
        return "could not tell whether another process uses the website data in " + folder.string() + ": " +
               held.error().text();
    }
    if (held->empty()) return std::nullopt;
    platform.keep_website_data_in_memory();
    return website_data_in_use(folder, *held, wait.limit) +
           "; this launch keeps its website data in memory only and leaves the stored data as it is";
}

std::optional<std::string> release_website_data(platform::Platform& platform, const WebsiteDataWait& wait) {
    const std::filesystem::path folder = platform.website_data_folder();
    platform.release_website_data();
    auto held = wait_for_website_data(wait);
    if (!held.ok()) {
        return "could not tell whether the website data in " + folder.string() + " was written: " + held.error().text();
    }
    if (held->empty()) return std::nullopt;
    return website_data_in_use(folder, *held, wait.limit) + "; restarting all the same";
}

}  // namespace zenak::shell
