#include "updater/download.h"

#include <cstdint>

#include "updater/minisign.h"
#include "updater/package_buffer.h"

namespace zenak {

Result<PackageBytes> download_update(const PendingUpdate& update, const DownloadProgress& progress) {
    // The feed names the package's URL. Over plain http anyone on the way reads the request's
    // headers and may hold or replay the transfer; the signature guards only the bytes.
    if (auto url = parse_url(update.download_url);
        url.ok() && url->scheme == "http" && !update.transport.allow_insecure_redirects) {
        return Error("The update's download URL must use a secure protocol like `https`: " + update.download_url);
    }
    HeaderList headers = update.headers;
    if (!headers.contains("accept")) headers.insert(Header{"accept", "application/octet-stream"});
    HttpClientOptions client = updater_client_options(update.transport, update.timeout, update.proxy, update.no_proxy);
    client.max_body_size = update.transport.max_package_size;
    client.deadline = update.transport.download_deadline;
    client.minimum_rate = update.transport.minimum_download_rate;

    // Read before the transfer so that a prehashed signature's digest grows with the buffer
    // and verification after the last byte is one Ed25519 check. Its errors wait for the end
    // of the transfer, where they have always been reported.
    MinisignCheck check(update.signature, update.pubkey);
    PackageBuffer buffer(check, update.transport.max_package_size);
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
        if (progress.holding) progress.holding(buffer.usable());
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
            // Only a hint (see PackageBuffer::expect): nothing is taken for it up front. One
            // above the package limit is never used (the client fails the download as soon as
            // this returns).
            if (content_length && *content_length <= update.transport.max_package_size) buffer.expect(*content_length);
            return BodyDecision::Read;
        },
        [&](std::span<const std::uint8_t> chunk) { buffer.append(chunk); }, pieces);

    if (!outcome.head) return *outcome.error;
    const long status = outcome.head->status;
    if (status < 200 || status >= 300) {
        std::string_view reason = reason_phrase(status);
        return Error("`Download request failed with status: " + std::to_string(status) + " " +
                     std::string(reason.empty() ? "<unknown status code>" : reason) + "`");
    }
    if (outcome.error) return *outcome.error;  // the partial buffer is dropped with it
    if (progress.finished) progress.finished();

    PackageBytes bytes = buffer.take();
    ZENAK_TRY_VOID(check.finish(bytes));
    return bytes;
}

}  // namespace zenak
