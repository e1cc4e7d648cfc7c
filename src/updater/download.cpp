#include "updater/download.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <new>

#include "updater/minisign.h"

namespace zenak {

namespace {

// Asks for huge pages on a large reserved buffer. Filling 256 MiB of fresh memory in 4 KiB
// pages costs one page fault each (65,536 of them), which on some virtual machines takes longer
// than the transfer itself; in 2 MiB pages it is 128 faults. Only advice: where the system has
// no such pages, or refuses, the buffer works the same.
void advise_huge_pages([[maybe_unused]] void* data, [[maybe_unused]] std::size_t size) {
#if defined(MADV_HUGEPAGE)
    constexpr std::size_t k_worth_it = 8u << 20;
    if (size < k_worth_it) return;
    const long page_size = sysconf(_SC_PAGESIZE);
    if (page_size <= 0) return;
    const auto page = static_cast<std::uintptr_t>(page_size);
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) / page * page;
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) / page * page;
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

}  // namespace

Result<std::vector<std::uint8_t>> download_update(const PendingUpdate& update, const DownloadProgress& progress) {
    HeaderList headers = update.headers;
    if (!headers.contains("accept")) headers.insert(Header{"accept", "application/octet-stream"});
    HttpClientOptions client = updater_client_options(update.transport, update.timeout, update.proxy, update.no_proxy);
    client.max_body_size = update.transport.max_package_size;

    // Read before the transfer so that a prehashed signature's digest grows with the buffer
    // and verification after the last byte is one Ed25519 check. Its errors wait for the end
    // of the transfer, where they have always been reported.
    MinisignCheck check(update.signature, update.pubkey);
    std::vector<std::uint8_t> buffer;
    std::optional<std::uint64_t> content_length;
    bool started = false;
    // A chunk event is one piece of the body as the network delivered it, bursts of TLS
    // records taken together: a 256 MiB package makes hundreds of events, not 16,000.
    BodyPieces pieces;
    pieces.on_piece = [&](std::size_t length) {
        if (!started) {
            started = true;
            if (progress.started) progress.started(content_length);
        }
        if (progress.chunk) progress.chunk(length);
    };
    TransferOutcome outcome = http_get(
        client, update.download_url, headers,
        [&](const ResponseHead& head) {
            if (head.status < 200 || head.status >= 300) return BodyDecision::Skip;
            for (const Header& header : head.headers.entries()) {
                if (header.name == "content-length") {
                    content_length = parse_content_length(header.value);
                    break;
                }
            }
            // One allocation of the announced size instead of doubling: growing a 256 MiB
            // package by doubling copies it several times over and peaks at twice its size.
            // The length is only a hint: a wrong one still works, one too large to reserve is
            // ignored, and one above the package limit is never reserved (the client fails
            // the download as soon as this returns).
            if (content_length && *content_length <= update.transport.max_package_size &&
                *content_length <= buffer.max_size()) {
                try {
                    buffer.reserve(static_cast<std::size_t>(*content_length));
                    advise_huge_pages(buffer.data(), buffer.capacity());
                } catch (const std::bad_alloc&) {}
            }
            return BodyDecision::Read;
        },
        [&](std::span<const std::uint8_t> chunk) {
            buffer.insert(buffer.end(), chunk.begin(), chunk.end());
            check.update(chunk);
        },
        pieces);

    if (!outcome.head) return *outcome.error;
    const long status = outcome.head->status;
    if (status < 200 || status >= 300) {
        std::string_view reason = reason_phrase(status);
        return Error("`Download request failed with status: " + std::to_string(status) + " " +
                     std::string(reason.empty() ? "<unknown status code>" : reason) + "`");
    }
    if (outcome.error) return *outcome.error;  // the partial buffer is dropped with it
    if (progress.finished) progress.finished();

    ZENAK_TRY_VOID(check.finish(buffer));
    return buffer;
}

}  // namespace zenak
