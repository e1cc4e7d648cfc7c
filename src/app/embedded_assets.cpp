/*
 * Keeps a table of compiled-in pages, looks an entry up by path and decompresses it on request;
 * the table holds only the compressed bytes, so each request decompresses again.
 */
#include "app/embedded_assets.h"

#include <cstddef>
#include <utility>

#include "app/brotli_decode.h"
#include "app/deployment_values.h"

// Written by the build (src/app/CMakeLists.txt): assets/offline.html, Brotli-compressed. The
// placeholder page (index.html) comes with the deployment values.
extern const unsigned char zenak_asset_offline_html[];
extern const std::size_t zenak_asset_offline_html_size;

namespace zenak {

EmbeddedAssets::EmbeddedAssets(std::vector<EmbeddedAsset> assets) : m_assets(std::move(assets)) {}

EmbeddedAssets EmbeddedAssets::builtin() {
    // The spans refer to the static arrays, so building the table copies no page bytes.
    return EmbeddedAssets({
        {"index.html", "text/html", {zenak_asset_index_html, zenak_asset_index_html_size}},
        {"offline.html", "text/html", {zenak_asset_offline_html, zenak_asset_offline_html_size}},
    });
}

// The match is exact: "/index.html" finds nothing. The pointer refers into m_assets and must not
// outlive this object.
const EmbeddedAsset* EmbeddedAssets::find(std::string_view path) const {
    for (const auto& asset : m_assets) {
        if (asset.path == path) return &asset;
    }
    return nullptr;
}

Result<std::string> EmbeddedAssets::contents(const EmbeddedAsset& asset) { return brotli_decompress(asset.brotli); }

}  // namespace zenak
