#include "updater/rollback.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "process/restart.h"
#include "updater/restart_watch.h"

namespace zenak {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Kind = WatchVerdict::Kind;

TEST(WatchVerdict, DecidesFromWhatTheSuccessorDid) {
    struct Case {
        const char* what;
        WatchObservation seen;
        WatchVerdict expected;
    };
    const Case cases[] = {
        {"just started", {std::nullopt, std::nullopt, std::nullopt, std::nullopt, 50ms}, {}},
        {"could not be started",
         {ENOEXEC, std::nullopt, std::nullopt, std::nullopt, 0ms},
         {Kind::roll_back, RollbackReason::not_started, ENOEXEC}},
        {"exited at once",
         {std::nullopt, std::nullopt, 1, std::nullopt, 30ms},
         {Kind::roll_back, RollbackReason::exited, 1}},
        {"exited with 0 before it was up",
         {std::nullopt, std::nullopt, 0, std::nullopt, 30ms},
         {Kind::roll_back, RollbackReason::exited, 0}},
        {"crashed after its report",
         {std::nullopt, 2000ms, std::nullopt, SIGSEGV, 5000ms},
         {Kind::roll_back, RollbackReason::crashed, SIGSEGV}},
        {"reported, not yet long enough", {std::nullopt, 2000ms, std::nullopt, std::nullopt, 11999ms}, {}},
        {"reported and kept running", {std::nullopt, 2000ms, std::nullopt, std::nullopt, 12000ms}, {Kind::confirmed}},
        {"ended just as the time was up",
         {std::nullopt, 2000ms, 0, std::nullopt, 12000ms},
         {Kind::roll_back, RollbackReason::exited, 0}},
        {"silent, still within the deadline", {std::nullopt, std::nullopt, std::nullopt, std::nullopt, 89999ms}, {}},
        {"silent past the deadline",
         {std::nullopt, std::nullopt, std::nullopt, std::nullopt, 90000ms},
         {Kind::roll_back, RollbackReason::no_report, 0}},
        {"a late report still gets its full time", {std::nullopt, 85000ms, std::nullopt, std::nullopt, 94000ms}, {}},
        // A restart its page asked for confirms the version at once, however it then ends.
        {"restarted after its report", {std::nullopt, 2000ms, 0, std::nullopt, 2500ms, true}, {Kind::confirmed}},
        {"restarted before its report", {std::nullopt, std::nullopt, 0, std::nullopt, 900ms, true}, {Kind::confirmed}},
        {"restarted, still ending",
         {std::nullopt, 2000ms, std::nullopt, std::nullopt, 2500ms, true},
         {Kind::confirmed}},
        {"restarted, then crashed on its way out",
         {std::nullopt, 2000ms, std::nullopt, SIGSEGV, 2500ms, true},
         {Kind::confirmed}},
    };
    for (const Case& c : cases) EXPECT_EQ(watch_verdict(c.seen), c.expected) << c.what;
}

TEST(RollbackNotice, ThePageGetsTheReasonTheVersionsAndASentence) {
    struct Case {
        RollbackNotice notice;
        const char* reason;
        const char* message;
    };
    const Case cases[] = {
        {{RollbackReason::exited, 1, "0.1.5", "0.1.4"},
         "exited",
         "Version 0.1.5 exited with status 1 before it was up; 0.1.4 was restored."},
        {{RollbackReason::crashed, SIGSEGV, "0.1.5", "0.1.4"},
         "crashed",
         "Version 0.1.5 crashed (signal SIGSEGV) before it was up; 0.1.4 was restored."},
        {{RollbackReason::not_started, ENOEXEC, "2.0.0-rc.1", "1.9.3"},
         "notStarted",
         "Version 2.0.0-rc.1 could not be started (Exec format error) before it was up; 1.9.3 was restored."},
        {{RollbackReason::no_report, 0, "0.1.5", "0.1.4"},
         "noReport",
         "Version 0.1.5 did not show its page within 90 seconds before it was up; 0.1.4 was restored."},
        // The files could not be put back: the page learns why and where the previous ones are
        // (a path may hold the separator of the hand-over).
        {{RollbackReason::exited, 1, "0.1.5", "0.1.4", "Permission denied (os error 13)", "/tmp/a;b/current_app"},
         "exited",
         "Version 0.1.5 exited with status 1 before it was up; 0.1.4 could not be put back (Permission denied (os "
         "error 13)) and is kept at /tmp/a;b/current_app."},
        {{RollbackReason::crashed, SIGABRT, "0.1.5", "0.1.4", "the previous bundle is not in its working directory",
          ""},
         "crashed",
         "Version 0.1.5 crashed (signal SIGABRT) before it was up; 0.1.4 could not be put back (the previous bundle "
         "is not in its working directory)."},
    };
    for (const Case& c : cases) {
        auto value = rollback_json(c.notice);
        auto or_null = [](const std::string& text) {
            return text.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(text);
        };
        EXPECT_EQ(value.dump(), nlohmann::ordered_json({{"reason", c.reason},
                                                        {"code", c.notice.code},
                                                        {"failedVersion", c.notice.failed_version},
                                                        {"restoredVersion", c.notice.restored_version},
                                                        {"notRestored", or_null(c.notice.not_restored)},
                                                        {"keptAt", or_null(c.notice.kept_at)},
                                                        {"message", c.message}})
                                    .dump());
        // What the watcher hands over comes back whole.
        EXPECT_EQ(decode_rollback_notice(encode_rollback_notice(c.notice)), c.notice) << c.reason;
    }
}

TEST(RollbackNotice, DecodingAcceptsOnlyWhatTheWatcherWrites) {
    for (const char* text :
         {"", "exited;1;0.1.5", "exited;1;0.1.5;0.1.4;x", "gone;1;0.1.5;0.1.4", "Exited;1;0.1.5;0.1.4",
          "exited;;0.1.5;0.1.4", "exited;1x;0.1.5;0.1.4", "exited;-1;0.1.5;0.1.4", "exited;256;0.1.5;0.1.4",
          "exited;1;v0.1.5;0.1.4", "exited;1;0.1.5;<img src=x>", "exited;1;0.1;0.1.4", "exited;1;0.1.5;0.1.4\n",
          "exited;1;0.1.5;0.1.4;why", "exited;1;0.1.5;0.1.4;;/tmp/kept", "exited;1;0.1.5;0.1.4;why;tmp/kept",
          "exited;1;0.1.5;0.1.4;why\n;/tmp/kept", "exited;1;0.1.5;0.1.4;why;/tmp/\x1b[2Jkept",
          "exited;1;0.1.5;0.1.4;why;/tmp/k\xc3\xa9pt"}) {
        EXPECT_EQ(decode_rollback_notice(text), std::nullopt) << text;
    }
    EXPECT_EQ(decode_rollback_notice("exited;1;0.1.5;0.1.4;" + std::string(k_max_not_restored + 1, 'x') + ";"),
              std::nullopt);
}

// What the watcher cannot hand over as it is goes in a form the decoder takes: the page still
// learns that the files were not put back.
TEST(RollbackNotice, EncodingMakesAnyReasonAndPathDecodable) {
    RollbackNotice notice{
        RollbackReason::exited,          1, "0.1.5", "0.1.4", "first; second\n" + std::string(300, 'x'),
        "/tmp/k\xc3\xa9pt\n/current_app"};
    auto decoded = decode_rollback_notice(encode_rollback_notice(notice));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->not_restored, "first? second?" + std::string(k_max_not_restored - 14, 'x'));
    EXPECT_EQ(decoded->kept_at, "/tmp/k??pt?/current_app");
    EXPECT_NO_THROW(rollback_json(*decoded).dump());
}

// The report descriptor comes from the environment: only a pipe counts, and the variable is
// gone afterwards either way, so no child of the new version inherits it.
TEST(StartReport, TakesOnlyAPipeAndReportsTheLoadOnceAndThenTheRestart) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    int not_a_pipe = open("/dev/null", O_WRONLY);
    ASSERT_GE(not_a_pipe, 0);
    for (std::string value : {std::string("x"), std::string("7 "), std::to_string(not_a_pipe), std::string("2")}) {
        setenv(k_start_report_fd_variable, value.c_str(), 1);
        StartReport report = StartReport::from_environment();
        EXPECT_EQ(std::getenv(k_start_report_fd_variable), nullptr);
        report.page_loaded();  // writes nowhere
        report.restarted();
    }
    EXPECT_EQ(fcntl(not_a_pipe, F_GETFD), 0) << "a descriptor that is no report is left alone";
    setenv(k_start_report_fd_variable, std::to_string(fds[1]).c_str(), 1);
    StartReport report = StartReport::from_environment();
    EXPECT_EQ(std::getenv(k_start_report_fd_variable), nullptr);
    EXPECT_EQ(fcntl(fds[1], F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    report.page_loaded();
    report.page_loaded();  // a later page load (a reload, a navigation) reports nothing more
    report.restarted();
    report.page_loaded();
    char got[4];
    EXPECT_EQ(read(fds[0], got, sizeof got), 2);
    EXPECT_EQ(std::string(got, 2), "RS");
    EXPECT_EQ(read(fds[0], got, sizeof got), 0) << "the write end was closed with the restart report";
    close(fds[0]);
    close(not_a_pipe);

    // A watcher that has ended (it confirmed this version, or crashed) costs nothing: the
    // reports go nowhere and this process lives on.
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    setenv(k_start_report_fd_variable, std::to_string(fds[1]).c_str(), 1);
    StartReport orphan = StartReport::from_environment();
    orphan.page_loaded();
    orphan.restarted();
    EXPECT_EQ(fcntl(fds[1], F_GETFD), -1) << "closed with the restart report all the same";
}

TEST(RollbackNotice, TakenFromTheEnvironmentOnce) {
    setenv(k_rollback_notice_variable, "crashed;11;0.1.5;0.1.4", 1);
    EXPECT_EQ(rollback_notice_from_environment(), (RollbackNotice{RollbackReason::crashed, 11, "0.1.5", "0.1.4"}));
    EXPECT_EQ(std::getenv(k_rollback_notice_variable), nullptr);
    EXPECT_EQ(rollback_notice_from_environment(), std::nullopt);
    setenv(k_rollback_notice_variable, "crashed;11;0.1.5", 1);
    EXPECT_EQ(rollback_notice_from_environment(), std::nullopt);
    EXPECT_EQ(std::getenv(k_rollback_notice_variable), nullptr);
}

// The new version gets the write end of the report pipe under the fixed number the environment
// names, whatever its number here (the pipe's are above it: the number is taken here); a
// program that cannot be started is told apart by its error number.
TEST(StartWatched, HandsThePipeToTheChildOrSaysWhyItDidNotStart) {
    // The lowest free number: 3 is in use here from now on, if it was not before.
    const int taken = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(taken, 0);
    int start_error = -1;
    auto child =
        start_watched("/bin/sh", {"-c", "[ \"$ZENAK_START_REPORT_FD\" = 3 ] && printf R >&3; exit 3"}, start_error);
    close(taken);
    ASSERT_TRUE(child.ok()) << child.error().text();
    EXPECT_EQ(start_error, 0);
    char got[2] = {};
    EXPECT_EQ(read(child->report_fd, got, sizeof got), 1);
    EXPECT_EQ(got[0], 'R');
    EXPECT_EQ(read(child->report_fd, got, sizeof got), 0) << "no other process holds the write end";
    int status = 0;
    ASSERT_EQ(waitpid(child->pid, &status, 0), child->pid);
    EXPECT_EQ(WEXITSTATUS(status), 3);
    close(child->report_fd);

    char dir_template[] = "/tmp/zenak-watch-XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    const std::string foreign = std::string(dir_template) + "/foreign";
    {
        // An x86-64 ELF header over a file type of none: the system refuses to run it.
        std::string bytes(256, '\0');
        bytes.replace(0, 4,
                      "\x7f"
                      "ELF");
        bytes[4] = 2, bytes[5] = 1, bytes[6] = 1, bytes[18] = 62;
        FILE* f = fopen(foreign.c_str(), "wb");
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
        chmod(foreign.c_str(), 0755);
    }
    for (auto [program, expected] :
         {std::pair{foreign, ENOEXEC}, std::pair{std::string(dir_template) + "/missing", ENOENT}}) {
        EXPECT_FALSE(start_watched(program, {}, start_error).ok()) << program;
        EXPECT_EQ(start_error, expected) << program;
    }
    unlink(foreign.c_str());
    rmdir(dir_template);
}

// The watcher reads what its successor wrote before it takes the successor's end for a
// failure: a version that reports its restart ends at once afterwards.
TEST(WatchSuccessor, AReportedRestartIsReadEvenWhenTheEndIsSeenFirst) {
    struct Case {
        const char* script;
        WatchVerdict expected;
    };
    const Case cases[] = {
        {"printf RS >&\"$ZENAK_START_REPORT_FD\"; exit 0", {Kind::confirmed}},
        {"printf S >&\"$ZENAK_START_REPORT_FD\"; exit 0", {Kind::confirmed}},
        {"printf S >&\"$ZENAK_START_REPORT_FD\"; kill -SEGV $$", {Kind::confirmed}},
        {"printf R >&\"$ZENAK_START_REPORT_FD\"; exit 0", {Kind::roll_back, RollbackReason::exited, 0}},
        {"printf R >&\"$ZENAK_START_REPORT_FD\"; kill -SEGV $$", {Kind::roll_back, RollbackReason::crashed, SIGSEGV}},
        // Closing the pipe early is no report of anything.
        {"eval \"exec $ZENAK_START_REPORT_FD>&-\"; sleep 0.3; exit 4", {Kind::roll_back, RollbackReason::exited, 4}},
    };
    for (const Case& c : cases) {
        int start_error = 0;
        auto child = start_watched("/bin/sh", {"-c", c.script}, start_error);
        ASSERT_TRUE(child.ok()) << child.error().text();
        // It has ended (still unreaped) before the watch begins, so its end is seen first.
        siginfo_t ended{};
        ASSERT_EQ(waitid(P_PID, static_cast<id_t>(child->pid), &ended, WEXITED | WNOWAIT), 0);
        EXPECT_EQ(watch_successor(*child), c.expected) << c.script;
        (void)waitpid(child->pid, nullptr, 0);
    }
}

// The restart of a watched version: the successor runs before the watcher hears of the
// restart, and it does not get the report descriptor, so the watcher sees the pipe end as
// soon as the restarting process has gone. A successor that cannot start is not reported.
TEST(RestartProcess, ReportsTheRestartOnlyOnceTheSuccessorRunsWithoutTheReport) {
    GTEST_FLAG_SET(death_test_style, "fast");
    char dir_template[] = "/tmp/zenak-restart-XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    const std::string seen = std::string(dir_template) + "/seen";
    struct Case {
        std::string program;
        const char* expected_report;
        const char* expected_seen;  // what the successor found; nullptr: it never ran
    };
    const Case cases[] = {
        {"/bin/sh", "S", "closed"},
        {std::string(dir_template) + "/missing", "", nullptr},
    };
    for (const Case& c : cases) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const std::string number = std::to_string(fds[1]);
        // The successor writes whether the report descriptor is open in it (/dev/fd lists the
        // open ones, on Linux through /proc, on macOS by a file system of its own); the file
        // appears whole (renamed into place).
        const std::string script = "if [ -e /dev/fd/" + number + " ]; then r=open; else r=closed; fi; printf $r > '" +
                                   seen + ".tmp'; mv '" + seen + ".tmp' '" + seen + "'";
        EXPECT_EXIT(
            {
                close(fds[0]);
                setenv(k_start_report_fd_variable, number.c_str(), 1);
                StartReport report = StartReport::from_environment();
                restart_process(fs::path(c.program), {"-c", script}, Teardown::skip, [&report] { report.restarted(); });
            },
            ::testing::ExitedWithCode(0), "")
            << c.program;
        close(fds[1]);
        std::string report;
        char byte;
        while (read(fds[0], &byte, 1) == 1) report += byte;
        close(fds[0]);
        EXPECT_EQ(report, c.expected_report) << c.program;
        if (!c.expected_seen) {
            EXPECT_FALSE(fs::exists(seen)) << c.program;
            continue;
        }
        for (int i = 0; i < 100 && !fs::exists(seen); ++i) usleep(50000);
        std::ifstream in(seen);
        std::string found((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(found, c.expected_seen) << c.program;
        fs::remove(seen);
    }
    fs::remove_all(dir_template);
}

}  // namespace
}  // namespace zenak
