#include "updater/elevated_command.h"

#include <gtest/gtest.h>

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

TEST(ReplaceBundleCommand, ReplacesTheBundleForHostileNames) {
    for (const char* name : k_hostile_texts) {
        test::TempDir dir;
        fs::path bundle = dir.path() / (std::string(name) + ".app");
        fs::path extracted = dir.path() / (std::string("new ") + name);
        test::write_text(bundle / "old", "old");
        test::write_text(extracted / "new", "new");
        test::write_text(dir.path() / "bystander", "keep");
        ASSERT_EQ(test::run_program({"/bin/sh", "-c", replace_bundle_command(bundle, extracted)}), 0) << name;
        EXPECT_EQ(test::read_text(bundle / "new"), "new") << name;
        EXPECT_FALSE(fs::exists(bundle / "old")) << name;
        EXPECT_FALSE(fs::exists(extracted)) << name;
        EXPECT_EQ(test::read_text(dir.path() / "bystander"), "keep") << name;
    }
}

TEST(ReplaceBundleCommand, MovesNothingWhenTheRemovalFails) {
    test::TempDir dir;
    fs::path extracted = dir.path() / "new";
    test::write_text(extracted / "new", "new");
    // rm -rf cannot remove a path below a regular file.
    test::write_text(dir.path() / "file", "x");
    fs::path bundle = dir.path() / "file/App.app";
    EXPECT_NE(test::run_program({"/bin/sh", "-c", replace_bundle_command(bundle, extracted)}), 0);
    EXPECT_TRUE(fs::exists(extracted / "new"));
}

TEST(AppleScriptStatement, EscapesBackslashesAndQuotesOfTheCommand) {
    std::string command = replace_bundle_command("/Applications/My \"App\".app", "/tmp/x\\y");
    EXPECT_EQ(command, "rm -rf '/Applications/My \"App\".app' && mv -f '/tmp/x\\y' '/Applications/My \"App\".app'");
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
