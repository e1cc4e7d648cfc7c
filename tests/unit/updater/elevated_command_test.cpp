/*
 * Checks the forms in which a command is handed to an elevated process. Quoted texts go through
 * the real /bin/sh and must come back unchanged, the AppleScript statement is compared as text,
 * and the arguments of the install mode are built and then parsed again.
 */
#include "updater/elevated_command.h"

#include <gtest/gtest.h>

#include "support/shell_command.h"
#include "updater/elevated_install.h"
#include "updater/test_helpers.h"

namespace zenak {
namespace {

namespace fs = std::filesystem;

// Apart from the plain one, these texts hold characters that a shell would expand, split at or
// remove, or look like an option.
const char* const k_hostile_texts[] = {
    "plain",     "with space", "it's", "say \"hi\"", "$HOME", "`id`",      "$(id)",  "back\\slash",
    "new\nline", "'",          "''",   "-n",         "*",     "tab\there", "!event",
};

TEST(ShellQuote, EveryCharacterStaysLiteralInSh) {
    for (const char* text : k_hostile_texts) {
        std::string output;
        // printf '%s' adds no newline, so the output must equal the text exactly.
        ASSERT_EQ(test::run_program({"/bin/sh", "-c", "printf '%s' " + shell_quote(text)}, &output), 0) << text;
        EXPECT_EQ(output, text);
    }
}

TEST(AppleScriptStatement, EscapesBackslashesAndQuotesOfTheCommand) {
    // Backslashes and double quotes each gain a backslash for the AppleScript string; single
    // quotes stay, as they belong to the shell command inside.
    const std::string command =
        "rm -rf '/Applications/My \"App\".app' && mv -f '/tmp/x\\y' '/Applications/My \"App\".app'";
    EXPECT_EQ(applescript_admin_statement(command),
              "do shell script \"rm -rf '/Applications/My \\\"App\\\".app' && mv -f '/tmp/x\\\\y' "
              "'/Applications/My \\\"App\\\".app'\" with administrator privileges");
}

// The elevation program then starts it as it is (port::run_privileged_command).
TEST(Pkexec, StartsTheExecutableInItsInstallModeWithoutAShell) {
    const port::PrivilegedCommand command =
        install_mode_command("/opt/Zenak 'T'/zenak-terminal", "/opt/Zenak 'T'", "0.2.0");
    EXPECT_EQ(command.program, "/opt/Zenak 'T'/zenak-terminal");
    EXPECT_EQ(command.arguments, (std::vector<std::string>{"--install-update", "/opt/Zenak 'T'", "0.2.0"}));
}

// What the unprivileged side writes is what the install mode reads; downgrades are allowed
// only when the flag stands in its place, and any other form is no command at all.
TEST(InstallModeArguments, ReadBackAsWrittenAndNothingElse) {
    for (Downgrades downgrades : {Downgrades::Refused, Downgrades::Allowed}) {
        for (std::string_view keep : {"", "shell_current_appAbC123"}) {
            const auto command = install_mode_command("/opt/Z/z", "/opt/Z", "0.2.0", keep, downgrades);
            ASSERT_EQ(command.arguments.front(), k_install_mode_flag);
            // The parser takes what follows the flag. The views point into the command's strings,
            // so the command must outlive them.
            const std::vector<std::string_view> after(command.arguments.begin() + 1, command.arguments.end());
            const auto parsed = parse_install_mode_arguments(after);
            ASSERT_TRUE(parsed);
            EXPECT_EQ(parsed->bundle, "/opt/Z");
            EXPECT_EQ(parsed->version, "0.2.0");
            EXPECT_EQ(parsed->downgrades, downgrades);
            EXPECT_EQ(parsed->keep_name, keep);
        }
    }
    // The order is bundle, version, then optionally the downgrade flag and the name to keep. The
    // third case has both options but swapped, the fourth one argument too many, the fifth a
    // second name.
    const std::vector<std::vector<std::string_view>> malformed = {
        {},
        {"/opt/Z"},
        {"/opt/Z", "0.2.0", "shell_current_appAbC123", "--allow-downgrades"},
        {"/opt/Z", "0.2.0", "--allow-downgrades", "shell_current_appAbC123", "extra"},
        {"/opt/Z", "0.2.0", "shell_current_appAbC123", "shell_current_appXyZ789"},
    };
    for (const auto& arguments : malformed) EXPECT_FALSE(parse_install_mode_arguments(arguments)) << arguments.size();
}

}  // namespace
}  // namespace zenak
