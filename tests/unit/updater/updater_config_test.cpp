/*
 * Feeds small JSON documents to the updater config parser and checks either the resulting fields
 * or the exact error text. One test reads accepted documents in two key spellings, the other walks
 * a table of refused ones and ends with the smallest accepted one. Nothing is shared between the
 * tests, and each document is parsed in memory.
 */
#include "updater/updater_config.h"

#include <gtest/gtest.h>

namespace zenak {
namespace {

using nlohmann::json;

TEST(UpdaterConfig, AcceptsCamelCaseAndKebabCaseKeys) {
    auto camel = UpdaterConfig::from_json(json::parse(R"({"endpoints":["https://feed.example/latest.json"],
        "pubkey":"cGs=","dangerousAcceptInvalidCerts":true,"windows":{"installMode":"quiet","installerArgs":["/S"]}})"));
    // Fatal on purpose: the lines below read through the result, which holds a config only when
    // parsing succeeded.
    ASSERT_TRUE(camel.ok()) << camel.error().text();
    ASSERT_EQ(camel->endpoints.size(), 1u);
    EXPECT_EQ(camel->endpoints[0].href(), "https://feed.example/latest.json");
    EXPECT_EQ(camel->pubkey, "cGs=");
    EXPECT_TRUE(camel->dangerous_accept_invalid_certs);
    // The JSON sets only the certificate flag, so this shows that hostname checking is not relaxed
    // along with it and that an absent flag reads as false.
    EXPECT_FALSE(camel->dangerous_accept_invalid_hostnames);
    ASSERT_TRUE(camel->windows);
    EXPECT_EQ(camel->windows->install_mode, WindowsInstallMode::Quiet);
    EXPECT_EQ(camel->windows->installer_args, std::vector<std::string>{"/S"});

    // The plain `http` endpoint is accepted here because the insecure transport key is true; the
    // first refused case below has no such key.
    auto kebab = UpdaterConfig::from_json(json::parse(R"({"endpoints":["http://127.0.0.1:8080/x"],"pubkey":"cGs=",
        "dangerous-insecure-transport-protocol":true,"dangerous-accept-invalid-hostnames":true,
        "windows":{"install-mode":"basicUi","installer-args":[]}})"));
    ASSERT_TRUE(kebab.ok()) << kebab.error().text();
    EXPECT_TRUE(kebab->dangerous_insecure_transport_protocol);
    EXPECT_TRUE(kebab->dangerous_accept_invalid_hostnames);
    EXPECT_EQ(kebab->windows->install_mode, WindowsInstallMode::BasicUi);
}

TEST(UpdaterConfig, RefusesWhatItCannotUse) {
    // Texts are compared in full, so rewording a parser message breaks its row. In the second row
    // one good endpoint does not rescue the list, and the upper-case `HTTP` is still recognised as
    // insecure.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"endpoints":["http://feed.example/x"],"pubkey":"k"})",
         "The configured updater endpoint must use a secure protocol like `https`."},
        {R"({"endpoints":["https://a.example/","HTTP://b.example/"],"pubkey":"k"})",
         "The configured updater endpoint must use a secure protocol like `https`."},
        {R"({"endpoints":["https://a.example/"]})", "missing field `pubkey`"},
        {R"({"endpoints":"https://a.example/","pubkey":"k"})",
         "invalid type: string \"https://a.example/\", expected a sequence"},
        {R"({"endpoints":["/relative"],"pubkey":"k"})", "relative URL without a base"},
        {R"({"pubkey":"k","dangerousAcceptInvalidCerts":"yes"})", "invalid type: string \"yes\", expected a boolean"},
        {R"({"pubkey":"k","windows":{"installMode":"loud"}})",
         "unknown variant `loud`, expected one of `basicUi`, `quiet`, `passive`"},
    };
    for (const auto& [text, expected] : cases) {
        auto config = UpdaterConfig::from_json(json::parse(text));
        ASSERT_FALSE(config.ok()) << text;
        EXPECT_EQ(config.error().text(), expected) << text;
    }
    // A missing endpoint list is valid and reads as empty, while a missing `pubkey` is an error.
    // The last two table rows rely on this, since they leave endpoints out to reach the field they
    // test.
    auto empty = UpdaterConfig::from_json(json::parse(R"({"pubkey":"k"})"));
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->endpoints.empty());
}

}  // namespace
}  // namespace zenak
