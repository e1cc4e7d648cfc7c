/*
 * Asks the endpoints in order for a release manifest, picks the package for this platform and
 * decides whether to offer it. make_update_checker settles what can fail without the network;
 * check_for_update then works from that checker and stops at the first manifest it can read. The
 * result is a PendingUpdate that carries the settings the download needs, with credentials dropped
 * when the package lies on another origin.
 */
#include "updater/update_check.h"

#include "bridge/json_text.h"
#include "updater/endpoint_template.h"

namespace zenak {

namespace {

constexpr const char* k_user_agent = "shell-plugin-updater/2.10.1";

Error platform_not_found(const std::string& target) {
    return Error("the platform `" + target + "` was not found in the response `platforms` object");
}

// The entry for this platform; in the single-platform form every key matches.
Result<PlatformEntry> choose_platform(const ReleaseManifest& manifest, const UpdateChecker& checker) {
    // Relies on the manifest holding a single entry whenever it has no platforms object.
    if (!manifest.platforms) return *manifest.single;
    const auto& platforms = *manifest.platforms;
    // An explicit target is looked up exactly as given, with no fallback to the candidates below.
    if (checker.options.target) {
        auto found = platforms.find(*checker.options.target);
        if (found == platforms.end()) return platform_not_found(*checker.options.target);
        return found->second;
    }
    const PlatformValues& p = checker.platform;
    // The more specific key comes first, so it wins when both are present. With os "linux" and
    // arch "x86_64", the second candidate is "linux-x86_64" and the first adds the bundle type.
    const std::string candidates[] = {
        p.os + "-" + p.arch + "-" + std::string(bundle_type_name(p.bundle_type)),
        p.os + "-" + p.arch,
    };
    for (const std::string& key : candidates) {
        if (auto found = platforms.find(key); found != platforms.end()) return found->second;
    }
    std::string list = "[";
    for (size_t i = 0; i < std::size(candidates); ++i) {
        if (i) list += ", ";
        list += "\"" + candidates[i] + "\"";
    }
    list += "]";
    return Error("None of the fallback platforms `" + list + "` were found in the response `platforms` object");
}

bool is_success(long status) { return status >= 200 && status < 300; }

}  // namespace

// Looks at inequality only: with 2.0.0 running, 1.9.0 is offered and 2.0.0 is not.
VersionComparator allow_downgrades_comparator() {
    return [](const Version& running, const ReleaseManifest& release) { return release.version != running; };
}

// The package limits in the transport (size, deadline, minimum rate) are not applied here. A
// caller sets its own limits on the returned options, as check_for_update does for the body size.
HttpClientOptions updater_client_options(const FeedTransport& transport,
                                         std::optional<std::chrono::milliseconds> timeout,
                                         const std::optional<std::string>& proxy, bool no_proxy) {
    HttpClientOptions options;
    options.user_agent = k_user_agent;
    options.accept_invalid_certs = transport.accept_invalid_certs;
    options.accept_invalid_hostnames = transport.accept_invalid_hostnames;
    options.allow_insecure_redirects = transport.allow_insecure_redirects;
    options.extra_ca_pem = transport.extra_ca_pem;
    options.extra_ca_hosts = transport.extra_ca_hosts;
    options.environment = transport.environment;
    options.cancel = transport.cancel;
    options.timeout = timeout;
    options.proxy.no_proxy = no_proxy;
    options.proxy.url = proxy;
    options.max_redirects = 10;
    return options;
}

HeaderList headers_for_download(const HeaderList& check_headers, const Url& endpoint, std::string_view download_url) {
    auto download = parse_url(download_url);
    // A download URL that does not parse counts as another origin. So does a different port on the
    // same host, for example 8443 against 443.
    if (download.ok() && same_origin(endpoint, *download)) return check_headers;
    HeaderList headers;
    for (const Header& header : check_headers.entries()) {
        // The comparison is exact, so it matches names held in lowercase.
        if (header.name != "authorization" && header.name != "cookie") headers.append(header);
    }
    return headers;
}

Result<UpdateChecker> make_update_checker(CheckOptions options, const Result<std::filesystem::path>& executable,
                                          PlatformValues platform) {
    // The checks run in this order, so a missing endpoint is reported even when the executable
    // path failed as well.
    if (options.endpoints.empty()) return Error("Updater does not have any endpoints set.");
    if (!executable.ok()) return executable.error();
    auto bundle = bundle_path_for(executable.value());
    if (!bundle.ok()) return bundle.error();
    return UpdateChecker{std::move(options), std::move(platform), std::move(bundle).value()};
}

Result<std::optional<PendingUpdate>> check_for_update(const UpdateChecker& checker) {
    const CheckOptions& options = checker.options;
    HeaderList headers = options.headers;
    // Added to a copy, and only when the caller set no Accept of its own; options.headers stays as
    // it was for the download.
    if (!headers.contains("accept")) headers.insert(Header{"accept", "application/json"});

    TemplateValues values;
    values.current_version = percent_encode_version(options.running_version.to_string());
    // In an endpoint template the default target is the os alone, unlike the manifest keys, which
    // join os and arch.
    values.target = options.target.value_or(checker.platform.os);
    values.arch = checker.platform.arch;
    values.bundle_type = std::string(bundle_type_name(checker.platform.bundle_type));

    HttpClientOptions client =
        updater_client_options(options.transport, options.timeout, options.proxy, options.no_proxy);
    client.max_body_size = k_max_manifest_size;

    std::optional<Error> last_error;
    std::optional<ReleaseManifest> manifest;
    nlohmann::ordered_json raw_json;
    std::optional<Url> answered;  // the endpoint the manifest came from
    // No response, a status outside 200 to 299, or a document that is not a valid manifest leads
    // on to the next endpoint. A 204, a body that breaks off or text that is not JSON ends the
    // check, as does an expanded address that does not parse.
    for (const Url& endpoint : options.endpoints) {
        Url url = ZENAK_TRY(parse_url(expand_endpoint_template(endpoint.href(), values)));

        // Fresh for each endpoint, so bytes from one answer cannot run into the next.
        std::string body;
        TransferOutcome outcome = http_get(
            client, url.href(), headers,
            [](const ResponseHead& head) {
                return is_success(head.status) && head.status != 204 ? BodyDecision::Read : BodyDecision::Skip;
            },
            [&](std::span<const std::uint8_t> chunk) { body.append(chunk.begin(), chunk.end()); });

        if (!outcome.head) {
            // A request that could not be built ends the check; other failures without a response
            // are remembered while the next endpoint is tried.
            if (outcome.failure == TransferFailure::Builder) return *outcome.error;
            last_error = outcome.error;
            continue;
        }
        const long status = outcome.head->status;
        // If the first endpoint cannot be reached and the second answers 404, the connection error
        // is what the caller gets. If both answer 404, the general message after the loop is used.
        if (!is_success(status)) continue;  // not an error in itself; the last error stays
        // Means no update, and returns success even when an earlier endpoint failed.
        if (status == 204) return std::optional<PendingUpdate>();
        // A good status may still come with an error, when the transfer failed after the head
        // arrived.
        if (outcome.error) return *outcome.error;

        // Depth-limited: copying and converting the document later walk it recursively.
        auto parsed = parse_json_text_as<nlohmann::ordered_json>(body);
        if (!parsed.ok()) {
            if (parsed.error().text() == k_json_too_deep) {
                return Error("error decoding response body: nested deeper than " + std::to_string(k_json_depth_limit) +
                             " levels");
            }
            return Error("error decoding response body");
        }
        nlohmann::ordered_json document = std::move(parsed).value();
        auto read = read_release_manifest(document);
        if (!read.ok()) {
            last_error = read.error();
            continue;
        }
        // Without this, an earlier endpoint's failure would be returned after the loop although a
        // manifest was found.
        last_error.reset();
        manifest = std::move(read).value();
        raw_json = std::move(document);
        answered = std::move(url);
        break;
    }
    if (last_error) return *last_error;
    if (!manifest) return Error("Could not fetch a valid release JSON from the remote");

    // A comparator replaces the default order entirely. Without one, an equal version is not
    // offered.
    const bool offered = options.comparator ? options.comparator(options.running_version, *manifest)
                                            : manifest->version > options.running_version;
    // Chosen before the decision is acted on: a manifest without this platform fails the
    // check even when no update is due.
    PlatformEntry entry = ZENAK_TRY(choose_platform(*manifest, checker));
    if (!offered) return std::optional<PendingUpdate>();

    // timeout and downgrades are not set below and keep their defaults, so even an older version
    // let through by a comparator leaves here marked Downgrades::Refused.
    PendingUpdate update;
    update.running_version = options.running_version.to_string();
    update.version = manifest->version.to_string();
    update.date = manifest->pub_date;
    update.body = manifest->notes;
    update.download_url = entry.url;
    update.signature = entry.signature;
    update.raw_json = std::move(raw_json);
    // answered is set together with manifest, so it holds a value here. The origin compared is
    // that of the expanded endpoint, not of a redirect it may have led to.
    update.headers = headers_for_download(options.headers, *answered, entry.url);
    update.proxy = options.proxy;
    update.no_proxy = options.no_proxy;
    update.bundle_path = checker.bundle_path;
    update.pubkey = options.pubkey;
    update.app_name = options.app_name;
    update.transport = options.transport;
    return std::optional<PendingUpdate>(std::move(update));
}

}  // namespace zenak
