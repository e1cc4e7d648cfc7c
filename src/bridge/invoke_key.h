// The per-launch invoke keys: proof that a call comes from a document into which the shell
// injected its scripts. Written into the transport script, compared on every call.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "support/result.h"

namespace zenak {

class InvokeKey {
public:
    // Z85 of 16 bytes from the operating system's random source: 20 printable characters.
    // Fails when the random source fails (a start-up fault).
    static Result<InvokeKey> generate();
    // A fixed key, for tests.
    static InvokeKey from_text(std::string text) { return InvokeKey(std::move(text)); }

    const std::string& text() const { return m_text; }

    // Compares in time that depends only on the lengths, never on where the texts differ.
    bool matches(std::string_view candidate) const;

private:
    explicit InvokeKey(std::string text) : m_text(std::move(text)) {}
    std::string m_text;
};

// Which documents were given a key.
enum class KeyHolder {
    trusted_origin,  // documents of the trusted origin (the web terminal) only
    other_page,      // every other document
};

// The two keys of a launch. Documents of the trusted origin get one, all others the other, so
// a call proves by its key which kind of document made it. The web view's address cannot
// tell: during a navigation that the shell starts (history buttons, a reload) it already
// names the next page while the outgoing one still runs and still posts messages.
class InvokeKeys {
public:
    // Two independent keys from the operating system's random source.
    static Result<InvokeKeys> generate();
    // Fixed keys, for tests.
    static InvokeKeys from_text(std::string trusted, std::string other) {
        return InvokeKeys(InvokeKey::from_text(std::move(trusted)), InvokeKey::from_text(std::move(other)));
    }

    const InvokeKey& trusted() const { return m_trusted; }
    const InvokeKey& other() const { return m_other; }

    // Who was given `candidate`; nothing when it is neither key. Both comparisons always run.
    std::optional<KeyHolder> holder_of(std::string_view candidate) const;

private:
    InvokeKeys(InvokeKey trusted, InvokeKey other) : m_trusted(std::move(trusted)), m_other(std::move(other)) {}
    InvokeKey m_trusted;
    InvokeKey m_other;
};

}  // namespace zenak
