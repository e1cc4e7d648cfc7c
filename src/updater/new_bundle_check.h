// The check a new bundle passes before it replaces the installed one. The signature covers
// only the package bytes and the manifest that offers them is unsigned, so whoever controls
// the feed could offer an old signed package as a new version (a rollback) or a package built
// for another platform; the bundle's own declarations decide instead.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "port/executable_format.h"
#include "support/result.h"

namespace zenak {

using port::ExecutableFormat;

// "ELF x86-64" or "Mach-O x86-64": how errors name a format.
std::string_view executable_format_name(ExecutableFormat format);

// Whether `head`, the first bytes of a file (at least 64 for ELF; a Mach-O universal binary's
// table of slices must be inside them), starts an executable of `format`. ELF: 64-bit class,
// little-endian data, e_machine x86-64. Mach-O: a 64-bit little-endian image for x86-64, or a
// universal binary with an x86-64 slice.
bool has_executable_format(std::span<const std::uint8_t> head, ExecutableFormat format);

// What the new bundle must declare.
struct BundleExpectation {
    std::string identifier;  // CFBundleIdentifier
    std::string version;     // the offered version; CFBundleShortVersionString must equal it
    ExecutableFormat format = ExecutableFormat::ElfX86_64;
};

// Checks the bundle in `directory` (macOS layout with Contents/Info.plist, else the flat one
// with Info.plist at the top): its property list names the identifier and the version, and
// its CFBundleExecutable is a plain file name (no "/", not "." or "..") of a regular file (not
// a link) with an execute bit, in Contents/MacOS or at the top respectively, whose first bytes
// are an executable of the expected format. Reads only; the error's text says what is wrong.
Result<void> check_new_bundle(const std::filesystem::path& directory, const BundleExpectation& expected);

}  // namespace zenak
