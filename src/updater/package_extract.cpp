#include "updater/package_extract.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/system_error.h"

namespace zenak {

namespace fs = std::filesystem;

namespace {

struct ReadArchiveDeleter {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteArchiveDeleter {
    void operator()(archive* a) const { archive_write_free(a); }
};

std::string archive_message(archive* a, std::string_view fallback) {
    const char* text = archive_error_string(a);
    return text ? std::string(text) : std::string(fallback);
}

// The disk writer's message, with the system's reason when it has one ("Write failed: No
// space left on device (os error 28)").
std::string writer_message(archive* writer) {
    std::string text = archive_message(writer, "write failed");
    int error = archive_errno(writer);
    if (error > 0 && error < 4096) {
        std::string reason = errno_text(error);
        if (text.find(reason) == std::string::npos) text += ": " + reason;
    }
    return text;
}

// The entry path without its first component, as path components; nothing when the path is
// absolute or climbs with "..". An entry that is the top-level directory gives no components.
std::optional<std::vector<std::string>> relative_components(std::string_view path) {
    if (path.empty() || path.front() == '/') return std::nullopt;
    std::vector<std::string> components;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view part = path.substr(start, end - start);
        start = end + 1;
        if (part == "..") return std::nullopt;
        // "." only counts where it stands for the top-level directory ("./Contents/...").
        if (part.empty() || (part == "." && !components.empty())) continue;
        components.emplace_back(part);
    }
    if (!components.empty()) components.erase(components.begin());
    return components;
}

// Refuses a target below which a symbolic link would redirect the write; a symbolic link
// standing at the target itself is removed, so that the entry replaces it.
Result<void> prepare_target(const fs::path& destination, const std::vector<std::string>& components) {
    fs::path current = destination;
    for (size_t i = 0; i < components.size(); ++i) {
        current /= components[i];
        struct stat info;
        if (lstat(current.c_str(), &info) != 0) {
            if (errno == ENOENT) return success();
            return system_error(current.string(), errno);
        }
        bool last = i + 1 == components.size();
        if (S_ISLNK(info.st_mode)) {
            if (!last) return Error("failed to unpack `" + current.string() + "`: a symbolic link is in the way");
            if (unlink(current.c_str()) != 0) return system_error(current.string(), errno);
        }
    }
    return success();
}

// Whether a symbolic link at `link` (its components below the top directory) to `target`
// resolves inside the top directory. ".." counts only at the start, where it climbs real
// directories (the ones the link lies in: nothing is ever written through a link); after a
// name it would climb out of whatever that name is, and another link there could be anywhere.
bool link_stays_inside(const std::vector<std::string>& link, std::string_view target) {
    if (target.empty() || target.front() == '/') return false;
    std::size_t climbs = 0;
    bool named = false;
    std::size_t start = 0;
    while (start <= target.size()) {
        std::size_t end = target.find('/', start);
        if (end == std::string_view::npos) end = target.size();
        std::string_view part = target.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        if (part != "..") {
            named = true;
        } else if (named || ++climbs > link.size() - 1) {
            return false;
        }
    }
    return true;
}

fs::path join(const fs::path& base, const std::vector<std::string>& components) {
    fs::path out = base;
    for (const auto& c : components) out /= c;
    return out;
}

}  // namespace

Result<void> extract_package(std::span<const std::uint8_t> package, const fs::path& destination_dir,
                             std::optional<mode_t> root_mode, const ExtractLimits& limits) {
    // Only a gzip stream is a package; a plain tar is refused before it is looked at.
    if (package.size() < 2 || package[0] != 0x1f || package[1] != 0x8b) return Error("invalid gzip header");

    std::error_code error;
    // The destination's own path may lead through links (a temporary directory often does);
    // the checks below apply to what lies inside it.
    fs::path destination = fs::canonical(destination_dir, error);
    if (error) return system_error(destination_dir.string(), error.value());

    std::unique_ptr<archive, ReadArchiveDeleter> reader(archive_read_new());
    std::unique_ptr<archive, WriteArchiveDeleter> writer(archive_write_disk_new());
    if (!reader || !writer) return Error("out of memory");
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_format_tar(reader.get());
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                     ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    if (archive_read_open_memory(reader.get(), package.data(), package.size()) != ARCHIVE_OK) {
        return Error(archive_message(reader.get(), "invalid gzip header"));
    }

    std::uint64_t entries = 0;
    std::uint64_t total_size = 0;
    // The symbolic links written so far, by path below the destination: a hard link to one is
    // refused by its name, whatever the disk writer makes of the link's target.
    std::set<fs::path> symbolic_links;
    for (;;) {
        archive_entry* entry = nullptr;
        int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) break;
        if (status < ARCHIVE_WARN) return Error(archive_message(reader.get(), "invalid archive"));
        if (++entries > limits.max_entries) {
            return Error("failed to unpack into `" + destination.string() + "`: the package has more than " +
                         std::to_string(limits.max_entries) + " entries");
        }

        const char* raw_path = archive_entry_pathname(entry);
        std::string entry_path = raw_path ? raw_path : "";
        auto refuse = [&](std::string_view why) {
            return Error("failed to unpack `" + entry_path + "` into `" + destination.string() +
                         "`: " + std::string(why));
        };
        auto components = relative_components(entry_path);
        if (!components) return refuse("the path leads outside the package");
        // Every entry's data is read, written or skipped: all of it counts. The disk writer
        // writes no more than the size the header declares.
        if (archive_entry_size(entry) > 0) {
            total_size += static_cast<std::uint64_t>(archive_entry_size(entry));
            if (total_size > limits.max_total_size) {
                return refuse("the package unpacks to more than " + std::to_string(limits.max_total_size) + " bytes");
            }
        }
        mode_t type = archive_entry_filetype(entry);
        const char* hardlink = archive_entry_hardlink(entry);
        bool supported = type == AE_IFDIR || type == AE_IFREG || type == AE_IFLNK || hardlink != nullptr;
        if (components->empty() && type == AE_IFDIR) root_mode = archive_entry_perm(entry) & 0777;
        if (!supported || components->empty()) {
            archive_read_data_skip(reader.get());
            continue;
        }

        // The entry takes the place of whatever was at its path.
        symbolic_links.erase(join({}, *components));
        if (type == AE_IFLNK && !hardlink) {
            const char* link_target = archive_entry_symlink(entry);
            if (!link_stays_inside(*components, link_target ? link_target : "")) {
                return refuse("the symbolic link leads outside the package");
            }
            symbolic_links.insert(join({}, *components));
        }

        ZENAK_TRY_VOID(prepare_target(destination, *components));
        fs::path target = join(destination, *components);
        archive_entry_set_pathname(entry, target.c_str());
        if (hardlink) {
            auto link_components = relative_components(hardlink);
            if (!link_components || link_components->empty()) return refuse("the hard link leads outside the package");
            // A second name for a symbolic link, elsewhere in the tree, would lead elsewhere.
            if (symbolic_links.contains(join({}, *link_components))) {
                return refuse("the hard link leads to a symbolic link");
            }
            ZENAK_TRY_VOID(prepare_target(destination, *link_components));
            archive_entry_set_hardlink(entry, join(destination, *link_components).c_str());
        }
        // No set-user-ID, set-group-ID or sticky bits from a package.
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);

        auto unpack_error = [&](archive* source) { return refuse(writer_message(source)); };
        // The disk writer reports a failed write (a full disk, for one) as a mere warning and
        // then extends the file to its full size with zeros: every warning fails the entry.
        if (archive_write_header(writer.get(), entry) != ARCHIVE_OK) return unpack_error(writer.get());
        if (archive_entry_size(entry) > 0 && !hardlink) {
            const void* block;
            size_t size;
            la_int64_t offset;
            for (;;) {
                int read = archive_read_data_block(reader.get(), &block, &size, &offset);
                if (read == ARCHIVE_EOF) break;
                if (read < ARCHIVE_WARN) return Error(archive_message(reader.get(), "truncated archive"));
                if (archive_write_data_block(writer.get(), block, size, offset) < ARCHIVE_OK) {
                    return unpack_error(writer.get());
                }
            }
        }
        if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK) return unpack_error(writer.get());
    }
    // Directory permissions and times are applied here, after their contents were written.
    if (archive_write_close(writer.get()) != ARCHIVE_OK) {
        return Error("failed to unpack into `" + destination.string() + "`: " + writer_message(writer.get()));
    }
    // Last, as for every directory: a mode without write permission must not stop the writes.
    if (root_mode && chmod(destination.c_str(), *root_mode) != 0) return system_error(destination.string(), errno);
    return success();
}

}  // namespace zenak
