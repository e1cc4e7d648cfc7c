// The generated page scripts: their order and form, a syntax check of each with node, and a
// run of the whole set in a scripted page (page_scripts_harness.mjs) that drives both
// transport roads, callbacks, events, drag regions and a channel fetch.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "bridge/builtin_groups.h"
#include "bridge/channel.h"
#include "bridge/channel_data.h"
#include "bridge/page_scripts.h"
#include "fake_host.h"

namespace zenak::testing {
namespace {

namespace fs = std::filesystem;

struct Run {
    int status = -1;
    std::string output;
};

Run run_command(const std::string& command) {
    Run run;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[4096];
    while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) run.output.append(buffer, n);
    int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::string shell_quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// A bridge whose registry holds the groups of the program, in their order.
struct ProgramBridge : BridgeHarness {
    explicit ProgramBridge(std::string_view os_name = "linux", BridgeSettings settings = {})
        : BridgeHarness({}, std::move(settings)) {
        bridge->registry().add(std::make_shared<CommandGroup>(
            "notification", std::vector<CommandSpec>{}, std::string(embedded_script(EmbeddedScript::notification))));
        bridge->registry().add(std::make_shared<CommandGroup>("process", std::vector<CommandSpec>{}));
        bridge->registry().add(std::make_shared<CommandGroup>("updater", std::vector<CommandSpec>{}));
        for (const auto& group : make_builtin_groups(os_name)) bridge->registry().add(group);
        bridge->registry().add(make_channel_group(bridge->channel_data()));
    }
};

std::vector<std::string> sources(const std::vector<PageScript>& scripts) {
    std::vector<std::string> out;
    for (const auto& script : scripts) out.push_back(script.source);
    return out;
}

fs::path write_scripts(const std::vector<PageScript>& page_scripts, const std::string& name) {
    const std::vector<std::string> scripts = sources(page_scripts);
    fs::path dir = fs::temp_directory_path() / ("zenak-page-scripts-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (std::size_t i = 0; i < scripts.size(); ++i) {
        char file[32];
        std::snprintf(file, sizeof file, "%02zu_script.js", i);
        std::ofstream(dir / file, std::ios::binary) << scripts[i];
    }
    return dir;
}

TEST(PageScripts, OrderAndForm) {
    ProgramBridge program;
    auto scripts = sources(program.bridge->page_scripts({}));
    // shim, bootstrap, transport, metadata, core bundle, then notification, path, event,
    // window and webview in registry order.
    ASSERT_EQ(scripts.size(), 10u);
    EXPECT_NE(scripts[0].find("window.webkit.messageHandlers.ipc"), std::string::npos);
    EXPECT_NE(scripts[1].find("'isShell'"), std::string::npos);
    EXPECT_NE(scripts[2].find("'postMessage'"), std::string::npos);
    EXPECT_NE(scripts[3].find("'metadata'"), std::string::npos);
    EXPECT_NE(scripts[4].find("'invoke'"), std::string::npos);
    EXPECT_NE(scripts[5].find("Notification"), std::string::npos);
    EXPECT_NE(scripts[6].find("'path'"), std::string::npos);
    EXPECT_NE(scripts[7].find("__SHELL_EVENT_PLUGIN_INTERNALS__"), std::string::npos);
    EXPECT_NE(scripts[8].find("data-shell-drag-region"), std::string::npos);
    EXPECT_NE(scripts[9].find("plugin:webview|print"), std::string::npos);
    for (std::size_t i = 5; i < scripts.size(); ++i) {
        EXPECT_TRUE(scripts[i].starts_with("(function () { ")) << i;
        EXPECT_TRUE(scripts[i].ends_with(" })();")) << i;
    }
    // Neither option is on in this configuration.
    EXPECT_EQ(scripts[4].find("Object.freeze(Object.prototype)"), std::string::npos);
    for (const auto& script : scripts) EXPECT_EQ(script.find("set_webview_zoom"), std::string::npos);

    // Every placeholder is filled; the key is written into the transport script only.
    for (std::size_t i = 0; i < scripts.size(); ++i) {
        EXPECT_EQ(scripts[i].find("__TEMPLATE_"), std::string::npos) << i;
        EXPECT_EQ(scripts[i].find(k_test_other_key) != std::string::npos, i == 2) << i;
        EXPECT_EQ(scripts[i].find(k_test_key), std::string::npos) << i;
    }

    PageScriptSettings options;
    options.freeze_prototype = true;
    options.zoom_hotkeys = true;
    auto with_options = sources(program.bridge->page_scripts(options));
    ASSERT_EQ(with_options.size(), 11u);
    EXPECT_LT(with_options[4].find("Object.freeze(Object.prototype)"), with_options[4].find("__SHELL_PATTERN__"));
    EXPECT_NE(with_options[10].find("set_webview_zoom"), std::string::npos);
}

TEST(PageScripts, EveryGeneratedScriptPassesNodeCheck) {
    ProgramBridge program;
    PageScriptSettings all_on;
    all_on.os_name = "macos";
    all_on.https_scheme = true;
    all_on.freeze_prototype = true;
    all_on.zoom_hotkeys = true;
    for (const auto& [name, settings] :
         {std::pair<std::string, PageScriptSettings>{"default", {}}, {"all-on", all_on}}) {
        auto dir = write_scripts(program.bridge->page_scripts(settings), "check-" + name);
        for (const auto& entry : fs::directory_iterator(dir)) {
            auto run = run_command("node --check " + shell_quote(entry.path().string()));
            EXPECT_EQ(run.status, 0) << entry.path() << "\n" << run.output;
        }
        fs::remove_all(dir);
    }
}

// The script a channel sends for a large message, for the harness to run in the page.
std::string channel_fetch_script() {
    BridgeHarness harness;
    {
        Channel channel(*harness.bridge, CallerDocument{"main"}, 77);
        EXPECT_TRUE(channel.send_json(nlohmann::json{{"big", std::string(9000, 'b')}}).ok());
    }
    return harness.host.scripts["main"].at(0);
}

// A burst of channel messages sent from a worker, as the one script the page then evaluates:
// JSON, bytes, one large enough to be fetched, and the end marker, for a document of the
// trusted origin.
std::string channel_batch_script() {
    BridgeSettings settings;
    settings.trusted_origin = k_remote_origin;
    BridgeHarness harness({}, settings);
    std::thread([&] {
        Channel channel(*harness.bridge, CallerDocument{"main", 0, KeyHolder::trusted_origin}, 78);
        EXPECT_TRUE(channel.send_json(nlohmann::json{{"event", "Started"}}).ok());
        EXPECT_TRUE(channel.send_json(nlohmann::json{{"throw", true}}).ok());
        EXPECT_TRUE(channel.send_bytes(Bytes{1, 2, 255}).ok());
        EXPECT_TRUE(channel.send_json(nlohmann::json{{"big", std::string(9000, 'b')}}).ok());
        EXPECT_TRUE(channel.send_json(nlohmann::json{{"event", "Finished"}}).ok());
    }).join();
    harness.host.drain();
    EXPECT_EQ(harness.host.scripts["main"].size(), 1u);
    return harness.host.scripts["main"].at(0);
}

// The scripts a document of the trusted origin's site is given.
std::vector<PageScript> scripts_of_trusted_site(std::vector<PageScript> scripts) {
    std::erase_if(scripts,
                  [](const PageScript& script) { return script.sites.rule == ScriptSites::Rule::except_site; });
    return scripts;
}

TEST(PageScripts, BehaveInAScriptedPage) {
    struct Setup {
        std::string name;
        std::string os;
        std::string trusted_origin;  // none: every document holds the other key
    };
    for (const Setup& each :
         {Setup{"linux", "linux", ""}, Setup{"macos", "macos", ""}, Setup{"trusted-site", "linux", k_remote_origin}}) {
        BridgeSettings bridge_settings;
        bridge_settings.trusted_origin = each.trusted_origin;
        ProgramBridge program(each.os, bridge_settings);
        PageScriptSettings settings;
        settings.os_name = each.os;
        auto scripts = program.bridge->page_scripts(settings);
        if (!each.trusted_origin.empty()) scripts = scripts_of_trusted_site(std::move(scripts));
        auto dir = write_scripts(scripts, "run-" + each.name);
        std::ofstream(dir / "channel_fetch.txt", std::ios::binary) << channel_fetch_script();
        std::ofstream(dir / "channel_batch.txt", std::ios::binary) << channel_batch_script();
        const std::string harness = std::string(ZENAK_SOURCE_DIR) + "/tests/unit/bridge/page_scripts_harness.mjs";
        std::string command = "node " + shell_quote(harness) + " " + shell_quote(dir.string()) + " " + each.os + " ";
        if (each.trusted_origin.empty()) {
            command += shell_quote(k_test_other_key);
        } else {
            command +=
                shell_quote(k_test_key) + " " + shell_quote(each.trusted_origin) + " " + shell_quote(k_test_other_key);
        }
        auto run = run_command(command);
        EXPECT_EQ(run.status, 0) << each.name << "\n" << run.output;
        if (run.status == 0) fs::remove_all(dir);
    }
}

}  // namespace
}  // namespace zenak::testing
