// Where a command call comes from, as routing works it out: a page of the application's own
// (local) content, or a remote page with its origin URL.
#pragma once

#include <string>
#include <utility>

namespace zenak {

enum class OriginKind { local, remote };

class CallOrigin {
public:
    static CallOrigin local() { return CallOrigin(OriginKind::local, {}); }
    // `url` is the calling document's URL as text (any path, query or fragment may follow).
    static CallOrigin remote(std::string url) { return CallOrigin(OriginKind::remote, std::move(url)); }

    OriginKind kind() const { return m_kind; }
    // Empty for a local origin.
    const std::string& url() const { return m_url; }

private:
    CallOrigin(OriginKind kind, std::string url) : m_kind(kind), m_url(std::move(url)) {}

    OriginKind m_kind;
    std::string m_url;
};

}  // namespace zenak
