// The files embedded into the program, stored Brotli-compressed and decompressed when served.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace zenak {

struct EmbeddedAsset {
    std::string path;                       // relative, no leading "/": "index.html"
    std::string media_type;                 // "text/html"
    std::span<const unsigned char> brotli;  // compressed bytes, of static storage duration
};

// Constant after construction; safe to read from any thread.
class EmbeddedAssets {
public:
    EmbeddedAssets() = default;
    explicit EmbeddedAssets(std::vector<EmbeddedAsset> assets);

    // The assets compiled into this program: the placeholder page "index.html".
    static EmbeddedAssets builtin();

    // The asset stored under exactly `path`, or null.
    const EmbeddedAsset* find(std::string_view path) const;
    const std::vector<EmbeddedAsset>& all() const { return m_assets; }

    // The decompressed bytes of `asset`.
    static Result<std::string> contents(const EmbeddedAsset& asset);

private:
    std::vector<EmbeddedAsset> m_assets;
};

}  // namespace zenak
