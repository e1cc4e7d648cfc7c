/*
 * Keeps objects under random ids and hands out shared ownership of them. Each ResourceTable guards
 * its map with its own lock, and takes resources out of the map and releases that lock before it
 * runs their close(). ResourceTables makes a table for a label on first use, and its own lock
 * covers the two label maps, not the contents of the tables.
 */
#include "bridge/resource_table.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "support/random.h"

namespace zenak {

Error invalid_resource_id(ResourceId id) { return Error("The resource id " + std::to_string(id) + " is invalid."); }

std::uint32_t draw_unused_id(const ResourceIdSource& source, const std::function<bool(std::uint32_t)>& taken) {
    for (;;) {
        auto id = source ? source() : random_u32();
        if (!id.ok()) {
            std::fprintf(stderr, "failed to draw a resource id: %s\n", id.error().text().c_str());
            std::abort();
        }
        if (!taken(id.value())) return id.value();
    }
}

ResourceTable::ResourceTable(ResourceIdSource id_source) : m_id_source(std::move(id_source)) {}

// Check and insertion happen under one lock, so no other thread can claim the id in between.
// `resource` must not be null, since close() and clear() call through it unchecked.
ResourceId ResourceTable::add(std::shared_ptr<Resource> resource) {
    MutexLock lock(m_mutex);
    // The check runs inside draw_unused_id, under this lock; the checker does not follow the
    // lock into a lambda.
    const ResourceId id = draw_unused_id(m_id_source, [this](ResourceId candidate) {
        m_mutex.assert_held();
        return m_resources.count(candidate) != 0;
    });
    m_resources.emplace(id, std::move(resource));
    return id;
}

Result<std::shared_ptr<Resource>> ResourceTable::get_any(ResourceId id) const {
    MutexLock lock(m_mutex);
    auto it = m_resources.find(id);
    if (it == m_resources.end()) return invalid_resource_id(id);
    // The caller shares ownership, so the object stays alive even if another thread closes the id
    // meanwhile.
    return it->second;
}

Result<void> ResourceTable::close(ResourceId id) {
    std::shared_ptr<Resource> resource;
    {
        MutexLock lock(m_mutex);
        auto it = m_resources.find(id);
        if (it == m_resources.end()) return invalid_resource_id(id);
        // Taken out before its close() runs: of two threads closing the same id, the later one
        // gets the invalid-id error, and close() may itself use this table.
        resource = std::move(it->second);
        m_resources.erase(it);
    }
    resource->close();
    return success();
}

void ResourceTable::clear() {
    std::unordered_map<ResourceId, std::shared_ptr<Resource>> taken;
    {
        MutexLock lock(m_mutex);
        // Resources added while the loop below runs land in the emptied map and are not closed by
        // this call.
        taken.swap(m_resources);
    }
    for (auto& [id, resource] : taken) resource->close();
}

bool ResourceTable::contains(ResourceId id) const {
    MutexLock lock(m_mutex);
    return m_resources.count(id) != 0;
}

std::size_t ResourceTable::size() const {
    MutexLock lock(m_mutex);
    return m_resources.size();
}

// m_app is built from the member, not from the moved-from parameter, which relies on m_id_source
// being declared first.
ResourceTables::ResourceTables(ResourceIdSource id_source)
    : m_id_source(std::move(id_source)), m_app(std::make_shared<ResourceTable>(m_id_source)) {}

std::shared_ptr<ResourceTable> ResourceTables::table_in(TableMap& tables, std::string_view label) {
    auto it = tables.find(label);
    if (it != tables.end()) return it->second;
    auto table = std::make_shared<ResourceTable>(m_id_source);
    tables.emplace(std::string(label), table);
    return table;
}

std::shared_ptr<ResourceTable> ResourceTables::webview(std::string_view label) {
    MutexLock lock(m_mutex);
    return table_in(m_webviews, label);
}

std::shared_ptr<ResourceTable> ResourceTables::window(std::string_view label) {
    MutexLock lock(m_mutex);
    return table_in(m_windows, label);
}

void ResourceTables::clear_all() {
    std::vector<std::shared_ptr<ResourceTable>> windows;
    std::vector<std::shared_ptr<ResourceTable>> webviews;
    {
        // Only the pointers are copied; the tables stay in the maps and can be used again
        // afterwards.
        MutexLock lock(m_mutex);
        for (auto& [label, table] : m_windows) windows.push_back(table);
        for (auto& [label, table] : m_webviews) webviews.push_back(table);
    }
    m_app->clear();
    for (auto& table : windows) table->clear();
    for (auto& table : webviews) table->clear();
}

}  // namespace zenak
