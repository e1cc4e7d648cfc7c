// Download of an update package into memory, with progress, and its signature check.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "support/result.h"
#include "updater/package_buffer.h"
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
    // After each chunk: the memory the package holds by then (PackageBytes::usable), never
    // far beyond the bytes received whatever length the feed announced.
    std::function<void(std::size_t held)> holding;
};

// Fetches the package of `update` and verifies its minisign signature against the update's
// public key. Returns the verified bytes. A package above the transport's max_package_size
// fails with "response body larger than the limit of {size} for url ({url})" before more than
// that is held; a transfer past the transport's deadline, or slower than its minimum rate,
// fails with the client's text and reason. A plain http URL fails unless the transport allows
// insecure transport. Blocks: call it from a worker task.
Result<PackageBytes> download_update(const PendingUpdate& update, const DownloadProgress& progress);

}  // namespace zenak
