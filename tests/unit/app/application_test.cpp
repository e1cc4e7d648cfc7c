// Start-up through the real assembly on a platform without a toolkit: each start-up failure
// ends with status 101 and its line on standard error, before any window; a normal start
// installs the menu bar before the one window.
#include "app/application.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "shell/fake_platform.h"

namespace zenak {
namespace {

// What the platform was asked for, in order. The assembly destroys its platform before it
// returns, so the record lives outside it.
std::vector<std::string> g_calls;
std::string g_platform_error;
std::string g_menu_error;
std::optional<platform::Menu> g_menu;

class RecordingPlatform : public testing::FakePlatform {
protected:
    Result<void> install_menu_impl(const platform::Menu& menu) override {
        g_calls.push_back("menu bar");
        g_menu = menu;
        if (!g_menu_error.empty()) return Error(g_menu_error);
        return FakePlatform::install_menu_impl(menu);
    }

    Result<void> create_window_impl(const platform::WindowSettings& window,
                                    const platform::WebViewSettings& web_view) override {
        g_calls.push_back("window " + window.label + " at " + web_view.url);
        return FakePlatform::create_window_impl(window, web_view);
    }
};

Result<std::unique_ptr<platform::Platform>> make_recording_platform(const platform::PlatformOptions& options) {
    g_calls.push_back("platform " + options.identifier);
    if (!g_platform_error.empty()) return Error(g_platform_error);
    return std::unique_ptr<platform::Platform>(new RecordingPlatform());
}

Result<ConfigContext> faulting_context() { return Error("the version does not parse"); }

Result<ConfigContext> context_with_plain_http_update_endpoint() {
    auto context = make_config_context();
    if (context.ok()) {
        context.value().config.command_group_sections["updater"]["endpoints"] =
            nlohmann::json::array({"http://update-feed.example/latest.json"});
    }
    return context;
}

struct StartupFailure {
    const char* name;
    ContextFactory make_context;
    std::string platform_error;
    std::string menu_error;
    std::string expected_stderr;
    std::vector<std::string> expected_calls;
};

TEST(Startup, EveryFailureEndsWith101AndItsLineBeforeAnyWindow) {
    const std::string platform = "platform com.oskelvarin.zenak-terminal";
    const StartupFailure cases[] = {
        {"configuration thread faults",
         &faulting_context,
         "",
         "",
         "thread 'config-context' faulted: the version does not parse\n"
         "the generated application context panicked during creation\n",
         {}},
        {"no display",
         &make_config_context,
         "cannot open the display (is DISPLAY set?)",
         "",
         "error while running application: cannot open the display (is DISPLAY set?)\n",
         {platform}},
        {"menu bar refused",
         &make_config_context,
         "",
         "no menu bar here",
         "error while running application: no menu bar here\n",
         {platform, "menu bar"}},
        {"updater section malformed",
         &context_with_plain_http_update_endpoint,
         "",
         "",
         "error while running application: plugin updater failed to initialize: "
         "The configured updater endpoint must use a secure protocol like `https`.\n",
         {platform, "menu bar"}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        g_calls.clear();
        g_platform_error = row.platform_error;
        g_menu_error = row.menu_error;
        ::testing::internal::CaptureStderr();
        const int status = run_application(&make_recording_platform, row.make_context);
        const std::string written = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, 101);
        EXPECT_EQ(written, row.expected_stderr);
        EXPECT_EQ(g_calls, row.expected_calls);
    }
    g_platform_error.clear();
    g_menu_error.clear();
}

TEST(Startup, TheMenuBarIsInPlaceBeforeTheMainWindow) {
    g_calls.clear();
    // The fake loop ends once the ready work is done, as a platform that was told to quit.
    EXPECT_EQ(run_application(&make_recording_platform), 0);
    const auto context = make_config_context();
    ASSERT_TRUE(context.ok());
    EXPECT_EQ(g_calls, (std::vector<std::string>{"platform com.oskelvarin.zenak-terminal", "menu bar",
                                                 "window main at " + context.value().origin}));
}

// The application menu's titles carry the name the desktop shows for the application (the
// fake's "Reported Name"), not the configured product name.
TEST(Startup, TheMenuTitlesCarryTheNameThePlatformReports) {
    g_menu.reset();
    EXPECT_EQ(run_application(&make_recording_platform), 0);
    ASSERT_TRUE(g_menu && !g_menu->submenus.empty());
    std::vector<std::string> titles;
    for (const platform::MenuItem& item : g_menu->submenus.front().items) {
        using platform::MenuItemKind;
        if (item.kind == MenuItemKind::About || item.kind == MenuItemKind::Hide || item.kind == MenuItemKind::Quit) {
            titles.push_back(item.title);
        }
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"About Reported Name", "Hide Reported Name", "Quit Reported Name"}));
}

// The page scripts follow the registry's order (the entry's groups first), while the built-in
// and channel groups are initialised first, as they are registered, and the entry's groups
// after them.
TEST(Startup, BuiltInGroupsAreInitialisedBeforeTheEntrysGroups) {
    g_calls.clear();
    std::vector<std::string> registered;
    std::vector<std::string> initialized;
    ApplicationExtras extras;
    extras.groups_ready = [&](const CommandRegistry& registry) {
        registered = registry.names();
        initialized = registry.initialized_names();
    };
    EXPECT_EQ(run_application(&make_recording_platform, &make_config_context, std::move(extras)), 0);
    const std::vector<std::string> builtin = {"path", "event",     "window", "webview",
                                              "app",  "resources", "image",  "menu"};
    std::vector<std::string> expected_registered = {"notification", "process", "updater"};
    expected_registered.insert(expected_registered.end(), builtin.begin(), builtin.end());
    expected_registered.push_back("__SHELL_CHANNEL__");
    std::vector<std::string> expected_initialized = builtin;
    for (const char* name : {"__SHELL_CHANNEL__", "notification", "process", "updater"})
        expected_initialized.push_back(name);
    EXPECT_EQ(registered, expected_registered);
    EXPECT_EQ(initialized, expected_initialized);
}

// A build that embeds the application (the bench's) adds a group after the product's: it is
// initialised with the others, with a null section, and its failure is fatal like theirs; the
// access wrapper is handed the product's policy.
TEST(Startup, ExtraGroupsAreInitialisedAfterTheProductsAndTheAccessWrapperSeesItsPolicy) {
    g_calls.clear();
    nlohmann::json seen_section = "not called";
    ApplicationExtras extras;
    extras.groups.push_back(
        std::make_shared<const CommandGroup>("extra", std::vector<CommandSpec>{}, std::string(),
                                             [&seen_section](const nlohmann::json& section) -> Result<void> {
                                                 seen_section = section;
                                                 return Error("refused");
                                             }));
    std::shared_ptr<const AccessPolicy> wrapped;
    extras.wrap_access = [&wrapped](std::shared_ptr<const AccessPolicy> product) {
        wrapped = product;
        return product;
    };
    ::testing::internal::CaptureStderr();
    const int status = run_application(&make_recording_platform, &make_config_context, std::move(extras));
    const std::string written = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 101);
    EXPECT_EQ(written, "error while running application: plugin extra failed to initialize: refused\n");
    EXPECT_TRUE(seen_section.is_null());
    ASSERT_NE(wrapped, nullptr);
    EXPECT_FALSE(wrapped->has_app_command_permissions());
}

#if defined(__SANITIZE_ADDRESS__)
#define ZENAK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZENAK_ASAN 1
#endif
#endif

#ifndef ZENAK_ASAN
// Starts the application with room for small allocations but none for an 8 MiB stack, and
// ends the process with its status.
[[noreturn]] void start_with_little_address_space() {
    std::size_t mapped = 0;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmSize:", 0) == 0) mapped = std::stoul(line.substr(7)) * 1024;
    }
    const rlim_t limit = mapped + 2 * 1024 * 1024;
    const rlimit address_space{limit, limit};
    if (mapped == 0 || setrlimit(RLIMIT_AS, &address_space) != 0) std::_Exit(2);
    std::_Exit(run_application(&make_recording_platform));
}
#endif

TEST(StartupDeathTest, AConfigurationThreadThatCannotBeCreatedIsFatal) {
#ifdef ZENAK_ASAN
    GTEST_SKIP() << "the sanitizer's own mappings do not live under an address-space limit";
#else
    if (!std::filesystem::exists("/proc/self/status")) GTEST_SKIP() << "the mapped size is read from /proc/self/status";
    // A fresh process, so that no cached thread stack can stand in for a new one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(start_with_little_address_space(), ::testing::ExitedWithCode(101),
                "^unable to create thread with 8MiB stack: Resource temporarily unavailable \\(os error 11\\)\n$");
#endif
}

}  // namespace
}  // namespace zenak
