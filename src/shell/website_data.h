// The pages' stored website data (cookies, local storage, databases) is one folder, and one
// launch at a time may have it open: the web engine of a launch that is still ending (the
// predecessor of a restart, the old version waiting on an update's trial) may still be
// writing it, and an engine that opened it meanwhile could find it empty and save that.
// So a launch waits for the folder to be free before its first web view, and a launch that
// restarts lets go of it before its successor starts.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "port/open_files.h"
#include "support/result.h"

namespace zenak::shell {

// How long a starting launch waits for the folder before it does without it. An ending
// launch's engine writes what it holds and ends well within a second; this is for one that
// hangs.
inline constexpr std::chrono::milliseconds k_website_data_wait_at_start{10'000};
// How long a restarting launch waits for its own engine to end before it starts the
// successor anyway (which then waits as any start does).
inline constexpr std::chrono::milliseconds k_website_data_wait_at_restart{5'000};

struct WebsiteDataWait {
    // The other processes holding files in the folder now.
    std::function<Result<std::vector<port::FileHolder>>()> holders;
    // The time, and a pause between two looks.
    std::function<std::chrono::steady_clock::time_point()> now;
    std::function<void(std::chrono::milliseconds)> pause;
    std::chrono::milliseconds limit{k_website_data_wait_at_start};
    std::chrono::milliseconds interval{50};
};

// Looks until no other process holds the folder, pausing in between, until `limit` has passed
// since the first look (the looks' own time counts: on a busy machine one takes a while);
// answers the holders still there at the end (none: the folder is free). Fails as the look
// fails: nobody can then tell whether the folder is free.
Result<std::vector<port::FileHolder>> wait_for_website_data(const WebsiteDataWait& wait);

// A WebsiteDataWait on `folder` that really looks (port::other_processes_using) and sleeps.
WebsiteDataWait website_data_wait(const std::filesystem::path& folder, std::chrono::milliseconds limit);

// "the website data in <folder> is still in use by process 12 (WebKitNetworkP) after 10 s",
// naming every holder.
std::string website_data_in_use(const std::filesystem::path& folder, const std::vector<port::FileHolder>& holders,
                                std::chrono::milliseconds waited);

// A database of the engine's below the website data folder that SQLite cannot read.
struct DamagedDatabase {
    std::filesystem::path file;
    std::string reason;  // SQLite's
};

// The engine's databases below `folder` (files named *.localstorage, *.sqlite or *.sqlite3)
// that SQLite cannot open or whose quick check fails, each with the reason. The engine deletes
// such a database when it opens it, without a word.
std::vector<DamagedDatabase> damaged_databases(const std::filesystem::path& folder);

// Moves the damaged database, with its -wal, -shm and -journal files, aside to
// "<name>.damaged" (".damaged-2", … when that is taken), where the engine does not look, so
// that the page starts without it and its bytes are kept. Answers the line for standard error.
std::string set_aside(const DamagedDatabase& database);

// Makes the website data the user's alone, whatever the umask and whatever an earlier version
// or the engine left: each folder (made when missing) 0700, each file 0600. A missing file is
// made empty first, so that the engine, which would create it with the umask's bits, opens one
// that was never readable by others (SQLite takes an empty file for an empty database). A link
// in a file's place is left alone: the data is then not where the engine writes it. Answers a
// line for standard error for each path it could not make private.
std::vector<std::string> make_website_data_private(const platform::PrivateWebsiteData& data);

// Before the first web view of a launch: makes the website data private (as above), then waits
// for it as `wait` says. When it is still held at the end, this launch keeps its website data
// in memory only (the stored data is left as it is: an empty storage written over it would
// lose it for good). Else damaged databases are set aside. Answers the lines for standard
// error, if any.
std::vector<std::string> prepare_website_data(platform::Platform& platform, const WebsiteDataWait& wait);

// At the end of a launch that starts another (a restart): destroys the windows, lets go of the
// website data, and waits as `wait` says for the engine's processes to write it and end, so
// that the next launch finds it free and whole. Answers the line for standard error, when there
// is something to say.
std::optional<std::string> release_website_data(platform::Platform& platform, const WebsiteDataWait& wait);

}  // namespace zenak::shell
