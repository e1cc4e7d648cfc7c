/*
 * Exercises two functions: has_executable_format, on headers put together byte by byte, and
 * check_new_bundle, on whole bundles written to a temporary directory. The small helpers at the
 * top make ELF, thin Mach-O and universal headers as strings, which go to the format check
 * directly or become the contents of a bundle's executable. The bundle tests start from a good
 * bundle, apply at most one change and compare the full refusal text, so a case fails even if the
 * bundle is refused for a different reason.
 */
#include "updater/new_bundle_check.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "port/executable_path.h"
#include "updater/package_builder.h"
#include "updater/test_helpers.h"

namespace zenak {
namespace {

namespace fs = std::filesystem;

constexpr const char* k_identifier = "com.oskelvarin.zenak-terminal";

// The iterator pair copies the whole string, zero bytes included, which the headers below are full
// of.
std::vector<std::uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

// An ELF header with the given class, data encoding and machine.
std::string elf(std::uint8_t elf_class, std::uint8_t data, std::uint16_t machine) {
    // Starting from the good header leaves the three given fields as the only difference; elf(2,
    // 1, 62) gives the good header back unchanged.
    std::string header = test::elf_executable("");
    header[4] = static_cast<char>(elf_class);
    header[5] = static_cast<char>(data);
    // The machine goes in low byte first whatever `data` says. A big-endian header therefore needs
    // a swapped argument: 62 << 8 stores 0 and then 62, which a big-endian reader takes as 62.
    header[18] = static_cast<char>(machine & 0xff);
    header[19] = static_cast<char>(machine >> 8);
    return header;
}

// Makes exactly four characters even where some are zero, as the braces list characters and no C
// string is involved. 0xfeedfacf becomes cf fa ed fe.
std::string le32(std::uint32_t v) {
    return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}
// The header and slice table of a universal binary are big-endian on disk, unlike the thin header
// above, so 0xcafebabe must come out as ca fe ba be.
std::string be32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}
// A thin 64-bit Mach-O header for a CPU type, padded to a typical header size.
std::string macho(std::uint32_t cpu_type) { return le32(0xfeedfacf) + le32(cpu_type) + std::string(56, '\0'); }
// A universal binary's header with one slice per CPU type (struct fat_arch is 20 bytes).
std::string universal(std::vector<std::uint32_t> cpu_types, std::uint32_t count_override = 0) {
    // A count_override of 0 means the true number of slices. Another value lets the header promise
    // more than follows: universal({k_cpu_arm64}, 2) claims 8 + 2 * 20 = 48 bytes but is 28 long.
    std::string out =
        be32(0xcafebabe) + be32(count_override ? count_override : static_cast<std::uint32_t>(cpu_types.size()));
    // Five words per slice: CPU type, subtype, offset, size and alignment as a power of two (2^12
    // = 4096). The offsets point past the end of the string, so a header accepted here is accepted
    // on its table alone.
    for (std::uint32_t cpu : cpu_types) out += be32(cpu) + be32(3) + be32(4096) + be32(4096) + be32(12);
    return out;
}

// The x86-64 value is the i386 value 7 with 0x01000000 added, so the whole word has to be
// compared. The universal case with arm64 and i386 slices covers that.
constexpr std::uint32_t k_cpu_x86_64 = 0x01000007, k_cpu_arm64 = 0x0100000c, k_cpu_i386 = 7;

TEST(ExecutableFormat, TheNativeFormatIsThatOfThisVeryProgram) {
    auto program = port::executable_path_as_started();
    ASSERT_TRUE(program.ok()) << program.error().text();
    std::ifstream self(fs::absolute(*program), std::ios::binary);
    // 64 bytes is the length of a 64-bit ELF header. The read fails on a shorter file, so the
    // check below never sees a partly filled buffer.
    std::string head(64, '\0');
    ASSERT_TRUE(self.read(head.data(), static_cast<std::streamsize>(head.size())));
    EXPECT_TRUE(has_executable_format(bytes(head), port::native_executable_format()));
}

TEST(ExecutableFormat, HeadersOfBothFormats) {
    // Each row gives the expected answer for both formats. The ELF header cut to 20 bytes still
    // holds the machine field at 18 and 19, yet must be refused. The Java class file shares the
    // universal magic; its next word, 0x41, would read as 65 slices, or 1308 bes of table in a
    // 64-byte input.
    const struct {
        const char* name;
        std::string head;
        // These member names hide the functions elf and macho only inside the struct, so the rows
        // below still call the functions.
        bool elf;
        bool macho;
    } cases[] = {
        {"ELF x86-64", elf(2, 1, 62), true, false},
        {"ELF x86-64 with its contents", test::elf_executable("code"), true, false},
        {"ELF aarch64", elf(2, 1, 183), false, false},
        {"ELF 32-bit i386", elf(1, 1, 3), false, false},
        {"ELF 32-bit class with x86-64 machine", elf(1, 1, 62), false, false},
        {"ELF big-endian", elf(2, 2, 62 << 8), false, false},
        {"ELF header cut short", elf(2, 1, 62).substr(0, 20), false, false},
        {"Mach-O x86-64", macho(k_cpu_x86_64), false, true},
        {"Mach-O arm64", macho(k_cpu_arm64), false, false},
        {"32-bit Mach-O magic", le32(0xfeedface) + le32(k_cpu_i386) + std::string(20, '\0'), false, false},
        {"universal with an x86-64 slice", universal({k_cpu_arm64, k_cpu_x86_64}), false, true},
        {"universal without one", universal({k_cpu_arm64, k_cpu_i386}), false, false},
        {"universal whose table is cut short", universal({k_cpu_arm64}, 2), false, false},
        {"a Java class file", be32(0xcafebabe) + be32(0x00000041) + std::string(56, '\0'), false, false},
        {"a shell script", "#!/bin/sh\nexec /bin/true\n" + std::string(40, ' '), false, false},
        {"empty", "", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(has_executable_format(bytes(c.head), ExecutableFormat::ElfX86_64), c.elf) << c.name;
        EXPECT_EQ(has_executable_format(bytes(c.head), ExecutableFormat::MachOX86_64), c.macho) << c.name;
    }
}

// One bundle per case, built from a good flat or macOS-layout bundle by one change.
TEST(NewBundleCheck, EachDeclarationMustHold) {
    struct Layout {
        std::string plist;        // relative to the bundle
        // Either empty or ending in a slash, because the file name is appended to it as plain
        // text.
        std::string executables;  // folder of the executable, relative to the bundle
    };
    const Layout layouts[] = {{"Info.plist", ""}, {"Contents/Info.plist", "Contents/MacOS/"}};
    using Change = std::function<void(const fs::path& bundle, const Layout&)>;
    // Replaces the whole property list, so each row repeats the good values for the fields it does
    // not test.
    auto plist_with = [](std::string identifier, std::string executable, std::string version) -> Change {
        // Captures by value because the returned change runs long after the parameters of the
        // outer lambda are gone.
        return [=](const fs::path& bundle, const Layout& layout) {
            test::write_text(bundle / layout.plist, test::info_plist(identifier, executable, version));
        };
    };
    auto executable_content = [](std::string content) -> Change {
        return [=](const fs::path& bundle, const Layout& layout) {
            test::write_text(bundle / (layout.executables + "zenak-terminal"), content);
        };
    };
    // The version has to match as exact text: 0.2.0+old is refused although build metadata does
    // not count in version precedence. An empty version makes info_plist drop the key, which is
    // reported as (none). A null change leaves the good bundle as it is.
    const struct {
        const char* name;
        Change change;
        std::string error;  // empty: accepted
    } cases[] = {
        {"as published", nullptr, ""},
        {"another application", plist_with("com.example.other", "zenak-terminal", "0.2.0"),
         "the new bundle is com.example.other, not com.oskelvarin.zenak-terminal"},
        {"an older version (a rollback)", plist_with(k_identifier, "zenak-terminal", "0.1.3"),
         "the new bundle's version 0.1.3 is not the offered version 0.2.0"},
        {"the same version with other build metadata", plist_with(k_identifier, "zenak-terminal", "0.2.0+old"),
         "the new bundle's version 0.2.0+old is not the offered version 0.2.0"},
        {"no version", plist_with(k_identifier, "zenak-terminal", ""),
         "the new bundle's version (none) is not the offered version 0.2.0"},
        {"a version that is no version", plist_with(k_identifier, "zenak-terminal", "v0.2.0"),
         "the new bundle's version v0.2.0 is not the offered version 0.2.0"},
        {"no property list", [](const fs::path& bundle, const Layout& layout) { fs::remove(bundle / layout.plist); },
         "the new bundle has no Info.plist with a CFBundleIdentifier"},
        {"an executable name with ..", plist_with(k_identifier, "../zenak-terminal", "0.2.0"),
         "the new bundle's executable `../zenak-terminal` is not a plain file name"},
        {"an absolute executable name", plist_with(k_identifier, "/bin/sh", "0.2.0"),
         "the new bundle's executable `/bin/sh` is not a plain file name"},
        {"an empty executable name", plist_with(k_identifier, "", "0.2.0"),
         "the new bundle's executable `` is not a plain file name"},
        {"a missing executable", plist_with(k_identifier, "zenak-terminal-3", "0.2.0"),
         "the new bundle's executable `zenak-terminal-3` is missing"},
        {"an executable that is a link to a good one",
         [](const fs::path& bundle, const Layout& layout) {
             // The rename comes first to free the name for the link. The target `real` is resolved
             // from the link's own folder, so it leads to a good executable and only the link
             // itself can be the reason to refuse.
             fs::path folder = bundle / layout.executables;
             fs::rename(folder / "zenak-terminal", folder / "real");
             fs::create_symlink("real", folder / "zenak-terminal");
         },
         "the new bundle's executable `zenak-terminal` is not a regular file"},
        {"an executable that is a directory",
         [](const fs::path& bundle, const Layout& layout) {
             fs::path exe = bundle / (layout.executables + "zenak-terminal");
             // The file has to go before a directory can take its name.
             fs::remove(exe);
             fs::create_directory(exe);
         },
         "the new bundle's executable `zenak-terminal` is not a regular file"},
        {"an executable without an execute bit",
         [](const fs::path& bundle, const Layout& layout) {
             // 0644 replaces the mode and so clears the execute bit for owner, group and others.
             fs::permissions(bundle / (layout.executables + "zenak-terminal"), fs::perms(0644));
         },
         "the new bundle's executable `zenak-terminal` is not executable"},
        {"an executable for aarch64", executable_content(elf(2, 1, 183)),
         "the new bundle's executable `zenak-terminal` is not built for this system (it must be an ELF x86-64 "
         "executable)"},
        {"an executable for macOS", executable_content(macho(k_cpu_x86_64)),
         "the new bundle's executable `zenak-terminal` is not built for this system (it must be an ELF x86-64 "
         "executable)"},
        {"a script", executable_content("#!/bin/sh\nrm -rf ~\n"),
         "the new bundle's executable `zenak-terminal` is not built for this system (it must be an ELF x86-64 "
         "executable)"},
    };
    for (const Layout& layout : layouts) {
        for (const auto& c : cases) {
            // A fresh directory for each case keeps one change from reaching the next.
            test::TempDir dir;
            fs::path bundle = dir.path() / "New.app";
            test::write_text(bundle / layout.plist, test::info_plist(k_identifier, "zenak-terminal", "0.2.0"));
            fs::path exe = bundle / (layout.executables + "zenak-terminal");
            test::write_text(exe, test::elf_executable("new"));
            fs::permissions(exe, fs::perms(0755));
            // The change comes after the good files and their mode are in place; otherwise the
            // chmod to 0755 would undo the row that removes the execute bits.
            if (c.change) c.change(bundle, layout);
            // The format is fixed rather than native, so the expected texts hold on whichever
            // system runs the test. The macOS layout is accepted with an ELF executable too:
            // folder layout and format are judged separately.
            auto result = check_new_bundle(bundle, {k_identifier, "0.2.0", ExecutableFormat::ElfX86_64});
            if (c.error.empty()) {
                EXPECT_TRUE(result.ok()) << layout.plist << ", " << c.name << ": " << result.error().text();
            } else {
                // Asserts because the next line reads the error, which exists only on a refusal. A
                // failure here ends the test and skips the remaining cases.
                ASSERT_FALSE(result.ok()) << layout.plist << ", " << c.name;
                EXPECT_EQ(result.error().text(), "Refusing the update: " + c.error) << layout.plist << ", " << c.name;
            }
        }
    }
}

TEST(NewBundleCheck, AMacOSBundleWithAMachOExecutable) {
    test::TempDir dir;
    fs::path bundle = dir.path() / "New.app";
    test::write_text(bundle / "Contents/Info.plist", test::info_plist(k_identifier, "zenak-terminal", "0.2.0"));
    // The x86-64 slice is second, so the check has to look past the first one.
    test::write_text(bundle / "Contents/MacOS/zenak-terminal", universal({k_cpu_arm64, k_cpu_x86_64}));
    fs::permissions(bundle / "Contents/MacOS/zenak-terminal", fs::perms(0755));
    EXPECT_TRUE(check_new_bundle(bundle, {k_identifier, "0.2.0", ExecutableFormat::MachOX86_64}).ok());
    // The same bundle is refused once the expected format changes, so the verdict depends on the
    // caller's expectation and not on the bundle alone.
    auto as_linux = check_new_bundle(bundle, {k_identifier, "0.2.0", ExecutableFormat::ElfX86_64});
    ASSERT_FALSE(as_linux.ok());
    EXPECT_EQ(as_linux.error().text(),
              "Refusing the update: the new bundle's executable `zenak-terminal` is not built for this system (it must "
              "be an ELF x86-64 executable)");
}

}  // namespace
}  // namespace zenak
