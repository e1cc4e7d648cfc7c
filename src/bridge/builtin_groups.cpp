#include "bridge/builtin_groups.h"

#include "bridge/arguments.h"
#include "bridge/page_scripts.h"
#include "bridge/resource_table.h"

namespace zenak {
namespace {

CommandResult close_resource(CommandContext& context, std::uint32_t rid) {
    for (const auto& table : {context.webview_resources(), context.window_resources(), context.app_resources()}) {
        if (table->close(rid).ok()) return InvokeReply::json(nullptr);
    }
    return invalid_resource_id(rid);
}

std::shared_ptr<const CommandGroup> group(std::string name, std::string page_script = {}) {
    return std::make_shared<CommandGroup>(std::move(name), std::vector<CommandSpec>{}, std::move(page_script));
}

}  // namespace

std::shared_ptr<const CommandGroup> make_resources_group() {
    std::vector<CommandSpec> commands;
    commands.push_back(command("close", Execution::sync, &close_resource, Required<std::uint32_t>{"rid"}));
    return std::make_shared<CommandGroup>("resources", std::move(commands));
}

std::vector<std::shared_ptr<const CommandGroup>> make_builtin_groups(std::string_view os_name) {
    // None of these commands is granted to the page in this program; the groups that would
    // serve them natively carry only their page scripts. A call that got past the access
    // check would be answered "Command {} not found".
    return {
        group("path", path_group_script("/", ":")),
        group("event", event_group_script()),
        group("window", window_group_script(os_name)),
        group("webview", webview_group_script()),
        group("app"),
        make_resources_group(),
        group("image"),
        group("menu"),
    };
}

}  // namespace zenak
