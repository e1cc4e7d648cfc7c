/*
 * Carries out the privileged install, restore and remove steps as short command-line runs that end
 * in a process status. Each mode checks its arguments, builds the compiled-in configuration on a
 * large-stack thread, and derives the bundle from where this executable lies. The caller's bundle
 * path has to equal that derived one before any package is read or bundle touched. Restore and
 * remove share one lookup of the kept directory. The first failing step ends the run with one line
 * on standard error.
 */
#include "app/install_mode.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/config_thread.h"
#include "process/starting_executable.h"
#include "updater/bundle.h"
#include "updater/elevated_command.h"
#include "updater/elevated_install.h"
#include "updater/install_steps.h"
#include "updater/update_check.h"
#include "updater/updater_config.h"

namespace zenak {

namespace fs = std::filesystem;

namespace {

// Kept apart from the usage status, so that the caller can tell a refused or failed step (1) from
// a malformed command line (2).
constexpr int k_failed = 1;
constexpr int k_usage = 2;

int failed(const std::string& text, const char* mode = "install-update") {
    std::fprintf(stderr, "%s: %s\n", mode, text.c_str());
    return k_failed;
}

// The compiled-in configuration, built as the application builds it.
Result<ConfigContext> built_context(ContextFactory make_context) {
    // The task can hand back only a value or a fault, so a configuration error is thrown here as
    // its text and comes back in `built.text`. The thread name has 14 characters, within the limit
    // of 15.
    auto built = run_with_large_stack<ConfigContext>("config-context", [make_context] {
        auto made = make_context();
        if (!made.ok()) throw std::runtime_error(made.error().text());
        return std::move(made).value();
    });
    // An empty value covers both a thread that could not be created and a task that threw; the
    // text tells them apart.
    if (!built.value) return Error(built.text);
    return std::move(*built.value);
}

// The configuration, the bundle and the expectations of the new one, from what is compiled in
// and where this executable lies, never from the caller, except the bundle path and version
// it names (which must agree) and whether downgrades were allowed.
Result<InstallTarget> target_of(const ConfigContext& context, const InstallModeArguments& arguments,
                                std::string_view verb = "install into") {
    const fs::path executable = ZENAK_TRY(starting_executable_path());
    const fs::path own_bundle = ZENAK_TRY(bundle_path_for(executable));
    // Paths are compared by their elements, without resolving links, so the caller has to spell
    // the bundle as bundle_path_for does; a route through a symlink is refused.
    if (arguments.bundle != own_bundle) {
        return Error("refusing to " + std::string(verb) + " " + arguments.bundle.string() +
                     ": this program's bundle is " + own_bundle.string());
    }
    // The initialisers are positional: a change to the order of InstallTarget's fields has to be
    // repeated here.
    return InstallTarget{arguments.bundle,
                         context.config.identity.identifier,
                         arguments.version,
                         port::native_executable_format(),
                         {},
                         executable,
                         arguments.downgrades};
}

}  // namespace

int run_install_mode(int argc, char** argv, ContextFactory make_context) {
    // Skips the program name and the mode flag. The min keeps the range valid when argc is below
    // 2: with argc 1 both ends are argv + 1 and the list is empty, which then goes to the parser
    // like any other.
    const std::vector<std::string_view> arguments(argv + std::min(argc, 2), argv + argc);
    const auto parsed = parse_install_mode_arguments(arguments);
    if (!parsed) {
        std::fprintf(stderr, "usage: %s %s <bundle path> <version> [%s] [<keep name>]\n",
                     argc > 0 ? argv[0] : "zenak-terminal", std::string(k_install_mode_flag).c_str(),
                     std::string(k_allow_downgrades_flag).c_str());
        return k_usage;
    }
    auto built = built_context(make_context);
    if (!built.ok()) return failed(built.error().text());
    const ConfigContext& context = *built;
    auto config = UpdaterConfig::from_json(command_group_section(context.config, "updater"));
    if (!config.ok()) return failed(config.error().text());

    // The target is settled before standard input is read, so a wrong bundle path is refused
    // without taking in the package.
    auto target = target_of(context, *parsed);
    if (!target.ok()) return failed(target.error().text());
    auto input = read_install_input(STDIN_FILENO, k_default_max_package_size);
    if (!input.ok()) return failed(input.error().text());
    // The key comes from the compiled-in updater section, not from the arguments or the input; the
    // caller cannot choose what the package is verified with.
    auto installed =
        install_verified_package(*input, *target, config->pubkey, default_install_file_ops(), parsed->keep_name);
    if (!installed.ok()) return failed(installed.error().text());
    return 0;
}

namespace {

// The kept working directory a restore or removal names: <keep name> beside the bundle this
// executable belongs to, never a path of the caller's beyond that name.
struct KeptByName {
    InstallTarget target;
    std::filesystem::path kept;
};
// `verb` words the refusal of a foreign bundle path, `refusal` that of a bad keep name.
Result<KeptByName> kept_by_name(ContextFactory make_context, const char* bundle, const std::string& keep_name,
                                std::string_view verb, std::string_view refusal) {
    const ConfigContext context = ZENAK_TRY(built_context(make_context));
    // Neither restore nor remove is given a version, so it stays empty in the target; target_of is
    // called here for its bundle check and the paths.
    InstallTarget target =
        ZENAK_TRY(target_of(context, InstallModeArguments{bundle, {}, Downgrades::Refused, {}}, verb));
    // Has to come before the join below: appending an absolute path with `/` would replace the
    // parent directory altogether.
    if (!is_working_directory_name(keep_name, k_backup_prefix)) {
        return Error("refusing to " + std::string(refusal) + " `" + keep_name +
                     "`: not a previous bundle kept by an installation");
    }
    // For a bundle /opt/a/b and keep name n this gives /opt/a/n. It is computed before `target` is
    // moved from.
    fs::path kept = target.bundle_path.parent_path() / keep_name;
    return KeptByName{std::move(target), std::move(kept)};
}

int usage_of(int argc, char** argv, std::string_view flag) {
    std::fprintf(stderr, "usage: %s %s <bundle path> <keep name>\n", argc > 0 ? argv[0] : "zenak-terminal",
                 std::string(flag).c_str());
    return k_usage;
}

}  // namespace

int run_restore_mode(int argc, char** argv, ContextFactory make_context) {
    constexpr const char* k_mode = "restore-previous";
    // Exactly program, flag, bundle path and keep name; a surplus argument is an error, not
    // ignored.
    if (argc != 4) return usage_of(argc, argv, k_restore_mode_flag);
    // Only into the bundle this executable lies in, and only what an installation kept beside it.
    auto found = kept_by_name(make_context, argv[2], argv[3], "put back a bundle at", "put back");
    if (!found.ok()) return failed(found.error().text(), k_mode);
    // Restoring takes the previous bundle inside the kept directory, whereas removal is given the
    // directory itself.
    auto restored = restore_previous_bundle(found->kept / k_kept_previous_name, found->target);
    if (!restored.ok()) return failed(restored.error().text(), k_mode);
    return 0;
}

int run_remove_mode(int argc, char** argv, ContextFactory make_context) {
    constexpr const char* k_mode = "remove-previous";
    if (argc != 4) return usage_of(argc, argv, k_remove_mode_flag);
    auto found = kept_by_name(make_context, argv[2], argv[3], "remove a bundle kept beside", "remove");
    if (!found.ok()) return failed(found.error().text(), k_mode);
    auto removed = remove_previous_bundle(found->kept, found->target);
    if (!removed.ok()) return failed(removed.error().text(), k_mode);
    return 0;
}

}  // namespace zenak
