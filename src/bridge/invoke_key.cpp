/*
 * Draws the two keys of a launch and tells which of them, if either, a call presents.
 */
#include "bridge/invoke_key.h"

#include <array>
#include <cstdint>

#include "support/random.h"
#include "support/z85.h"

namespace zenak {

Result<InvokeKey> InvokeKey::generate() {
    std::array<std::uint8_t, 16> bytes{};
    ZENAK_TRY_VOID(random_fill(bytes));
    auto text = ZENAK_TRY(z85_encode(bytes));
    return InvokeKey(std::move(text));
}

bool InvokeKey::matches(std::string_view candidate) const {
    // Every byte of the expected key is visited whatever the candidate holds, and the
    // differences are folded together without branching on them.
    const std::size_t length = m_text.size();
    // A length mismatch sets a bit before the loop, and the loop only ORs bits in, so a candidate
    // that merely begins with the key still fails. A shorter one is padded with zeros to keep the
    // loop count fixed.
    unsigned difference = candidate.size() == length ? 0u : 1u;
    for (std::size_t i = 0; i < length; ++i) {
        unsigned char expected = static_cast<unsigned char>(m_text[i]);
        unsigned char given = i < candidate.size() ? static_cast<unsigned char>(candidate[i]) : 0;
        difference |= static_cast<unsigned>(expected ^ given);
    }
    volatile unsigned result = difference;
    return result == 0;
}

Result<InvokeKeys> InvokeKeys::generate() {
    auto trusted = ZENAK_TRY(InvokeKey::generate());
    auto other = ZENAK_TRY(InvokeKey::generate());
    return InvokeKeys(std::move(trusted), std::move(other));
}

std::optional<KeyHolder> InvokeKeys::holder_of(std::string_view candidate) const {
    // Both results are taken before either is tested, since an early return would show in the
    // timing which key matched.
    const bool trusted = m_trusted.matches(candidate);
    const bool other = m_other.matches(candidate);
    if (trusted) return KeyHolder::trusted_origin;
    if (other) return KeyHolder::other_page;
    return std::nullopt;
}

}  // namespace zenak
