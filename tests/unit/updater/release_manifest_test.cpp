/*
 * Feeds JSON texts to read_release_manifest and checks the release it returns or the exact text of
 * its error. A manifest describes either one download at its top level or a map of downloads by
 * platform, and the presence of `platforms` decides which form is read. The malformed cases each
 * break one member, so the text can be tied to that member.
 */
#include "updater/release_manifest.h"

#include <gtest/gtest.h>

namespace zenak {
namespace {

using json = nlohmann::ordered_json;

// An accepted manifest gives "ok", which matches none of the expected texts, so a malformed case
// that slips through fails its comparison. The text must be valid JSON, because json::parse throws
// otherwise.
std::string read_error(const std::string& text) {
    auto manifest = read_release_manifest(json::parse(text));
    return manifest.ok() ? "ok" : manifest.error().text();
}

TEST(ReleaseManifest, ReadsBothForms) {
    // `name` stands in for `version` here and its leading "v" is dropped. A null `notes` counts as
    // absent, and the unknown member `extra` is ignored.
    auto single = read_release_manifest(json::parse(
        R"({"name":"v1.2.3","notes":null,"pub_date":"2024-05-01T10:00:00Z","url":"https://h.example/a b.tar.gz","signature":"s","extra":{}})"));
    ASSERT_TRUE(single.ok()) << single.error().text();
    EXPECT_EQ(single->version.to_string(), "1.2.3");
    EXPECT_FALSE(single->notes);
    ASSERT_TRUE(single->pub_date);
    EXPECT_EQ(single->pub_date->hour, 10);
    ASSERT_TRUE(single->single);
    // The space in the URL comes back percent-encoded.
    EXPECT_EQ(single->single->url, "https://h.example/a%20b.tar.gz");
    EXPECT_FALSE(single->platforms);

    // The top-level url is a number, which would be a type error if it were read at all.
    auto per_platform = read_release_manifest(json::parse(
        R"({"version":"1.0.0","notes":"n","url":5,"platforms":{"linux-x86_64":{"url":"https://h.example/l","signature":"ls"}}})"));
    ASSERT_TRUE(per_platform.ok()) << per_platform.error().text();
    EXPECT_EQ(per_platform->notes, "n");
    ASSERT_TRUE(per_platform->platforms);
    EXPECT_EQ(per_platform->platforms->at("linux-x86_64"), (PlatformEntry{"https://h.example/l", "ls"}));
    EXPECT_FALSE(per_platform->single) << "the top-level url is ignored in the per-platform form";
}

TEST(ReleaseManifest, EveryMalformedMemberHasItsText) {
    // A null expected text marks the pub_date case, where only the start of the text is fixed. A
    // missing url is worded differently at the top level and inside a platform entry.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"url":"https://h/x","signature":"s"})", "missing field `version`"},
        {R"({"version":5,"url":"https://h/x","signature":"s"})", "invalid type: integer `5`, expected a string"},
        {R"({"version":"1.2","url":"https://h/x","signature":"s"})",
         "unexpected end of input after minor version number, expected '.'"},
        {R"({"version":"1.0.0","notes":true,"url":"https://h/x","signature":"s"})",
         "invalid type: boolean `true`, expected a string"},
        {R"({"version":"1.0.0","pub_date":"yesterday","url":"https://h/x","signature":"s"})", nullptr},
        {R"({"version":"1.0.0","signature":"s"})", "the `url` field was not set on the updater response"},
        {R"({"version":"1.0.0","url":"https://h/x"})", "the `signature` field was not set on the updater response"},
        {R"({"version":"1.0.0","url":"/relative","signature":"s"})", "relative URL without a base"},
        {R"({"version":"1.0.0","platforms":{"k":{"signature":"s"}}})", "missing field `url`"},
        {R"({"version":"1.0.0","platforms":{"k":{"url":"https://h/x"}}})", "missing field `signature`"},
        {R"({"version":"1.0.0","platforms":{"k":{"url":"https://h/x","signature":1.5}}})",
         "invalid type: floating point `1.5`, expected a string"},
        {R"({"version":"1.0.0","platforms":[]})", "invalid type: sequence, expected a map"},
        {R"(["version"])", "invalid type: sequence, expected struct RemoteRelease"},
    };
    for (const auto& [text, expected] : cases) {
        std::string error = read_error(text);
        if (expected) {
            EXPECT_EQ(error, expected) << text;
        } else {
            // rfind with position 0 can match only at the very start, so this tests for a prefix.
            // The next check makes sure that a reason follows it.
            EXPECT_EQ(error.rfind("invalid value for `pub_date`: ", 0), 0u) << error;
            EXPECT_GT(error.size(), std::string("invalid value for `pub_date`: ").size());
        }
    }
}

}  // namespace
}  // namespace zenak
