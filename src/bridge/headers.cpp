/*
 * Stores request headers in arrival order, repeated names included, and checks whether a value is
 * plain text.
 */
#include "bridge/headers.h"

namespace zenak {

void HeaderMap::append(std::string name, std::string value) {
    m_entries.push_back(Header{std::move(name), std::move(value)});
}

const std::string* HeaderMap::find(std::string_view name) const {
    for (const auto& [entry_name, value] : m_entries) {
        // Case is ignored, and of several headers with the same name the first one wins.
        if (ascii_iequals(entry_name, name)) return &value;
    }
    return nullptr;
}

// An empty value passes.
bool is_header_string(std::string_view value) {
    for (unsigned char c : value) {
        if (!((c >= 0x20 && c <= 0x7E) || c == '\t')) return false;
    }
    return true;
}

}  // namespace zenak
