/*
 * Holds a group's command table and runs its optional setup. Lookup compares whole names, and the
 * returned pointer points into the group, so the caller must keep the group alive while using it.
 */
#include "bridge/command_group.h"

namespace zenak {

CommandGroup::CommandGroup(std::string name, std::vector<CommandSpec> commands, std::string page_script,
                           GroupSetup setup)
    : m_name(std::move(name)),
      m_commands(std::move(commands)),
      m_page_script(std::move(page_script)),
      m_setup(std::move(setup)) {}

const CommandSpec* CommandGroup::find(std::string_view command) const {
    for (const auto& spec : m_commands) {
        if (spec.name == command) return &spec;
    }
    return nullptr;
}

Result<void> CommandGroup::setup(const nlohmann::json& section) const {
    if (!m_setup) return success();
    return m_setup(section);
}

}  // namespace zenak
