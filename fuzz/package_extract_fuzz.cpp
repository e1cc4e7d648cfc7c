// Update package extraction, into a scratch folder. The input describes tar entries
// (directories, files, symbolic and hard links, FIFOs; names and link targets built from
// parts such as "..", "." and absolute prefixes), which are written as a gzip-compressed tar
// and extracted.
//
// Properties: extraction never crashes; whatever it does, nothing outside the destination
// changes; a package of plain files and directories with distinct names is extracted
// completely, each file with its contents and its permission bits limited to 0777; a failure
// has a text.
//
// Containment: the fuzzer must not be able to reach real files even if extraction had a
// fault, so every absolute name or link target it builds points into the scratch folder's
// "outside" directory, and "..", counted over the whole package, can climb no higher than the
// scratch folder.
#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz_check.h"
#include "updater/package_extract.h"

namespace {

namespace fs = std::filesystem;

constexpr int k_max_climb = 4;  // ".." parts in one package
constexpr int k_depth = 5;      // levels between the scratch folder and the destination

struct Scratch {
    fs::path root;         // the scratch folder
    fs::path outside;      // where absolute names point; holds a sentinel file
    fs::path destination;  // root/l1/.../l5/dest

    Scratch() {
        std::string pattern = (fs::temp_directory_path() / "zenak-fuzz-extract-XXXXXX").string();
        ZENAK_FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr);
        root = fs::canonical(pattern);
        outside = root / "outside";
        fs::create_directories(outside);
        std::ofstream(outside / "sentinel") << "untouched";
        destination = root;
        for (int i = 1; i <= k_depth; ++i) destination /= "l" + std::to_string(i);
        destination /= "dest";
    }
    ~Scratch() { remove_tree(root); }

    // Removal must not depend on the permission bits a package gave its directories.
    static void remove_tree(const fs::path& path) {
        std::error_code error;
        if (fs::is_directory(fs::symlink_status(path, error))) {
            chmod(path.c_str(), 0700);
            for (const auto& child : fs::directory_iterator(path, error)) remove_tree(child.path());
        }
        fs::remove(path, error);
    }
};

// Everything under `root` except the destination: path -> type, permissions and contents.
std::map<std::string, std::string> snapshot_outside(const Scratch& scratch) {
    std::map<std::string, std::string> out;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(scratch.root, fs::directory_options::none, error);
         it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (error) break;
        const fs::path& path = it->path();
        if (path == scratch.destination) {
            it.disable_recursion_pending();
            continue;
        }
        struct stat info {};
        lstat(path.c_str(), &info);
        std::string description = std::to_string(info.st_mode) + ":" + std::to_string(info.st_nlink);
        if (S_ISREG(info.st_mode)) {
            std::ifstream file(path, std::ios::binary);
            std::stringstream contents;
            contents << file.rdbuf();
            description += ":" + contents.str();
        } else if (S_ISLNK(info.st_mode)) {
            description += ":" + fs::read_symlink(path, error).string();
        }
        out[path.string()] = description;
    }
    return out;
}

struct Entry {
    enum class Kind { directory, file, symlink, hardlink, fifo } kind = Kind::file;
    std::string name;
    std::string target;  // symbolic or hard link
    std::string data;
    int mode = 0644;
};

class Builder {
public:
    Builder(FuzzedDataProvider& provider, const Scratch& scratch) : m_provider(provider), m_scratch(scratch) {}

    // A path of up to five parts; absolute ones point into the scratch folder.
    std::string path() {
        std::string out;
        if (m_provider.ConsumeIntegralInRange(0, 15) == 0) out = m_scratch.outside.string() + "/";
        const int parts = m_provider.ConsumeIntegralInRange(1, 5);
        for (int i = 0; i < parts; ++i) {
            if (i > 0) out += '/';
            out += part();
        }
        if (m_provider.ConsumeIntegralInRange(0, 7) == 0) out += '/';
        return out;
    }

    std::string part() {
        switch (m_provider.ConsumeIntegralInRange(0, 9)) {
            case 0: return "top";
            case 1: return "a";
            case 2: return "b";
            case 3: return ".";
            case 4:
                if (m_climbs < k_max_climb) {
                    ++m_climbs;
                    return "..";
                }
                return "c";
            case 5: return "";
            case 6: return "Contents";
            default: {
                std::string text = m_provider.ConsumeRandomLengthString(12);
                std::erase(text, '/');
                std::erase(text, '\0');
                if (text == "..") text = "dots";
                return text.empty() ? "x" : text;
            }
        }
    }

    std::vector<Entry> entries() {
        std::vector<Entry> out;
        const int count = m_provider.ConsumeIntegralInRange(0, 12);
        for (int i = 0; i < count && m_provider.remaining_bytes() > 0; ++i) {
            Entry entry;
            entry.kind = static_cast<Entry::Kind>(m_provider.ConsumeIntegralInRange(0, 4));
            entry.name = path();
            if (entry.kind == Entry::Kind::symlink || entry.kind == Entry::Kind::hardlink) entry.target = path();
            if (entry.kind == Entry::Kind::file) entry.data = m_provider.ConsumeRandomLengthString(64);
            entry.mode = m_provider.ConsumeIntegralInRange(0, 07777);
            out.push_back(std::move(entry));
        }
        return out;
    }

private:
    FuzzedDataProvider& m_provider;
    const Scratch& m_scratch;
    int m_climbs = 0;
};

int append(archive*, void* buffer, const void* data, std::size_t size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(buffer);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
    return static_cast<int>(size);
}

std::vector<std::uint8_t> write_package(const std::vector<Entry>& entries) {
    std::vector<std::uint8_t> out;
    archive* writer = archive_write_new();
    archive_write_set_format_pax_restricted(writer);
    archive_write_add_filter_gzip(writer);
    archive_write_set_bytes_in_last_block(writer, 1);
    ZENAK_FUZZ_CHECK(archive_write_open(writer, &out, nullptr, reinterpret_cast<archive_write_callback*>(&append),
                                        nullptr) == ARCHIVE_OK);
    for (const Entry& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.c_str());
        archive_entry_set_perm(entry, static_cast<mode_t>(e.mode));
        archive_entry_set_mtime(entry, 1700000000, 0);
        switch (e.kind) {
            case Entry::Kind::directory: archive_entry_set_filetype(entry, AE_IFDIR); break;
            case Entry::Kind::file:
                archive_entry_set_filetype(entry, AE_IFREG);
                archive_entry_set_size(entry, static_cast<la_int64_t>(e.data.size()));
                break;
            case Entry::Kind::symlink:
                archive_entry_set_filetype(entry, AE_IFLNK);
                archive_entry_set_symlink(entry, e.target.c_str());
                break;
            case Entry::Kind::hardlink:
                archive_entry_set_filetype(entry, AE_IFREG);
                archive_entry_set_hardlink(entry, e.target.c_str());
                break;
            case Entry::Kind::fifo: archive_entry_set_filetype(entry, AE_IFIFO); break;
        }
        // A name the pax writer cannot convert to UTF-8 is only a warning: the header is
        // written all the same, and so must the data be, or the package holds zeros there.
        if (archive_write_header(writer, entry) >= ARCHIVE_WARN && e.kind == Entry::Kind::file)
            archive_write_data(writer, e.data.data(), e.data.size());
        archive_entry_free(entry);
    }
    archive_write_close(writer);
    archive_write_free(writer);
    return out;
}

// Plain files and directories under "top/", one part per level, no name twice and no file
// where another entry needs a directory: such a package must extract completely.
bool is_plain(const std::vector<Entry>& entries, std::map<std::string, const Entry*>& files) {
    std::set<std::string> names;
    std::set<std::string> directories;
    for (const Entry& e : entries) {
        if (e.kind != Entry::Kind::directory && e.kind != Entry::Kind::file) return false;
        if (!e.name.starts_with("top/") || e.name.ends_with("/")) return false;
        const std::string inner = e.name.substr(4);
        std::stringstream parts(inner);
        std::string part;
        std::string prefix;
        while (std::getline(parts, part, '/')) {
            if (part.empty() || part == "." || part == "..") return false;
            if (!prefix.empty()) directories.insert(prefix);
            prefix += (prefix.empty() ? "" : "/") + part;
        }
        if (inner.empty() || !names.insert(inner).second) return false;
        if (e.kind == Entry::Kind::directory)
            directories.insert(inner);
        else
            files[inner] = &e;
    }
    for (const auto& [name, entry] : files)
        if (directories.count(name)) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider provider(data, size);
    Scratch scratch;
    fs::create_directories(scratch.destination);
    const auto before = snapshot_outside(scratch);

    Builder builder(provider, scratch);
    const std::vector<Entry> entries = builder.entries();
    const std::vector<std::uint8_t> package = write_package(entries);

    auto result = zenak::extract_package(package, scratch.destination);
    if (!result.ok()) ZENAK_FUZZ_CHECK(!result.error().text().empty());

    const auto after = snapshot_outside(scratch);
    if (before != after) {
        for (const auto& [path, description] : after)
            if (!before.count(path) || before.at(path) != description)
                std::fprintf(stderr, "changed outside: %s\n", path.c_str());
        for (const auto& [path, description] : before)
            if (!after.count(path)) std::fprintf(stderr, "removed outside: %s\n", path.c_str());
    }
    ZENAK_FUZZ_CHECK(before == after);

    std::map<std::string, const Entry*> files;
    if (is_plain(entries, files)) {
        if (!result.ok()) std::fprintf(stderr, "plain package refused: %s\n", result.error().text().c_str());
        ZENAK_FUZZ_CHECK(result.ok());
        // Directory modes come from the package too; open them up so the files can be read
        // without root.
        std::error_code error;
        chmod(scratch.destination.c_str(), 0700);
        for (auto it = fs::recursive_directory_iterator(scratch.destination, error);
             it != fs::recursive_directory_iterator(); it.increment(error)) {
            if (error) break;
            if (it->is_directory() && !it->is_symlink()) chmod(it->path().c_str(), 0700);
        }
        for (const auto& [name, entry] : files) {
            const fs::path path = scratch.destination / name;
            struct stat info {};
            ZENAK_FUZZ_CHECK(lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode));
            // Permissions as archived, without set-user-ID, set-group-ID and sticky bits.
            ZENAK_FUZZ_CHECK((info.st_mode & 07777) == (static_cast<mode_t>(entry->mode) & 0777));
            chmod(path.c_str(), 0600);
            std::ifstream file(path, std::ios::binary);
            std::stringstream contents;
            contents << file.rdbuf();
            ZENAK_FUZZ_CHECK(contents.str() == entry->data);
        }
    }
    return 0;
}
