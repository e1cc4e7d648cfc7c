// Waiting for the website data of a launch that is still ending.
#include "shell/website_data.h"

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include "shell/fake_platform.h"
#include "updater/test_helpers.h"

namespace zenak::shell {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

const port::FileHolder k_engine{4321, "WebKitNetworkP"};

// A wait whose look answers the holders listed for each look in turn (the last one from then
// on) and takes `look_time`, on a clock of its own that only its pauses and looks move.
struct ScriptedWait {
    explicit ScriptedWait(std::vector<Result<std::vector<port::FileHolder>>> scripted, milliseconds look = {})
        : looks(std::move(scripted)), look_time(look) {}

    std::vector<Result<std::vector<port::FileHolder>>> looks;
    milliseconds look_time;
    std::size_t looked = 0;
    std::vector<milliseconds> pauses;
    std::chrono::steady_clock::time_point clock{};

    WebsiteDataWait wait(milliseconds limit, milliseconds interval) {
        WebsiteDataWait out;
        out.holders = [this] {
            clock += look_time;
            return looks[std::min(looked++, looks.size() - 1)];
        };
        out.now = [this] { return clock; };
        out.pause = [this](milliseconds pause) {
            pauses.push_back(pause);
            clock += pause;
        };
        out.limit = limit;
        out.interval = interval;
        return out;
    }
};

TEST(WebsiteData, AStartWaitsUntilTheEndingLaunchLetsGo) {
    ScriptedWait scripted({std::vector{k_engine}, std::vector{k_engine}, std::vector<port::FileHolder>{}});
    auto held = wait_for_website_data(scripted.wait(milliseconds(1000), milliseconds(20)));
    ASSERT_TRUE(held.ok());
    EXPECT_TRUE(held->empty());
    EXPECT_EQ(scripted.looked, 3u);
    EXPECT_EQ(scripted.pauses, (std::vector{milliseconds(20), milliseconds(20)}));
}

TEST(WebsiteData, AFreeFolderIsOpenedWithoutAPause) {
    ScriptedWait scripted({std::vector<port::FileHolder>{}});
    auto held = wait_for_website_data(scripted.wait(milliseconds(1000), milliseconds(20)));
    ASSERT_TRUE(held.ok());
    EXPECT_TRUE(held->empty());
    EXPECT_TRUE(scripted.pauses.empty());
}

TEST(WebsiteData, AHolderThatStaysIsAnsweredOnceTheLimitIsSpent) {
    // The pauses add up to the limit exactly, the last one shortened, and the folder is
    // looked at once more after it.
    ScriptedWait scripted({std::vector{k_engine}});
    auto held = wait_for_website_data(scripted.wait(milliseconds(50), milliseconds(20)));
    ASSERT_TRUE(held.ok());
    EXPECT_EQ(held->size(), 1u);
    EXPECT_EQ(held->front().pid, 4321);
    EXPECT_EQ(scripted.pauses, (std::vector{milliseconds(20), milliseconds(20), milliseconds(10)}));
    EXPECT_EQ(scripted.looked, 4u);
}

TEST(WebsiteData, TheTimeTheLooksTakeCountsTowardsTheLimit) {
    // Looks of 30 ms: at 30 ms, 80 ms and 130 ms; after the third the 100 ms are spent.
    ScriptedWait scripted({std::vector{k_engine}}, milliseconds(30));
    auto held = wait_for_website_data(scripted.wait(milliseconds(100), milliseconds(20)));
    ASSERT_TRUE(held.ok());
    EXPECT_EQ(held->size(), 1u);
    EXPECT_EQ(scripted.looked, 3u);
    EXPECT_EQ(scripted.pauses, (std::vector{milliseconds(20), milliseconds(20)}));
}

TEST(WebsiteData, ALookThatFailsEndsTheWaitWithItsError) {
    ScriptedWait scripted({std::vector{k_engine}, Error("/proc: Permission denied")});
    auto held = wait_for_website_data(scripted.wait(milliseconds(1000), milliseconds(20)));
    ASSERT_FALSE(held.ok());
    EXPECT_EQ(held.error().text(), "/proc: Permission denied");
    EXPECT_EQ(scripted.looked, 2u);
}

TEST(WebsiteData, TheMessageNamesTheFolderEveryHolderAndTheTimeWaited) {
    struct Case {
        std::vector<port::FileHolder> holders;
        milliseconds waited;
        std::string text;
    };
    const Case cases[] = {
        {{k_engine},
         milliseconds(10'000),
         "the website data in /home/u/data is still in use by process 4321 (WebKitNetworkP) after 10 s"},
        {{k_engine, {77, ""}},
         milliseconds(5'040),
         "the website data in /home/u/data is still in use by processes 4321 (WebKitNetworkP), 77 after 5 s"},
        {{{77, "zenak-terminal"}},
         milliseconds(1'250),
         "the website data in /home/u/data is still in use by process 77 (zenak-terminal) after 1.3 s"},
    };
    for (const Case& c : cases) EXPECT_EQ(website_data_in_use("/home/u/data", c.holders, c.waited), c.text);
}

// A launch with the folder still held when the wait is over does without the stored data, and
// says so; with the folder free, or nobody able to tell, it opens the data as always.
TEST(WebsiteData, AStartThatFindsTheFolderStillHeldKeepsItsDataInMemoryOnly) {
    struct Case {
        Result<std::vector<port::FileHolder>> look;
        bool in_memory;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {std::vector<port::FileHolder>{}, false, {}},
        {std::vector{k_engine},
         true,
         {"the website data in /nonexistent/data is still in use by process 4321 (WebKitNetworkP) after 0.1 s; this "
          "launch keeps its website data in memory only and leaves the stored data as it is"}},
        {Error("/proc: No such file or directory"),
         false,
         {"could not tell whether another process uses the website data in /nonexistent/data: /proc: No such file or "
          "directory"}},
    };
    for (const Case& c : cases) {
        testing::FakePlatform platform;
        platform.data_folder = "/nonexistent/data";
        ScriptedWait scripted({c.look});
        EXPECT_EQ(prepare_website_data(platform, scripted.wait(milliseconds(100), milliseconds(20))), c.lines);
        EXPECT_EQ(platform.website_data_in_memory, c.in_memory) << c.lines.size();
    }
}

// The engine deletes a database it cannot read when it opens it; the start moves it aside first,
// with the files SQLite keeps beside it, and leaves sound databases and other files alone.
TEST(WebsiteData, ADamagedDatabaseIsMovedAsideBeforeTheEngineOpensIt) {
    test::TempDir dir;
    const fs::path data = dir.path() / "data";
    fs::create_directories(data / "localstorage");
    const fs::path sound = data / "cookies.sqlite";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(sound.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t (k TEXT); INSERT INTO t VALUES ('kept')", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    const fs::path damaged = data / "localstorage" / "https_terminal.zenak.cloud_0.localstorage";
    const std::string garbage(4096, 'g');
    test::write_text(damaged, garbage);
    test::write_text(damaged.string() + "-wal", "wal");
    test::write_text(data / "localstorage" / "notes.txt", garbage);
    // A name already taken by an earlier damaged copy.
    test::write_text(damaged.string() + ".damaged", "earlier");

    testing::FakePlatform platform;
    platform.data_folder = data;
    ScriptedWait free({std::vector<port::FileHolder>{}});
    const auto lines = prepare_website_data(platform, free.wait(milliseconds(100), milliseconds(20)));

    const fs::path aside = damaged.string() + ".damaged-2";
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "the website data file " + damaged.string() +
                            " is damaged (file is not a database); it was moved to " + aside.string() +
                            " and the page starts without it");
    EXPECT_FALSE(fs::exists(damaged));
    EXPECT_EQ(test::read_text(aside), garbage);
    EXPECT_EQ(test::read_text(aside.string() + "-wal"), "wal");
    EXPECT_EQ(test::read_text(damaged.string() + ".damaged"), "earlier");
    EXPECT_TRUE(fs::exists(sound));
    EXPECT_TRUE(fs::exists(data / "localstorage" / "notes.txt"));
    EXPECT_FALSE(platform.website_data_in_memory);
}

fs::perms mode_of(const fs::path& path) { return fs::symlink_status(path).permissions(); }

// Under the usual umask (022) an engine makes its folders and files readable by every user;
// a start makes them the user's alone, the folders an earlier version left open included, and
// leaves what they hold as it was.
TEST(WebsiteData, AStartMakesTheWebsiteDataTheUsersAlone) {
    test::TempDir dir;
    const mode_t umask_before = ::umask(022);
    const fs::path data = dir.path() / "data" / "com.example.app";
    const fs::path cache = dir.path() / "cache";
    fs::create_directories(cache / "WebKitCache");
    fs::permissions(cache, fs::perms(0755), fs::perm_options::replace);  // as an earlier version left it
    const fs::path stored = cache / "stored.sqlite";
    test::write_text(stored, "kept");
    fs::permissions(stored, fs::perms(0644), fs::perm_options::replace);
    const fs::path elsewhere = dir.path() / "elsewhere.sqlite";
    test::write_text(elsewhere, "not ours");
    fs::permissions(elsewhere, fs::perms(0644), fs::perm_options::replace);
    fs::create_symlink(elsewhere, cache / "linked.sqlite");

    testing::FakePlatform platform;
    platform.data_folder = data;
    platform.private_data = {{data, cache}, {data / "cookies.sqlite", stored, cache / "linked.sqlite"}};
    ScriptedWait free({std::vector<port::FileHolder>{}});
    const auto lines = prepare_website_data(platform, free.wait(milliseconds(100), milliseconds(20)));
    ::umask(umask_before);

    const fs::perms folder = fs::perms::owner_all;
    const fs::perms file = fs::perms::owner_read | fs::perms::owner_write;
    EXPECT_EQ(mode_of(data), folder) << "a folder made afresh";
    EXPECT_EQ(mode_of(cache), folder) << "a folder left open";
    EXPECT_EQ(mode_of(cache / "WebKitCache"), fs::perms(0755)) << "the folder above keeps others out";
    EXPECT_EQ(mode_of(data / "cookies.sqlite"), file) << "a file made before the engine makes it";
    EXPECT_EQ(fs::file_size(data / "cookies.sqlite"), 0u);
    EXPECT_EQ(mode_of(stored), file) << "a file left open";
    EXPECT_EQ(test::read_text(stored), "kept");
    // A link in a file's place is not followed: what it points to is not the website data.
    EXPECT_EQ(mode_of(elsewhere), fs::perms(0644));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("could not make " + (cache / "linked.sqlite").string() + " private to this user (", 0), 0u)
        << lines[0];
    EXPECT_FALSE(platform.website_data_in_memory);
}

TEST(WebsiteData, ARestartLetsGoOfTheDataBeforeItWaitsForTheEngineToEnd) {
    testing::FakePlatform platform;
    platform.data_folder = "/home/u/data";
    bool released_first = false;
    WebsiteDataWait wait;
    wait.holders = [&]() -> Result<std::vector<port::FileHolder>> {
        released_first = platform.released_website_data;
        return std::vector<port::FileHolder>{};
    };
    wait.now = [] { return std::chrono::steady_clock::time_point{}; };
    wait.pause = [](milliseconds) {};
    EXPECT_EQ(release_website_data(platform, wait), std::nullopt);
    EXPECT_TRUE(released_first);

    ScriptedWait stays({std::vector{k_engine}});
    EXPECT_EQ(release_website_data(platform, stays.wait(milliseconds(5'000), milliseconds(20))),
              "the website data in /home/u/data is still in use by process 4321 (WebKitNetworkP) after 5 s; "
              "restarting all the same");
}

}  // namespace
}  // namespace zenak::shell
