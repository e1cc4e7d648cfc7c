// Where a command call comes from, as routing works it out: a page of the application's own
// (local) content, or a remote page with its origin URL.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "support/url.h"

namespace zenak {

enum class OriginKind { local, remote };

class CallOrigin {
public:
    static CallOrigin local() { return CallOrigin(OriginKind::local, {}, std::nullopt); }
    // `url` is the calling document's URL as text (any path, query or fragment may follow).
    static CallOrigin remote(std::string url) { return CallOrigin(OriginKind::remote, std::move(url), std::nullopt); }
    // The same with the text already parsed (`parsed` must be parse_url(url)), so that the
    // grants do not parse it again.
    static CallOrigin remote(std::string url, Url parsed) {
        return CallOrigin(OriginKind::remote, std::move(url), std::move(parsed));
    }

    OriginKind kind() const { return m_kind; }
    // Empty for a local origin.
    const std::string& url() const { return m_url; }
    // url() parsed, when whoever made this origin had parsed it; null otherwise.
    const Url* parsed_url() const { return m_parsed ? &*m_parsed : nullptr; }

private:
    CallOrigin(OriginKind kind, std::string url, std::optional<Url> parsed)
        : m_kind(kind), m_url(std::move(url)), m_parsed(std::move(parsed)) {}

    OriginKind m_kind;
    std::string m_url;
    std::optional<Url> m_parsed;
};

}  // namespace zenak
