// The update manifest: the JSON document an update endpoint answers with.
#pragma once

#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "support/result.h"
#include "support/rfc3339.h"
#include "support/semver.h"

namespace zenak {

struct PlatformEntry {
    std::string url;  // serialized absolute URL
    std::string signature;
    bool operator==(const PlatformEntry&) const = default;
};

struct ReleaseManifest {
    Version version;  // leading "v" characters removed
    std::optional<std::string> notes;
    std::optional<DateTime> pub_date;
    // Present: the per-platform form. Absent: the single-platform form, `single`.
    std::optional<std::map<std::string, PlatformEntry>> platforms;
    std::optional<PlatformEntry> single;
};

// Reads a manifest; keys not named here are ignored. Error texts: the version parser's message,
// "invalid value for `pub_date`: " + the date parser's message, "the `url` field was not set on
// the updater response", "the `signature` field was not set on the updater response", the URL
// parser's message for a URL that does not parse, and the JSON reader's message ("missing field
// `version`", "invalid type: …, expected …") for other mismatches.
Result<ReleaseManifest> read_release_manifest(const nlohmann::ordered_json& document);

}  // namespace zenak
