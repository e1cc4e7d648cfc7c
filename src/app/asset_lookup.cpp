#include "app/asset_lookup.h"

#include <algorithm>
#include <array>
#include <cctype>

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

struct SpecialScheme {
    std::string_view name;
    std::string_view default_port;
};

// Schemes whose URLs have a tuple origin; every other scheme (data, about, file, custom
// schemes) has an opaque origin, which serializes as "null".
constexpr std::array<SpecialScheme, 5> k_tuple_origin_schemes = {{
    {"http", "80"}, {"https", "443"}, {"ws", "80"}, {"wss", "443"}, {"ftp", "21"},
}};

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
    const auto colon = window_url.find(':');
    if (colon == std::string_view::npos) return "null";
    const std::string scheme = to_lower(window_url.substr(0, colon));
    const auto special = std::find_if(k_tuple_origin_schemes.begin(), k_tuple_origin_schemes.end(),
                                      [&](const SpecialScheme& s) { return s.name == scheme; });
    if (special == k_tuple_origin_schemes.end()) return "null";

    std::string_view rest = window_url.substr(colon + 1);
    if (!rest.starts_with("//")) return "null";
    rest.remove_prefix(2);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);

    std::string_view host = authority;
    std::string_view port;
    const auto host_end = authority.starts_with('[') ? authority.find(']') : std::string_view::npos;
    const auto port_colon = authority.find(':', host_end == std::string_view::npos ? 0 : host_end);
    if (port_colon != std::string_view::npos) {
        host = authority.substr(0, port_colon);
        port = authority.substr(port_colon + 1);
    }
    if (host.empty()) return "null";

    std::string origin = scheme + "://" + to_lower(host);
    if (!port.empty() && port != special->default_port) {
        origin += ':';
        origin += port;
    }
    return origin;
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
