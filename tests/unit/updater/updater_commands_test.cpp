// The updater commands through the bridge, against a local HTTPS feed serving packages
// published with the real tools.
#include "updater/updater_commands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include "bridge/fake_host.h"
#include "support/base64.h"
#include "updater/package_builder.h"
#include "updater/test_helpers.h"

namespace zenak {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::FeedServer;

constexpr const char* k_identifier = "com.oskelvarin.zenak-terminal";
constexpr std::uint32_t k_channel = 77;

class UpdaterCommands : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* old = std::getenv("TMPDIR")) m_old_tmpdir = old;
        setenv("TMPDIR", tmp.path().c_str(), 1);
        key = test::make_minisign_key(work.path());
        bundle = apps.path() / "Zenak Terminal.app";
        test::write_text(bundle / "Contents/Info.plist", test::info_plist(k_identifier));
        test::write_text(bundle / "Contents/MacOS/zenak-terminal", "old binary");
        publish("0.2.0");

        UpdaterEnvironment environment;
        environment.running_version = *Version::parse("0.1.4");
        environment.app_name = "Zenak Terminal";
        environment.identifier = k_identifier;
        environment.extra_ca_pem = test::test_pki().ca_pem;
        environment.executable_path = [this]() -> Result<fs::path> { return bundle / "Contents/MacOS/zenak-terminal"; };
        environment.platform = {"linux", "x86_64", BundleType::App};
        environment.run_privileged = [](const std::string&) -> Result<void> { return Error("not in tests"); };
        environment.proxy_environment = EnvironmentMap{};
        harness.bridge->registry().add(make_updater_group(std::move(environment)));
        auto setup = harness.bridge->registry().initialize([this](std::string_view name) {
            return name == "updater" ? json{{"endpoints", {server.url("/latest.json")}},
                                            {"pubkey", base64_encode(std::string_view(key->public_key_text))}}
                                     : json(nullptr);
        });
        ASSERT_TRUE(setup.ok()) << setup.error().text();
    }
    void TearDown() override {
        if (m_old_tmpdir) {
            setenv("TMPDIR", m_old_tmpdir->c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
    }

    // Publishes a release of the bundle with the real tools and serves it.
    void publish(const std::string& version, const json& extra_routes = json::object()) {
        fs::path source = work.path() / ("source-" + version) / "Zenak Terminal.app";
        test::write_text(source / "Contents/Info.plist", test::info_plist(k_identifier));
        test::write_text(source / "Contents/MacOS/zenak-terminal", "binary " + version);
        test::must_run(test::publish_update_command(
            {"--bundle", source.string(), "--version", version, "--secret-key", key->secret_key_file.string(),
             "--url-base", server.url("/files"), "--out", (work.path() / "out").string(), "--archive-name",
             "zenak-" + version + ".tar.gz", "--platform", "linux-x86_64", "--notes", "Release " + version,
             "--pub-date", "2024-05-01T10:00:00.500+02:00"}));
        json routes = {{"/latest.json", {{"body_file", (work.path() / "out/latest.json").string()}}}};
        routes["/files/zenak-" + version + ".tar.gz"] = {
            {"body_file", (work.path() / "out" / ("zenak-" + version + ".tar.gz")).string()}};
        routes.update(extra_routes);
        server.set_routes(routes);
    }

    // Calls a command as the page would and waits for its one reply: "ok <json>" or "error <json>".
    std::string call(const std::string& name, const json& body) {
        auto reply = std::make_shared<std::optional<InvokeReply>>();
        InvokeRequest request;
        request.command = "plugin:updater|" + name;
        request.callback = 1;
        request.error = 2;
        request.origin_url = "https://terminal.example.com/";
        request.body = body;
        request.invoke_key = testing::k_test_key;
        harness.bridge->route("main", std::move(request), [reply](InvokeReply r) { *reply = std::move(r); });
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!*reply && std::chrono::steady_clock::now() < deadline) harness.host.drain_after_post();
        if (!*reply) return "no reply";
        harness.host.drain();  // channel messages posted before the reply
        return std::string((*reply)->is_error() ? "error " : "ok ") + (*reply)->text();
    }

    json ok_value(const std::string& reply) {
        EXPECT_EQ(reply.rfind("ok ", 0), 0u) << reply;
        return reply.rfind("ok ", 0) == 0 ? json::parse(reply.substr(3)) : json();
    }

    std::uint32_t check_rid(const json& args = json::object()) {
        json metadata = ok_value(call("check", args));
        return metadata.is_object() ? metadata["rid"].get<std::uint32_t>() : 0;
    }

    // What the page's channel callback received: each message's JSON, then "end N".
    std::vector<std::string> channel_messages() {
        std::vector<std::string> out;
        const std::string prefix = "window.__SHELL_INTERNALS__.runCallback(" + std::to_string(k_channel) + ", ";
        static const std::regex message(R"(^\{ message: (.*), index: (\d+) \}\)$)");
        static const std::regex end(R"(^\{ end: true, index: (\d+) \}\)$)");
        for (const auto& script : harness.host.scripts["main"]) {
            if (script.rfind(prefix, 0) != 0) continue;
            std::string rest = script.substr(prefix.size());
            std::smatch m;
            if (std::regex_match(rest, m, message)) out.push_back(json::parse(m[1].str()).dump());
            if (std::regex_match(rest, m, end)) out.push_back("end " + m[1].str());
        }
        return out;
    }

    std::size_t handles() { return harness.bridge->resources().webview("main")->size(); }

    test::TempDir tmp, apps, work;
    FeedServer server;
    std::optional<test::MinisignKey> key;
    fs::path bundle;
    std::optional<std::string> m_old_tmpdir;
    testing::BridgeHarness harness{{"plugin:updater|check", "plugin:updater|download", "plugin:updater|install",
                                    "plugin:updater|download_and_install"}};
};

const std::string k_channel_arg = "__CHANNEL__:" + std::to_string(k_channel);

TEST_F(UpdaterCommands, CheckReturnsMetadataInOrderAndHoldsTheUpdate) {
    json metadata = ok_value(call("check", json::object()));
    ASSERT_TRUE(metadata.is_object());
    std::vector<std::string> keys;
    auto ordered = nlohmann::ordered_json::parse(call("check", json::object()).substr(3));
    for (const auto& item : ordered.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"rid", "currentVersion", "version", "date", "body", "rawJson"}));
    EXPECT_EQ(metadata["currentVersion"], "0.1.4");
    EXPECT_EQ(metadata["version"], "0.2.0");
    EXPECT_EQ(metadata["date"], "2024-05-01T10:00:00.5+02:00");
    EXPECT_EQ(metadata["body"], "Release 0.2.0");
    EXPECT_EQ(metadata["rawJson"], json::parse(test::read_text(work.path() / "out/latest.json")));
    EXPECT_EQ(handles(), 2u) << "each offering check adds a handle";
}

TEST_F(UpdaterCommands, CheckWithoutAnUpdateIsNullAndAddsNoHandle) {
    server.set_routes({{"/latest.json", {{"status", 204}}}});
    EXPECT_EQ(call("check", json::object()), "ok null");
    publish("0.1.4");
    EXPECT_EQ(call("check", json::object()), "ok null");
    EXPECT_EQ(handles(), 0u);
}

TEST_F(UpdaterCommands, CheckArgumentsAndTheirFailures) {
    const std::pair<json, std::string> cases[] = {
        {{{"target", "darwin-universal"}},
         "error \"the platform `darwin-universal` was not found in the response `platforms` object\""},
        {{{"headers", json::array({json::array({"Bad Name", "x"})})}}, "error \"invalid HTTP header name\""},
        {{{"headers", json::array({json::array({"X-Ok", "a\nb"})})}}, "error \"failed to parse header value\""},
        {{{"proxy", "not a url"}}, "error \"relative URL without a base\""},
        {{{"proxy", "ftp://proxy.example/"}}, "error \"builder error\""},
        {{{"timeout", -1}},
         "error \"invalid args `timeout` for command `check`: invalid value: integer `-1`, expected u64\""},
        {{{"allowDowngrades", true}, {"target", "linux-x86_64"}, {"timeout", nullptr}}, ""},
    };
    for (const auto& [args, expected] : cases) {
        std::string reply = call("check", args);
        if (expected.empty()) {
            EXPECT_EQ(reply.rfind("ok {", 0), 0u) << args.dump() << ": " << reply;
        } else {
            EXPECT_EQ(reply, expected) << args.dump();
        }
    }
}

TEST_F(UpdaterCommands, RepeatedHeadersCheckKeepsTheLastDownloadSendsBoth) {
    const json pairs = json::array({json::array({"X-Channel", "beta"}), json::array({"X-Channel", "stable"})});
    std::uint32_t rid = check_rid({{"headers", pairs}});
    ok_value(call("download", {{"rid", rid}, {"onEvent", k_channel_arg}, {"headers", pairs}}));
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(FeedServer::header_values(requests[0], "X-Channel"), std::vector<std::string>{"stable"});
    EXPECT_EQ(FeedServer::header_values(requests[1], "X-Channel"), (std::vector<std::string>{"beta", "stable"}));
    EXPECT_EQ(FeedServer::header_values(requests[1], "Accept"), std::vector<std::string>{"application/octet-stream"});

    // Without "headers" the download keeps those of the check.
    ok_value(call("download", {{"rid", rid}, {"onEvent", k_channel_arg}}));
    EXPECT_EQ(FeedServer::header_values(server.requests().at(2), "X-Channel"), std::vector<std::string>{"stable"});
}

TEST_F(UpdaterCommands, ACheckTimeoutDoesNotCarryOverToTheDownload) {
    publish("0.2.0", {{"/files/zenak-0.2.0.tar.gz",
                       {{"body_file", (work.path() / "out/zenak-0.2.0.tar.gz").string()}, {"delay", 1.5}}}});
    std::uint32_t rid = check_rid({{"timeout", 1000}});
    json handle = ok_value(call("download", {{"rid", rid}, {"onEvent", k_channel_arg}}));
    EXPECT_TRUE(handle.is_number());
    // A timeout given to the download itself applies.
    EXPECT_EQ(call("download", {{"rid", rid}, {"onEvent", k_channel_arg}, {"timeout", 500}}),
              "error \"error sending request for url (" + server.url("/files/zenak-0.2.0.tar.gz") + ")\"");
}

TEST_F(UpdaterCommands, ProgressArrivesInOrderAndTheChannelEnds) {
    std::uint32_t rid = check_rid();
    json handle = ok_value(call("download", {{"rid", rid}, {"onEvent", k_channel_arg}}));
    ASSERT_TRUE(handle.is_number());
    auto messages = channel_messages();
    ASSERT_GE(messages.size(), 4u);
    auto size = fs::file_size(work.path() / "out/zenak-0.2.0.tar.gz");
    EXPECT_EQ(messages[0], json({{"event", "Started"}, {"data", {{"contentLength", size}}}}).dump());
    std::uint64_t total = 0;
    for (size_t i = 1; i + 2 < messages.size(); ++i) {
        auto m = json::parse(messages[i]);
        ASSERT_EQ(m["event"], "Progress") << messages[i];
        total += m["data"]["chunkLength"].get<std::uint64_t>();
    }
    EXPECT_EQ(total, size);
    EXPECT_EQ(messages[messages.size() - 2], R"({"event":"Finished"})");
    EXPECT_EQ(messages.back(), "end " + std::to_string(messages.size() - 1));
}

TEST_F(UpdaterCommands, AFailedSignatureStillFinishesTheProgressAndEndsTheChannel) {
    std::uint32_t rid = check_rid();
    // Serve other bytes under the signed name.
    test::write_text(work.path() / "out/other.tar.gz", "tampered");
    server.set_routes({{"/files/zenak-0.2.0.tar.gz", {{"body_file", (work.path() / "out/other.tar.gz").string()}}}});
    EXPECT_EQ(call("download", {{"rid", rid}, {"onEvent", k_channel_arg}}),
              "error \"The signature verification failed\"");
    auto messages = channel_messages();
    ASSERT_GE(messages.size(), 3u);
    EXPECT_EQ(messages[messages.size() - 2], R"({"event":"Finished"})");
    EXPECT_EQ(messages.back().rfind("end ", 0), 0u);
    EXPECT_EQ(handles(), 1u) << "no package handle for a package that failed";
}

TEST_F(UpdaterCommands, HandlesOfTheWrongKindOrUnknownAreInvalid) {
    std::uint32_t rid = check_rid();
    json bytes_rid = ok_value(call("download", {{"rid", rid}, {"onEvent", k_channel_arg}}));
    const std::uint32_t package = bytes_rid.get<std::uint32_t>();
    auto invalid = [](std::uint32_t id) { return "error \"The resource id " + std::to_string(id) + " is invalid.\""; };
    EXPECT_EQ(call("download", {{"rid", package}, {"onEvent", k_channel_arg}}), invalid(package));
    EXPECT_EQ(call("install", {{"updateRid", package}, {"bytesRid", package}}), invalid(package));
    EXPECT_EQ(call("install", {{"updateRid", rid}, {"bytesRid", rid}}), invalid(rid));
    std::uint32_t unknown = rid ^ package ^ 0x5a5a5a5a;
    EXPECT_EQ(call("download_and_install", {{"rid", unknown}, {"onEvent", k_channel_arg}}), invalid(unknown));
    EXPECT_EQ(call("download", {{"rid", rid}, {"onEvent", "channel"}}),
              "error \"invalid channel value `channel`, expected a string in the `__CHANNEL__:ID` format\"");
}

TEST_F(UpdaterCommands, InstallReplacesTheBundleAndClosesThePackageHandle) {
    std::uint32_t rid = check_rid();
    std::uint32_t package = ok_value(call("download", {{"rid", rid}, {"onEvent", k_channel_arg}})).get<std::uint32_t>();
    EXPECT_EQ(call("install", {{"updateRid", rid}, {"bytesRid", package}}), "ok null");
    EXPECT_EQ(test::read_text(bundle / "Contents/MacOS/zenak-terminal"), "binary 0.2.0");
    EXPECT_EQ(call("install", {{"updateRid", rid}, {"bytesRid", package}}),
              "error \"The resource id " + std::to_string(package) + " is invalid.\"");

    // The same offered update with a new package works again.
    std::uint32_t again = ok_value(call("download", {{"rid", rid}, {"onEvent", k_channel_arg}})).get<std::uint32_t>();
    EXPECT_EQ(call("install", {{"updateRid", rid}, {"bytesRid", again}}), "ok null");
    EXPECT_EQ(handles(), 1u) << "the offered update stays";
    EXPECT_TRUE(fs::is_empty(tmp.path()));
}

TEST_F(UpdaterCommands, AFailedInstallKeepsBothHandles) {
    std::uint32_t rid = check_rid();
    std::uint32_t package = ok_value(call("download", {{"rid", rid}, {"onEvent", k_channel_arg}})).get<std::uint32_t>();
    fs::remove(bundle / "Contents/Info.plist");  // no longer recognisably this application's bundle
    EXPECT_EQ(call("install", {{"updateRid", rid}, {"bytesRid", package}}).rfind("error \"Refusing to replace ", 0), 0u);
    EXPECT_EQ(handles(), 2u);
    EXPECT_EQ(test::read_text(bundle / "Contents/MacOS/zenak-terminal"), "old binary");
}

TEST_F(UpdaterCommands, DownloadAndInstallInOneCall) {
    std::uint32_t rid = check_rid();
    EXPECT_EQ(call("download_and_install", {{"rid", rid}, {"onEvent", k_channel_arg}}), "ok null");
    EXPECT_EQ(test::read_text(bundle / "Contents/MacOS/zenak-terminal"), "binary 0.2.0");
    auto messages = channel_messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back().rfind("end ", 0), 0u);
    EXPECT_EQ(handles(), 1u) << "no package handle is made";
    EXPECT_TRUE(fs::is_empty(tmp.path()));
}

TEST(UpdaterGroup, AnInsecureEndpointFailsTheSetup) {
    testing::BridgeHarness harness;
    harness.bridge->registry().add(make_updater_group({}));
    auto setup = harness.bridge->registry().initialize([](std::string_view) {
        return json{{"endpoints", {"http://feed.example/latest.json"}}, {"pubkey", "x"}};
    });
    ASSERT_FALSE(setup.ok());
    EXPECT_EQ(setup.error().text(),
              "plugin updater failed to initialize: The configured updater endpoint must use a secure protocol like "
              "`https`.");
}

}  // namespace
}  // namespace zenak
