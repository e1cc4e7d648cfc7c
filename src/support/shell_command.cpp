/*
 * Builds shell commands in two layers of quoting. shell_command_line turns the program, each
 * argument and the input path into single-quoted words, and applescript_admin_statement escapes a
 * finished command for the AppleScript literal around it, so shell quoting has to come first.
 */
#include "support/shell_command.h"

namespace zenak {

std::string shell_quote(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            // A single quote cannot be escaped inside single quotes, so this closes the word, adds
            // an escaped quote and reopens it: it's becomes 'it'\''s'.
            out += "'\\''";
        } else {
            out += c;
        }
    }
    out += "'";
    return out;
}

Result<std::string> shell_command_line(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                       const std::filesystem::path& input) {
    if (!program.is_absolute()) return Error("not an absolute path: " + program.string());
    const auto has_nul = [](std::string_view text) { return text.find('\0') != std::string_view::npos; };
    if (has_nul(program.native()) || has_nul(input.native())) return Error("a path holds a NUL character");
    std::string line = "exec " + shell_quote(program.string());
    for (const std::string& argument : arguments) {
        if (has_nul(argument)) return Error("an argument holds a NUL character");
        line += " " + shell_quote(argument);
    }
    line += " < " + shell_quote(input.string());
    return line;
}

std::string applescript_admin_statement(std::string_view shell_command) {
    std::string literal;
    for (char c : shell_command) {
        // The backslash that shell_quote writes for a quote is doubled here, and AppleScript reads
        // it back as one.
        if (c == '\\' || c == '"') literal += '\\';
        literal += c;
    }
    return "do shell script \"" + literal + "\" with administrator privileges";
}

}  // namespace zenak
