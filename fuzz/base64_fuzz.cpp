// Base64 and Z85: decoding hostile text never crashes, and the codecs are exact inverses.
// Both decoders are strict (padding required, no stray bits; groups within 32 bits), so text
// that decodes encodes back to the very same text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz_check.h"
#include "support/base64.h"
#include "support/z85.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zenak;
    const auto text = fuzz::as_text(data, size);
    const std::span<const std::uint8_t> bytes(data, size);

    // Text to bytes and back.
    if (auto decoded = base64_decode(text); decoded.ok()) {
        ZENAK_FUZZ_CHECK(base64_encode(*decoded) == text);
    } else {
        ZENAK_FUZZ_CHECK(!decoded.error().text().empty());
    }
    if (auto decoded = z85_decode(text); decoded.ok()) {
        auto encoded = z85_encode(*decoded);
        ZENAK_FUZZ_CHECK(encoded.ok() && *encoded == text);
    }

    // Bytes to text and back.
    const std::string encoded = base64_encode(bytes);
    ZENAK_FUZZ_CHECK(encoded.size() == (size + 2) / 3 * 4);
    ZENAK_FUZZ_CHECK(base64_encode(text) == encoded);
    auto round = base64_decode(encoded);
    ZENAK_FUZZ_CHECK(round.ok() && std::equal(round->begin(), round->end(), bytes.begin(), bytes.end()));

    const auto whole_words = bytes.first(size - size % 4);
    auto z85 = z85_encode(whole_words);
    ZENAK_FUZZ_CHECK(z85.ok() && z85->size() == whole_words.size() / 4 * 5);
    auto z85_round = z85_decode(*z85);
    ZENAK_FUZZ_CHECK(z85_round.ok() &&
                     std::equal(z85_round->begin(), z85_round->end(), whole_words.begin(), whole_words.end()));
    if (size % 4 != 0) ZENAK_FUZZ_CHECK(!z85_encode(bytes).ok());
    return 0;
}
