/*
 * Decides whether an extracted bundle may take the installed one's place, by reading its property
 * list and the first bytes of its executable. check_new_bundle runs the checks in order, each
 * relying on the ones before it: layout, identifier, version, executable name, file type and mode,
 * then binary format. The first one that fails ends the run with an error naming the reason.
 * Nothing on disk is changed, and the executable is only read, never started.
 */
#include "updater/new_bundle_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "support/file_name.h"
#include "support/property_list.h"
#include "support/semver.h"
#include "support/system_error.h"

namespace zenak {

namespace fs = std::filesystem;

namespace {

// Enough for an ELF header and a universal binary's table of a dozen slices.
constexpr std::size_t k_head_size = 512;

// The caller must have made sure that four bytes exist at `at`. The top byte is widened to
// unsigned before its shift, since a value of 0x80 or more shifted by 24 would not fit a signed
// int. The bytes cf fa ed fe give 0xfeedfacf.
std::uint32_t read_le32(std::span<const std::uint8_t> b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
std::uint32_t read_be32(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3];
}

bool is_elf_x86_64(std::span<const std::uint8_t> head) {
    constexpr std::uint8_t k_elfclass64 = 2, k_elfdata2lsb = 1;
    constexpr std::uint16_t k_em_x86_64 = 62;
    // 64 bytes is the size of a whole ELF64 header, so the fixed offsets read below are all in
    // range.
    if (head.size() < 64) return false;
    if (head[0] != 0x7f || head[1] != 'E' || head[2] != 'L' || head[3] != 'F') return false;
    if (head[4] != k_elfclass64 || head[5] != k_elfdata2lsb) return false;
    // The machine field is two little-endian bytes at offset 18: 3e 00 gives 62.
    return (head[18] | head[19] << 8) == k_em_x86_64;
}

bool is_macho_x86_64(std::span<const std::uint8_t> head) {
    constexpr std::uint32_t k_mh_magic_64 = 0xfeedfacf, k_fat_magic = 0xcafebabe;
    constexpr std::uint32_t k_cpu_type_x86_64 = 0x01000007;
    // No real universal binary has more slices; the same magic starts Java class files, whose
    // version numbers would read as a count far above this.
    constexpr std::uint32_t k_max_slices = 16;
    if (head.size() < 8) return false;
    // A single-architecture x86-64 file is little-endian, while the universal header and its table
    // are big-endian on every machine, hence the two readers.
    if (read_le32(head, 0) == k_mh_magic_64) return read_le32(head, 4) == k_cpu_type_x86_64;
    if (read_be32(head, 0) != k_fat_magic) return false;
    std::uint32_t slices = read_be32(head, 4);
    if (slices == 0 || slices > k_max_slices) return false;
    for (std::uint32_t i = 0; i < slices; ++i) {
        // Entries follow the 8-byte header, 20 bytes each: slice 0 starts at 8, slice 1 at 28. The
        // sixteenth starts at 308, still within k_head_size, so the bounds check below fails only
        // for a file cut short.
        std::size_t entry = 8 + static_cast<std::size_t>(i) * 20;  // struct fat_arch
        if (entry + 4 > head.size()) return false;
        if (read_be32(head, entry) == k_cpu_type_x86_64) return true;
    }
    return false;
}

Error refused(const std::string& reason) { return Error("Refusing the update: " + reason); }

// The executable's first bytes, read without following a link at its place.
Result<std::vector<std::uint8_t>> read_head(const fs::path& file) {
    // O_NONBLOCK keeps the open from waiting for a writer should a FIFO stand at this path by now.
    int fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return system_error(file.string(), errno);
    std::vector<std::uint8_t> head(k_head_size);
    std::size_t filled = 0;
    while (filled < head.size()) {
        ssize_t n = read(fd, head.data() + filled, head.size() - filled);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved first, because close may overwrite errno.
            int error = errno;
            close(fd);
            return system_error(file.string(), error);
        }
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    close(fd);
    // Shrunk to what was read, so that the format checks see a short file's true size and not zero
    // padding.
    head.resize(filled);
    return head;
}

}  // namespace

std::string_view executable_format_name(ExecutableFormat format) {
    return format == ExecutableFormat::ElfX86_64 ? "ELF x86-64" : "Mach-O x86-64";
}

bool has_executable_format(std::span<const std::uint8_t> head, ExecutableFormat format) {
    return format == ExecutableFormat::ElfX86_64 ? is_elf_x86_64(head) : is_macho_x86_64(head);
}

Result<void> check_new_bundle(const fs::path& directory, const BundleExpectation& expected) {
    std::error_code error;
    // With the error code overload a failed lookup does not throw; it counts as the flat layout,
    // whose Info.plist must then be readable.
    const bool macos_layout = fs::is_regular_file(directory / "Contents/Info.plist", error);
    const fs::path plist = macos_layout ? directory / "Contents/Info.plist" : directory / "Info.plist";
    const fs::path executable_folder = macos_layout ? directory / "Contents/MacOS" : directory;

    auto identifier = read_plist_string(plist, "CFBundleIdentifier");
    if (!identifier) return refused("the new bundle has no Info.plist with a CFBundleIdentifier");
    if (*identifier != expected.identifier) {
        return refused("the new bundle is " + *identifier + ", not " + expected.identifier);
    }

    auto version = read_plist_string(plist, "CFBundleShortVersionString");
    // The empty error only fills the place of a missing version; its text is never shown.
    auto declared = version ? Version::parse(*version) : Result<Version>(Error(""));
    auto offered = Version::parse(expected.version);
    // Parsed versions are compared, not their text. The tests before the comparison must stay
    // first, as it dereferences both results; an offered version that does not parse is refused
    // too.
    if (!version || !declared.ok() || !offered.ok() || *declared != *offered) {
        return refused("the new bundle's version " + (version ? *version : std::string("(none)")) +
                       " is not the offered version " + expected.version);
    }

    auto name = read_plist_string(plist, "CFBundleExecutable");
    if (!name) return refused("the new bundle names no CFBundleExecutable");
    // Must precede the join below: an absolute name would replace the folder altogether, and one
    // with `..` could lead out of the bundle.
    if (!is_plain_file_name(*name)) {
        return refused("the new bundle's executable `" + *name + "` is not a plain file name");
    }
    const fs::path executable = executable_folder / *name;
    struct stat info;
    // lstat does not follow a link, so a symbolic link fails the regular file test even when it
    // points to a good executable.
    if (lstat(executable.c_str(), &info) != 0) {
        return refused("the new bundle's executable `" + *name + "` is missing");
    }
    if (!S_ISREG(info.st_mode)) { return refused("the new bundle's executable `" + *name + "` is not a regular file"); }
    // One execute bit of the three is enough: 0755 passes, 0644 leaves 0 and is refused.
    if ((info.st_mode & 0111) == 0) { return refused("the new bundle's executable `" + *name + "` is not executable"); }
    auto head = read_head(executable);
    if (!head.ok()) return refused(head.error().text());
    if (!has_executable_format(*head, expected.format)) {
        return refused("the new bundle's executable `" + *name + "` is not built for this system (it must be an " +
                       std::string(executable_format_name(expected.format)) + " executable)");
    }
    return success();
}

}  // namespace zenak
