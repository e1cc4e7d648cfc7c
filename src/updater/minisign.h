// Verification of Minisign signatures over update packages. Both the public key and the
// signature arrive as base64 of the text files the minisign tool writes.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "support/result.h"

namespace zenak {

// Checks `data` against `signature_base64` (a .minisig file, base64-encoded) made with the
// key of `public_key_base64` (a .pub file, base64-encoded). Accepts both the legacy
// signature over the bytes ("Ed") and the prehashed one over their BLAKE2b-512 digest ("ED");
// the global signature must cover the signature and the trusted comment. Pure; thread-safe.
Result<void> verify_minisign(std::span<const std::uint8_t> data, std::string_view signature_base64,
                             std::string_view public_key_base64);

}  // namespace zenak
