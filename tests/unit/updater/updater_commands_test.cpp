// The updater commands through the bridge, against a local HTTPS feed serving packages
// published with the real tools.
#include "updater/updater_commands.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <map>
#include <mutex>
#include <regex>
#include <thread>

#include "bridge/fake_host.h"
#include "support/base64.h"
#include "updater/elevated_command.h"
#include "updater/immutable.h"
#include "updater/package_builder.h"
#include "updater/system_polkit.h"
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
        // Stands in for the administrator prompt, which the user refuses; without it, the
        // production road: /usr/bin/pkexec starting the bundle's executable.
        environment.pkexec_path = standin_pkexec.empty() ? fs::path(test::k_pkexec) : standin_pkexec;
        environment.prompt_on_main_thread = prompt_on_main_thread;
        if (!real_pkexec && standin_pkexec.empty()) {
            environment.run_privileged = [this](const PrivilegedInstall& request) -> Result<void> {
                elevation_requests.push_back(request);
                if (on_elevation) return on_elevation(request);
                return Error("not in tests");
            };
        }
        environment.proxy_environment = EnvironmentMap{};
        environment.kept_bundle = kept_slot;
        environment.rollback_notice = rollback_notice;
        harness.bridge->registry().add(make_updater_group(std::move(environment)));
        auto setup = harness.bridge->registry().initialize([this](std::string_view name) {
            return name == "updater" ? json{{"endpoints", {server.url("/latest.json")}},
                                            {"pubkey", base64_encode(std::string_view(key->public_key_text))},
                                            {"dangerousInsecureTransportProtocol", insecure_transport}}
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

    // Publishes a release of the bundle with the real tools and serves it. `padding` bytes
    // (all the same, so they compress to almost nothing) go into a resource file.
    void publish(const std::string& version, const json& extra_routes = json::object(), std::size_t padding = 0) {
        fs::path source = work.path() / ("source-" + version) / "Zenak Terminal.app";
        test::write_text(source / "Contents/Info.plist", test::info_plist(k_identifier, "zenak-terminal", version));
        test::write_text(source / "Contents/MacOS/zenak-terminal", test::elf_executable("binary " + version));
        fs::permissions(source / "Contents/MacOS/zenak-terminal", fs::perms(0755));
        if (padding) test::write_text(source / "Contents/Resources/padding", std::string(padding, 'p'));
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

    // Serves `package` as release 0.2.0, signed with the configured key: whatever the bytes
    // are, they reach the installation. `route` adds to the package's route.
    void serve_signed(const std::vector<std::uint8_t>& package, const json& route = json::object()) {
        fs::path file = work.path() / "signed/package.tar.gz";
        test::write_text(file, std::string(package.begin(), package.end()));
        std::string signature = test::minisign_sign(*key, file);
        json manifest = {{"version", "0.2.0"},
                         {"platforms",
                          {{"linux-x86_64",
                            {{"url", server.url("/files/package.tar.gz")},
                             {"signature", base64_encode(std::string_view(signature))}}}}}};
        test::write_text(work.path() / "signed/latest.json", manifest.dump());
        json package_route = {{"body_file", file.string()}};
        if (route.is_object()) package_route.update(route);
        server.set_routes({{"/latest.json", {{"body_file", (work.path() / "signed/latest.json").string()}}},
                           {"/files/package.tar.gz", package_route}});
    }

    // The installed bundle is the one SetUp made, nothing else is beside it, and no working
    // directory is left in the temporary directory.
    void expect_bundle_intact(const std::string& context) {
        EXPECT_EQ(test::read_text(bundle / "Contents/MacOS/zenak-terminal"), "old binary") << context;
        EXPECT_EQ(test::read_text(bundle / "Contents/Info.plist"), test::info_plist(k_identifier)) << context;
        std::vector<std::string> beside, in_tmp;
        for (const auto& e : fs::directory_iterator(bundle.parent_path())) beside.push_back(e.path().filename());
        for (const auto& e : fs::directory_iterator(fs::temp_directory_path())) in_tmp.push_back(e.path().filename());
        EXPECT_EQ(beside, std::vector<std::string>{"Zenak Terminal.app"}) << context;
        EXPECT_EQ(in_tmp, std::vector<std::string>{}) << context;
    }

    // Calls a command as the page would; its reply lands in the result once the host is drained.
    std::shared_ptr<std::optional<InvokeReply>> start(const std::string& name, const json& body) {
        auto reply = std::make_shared<std::optional<InvokeReply>>();
        InvokeRequest request;
        request.command = "plugin:updater|" + name;
        request.callback = 1;
        request.error = 2;
        request.origin_url = "https://terminal.example.com/";
        request.body = body;
        request.invoke_key = testing::k_test_key;
        harness.bridge->route(testing::k_main_view, std::move(request),
                              [reply](InvokeReply r) { *reply = std::move(r); });
        return reply;
    }

    // Calls a command as the page would and waits for its one reply: "ok <json>" or "error <json>".
    std::string call(const std::string& name, const json& body) {
        auto reply = start(name, body);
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
    // Replaces every "<extraction>" in `pattern` with the pattern of an extraction directory
    // and matches the rest literally.
    static bool matches(const std::string& text, const std::string& pattern) {
        static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
        std::string escaped = std::regex_replace(pattern, special, R"(\$&)");
        std::string placeholder = "<extraction>";
        for (size_t at; (at = escaped.find(placeholder)) != std::string::npos;) {
            escaped.replace(at, placeholder.size(), "/[^`]*/shell_updated_app[A-Za-z0-9]{6}");
        }
        return std::regex_match(text, std::regex(escaped));
    }

    // The text of each channel message as the page's script receives it (not re-serialised:
    // the order of its keys is part of what the page sees).
    std::vector<std::string> channel_messages() {
        std::vector<std::string> out;
        const std::string prefix = "window.__SHELL_INTERNALS__.runCallback(" + std::to_string(k_channel) + ", ";
        static const std::regex message(R"(^\{ message: (.*), index: (\d+) \}\)$)");
        static const std::regex end(R"(^\{ end: true, index: (\d+) \}\)$)");
        // Messages a worker sent while the main thread was busy share one script, each call
        // in a try block of its own.
        for (const auto& script : harness.host.scripts["main"]) {
            for (auto at = script.find(prefix); at != std::string::npos; at = script.find(prefix, at + 1)) {
                const auto call_end = script.find("\n} catch", at);
                std::string rest =
                    script.substr(at + prefix.size(),
                                  call_end == std::string::npos ? std::string::npos : call_end - at - prefix.size());
                std::smatch m;
                if (std::regex_match(rest, m, message)) out.push_back(m[1].str());
                if (std::regex_match(rest, m, end)) out.push_back("end " + m[1].str());
            }
        }
        return out;
    }

    std::size_t handles() { return harness.bridge->resources().webview("main")->size(); }

    bool insecure_transport = false;  // the configuration's dangerousInsecureTransportProtocol
    bool real_pkexec = false;
    fs::path standin_pkexec;             // set: the default elevated step, through this program
    bool prompt_on_main_thread = false;  // the elevated step runs on the main thread (as on macOS)
    // What the stand-in for the administrator prompt does once it has recorded the request.
    std::function<Result<void>(const PrivilegedInstall&)> on_elevation;
    std::shared_ptr<KeptBundleSlot> kept_slot;  // none: the previous bundle is not kept
    std::optional<RollbackNotice> rollback_notice;
    test::TempDir tmp, apps, work;
    FeedServer server;
    std::optional<test::MinisignKey> key;
    fs::path bundle;
    std::optional<std::string> m_old_tmpdir;
    std::vector<PrivilegedInstall> elevation_requests;
    testing::BridgeHarness harness{{"plugin:updater|check", "plugin:updater|download", "plugin:updater|install",
                                    "plugin:updater|download_and_install", "plugin:updater|last_rollback"}};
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

// The page's check against a hostile feed: a manifest valid but for one ignored key nested
// 100,000 deep was accepted, and copying it into the reply exhausted the stack.
TEST_F(UpdaterCommands, ADeeplyNestedManifestIsAnErrorForThePage) {
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    server.set_routes({{"/latest.json",
                        {{"body", R"({"version":"0.2.0","url":")" + server.url("/p") + R"(","signature":"c2ln","x":)" +
                                      deep + "}"}}}});
    EXPECT_EQ(call("check", json::object()), "error \"error decoding response body: nested deeper than 128 levels\"");
    EXPECT_EQ(handles(), 0u);
}

// A proxy the page names carries the check and the download, whatever NO_PROXY says.
TEST_F(UpdaterCommands, ThePagesProxyIsUsedWhateverNoProxySays) {
    test::ConnectProxy proxy;
    test::ScopedEnvironment environment({{"NO_PROXY", "*"}, {"no_proxy", "*"}});
    json metadata = ok_value(call("check", {{"proxy", proxy.url()}}));
    ASSERT_TRUE(metadata.is_object());
    ok_value(call("download", {{"rid", metadata["rid"]}, {"onEvent", k_channel_arg}}));
    const std::string connect = "CONNECT 127.0.0.1:" + std::to_string(server.port()) + " HTTP/1.1";
    EXPECT_EQ(proxy.requests(), (std::vector<std::string>{connect, connect}));
}

class UpdaterCommandsAllowingInsecureTransport : public UpdaterCommands {
public:
    UpdaterCommandsAllowingInsecureTransport() { insecure_transport = true; }
};

// The restart after an installation gets the previous bundle, the running version's, to hold
// until the new version is up; a later installation's takes the place of an earlier one's.
class UpdaterCommandsKeepingThePreviousBundle : public UpdaterCommands {
public:
    UpdaterCommandsKeepingThePreviousBundle() { kept_slot = std::make_shared<KeptBundleSlot>(); }
};

TEST_F(UpdaterCommandsKeepingThePreviousBundle, AnInstallationLeavesThePreviousBundleForTheRestart) {
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(call("download_and_install", {{"rid", check_rid()}, {"onEvent", k_channel_arg}}), "ok null");
        EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 1) << round;
    }
    auto kept = kept_slot->take();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->bundle_path, bundle);
    EXPECT_EQ(kept->new_version, "0.2.0");
    EXPECT_EQ(kept->previous_version, "0.1.4");
    EXPECT_EQ(test::read_text(kept->kept.path() / "previous_app/Contents/MacOS/zenak-terminal"),
              test::elf_executable("binary 0.2.0"))
        << "the second installation replaced the first one's result";
    kept.reset();
    EXPECT_TRUE(fs::is_empty(tmp.path()));
}

class UpdaterCommandsAfterARollback : public UpdaterCommands {
public:
    UpdaterCommandsAfterARollback() { rollback_notice = RollbackNotice{RollbackReason::exited, 1, "0.2.0", "0.1.4"}; }
};

TEST_F(UpdaterCommands, LastRollbackIsNullWithoutOne) { EXPECT_EQ(call("last_rollback", json::object()), "ok null"); }

TEST_F(UpdaterCommandsAfterARollback, LastRollbackTellsThePageWhy) {
    EXPECT_EQ(call("last_rollback", json::object()),
              R"(ok {"reason":"exited","code":1,"failedVersion":"0.2.0","restoredVersion":"0.1.4",)"
              R"("notRestored":null,"keptAt":null,)"
              R"("message":"Version 0.2.0 exited with status 1 before it was up; 0.1.4 was restored."})");
}

// The feed's https endpoint redirects to a plain-http copy of the manifest.
TEST_F(UpdaterCommands, ACheckIsNotRedirectedFromHttpsToHttp) {
    FeedServer plain({.plain = true});
    plain.set_routes({{"/latest.json", {{"body_file", (work.path() / "out/latest.json").string()}}}});
    server.set_routes({{"/latest.json", {{"status", 302}, {"headers", {{"Location", plain.url("/latest.json")}}}}}});
    EXPECT_EQ(call("check", json::object()), "error \"error following redirect for url (" + server.url("/latest.json") +
                                                 "): a redirect from https to http (" + plain.url("/latest.json") +
                                                 ") is refused\"");
    EXPECT_TRUE(plain.requests().empty());
}

TEST_F(UpdaterCommandsAllowingInsecureTransport, ACheckMayBeRedirectedToHttp) {
    FeedServer plain({.plain = true});
    plain.set_routes({{"/latest.json", {{"body_file", (work.path() / "out/latest.json").string()}}}});
    server.set_routes({{"/latest.json", {{"status", 302}, {"headers", {{"Location", plain.url("/latest.json")}}}}}});
    EXPECT_EQ(call("check", json::object()).rfind("ok {", 0), 0u);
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

// Downloads the feed holds (it would answer only after two minutes) leave the bridge's other
// calls answering, and its shutdown cancels them instead of waiting.
TEST_F(UpdaterCommands, HeldDownloadsHoldUpNeitherOtherCallsNorTheShutdown) {
    const std::string package = "/files/zenak-0.2.0.tar.gz";
    publish("0.2.0", {{package, {{"body_file", (work.path() / "out/zenak-0.2.0.tar.gz").string()}, {"delay", 120}}}});
    std::uint32_t rid = check_rid();
    std::vector<std::shared_ptr<std::optional<InvokeReply>>> held;
    held.push_back(start("download", {{"rid", rid}, {"onEvent", k_channel_arg}}));
    const auto requested = [&] {
        std::size_t count = 0;
        for (const json& request : server.requests()) count += request["path"] == package;
        return count;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (requested() < held.size() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(requested(), held.size());
    // One download per web view at a time: a feed that holds one cannot be made to hold the
    // package's memory many times over. Either command is refused at once, and asks nothing.
    const std::string busy =
        "error " + json("Another update download of this page is still running; wait for it to end").dump();
    EXPECT_EQ(call("download", {{"rid", rid}, {"onEvent", k_channel_arg}}), busy);
    EXPECT_EQ(call("download_and_install", {{"rid", rid}, {"onEvent", k_channel_arg}}), busy);
    EXPECT_EQ(requested(), held.size());

    EXPECT_EQ(ok_value(call("check", json::object()))["version"], "0.2.0");

    EXPECT_TRUE(harness.bridge->shutdown(std::chrono::seconds(30)));
    harness.host.drain();
    for (const auto& reply : held) {
        // Unanswered is as good: the page is going away.
        if (!*reply) continue;
        EXPECT_TRUE((*reply)->is_error());
        EXPECT_EQ(
            (*reply)->text(),
            json("error sending request for url (" + server.url(package) + "): the transfer was cancelled").dump());
    }
}

TEST_F(UpdaterCommands, ProgressArrivesInOrderAndTheChannelEnds) {
    std::uint32_t rid = check_rid();
    json handle = ok_value(call("download", {{"rid", rid}, {"onEvent", k_channel_arg}}));
    ASSERT_TRUE(handle.is_number());
    auto messages = channel_messages();
    ASSERT_GE(messages.size(), 4u);
    auto size = fs::file_size(work.path() / "out/zenak-0.2.0.tar.gz");
    EXPECT_EQ(messages[0], R"({"event":"Started","data":{"contentLength":)" + std::to_string(size) + "}}");
    std::uint64_t total = 0;
    static const std::regex progress(R"(^\{"event":"Progress","data":\{"chunkLength":(\d+)\}\}$)");
    for (size_t i = 1; i + 2 < messages.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(messages[i], m, progress)) << messages[i];
        total += std::stoull(m[1].str());
    }
    EXPECT_EQ(total, size);
    EXPECT_EQ(messages[messages.size() - 2], R"({"event":"Finished"})");
    EXPECT_EQ(messages.back(), "end " + std::to_string(messages.size() - 1));
}

// Other bytes under the signed name, sent in three pieces: the page hears of each piece, of the
// end of the transfer, and then of the failed check.
TEST_F(UpdaterCommands, AFailedSignatureStillFinishesTheProgressAndEndsTheChannel) {
    std::uint32_t rid = check_rid();
    server.set_routes({{"/files/zenak-0.2.0.tar.gz",
                        {{"body", std::string(32868, 't')}, {"chunks", {16384, 16384}}, {"pause", 0.2}}}});
    EXPECT_EQ(call("download", {{"rid", rid}, {"onEvent", k_channel_arg}}),
              "error \"The signature verification failed\"");
    EXPECT_EQ(channel_messages(), (std::vector<std::string>{
                                      R"({"event":"Started","data":{"contentLength":32868}})",
                                      R"({"event":"Progress","data":{"chunkLength":16384}})",
                                      R"({"event":"Progress","data":{"chunkLength":16384}})",
                                      R"({"event":"Progress","data":{"chunkLength":100}})",
                                      R"({"event":"Finished"})",
                                      "end 5",
                                  }));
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
    EXPECT_EQ(test::read_text(bundle / "Contents/MacOS/zenak-terminal"), test::elf_executable("binary 0.2.0"));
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
    EXPECT_EQ(call("install", {{"updateRid", rid}, {"bytesRid", package}}).rfind("error \"Refusing to replace ", 0),
              0u);
    EXPECT_EQ(handles(), 2u);
    EXPECT_EQ(test::read_text(bundle / "Contents/MacOS/zenak-terminal"), "old binary");
}

TEST_F(UpdaterCommands, DownloadAndInstallInOneCall) {
    std::uint32_t rid = check_rid();
    EXPECT_EQ(call("download_and_install", {{"rid", rid}, {"onEvent", k_channel_arg}}), "ok null");
    EXPECT_EQ(test::read_text(bundle / "Contents/MacOS/zenak-terminal"), test::elf_executable("binary 0.2.0"));
    auto messages = channel_messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back().rfind("end ", 0), 0u);
    EXPECT_EQ(handles(), 1u) << "no package handle is made";
    EXPECT_TRUE(fs::is_empty(tmp.path()));
}

// Faults between the feed and the installed bundle, each through "download_and_install" as the
// page calls it: the page gets an error text, the installed bundle stays as it was, and no
// working directory is left. The packages with bad contents carry a valid signature, as only
// the publisher could make them, so that they reach the installation.
TEST_F(UpdaterCommands, FaultsDuringAnUpdateLeaveTheBundleIntact) {
    const std::string published = (work.path() / "out/zenak-0.2.0.tar.gz").string();
    const std::string bytes = test::read_text(published);
    const std::vector<std::uint8_t> package(bytes.begin(), bytes.end());
    const fs::path outside = work.path() / "outside";
    test::write_text(outside / "secret", "secret");

    // A whole gzip stream around a tar archive that ends in the middle of its second entry.
    std::vector<std::uint8_t> tar =
        test::make_package({test::file("Zenak Terminal.app/Contents/Info.plist", test::info_plist(k_identifier)),
                            test::file("Zenak Terminal.app/Contents/MacOS/zenak-terminal", std::string(4000, 'b'))},
                           test::Compression::None);
    test::write_text(work.path() / "cut.tar", std::string(tar.begin(), tar.begin() + 2048));
    test::must_run({"gzip", "-n", "-f", (work.path() / "cut.tar").string()});
    const std::string cut_tar = test::read_text(work.path() / "cut.tar.gz");

    // A bundle with one more entry.
    auto bundle_and = [&](test::TarEntry extra) {
        return test::make_package({test::directory("Zenak Terminal.app/"),
                                   test::file("Zenak Terminal.app/Contents/Info.plist", test::info_plist(k_identifier)),
                                   test::file("Zenak Terminal.app/Contents/MacOS/zenak-terminal", "binary 0.2.0"),
                                   extra});
    };
    auto bundle_and_two = [&](test::TarEntry link, test::TarEntry through) {
        return test::make_package(
            {test::file("Zenak Terminal.app/Contents/Info.plist", test::info_plist(k_identifier)), link, through});
    };
    const std::string loop_url = server.url("/files/package.tar.gz");
    // A whole release, as signed once by the publisher, with its own version and executable.
    auto release = [&](const std::string& version, const std::string& executable) {
        return test::make_package({test::directory("Zenak Terminal.app/"),
                                   test::file("Zenak Terminal.app/Contents/Info.plist",
                                              test::info_plist(k_identifier, "zenak-terminal", version)),
                                   test::file("Zenak Terminal.app/Contents/MacOS/zenak-terminal", executable, 0755)});
    };
    std::string aarch64 = test::elf_executable("binary 0.2.0");
    aarch64[18] = static_cast<char>(183);

    struct Case {
        const char* name;
        std::vector<std::uint8_t> package;
        json route;
        json args;
        std::string reply;  // "<extraction>" stands for the extraction directory
    } cases[] = {
        // The stall's budget covers a TLS handshake on a loaded machine (or under the
        // sanitizers) with room to spare: the client must fail on the stalled body.
        {"the server closes the connection mid-body",
         package,
         json::object({{"close_after", package.size() / 2}}),
         {},
         R"(error "request or response body error")"},
        {"the server stalls past the timeout",
         package,
         {{"chunks", {package.size() / 2}}, {"pause", 60}},
         json::object({{"timeout", 6000}}),
         R"(error "request or response body error")"},
        {"a redirect loop",
         package,
         {{"status", 302}, {"headers", {{"Location", "/files/package.tar.gz"}}}},
         {},
         "error \"error following redirect for url (" + loop_url + ")\""},
        {"not gzip",
         {'P', 'K', 3, 4, 'n', 'o', 't', ' ', 'g', 'z', 'i', 'p'},
         {},
         {},
         R"(error "invalid gzip header")"},
        {"a gzip stream cut short",
         {package.begin(), package.begin() + package.size() / 2},
         {},
         {},
         R"(error "truncated gzip input")"},
        {"a tar archive cut short", {cut_tar.begin(), cut_tar.end()}, {}, {}, R"(error "Truncated tar archive")"},
        {"an entry with ..",
         bundle_and(test::file("Zenak Terminal.app/../../escaped", "x")),
         {},
         {},
         "error \"failed to unpack `Zenak Terminal.app/../../escaped` into `<extraction>`: the path leads outside "
         "the package\""},
        {"an absolute entry",
         bundle_and(test::file((outside / "evil").string(), "x")),
         {},
         {},
         "error \"failed to unpack `" + (outside / "evil").string() +
             "` into `<extraction>`: the path leads outside the package\""},
        // A link out of the bundle is refused where it stands, before anything is written
        // through it; one inside is never written through either.
        {"a symbolic link to an absolute path outside, written through",
         bundle_and_two(test::symlink("Zenak Terminal.app/Contents/Resources", outside.string()),
                        test::file("Zenak Terminal.app/Contents/Resources/evil", "x")),
         {},
         {},
         "error \"failed to unpack `Zenak Terminal.app/Contents/Resources` into `<extraction>`: the symbolic link "
         "leads outside the package\""},
        {"a relative symbolic link leading outside, written through",
         bundle_and_two(test::symlink("Zenak Terminal.app/up", "../../" + work.path().filename().string() + "/outside"),
                        test::file("Zenak Terminal.app/up/evil", "x")),
         {},
         {},
         "error \"failed to unpack `Zenak Terminal.app/up` into `<extraction>`: the symbolic link leads outside the "
         "package\""},
        {"a symbolic link inside, written through",
         bundle_and_two(test::symlink("Zenak Terminal.app/in", "Contents"),
                        test::file("Zenak Terminal.app/in/evil", "x")),
         {},
         {},
         "error \"failed to unpack `<extraction>/in`: a symbolic link is in the way\""},
        {"an older signed release offered as 0.2.0 (a rollback)",
         release("0.1.0", test::elf_executable("binary 0.1.0")),
         {},
         {},
         R"(error "Refusing the update: the new bundle's version 0.1.0 is not the offered version 0.2.0")"},
        {"a signed release for another architecture",
         release("0.2.0", aarch64),
         {},
         {},
         "error \"Refusing the update: the new bundle's executable `zenak-terminal` is not built for this system (it "
         "must be an ELF x86-64 executable)\""},
        {"a hard link to a file outside",
         bundle_and(test::hardlink("Zenak Terminal.app/copy", "Zenak Terminal.app/../../outside/secret")),
         {},
         {},
         "error \"failed to unpack `Zenak Terminal.app/copy` into `<extraction>`: the hard link leads outside the "
         "package\""},
    };
    for (const auto& c : cases) {
        serve_signed(c.package, c.route);
        std::uint32_t rid = check_rid();
        json args = {{"rid", rid}, {"onEvent", k_channel_arg}};
        if (c.args.is_object()) args.update(c.args);
        std::string reply = call("download_and_install", args);
        EXPECT_TRUE(matches(reply, c.reply)) << c.name << "\n  got:      " << reply << "\n  expected: " << c.reply;
        expect_bundle_intact(c.name);
        EXPECT_FALSE(fs::exists(outside / "evil")) << c.name;
        EXPECT_FALSE(fs::exists(tmp.path().parent_path() / "escaped")) << c.name;
        EXPECT_EQ(test::read_text(outside / "secret"), "secret") << c.name;
    }
    EXPECT_TRUE(elevation_requests.empty());
}

// A tmpfs of a given size, mounted for one test.
class SmallTmpfs {
public:
    SmallTmpfs(const fs::path& where, const std::string& size) : m_path(where) {
        fs::create_directories(where);
        std::string options = "size=" + size + ",mode=0755";
        if (mount("tmpfs", where.c_str(), "tmpfs", 0, options.c_str()) != 0) m_error = std::strerror(errno);
    }
    ~SmallTmpfs() {
        if (m_error.empty()) umount2(m_path.c_str(), MNT_DETACH);
    }
    const std::string& error() const { return m_error; }

private:
    fs::path m_path;
    std::string m_error;
};

// The bundle's folder is on a small tmpfs with too little room for the new bundle. The system
// temporary directory is on another file system, so the working directories go beside the
// bundle and the extraction runs out of space there.
TEST_F(UpdaterCommands, ABundleFolderOnAFullFileSystem) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    const fs::path mount_point = work.path() / "small";
    SmallTmpfs tmpfs(mount_point, "1m");
    if (!tmpfs.error().empty()) GTEST_SKIP() << "mount -t tmpfs is not permitted here: " << tmpfs.error();
    const fs::path apps_on_tmpfs = mount_point / "apps";
    bundle = apps_on_tmpfs / "Zenak Terminal.app";
    test::write_text(bundle / "Contents/Info.plist", test::info_plist(k_identifier));
    test::write_text(bundle / "Contents/MacOS/zenak-terminal", "old binary");
    publish("0.2.0", json::object(), 4 << 20);

    struct Case {
        const char* name;
        bool fill;  // take every free byte before the update
        std::string reply;
    } cases[] = {
        {"less room than the new bundle needs", false,
         "error \"failed to unpack `Zenak Terminal.app/Contents/Resources/padding` into `<extraction>`: "
         "Write failed: No space left on device (os error 28)\""},
        {"no room at all", true,
         "error \"failed to unpack `Zenak Terminal.app/Contents/Info.plist` into `<extraction>`: Write failed: No "
         "space left on device (os error 28)\""},
    };
    for (const auto& c : cases) {
        fs::path filler = mount_point / "filler";
        if (c.fill) {
            std::ofstream out(filler, std::ios::binary);
            std::string block(4096, 'f');
            while (out.write(block.data(), block.size())) {}
        }
        std::uint32_t rid = check_rid();
        std::string reply = call("download_and_install", {{"rid", rid}, {"onEvent", k_channel_arg}});
        EXPECT_TRUE(matches(reply, c.reply)) << c.name << "\n  got:      " << reply << "\n  expected: " << c.reply;
        expect_bundle_intact(c.name);
        fs::remove(filler);
    }
}

// The bundle's folder belongs to root and the installation runs as nobody: it asks for
// administrator rights, and the user refuses. The test runs itself again as nobody (the
// part below the environment check), once with the temporary directory on the bundle's file
// system and once on another one.
TEST_F(UpdaterCommands, ABundleFolderTheUserMayNotWriteAsksForElevation) {
    if (const char* locked_bundle = std::getenv("ZENAK_TEST_LOCKED_BUNDLE")) {
        ASSERT_NE(geteuid(), 0u);
        bundle = locked_bundle;
        std::uint32_t rid = check_rid();
        std::string reply = call("download_and_install", {{"rid", rid}, {"onEvent", k_channel_arg}});
        EXPECT_EQ(reply, R"(error "Failed to move the new app into place")");
        ASSERT_EQ(elevation_requests.size(), 1u);
        EXPECT_EQ(elevation_requests[0].bundle_path, bundle);
        EXPECT_EQ(elevation_requests[0].version, "0.2.0");
        EXPECT_EQ(test::read_text(work.path() / "out/zenak-0.2.0.tar.gz").size(), elevation_requests[0].package.size());
        EXPECT_FALSE(elevation_requests[0].signature.empty());
        EXPECT_EQ(elevation_requests[0].executable, bundle / "Contents/MacOS/zenak-terminal");
        EXPECT_EQ(elevation_requests[0].downgrades, Downgrades::Refused);
        expect_bundle_intact("as nobody");
        // The elevated step is told when the page asked with downgrades allowed, and only then.
        rid = check_rid({{"allowDowngrades", true}});
        EXPECT_EQ(call("download_and_install", {{"rid", rid}, {"onEvent", k_channel_arg}}),
                  R"(error "Failed to move the new app into place")");
        ASSERT_EQ(elevation_requests.size(), 2u);
        EXPECT_EQ(elevation_requests[1].downgrades, Downgrades::Allowed);
        return;
    }
    if (geteuid() != 0) GTEST_SKIP() << "running the installation as another user needs root";

    const fs::path locked = work.path() / "locked";
    const fs::path locked_bundle = locked / "Zenak Terminal.app";
    test::write_text(locked_bundle / "Contents/Info.plist", test::info_plist(k_identifier));
    test::write_text(locked_bundle / "Contents/MacOS/zenak-terminal", "old binary");
    // Everything on the way must be readable by nobody; the folder itself only writable by root.
    fs::permissions(work.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::permissions(locked, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);

    // The fixture's own temporary directory is private to root: its parent is shared.
    std::vector<fs::path> temporary_parents = {tmp.path().parent_path()};
    if (fs::is_directory("/dev/shm")) temporary_parents.push_back("/dev/shm");
    for (const auto& parent : temporary_parents) {
        test::TempDir nobody_tmp(parent);
        ASSERT_EQ(chown(nobody_tmp.path().c_str(), 65534, 65534), 0);
        std::string output;
        int status =
            test::run_program({"env", "ZENAK_TEST_LOCKED_BUNDLE=" + locked_bundle.string(),
                               "TMPDIR=" + nobody_tmp.path().string(), "HOME=" + nobody_tmp.path().string(), "setpriv",
                               "--reuid=65534", "--regid=65534", "--clear-groups", "--", test::this_program().string(),
                               "--gtest_filter=UpdaterCommands.ABundleFolderTheUserMayNotWriteAsksForElevation"},
                              &output);
        EXPECT_EQ(status, 0) << "temporary directory in " << parent << ":\n" << output;
        EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
        EXPECT_EQ(test::read_text(locked_bundle / "Contents/MacOS/zenak-terminal"), "old binary");
        std::vector<std::string> beside, left;
        for (const auto& e : fs::directory_iterator(locked)) beside.push_back(e.path().filename());
        for (const auto& e : fs::directory_iterator(nobody_tmp.path())) left.push_back(e.path().filename());
        EXPECT_EQ(beside, std::vector<std::string>{"Zenak Terminal.app"});
        EXPECT_EQ(left, std::vector<std::string>{}) << parent;
    }
}

// The update's download until its last progress message has reached the page; the elevated
// step comes next. False when it did not within a minute.
bool downloaded(testing::FakeHost& host, const std::function<std::vector<std::string>()>& messages) {
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         std::chrono::steady_clock::now() < deadline;) {
        host.drain_after_post();
        for (const auto& message : messages()) {
            if (message == R"({"event":"Finished"})") return true;
        }
    }
    return false;
}

// An exit's shutdown of the workers, as the application's clean-up runs it (2 s of grace), on a
// thread of its own: whether it ended within a minute, and whether every worker had ended.
std::optional<bool> shut_down_within_a_minute(Bridge& bridge) {
    auto ended = std::make_shared<std::promise<bool>>();
    auto future = ended->get_future();
    std::thread([&bridge, ended] { ended->set_value(bridge.shutdown(std::chrono::milliseconds(2000))); }).detach();
    if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return std::nullopt;
    return future.get();
}

// While the administrator prompt is open the page's other calls are answered: the prompt waits
// on a worker, never on the main thread. The bundle is immutable, so that even root's move into
// place fails and the update asks for rights.
TEST_F(UpdaterCommands, ThePageIsAnsweredWhileTheAdministratorPromptIsOpen) {
    test::ImmutableDirectory immutable(bundle);
    if (!immutable.set()) GTEST_SKIP() << "chattr +i is not permitted here: " << std::strerror(errno);
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false, answered = false, held = false;
    on_elevation = [&](const PrivilegedInstall&) -> Result<void> {
        std::unique_lock lock(mutex);
        open = true;
        changed.notify_all();
        // The user answers once the page has had its other answer, which never comes while this
        // holds the main thread.
        held = !changed.wait_for(lock, std::chrono::seconds(20), [&] { return answered; });
        return Error("refused");
    };
    auto install = start("download_and_install", {{"rid", check_rid()}, {"onEvent", k_channel_arg}});
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);;) {
        {
            std::lock_guard lock(mutex);
            if (open) break;
        }
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the prompt never opened";
        harness.host.drain_after_post();
    }
    EXPECT_EQ(call("last_rollback", json::object()), "ok null");
    {
        std::lock_guard lock(mutex);
        answered = true;
    }
    changed.notify_all();
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         !install->has_value() && std::chrono::steady_clock::now() < deadline;) {
        harness.host.drain_after_post();
    }
    ASSERT_TRUE(install->has_value());
    EXPECT_EQ((*install)->text(), R"("Failed to move the new app into place")");
    EXPECT_FALSE(held) << "the page's call was answered only after the prompt";
}

class UpdaterCommandsPromptOnMainThread : public UpdaterCommands {
public:
    UpdaterCommandsPromptOnMainThread() { prompt_on_main_thread = true; }
};

// Where the prompt must show from the main thread (macOS), an exit that begins after the step was
// posted there but before it ran does not wait for it: the ended loop never runs it, so the
// worker gives it up and the shutdown ends within its grace. The prompt never shows.
TEST_F(UpdaterCommandsPromptOnMainThread, AnExitBeforeThePostedPromptRanEndsWithinTheGrace) {
    test::ImmutableDirectory immutable(bundle);
    if (!immutable.set()) GTEST_SKIP() << "chattr +i is not permitted here: " << std::strerror(errno);
    std::atomic<bool> prompted{false};
    on_elevation = [&](const PrivilegedInstall&) -> Result<void> {
        prompted = true;
        return Error("refused");
    };
    auto install = start("download_and_install", {{"rid", check_rid()}, {"onEvent", k_channel_arg}});
    ASSERT_TRUE(downloaded(harness.host, [this] { return channel_messages(); }));
    ASSERT_TRUE(harness.host.wait_for_post(std::chrono::seconds(60))) << "the elevated step was not posted";
    harness.host.stop_loop();
    const auto ended = shut_down_within_a_minute(*harness.bridge);
    ASSERT_TRUE(ended.has_value()) << "the exit waits for a prompt that the ended loop never shows";
    EXPECT_TRUE(*ended) << "a worker was left behind";
    EXPECT_FALSE(prompted);
    EXPECT_FALSE(install->has_value()) << "the reply goes nowhere once the loop has ended";
    expect_bundle_intact("after the exit");
}

#if defined(ZENAK_PKEXEC_STANDIN)

class UpdaterCommandsThroughPkexecStandin : public UpdaterCommands {
public:
    UpdaterCommandsThroughPkexecStandin() { standin_pkexec = ZENAK_PKEXEC_STANDIN; }
};

// The application ends while pkexec still asks for the rights: the prompt is withdrawn (pkexec
// ends) and the exit ends within its grace, not when the user answers. The stand-in waits for a
// go-ahead that never comes, and would give up by itself after a minute.
TEST_F(UpdaterCommandsThroughPkexecStandin, AnExitWithdrawsAnOpenPrompt) {
    test::ImmutableDirectory immutable(bundle);
    if (!immutable.set()) GTEST_SKIP() << "chattr +i is not permitted here: " << std::strerror(errno);
    const fs::path started = work.path() / "standin-started";
    setenv("ZENAK_STANDIN_STARTED", started.c_str(), 1);
    setenv("ZENAK_STANDIN_GO", (work.path() / "standin-go").c_str(), 1);
    auto install = start("download_and_install", {{"rid", check_rid()}, {"onEvent", k_channel_arg}});
    std::string record;
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         std::chrono::steady_clock::now() < deadline && (record.empty() || record.back() != '\n');) {
        harness.host.drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (fs::exists(started)) record = test::read_text(started);
    }
    unsetenv("ZENAK_STANDIN_STARTED");
    unsetenv("ZENAK_STANDIN_GO");
    ASSERT_FALSE(record.empty()) << "pkexec was not started";
    record.resize(record.find('\n') + 1);  // its process id
    harness.host.stop_loop();
    const auto ended = shut_down_within_a_minute(*harness.bridge);
    ASSERT_TRUE(ended.has_value()) << "the exit waits for the open prompt";
    EXPECT_TRUE(*ended) << "a worker was left behind";
    EXPECT_EQ(test::read_text(started), record) << "pkexec went on waiting for the user";
    const pid_t pid = std::stoi(record);
    EXPECT_EQ(kill(pid, 0), -1) << "pkexec " << pid << " still runs";
    EXPECT_EQ(errno, ESRCH);
    expect_bundle_intact("after the exit");
}

#endif  // ZENAK_PKEXEC_STANDIN

#if defined(ZENAK_POLKIT_AGENT_STANDIN)

class UpdaterCommandsThroughPkexec : public UpdaterCommands {
public:
    UpdaterCommandsThroughPkexec() { real_pkexec = true; }
};

// The stand-in for the user's authentication agent, registered with polkitd for this process
// (the one that starts pkexec) until it goes; it cancels every prompt.
class CancellingAgent {
public:
    explicit CancellingAgent(const fs::path& record) {
        int out = -1;
        m_pid = test::spawn({ZENAK_POLKIT_AGENT_STANDIN, std::to_string(getpid()), record.string()}, &out);
        m_registered = test::read_line(out) == "registered";
        close(out);
    }
    ~CancellingAgent() { test::stop_process(m_pid); }
    CancellingAgent(const CancellingAgent&) = delete;
    CancellingAgent& operator=(const CancellingAgent&) = delete;
    bool registered() const { return m_registered; }

private:
    pid_t m_pid = 0;
    bool m_registered = false;
};

// How polkit judges a process outside any login session, as every process on a machine without
// one (this one) is: by the actions' allow_any.
enum class Sessions { as_shipped, treated_as_local };

// The application's polkit actions as its install rules write them, under `id` and `id`.restore,
// for `executable`. Treated as local, allow_any is what the shipped actions ask of a process in
// a local session, so that the prompt can be seen here.
std::string polkit_action(const std::string& id, const fs::path& executable, Sessions sessions) {
    std::string text = test::read_text(std::string(ZENAK_SOURCE_DIR) + "/packaging/polkit-action.policy.in");
    if (sessions == Sessions::treated_as_local) {
        const std::string shipped = "<allow_any>no</allow_any>", local = "<allow_any>auth_admin</allow_any>";
        for (std::size_t at; (at = text.find(shipped)) != std::string::npos;) text.replace(at, shipped.size(), local);
    }
    const std::pair<std::string, std::string> values[] = {{"@ZENAK_POLKIT_ACTION@", id},
                                                          {"@ZENAK_POLKIT_RESTORE_ACTION@", id + ".restore"},
                                                          {"@ZENAK_PRODUCT_NAME@", "Zenak Terminal"},
                                                          {"@ZENAK_IDENTIFIER@", k_identifier},
                                                          {"@ZENAK_POLKIT_EXEC_PATH@", executable.string()}};
    for (const auto& [name, value] : values) {
        for (std::size_t at; (at = text.find(name)) != std::string::npos;) text.replace(at, name.size(), value);
    }
    return text;
}

// Every entry at and below `root` by relative path: owner, mode, modification time and contents
// (a link's target), so that any change shows.
std::map<std::string, std::string> tree_of(const fs::path& root) {
    std::map<std::string, std::string> tree;
    auto add = [&](const fs::path& path) {
        struct stat info;
        if (lstat(path.c_str(), &info) != 0) return;
        std::string content = S_ISREG(info.st_mode)   ? test::read_text(path)
                              : S_ISLNK(info.st_mode) ? fs::read_symlink(path).string()
                                                      : "";
        tree[path.lexically_relative(root).string()] =
            std::to_string(info.st_uid) + " " + std::to_string(info.st_mode) + " " +
            std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec) + " " + content;
    };
    add(root);
    for (const auto& entry : fs::recursive_directory_iterator(root)) add(entry.path());
    return tree;
}

// The real administrator prompt: /usr/bin/pkexec asks the real polkitd on the system bus,
// under the application's polkit action, and the user's authentication agent answers as a
// user who presses Cancel; or there is no agent to ask. Either way the page gets the elevated
// path's one text, and the installed bundle and its folder stay exactly as they were. The test
// runs itself again as nobody, without a controlling terminal (pkexec would ask on it).
TEST_F(UpdaterCommandsThroughPkexec, ACancelledAdministratorPromptKeepsTheBundle) {
    if (const char* locked_bundle = std::getenv("ZENAK_TEST_PKEXEC_BUNDLE")) {
        ASSERT_NE(geteuid(), 0u);
        bundle = locked_bundle;
        std::optional<CancellingAgent> agent;
        if (const char* record = std::getenv("ZENAK_TEST_AGENT_RECORD")) {
            agent.emplace(record);
            ASSERT_TRUE(agent->registered()) << "the agent stand-in could not register with polkitd";
        }
        std::uint32_t rid = check_rid();
        EXPECT_EQ(call("download_and_install", {{"rid", rid}, {"onEvent", k_channel_arg}}),
                  R"(error "Failed to move the new app into place")");
        expect_bundle_intact("as nobody");
        return;
    }
    if (auto why = test::real_pkexec_unavailable()) GTEST_SKIP() << *why;

    const fs::path locked = work.path() / "locked";
    const fs::path locked_bundle = locked / "Zenak Terminal.app";
    const fs::path executable = locked_bundle / "Contents/MacOS/zenak-terminal";
    test::write_text(locked_bundle / "Contents/Info.plist", test::info_plist(k_identifier));
    test::write_text(executable, "old binary");
    fs::permissions(executable, fs::perms(0755));
    fs::permissions(work.path(), fs::perms(0711));
    fs::permissions(locked, fs::perms(0755));
    const auto before = tree_of(locked);

    const struct {
        const char* name;
        bool agent;
        Sessions sessions;
        bool prompted;
    } cases[] = {
        {"the user cancels the prompt", true, Sessions::treated_as_local, true},
        {"no authentication agent", false, Sessions::treated_as_local, false},
        {"outside a local session, refused without a prompt", true, Sessions::as_shipped, false},
    };
    for (const auto& c : cases) {
        // Not the production action's id, which an installation on this machine may hold; one of
        // each case's own, so that polkit has read this case's actions once it knows the id.
        const std::string action = std::string(k_identifier) + ".test-install-update" + std::to_string(&c - cases);
        test::SystemPolkit polkit(action, polkit_action(action, executable, c.sessions));
        // The fixture's own temporary directory is private to root: its parent is shared.
        test::TempDir nobody_tmp(tmp.path().parent_path()), records(tmp.path().parent_path());
        for (const auto& dir : {nobody_tmp.path(), records.path()}) ASSERT_EQ(chown(dir.c_str(), 65534, 65534), 0);
        const fs::path record = records.path() / "prompts";
        // A clean environment: pkexec refuses to start on some values of SHELL, TERM or the
        // locale variables it would pass on, whatever started this test.
        std::vector<std::string> argv = {"env",
                                         "-i",
                                         "PATH=/usr/local/bin:/usr/bin:/bin",
                                         "ZENAK_TEST_PKEXEC_BUNDLE=" + locked_bundle.string(),
                                         "TMPDIR=" + nobody_tmp.path().string(),
                                         "HOME=" + nobody_tmp.path().string()};
        if (c.agent) argv.push_back("ZENAK_TEST_AGENT_RECORD=" + record.string());
        argv.insert(argv.end(),
                    {"setsid", "--wait", "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--",
                     test::this_program().string(),
                     "--gtest_filter=UpdaterCommandsThroughPkexec.ACancelledAdministratorPromptKeepsTheBundle"});
        std::string output;
        EXPECT_EQ(test::run_program(argv, &output), 0) << c.name << ":\n" << output;
        EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << c.name << ":\n" << output;
        // The prompt reached the agent, under the application's install action and message.
        if (c.prompted) {
            EXPECT_EQ(test::read_text(record),
                      action + "\tAuthentication is required to install an update of Zenak Terminal\n")
                << c.name << ":\n"
                << output;
        } else if (c.agent) {
            EXPECT_FALSE(fs::exists(record)) << c.name << ": " << test::read_text(record);
        }
        EXPECT_EQ(tree_of(locked), before) << c.name;
        EXPECT_EQ(test::names_in(nobody_tmp.path()), std::vector<std::string>{}) << c.name;
    }
}

#endif  // ZENAK_POLKIT_AGENT_STANDIN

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
