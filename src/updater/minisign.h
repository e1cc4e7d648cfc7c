// Verification of Minisign signatures over update packages. Both the public key and the
// signature arrive as base64 of the text files the minisign tool writes.
#pragma once

#include <cstdint>
#include <memory>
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

// The same check, fed while the package arrives. With a prehashed signature the BLAKE2b-512
// state takes each piece as it comes, so that after the last byte only the Ed25519 checks of
// the digest and of the global signature are left; a legacy signature covers the raw bytes
// and is checked over the whole buffer by finish(). The key and the signature are read when
// the check is made; when either is unusable, finish() gives the error verify_minisign() gives.
//
//   MinisignCheck check(signature_base64, public_key_base64);
//   for each piece: buffer.append(piece); check.update(piece);
//   Result<void> verified = check.finish(buffer);
class MinisignCheck {
public:
    MinisignCheck(std::string_view signature_base64, std::string_view public_key_base64);
    ~MinisignCheck();
    MinisignCheck(MinisignCheck&&) noexcept;
    MinisignCheck& operator=(MinisignCheck&&) noexcept;

    // Feeds the next piece of the package.
    void update(std::span<const std::uint8_t> piece);

    // Whether update() takes anything in: false for a legacy signature, and for a key or a
    // signature that cannot be read, whose finish() needs no bytes fed.
    bool takes_pieces() const;

    // Checks `data`, the whole package, which must be the pieces fed to update() in order, in
    // one buffer: their digest stands for `data`'s. When their total length is not `data`'s
    // (nothing fed, for one), `data` is hashed here instead. Call once.
    Result<void> finish(std::span<const std::uint8_t> data);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace zenak
