#include "app/asset_lookup.h"

#include <algorithm>
#include <cctype>

#include "support/url.h"

namespace zenak {

namespace {

std::string to_lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && to_lower(a) == to_lower(b);
}

}  // namespace

std::string AssetResponse::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (equals_ignoring_case(key, name)) return value;
    }
    return {};
}

std::string asset_path_of(std::string_view request_url) {
    request_url = request_url.substr(0, request_url.find_first_of("?#"));
    std::string_view path;
    if (request_url.starts_with(k_app_scheme_prefix)) path = request_url.substr(k_app_scheme_prefix.size());
    if (path.starts_with('/')) path.remove_prefix(1);
    return path.empty() ? std::string("index.html") : std::string(path);
}

std::string allow_origin_of(std::string_view window_url) {
    // A data address, an address without a host and any other opaque origin serialize as
    // "null"; so does an address that does not parse.
    auto url = parse_url(window_url);
    return url.ok() ? url->origin() : std::string("null");
}

AssetResponse lookup_asset(const EmbeddedAssets& assets, std::string_view request_url,
                           std::string_view window_url) {
    const std::string path = asset_path_of(request_url);

    const EmbeddedAsset* asset = assets.find(path);
    if (!asset) asset = assets.find(path + ".html");
    if (!asset) asset = assets.find(path + "/index.html");
    // The fallback is worth a diagnostic line ("Asset `{}` not found; fallback to
    // index.html"), but this program configures no diagnostic log, so none is written.
    if (!asset) asset = assets.find("index.html");

    AssetResponse response;
    if (asset) {
        auto contents = EmbeddedAssets::contents(*asset);
        if (contents.ok()) {
            response.status = 200;
            response.headers.emplace_back("Content-Type", asset->media_type);
            response.body = std::move(contents).value();
        } else {
            // Only a corrupt build gets here; answer as a failure rather than serve garbage.
            response.status = 500;
            response.headers.emplace_back("Content-Type", "text/plain");
            response.body = "asset " + asset->path + " is corrupt: " + contents.error().text();
        }
    } else {
        response.status = 500;
        response.headers.emplace_back("Content-Type", "text/plain");
        response.body = "asset not found: " + path;
    }
    response.headers.emplace_back("Access-Control-Allow-Origin", allow_origin_of(window_url));
    return response;
}

}  // namespace zenak
