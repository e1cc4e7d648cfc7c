/*
 * Keeps the command groups in registration order and runs each registered entry's setup at most
 * once. Entries are marked initialised under the lock, but setups run outside it, so they may call
 * back into the registry. Lookups hand out shared ownership, so a group being used survives its
 * replacement.
 */
#include "bridge/command_registry.h"

#include <algorithm>

namespace zenak {

void CommandRegistry::add(std::shared_ptr<const CommandGroup> group) {
    MutexLock lock(m_mutex);
    append(std::move(group), false);
}

void CommandRegistry::append(std::shared_ptr<const CommandGroup> group, bool initialized) {
    // Replacing a group drops its entry but not its name from the initialisation order, so a name
    // initialised twice is listed twice.
    std::erase_if(m_entries, [&](const Entry& entry) { return entry.group->name() == group->name(); });
    if (initialized) m_initialization_order.push_back(group->name());
    m_entries.push_back(Entry{std::move(group), initialized});
}

std::shared_ptr<const CommandGroup> CommandRegistry::find(std::string_view name) const {
    MutexLock lock(m_mutex);
    for (const auto& entry : m_entries) {
        if (entry.group->name() == name) return entry.group;
    }
    return nullptr;
}

std::vector<std::shared_ptr<const CommandGroup>> CommandRegistry::groups() const {
    MutexLock lock(m_mutex);
    std::vector<std::shared_ptr<const CommandGroup>> out;
    out.reserve(m_entries.size());
    for (const auto& entry : m_entries) out.push_back(entry.group);
    return out;
}

std::vector<std::string> CommandRegistry::names() const {
    std::vector<std::string> out;
    for (const auto& group : groups()) out.push_back(group->name());
    return out;
}

Result<void> CommandRegistry::initialize(const std::function<nlohmann::json(std::string_view name)>& section_for) {
    // Each turn scans again from the start, because a setup may have added or replaced groups
    // meanwhile; those are picked up too. A failure ends the loop with later groups still
    // unmarked, so another call would continue with them.
    for (;;) {
        // Take the next group that still needs its setup; the setup itself runs without the
        // lock, since it may look at the registry.
        std::shared_ptr<const CommandGroup> next;
        {
            MutexLock lock(m_mutex);
            for (auto& entry : m_entries) {
                if (!entry.initialized) {
                    entry.initialized = true;
                    m_initialization_order.push_back(entry.group->name());
                    next = entry.group;
                    break;
                }
            }
        }
        if (!next) return success();
        ZENAK_TRY_VOID(set_up(*next, section_for ? section_for(next->name()) : nlohmann::json()));
    }
}

Result<void> CommandRegistry::add_and_initialize(std::shared_ptr<const CommandGroup> group,
                                                 const nlohmann::json& section) {
    {
        MutexLock lock(m_mutex);
        // Entered as already initialised, so a concurrent initialize() skips it. The pointer is
        // copied, not moved, since the setup below still needs it. If that setup fails, the group
        // stays registered.
        append(group, true);
    }
    return set_up(*group, section);
}

std::vector<std::string> CommandRegistry::initialized_names() const {
    MutexLock lock(m_mutex);
    return m_initialization_order;
}

Result<void> CommandRegistry::set_up(const CommandGroup& group, const nlohmann::json& section) {
    auto result = group.setup(section);
    if (!result.ok()) return Error("plugin " + group.name() + " failed to initialize: " + result.error().text());
    return success();
}

}  // namespace zenak
