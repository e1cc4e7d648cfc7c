// Download of an update package into memory, with progress, and its signature check.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "support/result.h"
#include "updater/update_check.h"

namespace zenak {

// Called in this order from the downloading thread: started once just before the first
// chunk, chunk for every piece the network delivers (the bytes that came without a pause,
// up to 1 MiB at a time: see BodyPieces), finished after the last one (before the signature
// is checked). A body without any chunk gets finished without started.
struct DownloadProgress {
    std::function<void(std::optional<std::uint64_t> content_length)> started;
    std::function<void(std::size_t chunk_length)> chunk;
    std::function<void()> finished;
};

// Fetches the package of `update` and verifies its minisign signature against the update's
// public key. Returns the verified bytes. A package above the transport's max_package_size
// fails with "response body larger than the limit of {size} for url ({url})" before more than
// that is held. Blocks: call it from a worker task.
Result<std::vector<std::uint8_t>> download_update(const PendingUpdate& update, const DownloadProgress& progress);

}  // namespace zenak
