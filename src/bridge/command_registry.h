// The ordered registry of command groups. Registration order is the order of the groups' page
// scripts and of initialize(); a group may also be initialised as it is registered. Thread-safe: one lock guards the
// list.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/command_group.h"
#include "support/result.h"
#include "support/thread_annotations.h"

namespace zenak {

class CommandRegistry {
public:
    // Appends `group`; a group already registered under the same name is removed first, so
    // the new one ends up last.
    void add(std::shared_ptr<const CommandGroup> group);

    // The group registered under exactly `name`, or nullptr.
    std::shared_ptr<const CommandGroup> find(std::string_view name) const;

    // A snapshot of the groups in registry order.
    std::vector<std::shared_ptr<const CommandGroup>> groups() const;
    std::vector<std::string> names() const;

    // Runs the one-time initialisation of every group not initialised yet, in registry
    // order, giving each the result of section_for(name). Stops at the first failure, whose
    // error names the group: "plugin {name} failed to initialize: {text}". A group is marked
    // initialised before its setup runs, so it is never set up twice.
    Result<void> initialize(const std::function<nlohmann::json(std::string_view name)>& section_for);

    // Appends `group` as add() does and runs its initialisation at once, with `section`;
    // the error is initialize()'s.
    Result<void> add_and_initialize(std::shared_ptr<const CommandGroup> group, const nlohmann::json& section);

    // The names of the groups whose initialisation has run, in the order it ran.
    std::vector<std::string> initialized_names() const;

private:
    static Result<void> set_up(const CommandGroup& group, const nlohmann::json& section);
    void append(std::shared_ptr<const CommandGroup> group, bool initialized) REQUIRES(m_mutex);

    struct Entry {
        std::shared_ptr<const CommandGroup> group;
        bool initialized = false;
    };

    mutable Mutex m_mutex;
    std::vector<Entry> m_entries GUARDED_BY(m_mutex);
    std::vector<std::string> m_initialization_order GUARDED_BY(m_mutex);
};

}  // namespace zenak
