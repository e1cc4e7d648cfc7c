#include "support/shell_command.h"

#include <gtest/gtest.h>

#include "updater/test_helpers.h"

namespace zenak {
namespace {

namespace fs = std::filesystem;

// Words a caller might pass that a shell would otherwise read as syntax.
const std::vector<std::string> k_hostile_words = {
    "plain",     "with space", "it's",      "say \"hi\"", "$HOME", "`id`",          "$(touch pwned)",   "back\\slash",
    "new\nline", "'",          "''",        "-n",         "*",     "; touch pwned", "a && touch pwned", "> out",
    "| cat",     "",           "tab\there", "!event",
};

// The command line as /bin/sh runs it: /bin/sh itself as the program, printing each argument it
// received on a line of its own, then its standard input.
TEST(ShellCommandLine, TheProgramGetsExactlyItsArgumentsAndInput) {
    test::TempDir dir;
    const fs::path input = dir.path() / "it's \"input\" $(x)";
    test::write_text(input, "from the input file");
    std::vector<std::string> arguments = {"-c", "for a; do printf '[%s]\\n' \"$a\"; done; cat", "sh"};
    arguments.insert(arguments.end(), k_hostile_words.begin(), k_hostile_words.end());
    auto line = shell_command_line("/bin/sh", arguments, input);
    ASSERT_TRUE(line.ok()) << line.error().text();

    std::string output;
    ASSERT_EQ(test::run_program({"/bin/sh", "-c", "cd " + shell_quote(dir.path().string()) + " && " + *line}, &output),
              0);
    std::string expected;
    for (const auto& word : k_hostile_words) expected += "[" + word + "]\n";
    EXPECT_EQ(output, expected + "from the input file");
    EXPECT_FALSE(fs::exists(dir.path() / "pwned"));
    EXPECT_FALSE(fs::exists(dir.path() / "out"));
}

TEST(ShellCommandLine, RefusesWhatTheShellCannotCarry) {
    struct Case {
        const char* name;
        fs::path program;
        std::vector<std::string> arguments;
        fs::path input;
    };
    const Case cases[] = {
        {"relative program", "bin/tool", {}, "/tmp/in"},
        {"NUL in an argument", "/bin/tool", {std::string("a\0b", 3)}, "/tmp/in"},
        {"NUL in the input path", "/bin/tool", {}, fs::path(std::string("/tmp/in\0x", 9))},
    };
    for (const auto& c : cases) EXPECT_FALSE(shell_command_line(c.program, c.arguments, c.input).ok()) << c.name;
}

// The statement macOS runs: the command line inside an AppleScript string literal. A literal
// ends at an unescaped double quote, so every quote and backslash of the command is escaped,
// and what the literal holds is the command again.
TEST(AppleScriptStatement, TheLiteralHoldsTheCommandUnchanged) {
    auto line = shell_command_line("/Applications/Zenak \"Terminal\".app/Contents/MacOS/zenak",
                                   {"--install-update", "C:\\x\" & do shell script \"id"}, "/tmp/in");
    ASSERT_TRUE(line.ok());
    const std::string statement = applescript_admin_statement(*line);
    const std::string prefix = "do shell script \"";
    const std::string suffix = "\" with administrator privileges";
    ASSERT_EQ(statement.rfind(prefix, 0), 0u);
    ASSERT_GE(statement.size(), prefix.size() + suffix.size());
    ASSERT_EQ(statement.substr(statement.size() - suffix.size()), suffix);
    // Reading the literal back as AppleScript does: a backslash takes the next character.
    std::string literal = statement.substr(prefix.size(), statement.size() - prefix.size() - suffix.size());
    std::string read;
    for (std::size_t i = 0; i < literal.size(); ++i) {
        if (literal[i] == '"') FAIL() << "the literal ends early at " << i << ": " << statement;
        if (literal[i] == '\\' && ++i == literal.size()) FAIL() << "a lone backslash ends the literal";
        read += literal[i];
    }
    EXPECT_EQ(read, *line);
}

}  // namespace
}  // namespace zenak
