#include "updater/elevated_command.h"

#include <gtest/gtest.h>

#include "support/shell_command.h"
#include "updater/test_helpers.h"

namespace zenak {
namespace {

namespace fs = std::filesystem;

const char* const k_hostile_texts[] = {
    "plain",     "with space", "it's", "say \"hi\"", "$HOME", "`id`",      "$(id)",  "back\\slash",
    "new\nline", "'",          "''",   "-n",         "*",     "tab\there", "!event",
};

TEST(ShellQuote, EveryCharacterStaysLiteralInSh) {
    for (const char* text : k_hostile_texts) {
        std::string output;
        ASSERT_EQ(test::run_program({"/bin/sh", "-c", "printf '%s' " + shell_quote(text)}, &output), 0) << text;
        EXPECT_EQ(output, text);
    }
}

TEST(AppleScriptStatement, EscapesBackslashesAndQuotesOfTheCommand) {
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

}  // namespace
}  // namespace zenak
