// Command lines for a POSIX shell, built so that no part of their input can change what they
// run: where the system starts a privileged command only through a shell (macOS's
// administrator prompt runs an AppleScript `do shell script`), every word is quoted here.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace zenak {

// Single-quotes `text` for a POSIX shell: every character, quotes, spaces, "$", backticks
// and newlines included, is taken literally.
std::string shell_quote(std::string_view text);

// exec '<program>' '<argument>'... < '<input>': the program started by the shell with exactly
// these arguments and `input` as its standard input. Refuses a relative program path and a
// text with a NUL character (the shell's command line cannot hold one: it would end the
// text there).
Result<std::string> shell_command_line(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                       const std::filesystem::path& input);

// do shell script "<command>" with administrator privileges, with backslashes and double
// quotes of the command escaped for the AppleScript string literal.
std::string applescript_admin_statement(std::string_view shell_command);

}  // namespace zenak
