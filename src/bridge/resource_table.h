// Resource tables: native objects the page holds between calls, named by random 32-bit ids.
// One table per web view, one per window, one for the application.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "support/result.h"
#include "support/thread_annotations.h"

namespace zenak {

using ResourceId = std::uint32_t;

// A live object held for the page. Subclasses say what they are and how they are released.
class Resource {
public:
    virtual ~Resource() = default;
    virtual std::string_view kind() const = 0;
    // Runs once, when the resource is closed or its table is cleared.
    virtual void close() {}
};

// "The resource id {} is invalid."
Error invalid_resource_id(ResourceId id);

// The source of resource ids: 4 bytes of the operating system's random source.
using ResourceIdSource = std::function<Result<std::uint32_t>()>;

// Draws from `source` (the operating system's random source when empty) until an id that
// `taken` refuses comes up. If the source fails the program stops: handing out a guessable or
// reused id is worse than stopping.
std::uint32_t draw_unused_id(const ResourceIdSource& source, const std::function<bool(std::uint32_t)>& taken);

// Thread-safe: one lock, held only for the lookup, insertion or removal; close operations run
// outside it.
class ResourceTable {
public:
    explicit ResourceTable(ResourceIdSource id_source = {});

    // Stores `resource` under a fresh id, drawing again while the id is taken. If the random
    // source fails the program stops: a handle must never be predictable.
    ResourceId add(std::shared_ptr<Resource> resource);

    // The resource under `id` if it is a T; else "The resource id {} is invalid.".
    template <typename T>
    Result<std::shared_ptr<T>> get(ResourceId id) const {
        auto any = get_any(id);
        if (!any.ok()) return any.error();
        auto typed = std::dynamic_pointer_cast<T>(any.value());
        if (!typed) return invalid_resource_id(id);
        return typed;
    }
    Result<std::shared_ptr<Resource>> get_any(ResourceId id) const;

    // Removes the resource and runs its close operation.
    Result<void> close(ResourceId id);
    // Removes every resource, running each close operation.
    void clear();

    bool contains(ResourceId id) const;
    std::size_t size() const;

private:
    ResourceIdSource m_id_source;
    mutable Mutex m_mutex;
    std::unordered_map<ResourceId, std::shared_ptr<Resource>> m_resources GUARDED_BY(m_mutex);
};

// The tables of every web view and window, by label, and the application's. Thread-safe.
class ResourceTables {
public:
    explicit ResourceTables(ResourceIdSource id_source = {});

    // The table of the web view or window with this label, created on first use.
    std::shared_ptr<ResourceTable> webview(std::string_view label);
    std::shared_ptr<ResourceTable> window(std::string_view label);
    std::shared_ptr<ResourceTable> app() const { return m_app; }

    // Clears the application's table, then every window's, then every web view's, running
    // each remaining resource's close operation. Called before the application exits.
    void clear_all();

private:
    using TableMap = std::map<std::string, std::shared_ptr<ResourceTable>, std::less<>>;
    std::shared_ptr<ResourceTable> table_in(TableMap& tables, std::string_view label) REQUIRES(m_mutex);

    ResourceIdSource m_id_source;
    std::shared_ptr<ResourceTable> m_app;
    Mutex m_mutex;
    TableMap m_webviews GUARDED_BY(m_mutex);
    TableMap m_windows GUARDED_BY(m_mutex);
};

}  // namespace zenak
