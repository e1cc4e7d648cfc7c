// Request headers of one call as the page sent them (names and values are checked with the
// HTTP helpers of support/http_headers.h).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/http_headers.h"

namespace zenak {

// An ordered multimap of header names to values. Names compare ASCII case-insensitively;
// values are kept as received, so a value need not be a header string.
class HeaderMap {
public:
    HeaderMap() = default;
    explicit HeaderMap(std::vector<Header> entries) : m_entries(std::move(entries)) {}

    void append(std::string name, std::string value);
    // The first value stored under `name`, or nullptr.
    const std::string* find(std::string_view name) const;
    const std::vector<Header>& entries() const { return m_entries; }
    bool empty() const { return m_entries.empty(); }
    std::size_t size() const { return m_entries.size(); }

private:
    std::vector<Header> m_entries;
};

// Printable ASCII (0x20 to 0x7E) and tabs only: a value that can be read as text.
bool is_header_string(std::string_view value);

}  // namespace zenak
