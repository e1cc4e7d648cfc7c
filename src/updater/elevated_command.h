// The one shell command that replaces the bundle with administrator rights, and the two
// ways of running it: an AppleScript statement on macOS, pkexec on Linux.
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

// rm -rf '<bundle>' && mv -f '<extracted>' '<bundle>'
std::string replace_bundle_command(const std::filesystem::path& bundle, const std::filesystem::path& extracted);

// do shell script "<command>" with administrator privileges, with backslashes and double
// quotes of the command escaped for the AppleScript string literal.
std::string applescript_admin_statement(std::string_view shell_command);

// pkexec /bin/sh -c '<command>' as an argument vector (no further quoting needed).
std::vector<std::string> pkexec_argv(std::string_view shell_command);

// Runs the command through pkexec and waits for it. Fails when pkexec cannot be started, the
// authentication is refused or cancelled, or the command fails.
Result<void> run_with_pkexec(std::string_view shell_command);

}  // namespace zenak
