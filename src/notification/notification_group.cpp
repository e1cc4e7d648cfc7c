#include "notification/notification_group.h"

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/page_scripts.h"
#include "notification/desktop_notification.h"
#include "notification/notification_options_decoder.h"

namespace zenak {

std::string notification_page_script() { return std::string(embedded_script(EmbeddedScript::notification)); }

std::shared_ptr<const CommandGroup> make_notification_group(NotificationGroupSettings settings,
                                                            std::shared_ptr<NotificationDelivery> delivery) {
    auto notify = [settings = std::move(settings), delivery = std::move(delivery)](
                      CommandContext&, NotificationOptions options) -> CommandResult {
        // Answers as soon as posting has been handed to its own task; what happens to the
        // notification afterwards is never reported.
        delivery->deliver(make_desktop_notification(options, settings.identifier, settings.product_name));
        return InvokeReply::json(nullptr);
    };
    // The desktop never asks the user: permission is always granted. Arguments are ignored.
    auto request_permission = [](CommandContext&) -> CommandResult { return InvokeReply::json("granted"); };
    auto is_permission_granted = [](CommandContext&) -> CommandResult { return InvokeReply::json(true); };

    std::vector<CommandSpec> commands;
    commands.push_back(
        command("notify", Execution::async, std::move(notify), Required<NotificationOptions>{"options"}));
    // Both answer a constant: answered where the call arrives, they pay no worker hop and no
    // post back to the main thread, and the page cannot tell otherwise.
    commands.push_back(command("request_permission", Execution::sync, std::move(request_permission)));
    commands.push_back(command("is_permission_granted", Execution::sync, std::move(is_permission_granted)));
    return std::make_shared<const CommandGroup>("notification", std::move(commands), notification_page_script());
}

}  // namespace zenak
