/*
 * Guards the engine's stored website data at both ends of a launch. Start and restart share one
 * polling loop, which reaches the clock, the sleep and the look for holders only through the
 * functions in WebsiteDataWait. At the start the order matters: permissions first, then the wait,
 * and damage checks only if that wait did not end with holders. Databases are checked on scratch
 * copies, and a damaged original is renamed, not deleted. Trouble is returned as text for the
 * caller to print.
 */
#include "shell/website_data.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <stdlib.h>  // mkdtemp (Linux)
#include <sys/stat.h>
#include <unistd.h>  // mkdtemp (macOS)

#include <cerrno>
#include <cstring>

#include <string_view>
#include <thread>

namespace zenak::shell {

// Looks at least once, even with a limit of zero. A failed look ends the wait at once, without
// another try.
Result<std::vector<port::FileHolder>> wait_for_website_data(const WebsiteDataWait& wait) {
    const auto deadline = wait.now() + wait.limit;
    while (true) {
        auto holders = wait.holders();
        if (!holders.ok() || holders->empty()) return holders;
        // The cast drops fractions, so less than a millisecond left counts as time over.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - wait.now());
        if (left.count() <= 0) return holders;
        // The last pause is cut to the time left: with 20 ms to go and an interval of 50, it
        // sleeps 20 and looks once more, so the holders returned are those seen at about the
        // deadline.
        wait.pause(std::min(wait.interval, left));
    }
}

WebsiteDataWait website_data_wait(const std::filesystem::path& folder, std::chrono::milliseconds limit) {
    WebsiteDataWait wait;
    // The folder is captured by value, because the returned object outlives the reference passed
    // in.
    wait.holders = [folder] { return port::other_processes_using(folder); };
    wait.now = [] { return std::chrono::steady_clock::now(); };
    wait.pause = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); };
    wait.limit = limit;
    return wait;
}

std::string website_data_in_use(const std::filesystem::path& folder, const std::vector<port::FileHolder>& holders,
                                std::chrono::milliseconds waited) {
    std::string text = "the website data in " + folder.string() + " is still in use by ";
    text += holders.size() == 1 ? "process " : "processes ";
    for (std::size_t i = 0; i < holders.size(); ++i) {
        if (i > 0) text += ", ";
        text += std::to_string(holders[i].pid);
        if (!holders[i].name.empty()) text += " (" + holders[i].name + ")";
    }
    // Rounds to the nearest tenth of a second in whole numbers: 1260 ms gives 13 tenths and reads
    // "1.3", while 10000 ms gives 100 and reads "10", without a decimal.
    const auto tenths = (waited.count() + 50) / 100;
    text += " after " + std::to_string(tenths / 10);
    if (tenths % 10 != 0) text += "." + std::to_string(tenths % 10);
    return text + " s";
}

namespace {

// Compares the last extension exactly. "x.sqlite-wal" is therefore no database of its own, and
// "x.sqlite.damaged", once set aside, is not checked again at the next launch.
bool is_engine_database(const std::filesystem::path& file) {
    const std::string extension = file.extension().string();
    return extension == ".localstorage" || extension == ".sqlite" || extension == ".sqlite3";
}

// SQLite's reason why `file` is no usable database; none when it is one.
std::optional<std::string> database_damage_in_place(const std::filesystem::path& file) {
    sqlite3* db = nullptr;
    std::optional<std::string> damage;
    // Without the create flag a missing file is an error instead of a new empty database; write
    // access lets SQLite recover from a log. A failed open usually still yields a handle, which
    // carries the message and has to be closed below.
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        damage = db ? sqlite3_errmsg(db) : "out of memory";
    } else {
        sqlite3_stmt* check = nullptr;
        // SQLite reads the file lazily, so one that is no database may open without complaint and
        // fail only here or at the first step.
        if (sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &check, nullptr) != SQLITE_OK) {
            damage = sqlite3_errmsg(db);
        } else if (const int step = sqlite3_step(check); step != SQLITE_ROW) {
            damage = sqlite3_errmsg(db);
        } else if (const auto* answer = sqlite3_column_text(check, 0);
                   !answer || std::string_view(reinterpret_cast<const char*>(answer)) != "ok") {
            // Copies the text into the string while the statement still owns it. Only the first
            // problem row is kept as the reason.
            damage = answer ? reinterpret_cast<const char*>(answer) : "no answer to a quick check";
        }
        // Has to come before the close, which refuses while a statement is open. After a failed
        // prepare the pointer is null and this does nothing.
        sqlite3_finalize(check);
    }
    sqlite3_close(db);
    return damage;
}

// The same for a copy of `file` with its write-ahead log or rollback journal (which SQLite
// needs to recover a database a crash left mid-write), made in a scratch folder below `folder`
// (the user's alone, like the data): opening a database may change it (SQLite recovers or drops
// a log it finds), and the check must leave every byte as it was. None when no copy can be
// made: nothing then tells that the file is damaged.
std::optional<std::string> database_damage(const std::filesystem::path& file, const std::filesystem::path& folder) {
    // mkdtemp overwrites the X characters in place, hence a mutable string that then holds the
    // real name.
    std::string pattern = (folder / ".check-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return std::nullopt;
    const std::filesystem::path scratch = pattern;
    std::error_code error;
    const std::filesystem::path copy = scratch / "copy.db";
    std::filesystem::copy_file(file, copy, error);
    // SQLite finds a log by the database's name plus the suffix, so the copies become
    // "copy.db-wal" and "copy.db-journal". The -shm file is left out because SQLite rebuilds it
    // from the log.
    for (const char* log : {"-wal", "-journal"}) {
        const std::filesystem::path from = file.string() + log;
        if (!error && std::filesystem::exists(from, error))
            std::filesystem::copy_file(from, copy.string() + log, error);
    }
    std::optional<std::string> damage;
    // After any copy error the check is skipped: a partial copy, or one without its log, could
    // look damaged when the original is not.
    if (!error) damage = database_damage_in_place(copy);
    std::filesystem::remove_all(scratch, error);
    return damage;
}

}  // namespace

std::vector<DamagedDatabase> damaged_databases(const std::filesystem::path& folder) {
    std::vector<DamagedDatabase> damaged;
    // Collected before any check, because each check creates and removes a scratch folder inside
    // the tree being walked.
    std::vector<std::filesystem::path> databases;
    std::error_code error;
    std::filesystem::recursive_directory_iterator entry(folder, error);
    for (; !error && entry != std::filesystem::recursive_directory_iterator(); entry.increment(error)) {
        const std::filesystem::path& file = entry->path();
        // is_regular_file follows links, so links are ruled out separately.
        if (is_engine_database(file) && !entry->is_symlink(error) && entry->is_regular_file(error)) {
            databases.push_back(file);
        }
    }
    for (const auto& file : databases) {
        if (auto damage = database_damage(file, folder)) damaged.push_back({file, *damage});
    }
    return damaged;
}

std::string set_aside(const DamagedDatabase& database) {
    const std::filesystem::path& file = database.file;
    // Looks at the entry itself, so even a dangling link counts as taken. A rename would silently
    // replace an existing file, such as one set aside earlier.
    const auto taken = [](const std::filesystem::path& path) {
        std::error_code ignored;
        return std::filesystem::symlink_status(path, ignored).type() != std::filesystem::file_type::not_found;
    };
    std::filesystem::path aside = file.string() + ".damaged";
    for (int n = 2; taken(aside); ++n) aside = file.string() + ".damaged-" + std::to_string(n);
    std::error_code error;
    std::filesystem::rename(file, aside, error);
    // The companions are not touched in this case and stay beside the database they belong to.
    if (error) {
        return "the website data file " + file.string() + " is damaged (" + database.reason +
               ") and could not be moved aside (" + error.message() + "); the page may find it empty";
    }
    // They take the new name plus their suffix, so SQLite still pairs them with the moved
    // database, and no old log lies beside a fresh one. A failure here does not change the answer.
    for (const char* companion : {"-wal", "-shm", "-journal"}) {
        std::error_code ignored;
        const std::filesystem::path from = file.string() + companion;
        if (std::filesystem::exists(from, ignored)) std::filesystem::rename(from, aside.string() + companion, ignored);
    }
    return "the website data file " + file.string() + " is damaged (" + database.reason + "); it was moved to " +
           aside.string() + " and the page starts without it";
}

std::vector<std::string> make_website_data_private(const platform::PrivateWebsiteData& data) {
    std::vector<std::string> lines;
    const auto refused = [&lines](const std::filesystem::path& path, const std::string& why) {
        lines.push_back("could not make " + path.string() + " private to this user (" + why +
                        "); other users of this computer may read the website data kept there");
    };
    for (const std::filesystem::path& folder : data.folders) {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (!error) {
            std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::replace, error);
        }
        if (error) refused(folder, error.message());
    }
    for (const std::filesystem::path& file : data.files) {
        // O_NOFOLLOW makes a link fail here and be reported. Without O_TRUNC existing contents
        // survive, and read access is enough because changing the mode depends on ownership.
        const int fd = ::open(file.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (fd < 0) {
            refused(file, std::strerror(errno));
            continue;
        }
        // The mode given to open() counts only for a file it made.
        if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0) refused(file, std::strerror(errno));
        ::close(fd);
    }
    return lines;
}

std::vector<std::string> prepare_website_data(platform::Platform& platform, const WebsiteDataWait& wait) {
    const std::filesystem::path folder = platform.website_data_folder();
    std::vector<std::string> lines = make_website_data_private(platform.private_website_data());
    auto held = wait_for_website_data(wait);
    if (!held.ok()) {
        // Nothing tells; the data is opened as it always was.
        lines.push_back("could not tell whether another process uses the website data in " + folder.string() + ": " +
                        held.error().text());
    } else if (!held->empty()) {
        platform.keep_website_data_in_memory();
        lines.push_back(website_data_in_use(folder, *held, wait.limit) +
                        "; this launch keeps its website data in memory only and leaves the stored data as it is");
        // Returns before the damage checks, which would otherwise copy and rename files another
        // process is still using.
        return lines;
    }
    for (const DamagedDatabase& damaged : damaged_databases(folder)) lines.push_back(set_aside(damaged));
    return lines;
}

std::optional<std::string> release_website_data(platform::Platform& platform, const WebsiteDataWait& wait) {
    const std::filesystem::path folder = platform.website_data_folder();
    // Has to precede the wait: while this launch's own engine holds the folder, the wait could
    // only run to its limit.
    platform.release_website_data();
    auto held = wait_for_website_data(wait);
    if (!held.ok()) {
        return "could not tell whether the website data in " + folder.string() + " was written: " + held.error().text();
    }
    if (held->empty()) return std::nullopt;
    return website_data_in_use(folder, *held, wait.limit) + "; restarting all the same";
}

}  // namespace zenak::shell
