// The update manifest reader. Input: the JSON document an update endpoint answers with.
//
// Properties: reading any document never crashes and a failure has a text; a manifest that
// reads holds what the document says (the version as written after its leading "v"s, notes,
// date, each platform key and entry, or the single URL and signature), its URLs are parsed
// URLs that re-parse to themselves; and writing the manifest back as a document and reading
// that gives the same manifest.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "support/rfc3339.h"
#include "support/url.h"
#include "updater/release_manifest.h"

namespace {

using namespace zenak;
using json = nlohmann::ordered_json;

bool same(const ReleaseManifest& a, const ReleaseManifest& b) {
    return a.version == b.version && a.notes == b.notes && a.pub_date == b.pub_date && a.platforms == b.platforms &&
           a.single == b.single;
}

void check_entry(const PlatformEntry& entry, const json& source) {
    auto url = parse_url(entry.url);
    ZENAK_FUZZ_CHECK(url.ok() && url->href() == entry.url);
    ZENAK_FUZZ_CHECK(source.at("signature") == entry.signature);
}

json written_back(const ReleaseManifest& manifest) {
    json document = json::object();
    document["version"] = "v" + manifest.version.to_string();
    if (manifest.notes) document["notes"] = *manifest.notes;
    if (manifest.pub_date) {
        auto date = format_rfc3339(*manifest.pub_date);
        ZENAK_FUZZ_CHECK(date.ok());
        document["pub_date"] = *date;
    }
    if (manifest.platforms) {
        document["platforms"] = json::object();
        for (const auto& [key, entry] : *manifest.platforms)
            document["platforms"][key] = {{"url", entry.url}, {"signature", entry.signature}};
    } else {
        document["url"] = manifest.single->url;
        document["signature"] = manifest.single->signature;
    }
    return document;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const json document = json::parse(fuzz::as_text(data, size), nullptr, /*allow_exceptions=*/false);
    if (document.is_discarded()) return 0;

    auto manifest = read_release_manifest(document);
    if (!manifest.ok()) {
        ZENAK_FUZZ_CHECK(!manifest.error().text().empty());
        return 0;
    }

    const json& version = document.contains("version") ? document.at("version") : document.at("name");
    std::string version_text = version.get<std::string>();
    version_text.erase(0, version_text.find_first_not_of('v'));
    ZENAK_FUZZ_CHECK(manifest->version.to_string() == version_text);
    if (manifest->notes) ZENAK_FUZZ_CHECK(document.at("notes") == *manifest->notes);
    if (manifest->pub_date) ZENAK_FUZZ_CHECK(parse_rfc3339(document.at("pub_date").get<std::string>()).ok());

    ZENAK_FUZZ_CHECK(manifest->platforms.has_value() != manifest->single.has_value());
    if (manifest->platforms) {
        const json& platforms = document.at("platforms");
        ZENAK_FUZZ_CHECK(platforms.size() >= manifest->platforms->size());
        for (const auto& [key, entry] : *manifest->platforms) check_entry(entry, platforms.at(key));
    } else {
        check_entry(*manifest->single, document);
    }

    auto again = read_release_manifest(written_back(*manifest));
    if (!again.ok()) std::fprintf(stderr, "written back, the manifest fails: %s\n", again.error().text().c_str());
    ZENAK_FUZZ_CHECK(again.ok() && same(*again, *manifest));
    return 0;
}
