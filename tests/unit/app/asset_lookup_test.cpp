#include "app/asset_lookup.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace zenak {
namespace {

std::string body_of(const SchemeResponse& response) { return std::string(response.body.begin(), response.body.end()); }

// Owns compressed copies of small files, so that a store can point into them.
class AssetFixture {
public:
    EmbeddedAsset add(std::string path, std::string media_type, const std::string& text) {
        std::string out(BrotliEncoderMaxCompressedSize(text.size()) + 16, '\0');
        std::size_t size = out.size();
        const bool ok = BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                                              text.size(), reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                                              reinterpret_cast<std::uint8_t*>(out.data()));
        EXPECT_TRUE(ok);
        out.resize(size);
        return raw(std::move(path), std::move(media_type), out);
    }

    // An asset whose stored bytes are exactly `bytes`, compressed or not.
    EmbeddedAsset raw(std::string path, std::string media_type, const std::string& bytes) {
        const std::string& kept = m_buffers.emplace_back(bytes);
        return {
            std::move(path), std::move(media_type), {reinterpret_cast<const unsigned char*>(kept.data()), kept.size()}};
    }

private:
    std::deque<std::string> m_buffers;  // a deque keeps earlier buffers in place
};

constexpr const char* k_window = "https://terminal.zenak.cloud/";

struct LookupCase {
    const char* url;
    int status;
    const char* content_type;
    const char* body;
};

TEST(AssetLookup, ServesByPathWithFallbacks) {
    AssetFixture files;
    const EmbeddedAssets assets({
        files.add("index.html", "text/html", "INDEX"),
        files.add("about.html", "text/html", "ABOUT"),
        files.add("docs/index.html", "text/html", "DOCS"),
        files.add("app.js", "text/javascript", "JS"),
    });
    const LookupCase cases[] = {
        {"shell://localhost/index.html", 200, "text/html", "INDEX"},
        {"shell://localhost/", 200, "text/html", "INDEX"},
        {"shell://localhost", 200, "text/html", "INDEX"},
        {"shell://localhost/x?y#z", 200, "text/html", "INDEX"},  // unknown path: index fallback
        {"shell://localhost/about", 200, "text/html", "ABOUT"},  // + ".html"
        {"shell://localhost/about?q=/docs#top", 200, "text/html", "ABOUT"},
        {"shell://localhost/about.html#frag", 200, "text/html", "ABOUT"},
        {"shell://localhost/docs", 200, "text/html", "DOCS"},    // + "/index.html"
        {"shell://localhost/docs/", 200, "text/html", "INDEX"},  // "docs/" is not "docs"
        {"shell://localhost/app.js", 200, "text/javascript", "JS"},
        {"shell://localhost/?about", 200, "text/html", "INDEX"},            // query is not path
        {"https://terminal.zenak.cloud/about", 200, "text/html", "INDEX"},  // not our prefix
        {"shell://localhostabout", 200, "text/html", "ABOUT"},              // text after the prefix
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const SchemeResponse response = lookup_asset(assets, c.url, k_window);
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.header("content-type"), c.content_type);
        EXPECT_EQ(body_of(response), c.body);
        EXPECT_EQ(response.header("Access-Control-Allow-Origin"), "https://terminal.zenak.cloud");
    }
}

TEST(AssetLookup, AnswersServerErrorWhenEvenIndexIsMissing) {
    AssetFixture files;
    const EmbeddedAssets assets({files.add("about.html", "text/html", "ABOUT")});
    const LookupCase cases[] = {
        {"shell://localhost/missing?q=1", 500, "text/plain", "asset not found: missing"},
        {"shell://localhost/", 500, "text/plain", "asset not found: index.html"},
        {"shell://localhost/a/b.css", 500, "text/plain", "asset not found: a/b.css"},
        {"https://elsewhere.example/x", 500, "text/plain", "asset not found: index.html"},
        {"shell://localhost/about", 200, "text/html", "ABOUT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const SchemeResponse response = lookup_asset(assets, c.url, "https://localhost:47443/");
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.header("Content-Type"), c.content_type);
        EXPECT_EQ(body_of(response), c.body);
        EXPECT_EQ(response.header("Access-Control-Allow-Origin"), "https://localhost:47443");
    }
}

TEST(AssetLookup, CorruptAssetIsAnErrorNotItsBytes) {
    AssetFixture files;
    const std::string good = [&] {
        const EmbeddedAsset a = files.add("x", "text/plain", "some text that compresses");
        return std::string(reinterpret_cast<const char*>(a.brotli.data()), a.brotli.size());
    }();
    const EmbeddedAssets assets({
        files.raw("index.html", "text/html", "not brotli at all"),
        files.raw("cut.html", "text/html", good.substr(0, good.size() / 2)),
        files.raw("trailing.html", "text/html", good + "extra"),
    });
    for (const char* url : {"shell://localhost/", "shell://localhost/cut", "shell://localhost/trailing"}) {
        SCOPED_TRACE(url);
        const SchemeResponse response = lookup_asset(assets, url, k_window);
        EXPECT_EQ(response.status, 500);
        EXPECT_EQ(response.header("Content-Type"), "text/plain");
        EXPECT_NE(body_of(response).find("corrupt"), std::string::npos) << body_of(response);
    }
}

TEST(AssetLookup, AllowOriginIsTheWindowAddressOrigin) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://terminal.zenak.cloud/", "https://terminal.zenak.cloud"},
        {"https://localhost:47443/", "https://localhost:47443"},
        {"https://Terminal.Zenak.Cloud:443/path?q#f", "https://terminal.zenak.cloud"},
        {"http://[::1]:8080/", "http://[::1]:8080"},
        {"http://[::1]/", "http://[::1]"},
        {"https://user:secret@host.example/", "https://host.example"},
        {"data:text/html,<p>hi</p>", "null"},
        {"about:blank", "null"},
        {"file:///tmp/page.html", "null"},
        {"", "null"},
    };
    for (const auto& [window, origin] : cases) { EXPECT_EQ(allow_origin_of(window), origin) << window; }
}

TEST(AssetLookup, BuiltinPlaceholderPageIsServedDecompressed) {
    std::ifstream file(ZENAK_SOURCE_DIR "/assets/index.html", std::ios::binary);
    ASSERT_TRUE(file);
    const std::string page{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    EXPECT_EQ(page.size(), 289u);

    const EmbeddedAssets assets = EmbeddedAssets::builtin();
    ASSERT_EQ(assets.all().size(), 2u);  // and the offline page
    const EmbeddedAsset* stored = assets.find("index.html");
    ASSERT_NE(stored, nullptr);
    EXPECT_LT(stored->brotli.size(), page.size());  // kept compressed

    for (const char* url : {"shell://localhost/index.html", "shell://localhost/", "shell://localhost/anything"}) {
        SCOPED_TRACE(url);
        const SchemeResponse response = lookup_asset(assets, url, k_window);
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.header("Content-Type"), "text/html");
        EXPECT_EQ(body_of(response), page);
    }
}

TEST(AssetLookup, TheOfflinePageIsServedByItsName) {
    std::ifstream file(ZENAK_SOURCE_DIR "/assets/offline.html", std::ios::binary);
    ASSERT_TRUE(file);
    const std::string page{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const SchemeResponse response =
        lookup_asset(EmbeddedAssets::builtin(), "shell://localhost/offline.html?reason=x&retry=2&url=y", k_window);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.header("Content-Type"), "text/html");
    EXPECT_EQ(body_of(response), page);
}

}  // namespace
}  // namespace zenak
