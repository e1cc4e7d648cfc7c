#include "app/asset_lookup.h"

#include "support/url.h"

namespace zenak {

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

SchemeResponse lookup_asset(const EmbeddedAssets& assets, std::string_view request_url, std::string_view window_url) {
    const std::string path = asset_path_of(request_url);

    const EmbeddedAsset* asset = assets.find(path);
    if (!asset) asset = assets.find(path + ".html");
    if (!asset) asset = assets.find(path + "/index.html");
    // The fallback is worth a diagnostic line ("Asset `{}` not found; fallback to
    // index.html"), but this program configures no diagnostic log, so none is written.
    if (!asset) asset = assets.find("index.html");

    SchemeResponse response;
    const auto answer = [&response](int status, std::string media_type, std::string_view body) {
        response.status = status;
        response.headers.push_back({"Content-Type", std::move(media_type)});
        response.body.assign(body.begin(), body.end());
    };
    if (asset) {
        auto contents = EmbeddedAssets::contents(*asset);
        if (contents.ok()) {
            answer(200, asset->media_type, contents.value());
        } else {
            // Only a corrupt build gets here; answer as a failure rather than serve garbage.
            answer(500, "text/plain", "asset " + asset->path + " is corrupt: " + contents.error().text());
        }
    } else {
        answer(500, "text/plain", "asset not found: " + path);
    }
    response.headers.push_back({"Access-Control-Allow-Origin", allow_origin_of(window_url)});
    return response;
}

}  // namespace zenak
