// The per-launch invoke key: proof that a call comes from a document into which the shell
// injected its scripts. Written into the transport script, compared on every call.
#pragma once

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

}  // namespace zenak
