// Builds gzip-compressed tar packages in memory for the installation tests, including
// hostile ones that no publisher tool would make.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <cstdint>
#include <ctime>
#include <stdexcept>
#include <string>
#include <vector>

namespace zenak::test {

// One archive member as make_package will write it. Nothing here validates paths or targets, so a
// test can describe members that an installer has to refuse. `content` is ignored unless the kind
// is File, and `target` unless it is a link.
struct TarEntry {
    enum Kind { File, Directory, Symlink, Hardlink, Fifo } kind = File;
    std::string path;
    std::string content;  // File
    std::string target;   // Symlink, Hardlink
    int mode = 0644;
    // A fixed time instead of the clock, so default entries carry the same timestamp on every run.
    std::time_t mtime = 1700000000;
};

inline TarEntry file(std::string path, std::string content, int mode = 0644, std::time_t mtime = 1700000000) {
    TarEntry e;
    e.kind = TarEntry::File, e.path = std::move(path), e.content = std::move(content), e.mode = mode, e.mtime = mtime;
    return e;
}
inline TarEntry directory(std::string path, int mode = 0755, std::time_t mtime = 1700000000) {
    TarEntry e;
    e.kind = TarEntry::Directory, e.path = std::move(path), e.mode = mode, e.mtime = mtime;
    return e;
}
// The target is stored as given and need not exist in the package.
inline TarEntry symlink(std::string path, std::string target) {
    TarEntry e;
    e.kind = TarEntry::Symlink, e.path = std::move(path), e.target = std::move(target), e.mode = 0777;
    return e;
}
// Unlike a symlink's target, this one names another member by its path in the archive, not
// relative to the link's folder.
inline TarEntry hardlink(std::string path, std::string target) {
    TarEntry e;
    e.kind = TarEntry::Hardlink, e.path = std::move(path), e.target = std::move(target);
    return e;
}
inline TarEntry fifo(std::string path) {
    TarEntry e;
    e.kind = TarEntry::Fifo, e.path = std::move(path);
    return e;
}

enum class Compression { Gzip, None };

// Writes the entries in the order given, without sorting or removing duplicates, and returns the
// finished archive. Compression::None adds no filter and yields a plain tar.
inline std::vector<std::uint8_t> make_package(const std::vector<TarEntry>& entries,
                                              Compression compression = Compression::Gzip) {
    // The whole output has to fit in these 4 MiB. libarchive writes straight into the vector's
    // storage, so it must not be resized until the archive is closed.
    std::vector<std::uint8_t> out(1 << 22);
    size_t used = 0;
    archive* a = archive_write_new();
    if (compression == Compression::Gzip) archive_write_add_filter_gzip(a);
    // Filter and format have to be chosen before the archive is opened.
    archive_write_set_format_gnutar(a);
    if (archive_write_open_memory(a, out.data(), out.size(), &used) != ARCHIVE_OK) {
        throw std::runtime_error("archive_write_open_memory failed");
    }
    for (const auto& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.path.c_str());
        archive_entry_set_mtime(entry, e.mtime, 0);
        switch (e.kind) {
            case TarEntry::File:
                archive_entry_set_filetype(entry, AE_IFREG);
                // The tar header comes before the data and states its length, so the size must be
                // known when the header is written.
                archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
                break;
            case TarEntry::Directory: archive_entry_set_filetype(entry, AE_IFDIR); break;
            case TarEntry::Symlink:
                archive_entry_set_filetype(entry, AE_IFLNK);
                archive_entry_set_symlink(entry, e.target.c_str());
                break;
            case TarEntry::Hardlink:
                // A hard link is a regular file entry with a link name; it gets no size and no
                // data of its own.
                archive_entry_set_filetype(entry, AE_IFREG);
                archive_entry_set_hardlink(entry, e.target.c_str());
                break;
            case TarEntry::Fifo: archive_entry_set_filetype(entry, AE_IFIFO); break;
        }
        // Sets the permission bits only and leaves the file type chosen above alone.
        archive_entry_set_perm(entry, e.mode);
        if (archive_write_header(a, entry) != ARCHIVE_OK) throw std::runtime_error(archive_error_string(a));
        if (e.kind == TarEntry::File && !e.content.empty()) archive_write_data(a, e.content.data(), e.content.size());
        archive_entry_free(entry);
    }
    // Closing writes the end of the archive and flushes the compressor, so `used` is final only
    // after this. Shrinking the vector earlier would cut the package short.
    archive_write_close(a);
    archive_write_free(a);
    out.resize(used);
    return out;
}

// An empty `version` leaves CFBundleShortVersionString out.
inline std::string info_plist(const std::string& identifier, const std::string& executable = "zenak-terminal",
                              const std::string& version = "") {
    std::string version_entry;
    if (!version.empty())
        version_entry = "  <key>CFBundleShortVersionString</key>\n  <string>" + version + "</string>\n";
    // Values are inserted without XML escaping, so they must not contain & or <. An empty
    // executable still gets its key with an empty string, unlike an empty version.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n<dict>\n"
           "  <key>CFBundleIdentifier</key>\n  <string>" +
           identifier +
           "</string>\n"
           "  <key>CFBundleExecutable</key>\n  <string>" +
           executable + "</string>\n" + version_entry + "</dict>\n</plist>\n";
}

// The least an installation takes for a Linux x86-64 executable: a 64-bit little-endian ELF
// header for x86-64, followed by `text` so that tests can tell versions apart.
inline std::string elf_executable(const std::string& text) {
    // Fields not set below stay zero, including byte 19, the high byte of the machine, so bytes 18
    // and 19 read as 62 in little-endian order. With no program headers this is enough to be
    // recognised but not to run.
    std::string header(64, '\0');
    header[0] = 0x7f, header[1] = 'E', header[2] = 'L', header[3] = 'F';
    header[4] = 2;    // ELFCLASS64
    header[5] = 1;    // ELFDATA2LSB
    header[6] = 1;    // EV_CURRENT
    header[16] = 3;   // ET_DYN
    header[18] = 62;  // EM_X86_64
    return header + text;
}

}  // namespace zenak::test
