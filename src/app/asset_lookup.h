// What the application's own scheme answers: every request is served from the embedded
// assets, falling back to the placeholder page. A pure decision; the platform backend only
// hands the request URL in and the response out.
#pragma once

#include <string>
#include <string_view>
#include "app/embedded_assets.h"
#include "bridge/scheme.h"

namespace zenak {

// The prefix of every URL of the application's own scheme (17 characters).
inline constexpr std::string_view k_app_scheme_prefix = "shell://localhost";

// The asset path a request URL asks for: the text after "shell://localhost" up to the first
// "?" or "#", one leading "/" dropped; "index.html" when that leaves nothing, or when the URL
// does not start with the prefix.
std::string asset_path_of(std::string_view request_url);

// The Access-Control-Allow-Origin value for pages of the window showing `window_url`: the
// URL's origin, "null" for a data address or an address without a host.
std::string allow_origin_of(std::string_view window_url);

// The response to a request for `request_url` from a web view whose window shows
// `window_url`: the asset under the path, or under the path followed by ".html", or by
// "/index.html", or else "index.html"; status 500 "asset not found: {path}" when even that
// is missing.
SchemeResponse lookup_asset(const EmbeddedAssets& assets, std::string_view request_url, std::string_view window_url);

}  // namespace zenak
