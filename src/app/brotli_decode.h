// Brotli decompression of in-memory data (the embedded assets are stored compressed).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "support/result.h"

namespace zenak {

// Decompresses one complete Brotli stream. Fails when the data is not a valid stream, is cut
// short, or has bytes after the end of the stream.
Result<std::string> brotli_decompress(std::span<const unsigned char> compressed);

}  // namespace zenak
