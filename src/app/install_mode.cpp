#include "app/install_mode.h"

#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "app/config_thread.h"
#include "process/starting_executable.h"
#include "updater/bundle.h"
#include "updater/elevated_install.h"
#include "updater/update_check.h"
#include "updater/updater_config.h"

namespace zenak {

namespace fs = std::filesystem;

namespace {

constexpr int k_failed = 1;
constexpr int k_usage = 2;

int failed(const std::string& text) {
    std::fprintf(stderr, "install-update: %s\n", text.c_str());
    return k_failed;
}

// The configuration, the bundle and the expectations of the new one, from what is compiled in
// and where this executable lies, never from the caller, except the bundle path and version
// it names (which must agree).
Result<InstallTarget> target_of(const ConfigContext& context, const fs::path& bundle, std::string version) {
    const fs::path executable = ZENAK_TRY(starting_executable_path());
    const fs::path own_bundle = ZENAK_TRY(bundle_path_for(executable));
    if (bundle != own_bundle) {
        return Error("refusing to install into " + bundle.string() + ": this program's bundle is " +
                     own_bundle.string());
    }
    return InstallTarget{
        bundle, context.config.identity.identifier, std::move(version), port::native_executable_format(), {}};
}

}  // namespace

int run_install_mode(int argc, char** argv, ContextFactory make_context) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s %s <bundle path> <version>\n", argc > 0 ? argv[0] : "zenak-terminal",
                     std::string(k_install_mode_flag).c_str());
        return k_usage;
    }
    auto built = run_with_large_stack<ConfigContext>("config-context", [make_context] {
        auto made = make_context();
        if (!made.ok()) throw std::runtime_error(made.error().text());
        return std::move(made).value();
    });
    if (!built.value) return failed(built.text);
    const ConfigContext& context = *built.value;
    auto config = UpdaterConfig::from_json(command_group_section(context.config, "updater"));
    if (!config.ok()) return failed(config.error().text());

    auto target = target_of(context, argv[2], argv[3]);
    if (!target.ok()) return failed(target.error().text());
    auto input = read_install_input(STDIN_FILENO, k_default_max_package_size);
    if (!input.ok()) return failed(input.error().text());
    auto installed = install_verified_package(*input, *target, config->pubkey);
    if (!installed.ok()) return failed(installed.error().text());
    return 0;
}

}  // namespace zenak
