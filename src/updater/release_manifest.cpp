/*
 * Turns a JSON document into a ReleaseManifest, checking its fields in a fixed order and returning
 * the first error met. Small readers each turn one JSON value into a checked C++ value, and
 * ZENAK_TRY passes their failure straight to the caller, so no half-filled manifest gets out. A
 * successful result holds either the platform map or the single entry, not both.
 */
#include "updater/release_manifest.h"

#include "bridge/json_decode.h"
#include "support/url.h"

namespace zenak {

namespace {

using json = nlohmann::ordered_json;

// The decoder's texts are shared with command arguments, which are plain (unordered) JSON.
Error type_error(const json& found, std::string_view expected) { return invalid_type(nlohmann::json(found), expected); }

// An absent key gives a null pointer, while a key holding JSON null gives a pointer to that null
// value, so callers that treat the two alike test for both. The pointer refers into `object` and
// must not outlive it.
const json* member(const json& object, const char* key) {
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

Result<std::string> read_string(const json& value) {
    if (!value.is_string()) return type_error(value, "a string");
    return value.get<std::string>();
}

Result<std::optional<std::string>> read_optional_string(const json& object, const char* key) {
    const json* value = member(object, key);
    if (!value || value->is_null()) return std::optional<std::string>();
    return std::optional<std::string>(ZENAK_TRY(read_string(*value)));
}

// The result is the parser's serialized form, so it may differ from the text received.
Result<std::string> read_url(const json& value) {
    std::string text = ZENAK_TRY(read_string(value));
    Url url = ZENAK_TRY(parse_url(text));
    return url.href();
}

// Both fields are looked up before either is read, so a missing signature is reported ahead of a
// malformed URL.
Result<PlatformEntry> read_platform_entry(const json& value) {
    if (!value.is_object()) return type_error(value, "struct PlatformEntry");
    const json* url = member(value, "url");
    if (!url) return missing_field("url");
    const json* signature = member(value, "signature");
    if (!signature) return missing_field("signature");
    PlatformEntry entry;
    entry.url = ZENAK_TRY(read_url(*url));
    entry.signature = ZENAK_TRY(read_string(*signature));
    return entry;
}

}  // namespace

Result<ReleaseManifest> read_release_manifest(const json& document) {
    if (!document.is_object()) return type_error(document, "struct RemoteRelease");
    ReleaseManifest manifest;

    const json* version = member(document, "version");
    // `name` is consulted only when `version` is absent: a null `version` counts as found and
    // fails as not being a string.
    if (!version) version = member(document, "name");
    if (!version) return missing_field("version");
    std::string version_text = ZENAK_TRY(read_string(*version));
    manifest.version = ZENAK_TRY(Version::parse_tagged(version_text));

    manifest.notes = ZENAK_TRY(read_optional_string(document, "notes"));

    if (auto date = ZENAK_TRY(read_optional_string(document, "pub_date"))) {
        auto parsed = parse_rfc3339(*date);
        if (!parsed.ok()) return Error("invalid value for `pub_date`: " + parsed.error().text());
        manifest.pub_date = *parsed;
    }

    // Even an empty map selects the per-platform form, and the top-level `url` and `signature` are
    // then not looked at.
    if (const json* platforms = member(document, "platforms"); platforms && !platforms->is_null()) {
        if (!platforms->is_object()) return type_error(*platforms, "a map");
        std::map<std::string, PlatformEntry> entries;
        // One bad entry fails the whole manifest, whichever platform it belongs to.
        for (const auto& [key, value] : platforms->items()) { entries[key] = ZENAK_TRY(read_platform_entry(value)); }
        manifest.platforms = std::move(entries);
        return manifest;
    }

    const json* url = member(document, "url");
    if (!url || url->is_null()) return Error("the `url` field was not set on the updater response");
    const json* signature = member(document, "signature");
    if (!signature || signature->is_null()) {
        return Error("the `signature` field was not set on the updater response");
    }
    PlatformEntry single;
    single.url = ZENAK_TRY(read_url(*url));
    single.signature = ZENAK_TRY(read_string(*signature));
    manifest.single = std::move(single);
    return manifest;
}

}  // namespace zenak
