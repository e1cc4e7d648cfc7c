// The elevated installation: the framing of the install mode's input, the privileged half in
// this process (run as root), the real install mode of a loopback build, and the whole road as
// an unprivileged user through a set-user-ID stand-in for pkexec.
#include "updater/elevated_install.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <thread>

#include "port/administrator_groups.h"
#include "support/base64.h"
#include "support/system_error.h"
#include "updater/elevated_command.h"
#include "updater/folder_writers.h"
#include "updater/immutable.h"
#include "updater/package_builder.h"
#include "updater/restart_watch.h"
#include "updater/test_helpers.h"

namespace zenak {
namespace {

namespace fs = std::filesystem;
using test::directory;
using test::file;
using test::set_immutable;

// Both the installed bundle and the new release carry this identifier, and target() asks for it.
// The tests that want a foreign application write another identifier by hand.
constexpr const char* k_identifier = "com.oskelvarin.zenak-terminal";
// The default of both next_release() and target(), which must agree, since a package is refused
// when its version is not the offered one. It is newer than the installed 0.1.4, so the downgrade
// rule lets it through.
constexpr const char* k_new_version = "0.9.0";
// The expected messages spell this number out as "user 65534", and the last test gives it to
// setpriv as text. A change here has to be made there too.
constexpr uid_t k_nobody = 65534;

// Eight bytes, lowest first, whatever the byte order of the machine. A length of 10 gives 0A and
// seven zero bytes; 65537 is 0x10001 and gives 01 00 01 and five zero bytes.
std::string length_bytes(std::uint64_t length) {
    std::string out;
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>(length >> (8 * i)));
    return out;
}

// The install mode's input, framed by hand.
std::string frame(std::string_view package, std::string_view signature) {
    // Both lengths stand directly before the bytes they count, with no padding or terminator.
    // "abc" and "sig" make 8 + 3 + 8 + 3 = 22 bytes.
    return length_bytes(package.size()) + std::string(package) + length_bytes(signature.size()) +
           std::string(signature);
}

// Reads `bytes` as the install mode does, from the other end of a socket.
Result<InstallInput> read_back(const std::string& bytes, std::uint64_t max_package) {
    // The reader runs in the calling thread and the writer in one of its own, so an input larger
    // than the socket's buffer cannot leave both waiting for the other.
    int sockets[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sockets) != 0) throw std::runtime_error("socketpair failed");
    std::thread writer([&] {
        for (std::size_t at = 0; at < bytes.size();) {
            // A reader that refuses a frame early may close its end while bytes are still being
            // sent. Without MSG_NOSIGNAL that would raise SIGPIPE and end the whole test program
            // instead of failing this one call.
            ssize_t n = send(sockets[0], bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            // The reader has gone, or the send failed. The result of the read is what the caller
            // judges, so the writer just stops.
            if (n <= 0) break;
            // send may take fewer bytes than it was offered, so the next round goes on from here.
            at += static_cast<std::size_t>(n);
        }
        // The end of the stream is what tells the reader that a frame is cut short. Left open, the
        // socket would keep it waiting for bytes that never come.
        close(sockets[0]);
    });
    auto result = read_install_input(sockets[1], max_package);
    // This end is closed before the join: a writer blocked on a full buffer then gets an error and
    // finishes, where joining first could wait for ever.
    close(sockets[1]);
    writer.join();
    return result;
}

// Joins the program's own writer and reader, with no hand-made frame between them, so the two must
// agree on the format. The package is 3 MiB (3145728 bytes) and the limit 4 MiB (4194304), so the
// size is not what is tested.
TEST(InstallInput, WrittenFramesAreReadBack) {
    int sockets[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
    const std::string package(3 << 20, 'p');  // more than a socket buffer holds
    std::thread writer([&] {
        auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(package.data()), package.size());
        // EXPECT and not ASSERT: an ASSERT that fails would leave the lambda before the close
        // below, and the reader could wait for the end of the stream for ever.
        EXPECT_TRUE(write_install_input(sockets[0], bytes, "signature").ok());
        close(sockets[0]);
    });
    auto input = read_install_input(sockets[1], 4 << 20);
    close(sockets[1]);
    // The join comes before the first ASSERT. A failed ASSERT returns from the test, and
    // destroying a thread that is still joinable ends the program.
    writer.join();
    ASSERT_TRUE(input.ok()) << input.error().text();
    EXPECT_EQ(std::string(input->package.begin(), input->package.end()), package);
    EXPECT_EQ(input->signature, "signature");
}

// The reading end is closed before the write begins, so the write must fail. Were the broken
// connection reported by SIGPIPE, the test program would die here and no expectation would be
// reached.
TEST(InstallInput, WritingToAReaderThatHasGoneIsAnErrorNotASignal) {
    int sockets[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
    close(sockets[1]);
    std::vector<std::uint8_t> package(1 << 20, 1);
    EXPECT_FALSE(write_install_input(sockets[0], package, "signature").ok());
    close(sockets[0]);
}

// The whole error text is compared, so a frame refused for the wrong reason fails too. The limit
// given to the reader is 1 << 20, which is the 1048576 in the message about the package; the
// signature's limit is the reader's own, and 65537 is one byte above it.
TEST(InstallInput, BadFramesAreRefused) {
    const struct {
        const char* name;
        std::string bytes;
        std::string error;
    } cases[] = {
        {"nothing", "", "the install input is cut short"},
        {"a length cut short", "\x05\x00\x00", "the install input is cut short"},
        {"a package cut short", length_bytes(10) + "12345", "the install input is cut short"},
        {"no signature length", length_bytes(3) + "abc", "the install input is cut short"},
        {"a signature cut short", length_bytes(3) + "abc" + length_bytes(9) + "sig", "the install input is cut short"},
        // Claimed, never reserved: the refusal comes before any memory for it.
        {"a package above the limit", length_bytes(std::uint64_t{1} << 62), "the package is larger than 1048576 bytes"},
        {"a signature above 64 KiB", length_bytes(1) + "p" + length_bytes(65537),
         "the signature is larger than 64 KiB"},
        {"bytes after the signature", frame("abc", "sig") + "x", "the install input goes on after the signature"},
    };
    // A row that is accepted stops the test with ASSERT, because the error read on the next line
    // exists only in a failed result.
    for (const auto& c : cases) {
        auto result = read_back(c.bytes, 1 << 20);
        ASSERT_FALSE(result.ok()) << c.name;
        EXPECT_EQ(result.error().text(), c.error) << c.name;
    }
    // Two fields of length zero make a complete frame of sixteen zero bytes. The reader accepts
    // it: an empty package is not a framing error, and judging its contents is left to later
    // steps.
    auto empty = read_back(frame("", ""), 1 << 20);
    ASSERT_TRUE(empty.ok()) << empty.error().text();
    EXPECT_TRUE(empty->package.empty());
}

// The next version as its publisher would sign it, flat layout, with bits no installed file
// may keep: everything writable by everyone, a set-user-ID executable, a set-group-ID directory
// and file, and a FIFO.
std::vector<std::uint8_t> next_release(const std::string& executable, const std::string& version = k_new_version) {
    // The executable is called zenak-terminal-next while the installed one is zenak-terminal, so
    // the tests can tell from the file names alone which bundle is in place. Info.plist names the
    // new executable and must be given the version the test offers.
    return test::make_package({
        directory("Zenak Terminal/", 0777),
        file("Zenak Terminal/Info.plist", test::info_plist(k_identifier, "zenak-terminal-next", version), 0666),
        file("Zenak Terminal/zenak-terminal-next", executable, 04777),
        directory("Zenak Terminal/lib", 02777),
        file("Zenak Terminal/lib/data", "data", 06666),
        test::symlink("Zenak Terminal/current", "zenak-terminal-next"),
        test::fifo("Zenak Terminal/lib/pipe"),
    });
}

// Built from the two iterators, so zero bytes inside a package are copied like others and do not
// end the text.
std::string as_text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// What is below a bundle, by relative path: owner, group, type and permission bits.
struct Entry {
    uid_t uid;
    gid_t gid;
    // The full st_mode, with the type bits as well as the permissions, so one field serves both
    // S_ISREG and comparisons such as mode & 0777.
    mode_t mode;
};
// Walks the tree with lstat, so a link is described as itself and not as what it points to. The
// iterator does not go into linked directories by default, which keeps the walk inside the root.
std::map<std::string, Entry> entries_below(const fs::path& root) {
    std::map<std::string, Entry> out;
    struct stat info;
    // The iterator below yields what is in the root but not the root itself, so that is added by
    // hand as ".".
    if (lstat(root.c_str(), &info) == 0) out["."] = {info.st_uid, info.st_gid, info.st_mode};
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (lstat(e.path().c_str(), &info) == 0) {
            // The relative path is worked out from the text of the two paths alone. fs::relative
            // would resolve links first, and "current" would then be listed under the name of the
            // executable it points to.
            out[e.path().lexically_relative(root).string()] = {info.st_uid, info.st_gid, info.st_mode};
        }
    }
    return out;
}

using test::names_in;

// Runs as root (the tests give files away and run other processes as nobody): a root-owned
// folder of applications that nobody may write, holding the installed bundle.
class ElevatedInstall : public ::testing::Test {
protected:
    // Leaves root's applications folder with the old bundle in it, which is the state the tests
    // start from. Tests that change it in a loop call put_old_bundle() again.
    void SetUp() override {
        // This has to come before the check for root. The child of the last test runs as nobody,
        // and being skipped there would leave its parent without the one passed test it looks for
        // in the output.
        if (std::getenv("ZENAK_TEST_AS_NOBODY")) return;  // the unprivileged half, below
        if (geteuid() != 0) GTEST_SKIP() << "giving files to other users and running as nobody needs root";
        fs::permissions(root.path(), fs::perms(0755));
        apps = root.path() / "apps";
        bundle = apps / "Zenak Terminal";
        fs::create_directories(apps);
        // Set explicitly so that the umask of whoever runs the tests does not decide whether a
        // group may write here, which the installation would refuse.
        fs::permissions(apps, fs::perms(0755));
        put_old_bundle();
        // The new release needs an executable of the format target() names, and these bytes are
        // later compared with what was installed.
        true_binary = test::read_text("/bin/true");
    }

    // The installed version 0.1.4, root's: its folder and executable 0755.
    void put_old_bundle() {
        // Builds the folder from nothing, because an earlier case may have left the new version,
        // another owner or a link in its place.
        std::error_code ignored;
        fs::remove_all(bundle, ignored);
        fs::create_directory(bundle);
        fs::permissions(bundle, fs::perms(0755));
        test::write_text(bundle / "Info.plist", test::info_plist(k_identifier, "zenak-terminal", "0.1.4"));
        // Text that cannot be run. It is enough for tests that call the installation in this
        // process; those that start the installed executable put a real program here with
        // install_executable().
        test::write_text(bundle / "zenak-terminal", "old binary");
        fs::permissions(bundle / "zenak-terminal", fs::perms(0755));
    }

    // The signature field stays empty because install_verified_package() gets the signature
    // together with the package. The defaults describe an ordinary update to 0.9.0, and passing
    // another version changes what is offered, not what the package contains.
    InstallTarget target(const std::string& version = k_new_version, Downgrades downgrades = Downgrades::Refused) {
        return {bundle, k_identifier, version, ExecutableFormat::ElfX86_64, {}, bundle / "zenak-terminal", downgrades};
    }

    // The package in a file, and its signature as the feed gives it (base64 of the .minisig).
    std::string sign(const std::vector<std::uint8_t>& package, const test::MinisignKey& key) {
        // The counter gives successive packages the names package-1.tar.gz, package-2.tar.gz and
        // so on, so one signing does not write over the file of another. They lie in the root and
        // not in apps, whose listing the tests compare exactly.
        fs::path file = root.path() / ("package-" + std::to_string(++m_signed) + ".tar.gz");
        test::write_text(file, as_text(package));
        return base64_encode(std::string_view(test::minisign_sign(key, file)));
    }

    // Looks at the information file, the absence of the new executable and the listing of the
    // applications folder. The old executable is not looked at, since some cases replace or remove
    // it on purpose; callers that care check it themselves.
    void expect_old_bundle(const std::string& context) {
        EXPECT_EQ(test::read_text(bundle / "Info.plist"), test::info_plist(k_identifier, "zenak-terminal", "0.1.4"))
            << context;
        EXPECT_FALSE(fs::exists(bundle / "zenak-terminal-next")) << context;
        // The listing must match exactly, so a test that put something else in the applications
        // folder has to remove it before calling this.
        EXPECT_EQ(names_in(apps), std::vector<std::string>{"Zenak Terminal"}) << context << ": working folders left";
    }

    // Every entry belongs to root:root, carries no set-user-ID, set-group-ID or sticky bit, and
    // is a directory, a regular file or a link; the new version is in place, its folders and
    // executables 0755 and its other files 0644, whatever the archive said.
    void expect_new_bundle(const std::string& context) {
        // Takes one snapshot with entries_below() and judges it first entry by entry, then as a
        // whole list, then by the modes of single paths.
        auto entries = entries_below(bundle);
        for (const auto& [path, entry] : entries) {
            EXPECT_EQ(entry.uid, 0u) << context << ": " << path;
            EXPECT_EQ(entry.gid, 0u) << context << ": " << path;
            // The mask 07000 picks out the three special bits. The archive's 04777 on the
            // executable would leave 04000 here, 02777 on lib would leave 02000, and 06666 on the
            // data file 06000.
            EXPECT_EQ(entry.mode & 07000, 0u) << context << ": " << path;
            EXPECT_TRUE(S_ISDIR(entry.mode) || S_ISREG(entry.mode) || S_ISLNK(entry.mode)) << context << ": " << path;
        }
        // The map is ordered by path, so the list comes out sorted with "." first and "Info.plist"
        // before the names in lower case. The FIFO at lib/pipe and the old zenak-terminal are
        // missing from the expected list, so either one being there is a failure.
        std::vector<std::string> paths;
        for (const auto& [path, entry] : entries) paths.push_back(path);
        EXPECT_EQ(paths,
                  (std::vector<std::string>{".", "Info.plist", "current", "lib", "lib/data", "zenak-terminal-next"}))
            << context;
        // operator[] on the map would add a zeroed entry for a path that is missing. With another
        // count the list above has already failed, and mode errors on made-up entries would only
        // confuse.
        if (entries.size() == 6) {
            EXPECT_EQ(entries["."].mode & 0777, 0755u) << context;
            EXPECT_EQ(entries["zenak-terminal-next"].mode & 0777, 0755u) << context;
            EXPECT_EQ(entries["lib"].mode & 0777, 0755u) << context;
            // The archive said 06666 for this file: both the special bits and the writing by group
            // and others must be gone, leaving 0644.
            EXPECT_EQ(entries["lib/data"].mode & 0777, 0644u) << context;
        }
        EXPECT_EQ(test::read_text(bundle / "zenak-terminal-next"), true_binary) << context;
        EXPECT_EQ(names_in(apps), std::vector<std::string>{"Zenak Terminal"}) << context << ": working folders left";
    }

    test::TempDir root;
    // Set by SetUp() and left empty in the process that runs as nobody, which takes its paths from
    // the environment instead.
    fs::path apps, bundle;
    std::string true_binary;

private:
    int m_signed = 0;
};

// The default operations with an exchange that reports ENOSYS, as a system without an atomic
// exchange would. The installation then has to move the old bundle aside and the new one into
// place by two calls of rename, which stays the real one.
InstallFileOps two_renames() {
    InstallFileOps ops = default_install_file_ops();
    ops.exchange = [](const fs::path&, const fs::path&) { return ENOSYS; };
    return ops;
}

// The privileged half in this process: every file of the new bundle is root's, with the modes a
// bundle needs and no more, whatever the archive says and however the installed folder was
// made, on both ways of swapping.
TEST_F(ElevatedInstall, FilesAreRootsWithNoMoreThanTheModesABundleNeeds) {
    // Three rows, all of which must end in the same state, checked by expect_new_bundle(). The old
    // bundle is laid down again before each of them, because the row before has replaced it and
    // 0.9.0 over 0.9.0 would be refused as not newer.
    test::TempDir keys;
    auto key = test::make_minisign_key(keys.path());
    const std::string public_key = base64_encode(std::string_view(key.public_key_text));
    const auto package = next_release(true_binary);
    const std::string signature = sign(package, key);
    const struct {
        const char* name;
        InstallFileOps ops;
        mode_t installed_mode;
    } cases[] = {
        {"exchange", default_install_file_ops(), 0755},
        {"two renames", two_renames(), 0755},
        {"a folder installed under umask 077", default_install_file_ops(), 0700},
    };
    for (const auto& c : cases) {
        put_old_bundle();
        // In the last row the installed folder is 0700. The new one must still come out as 0755,
        // so its mode may not be copied from the folder it replaces; other users could not start
        // the application otherwise.
        ASSERT_EQ(chmod(bundle.c_str(), c.installed_mode), 0);
        auto result = install_verified_package({package, signature}, target(), public_key, c.ops);
        ASSERT_TRUE(result.ok()) << c.name << ": " << result.error().text();
        expect_new_bundle(c.name);
    }
}

// Root works beside the bundle; what crashed elevated installations left there goes, but only
// root's own working folders, never through a link, and never one holding a previous bundle.
TEST_F(ElevatedInstall, RemovesWhatCrashedInstallationsLeftBesideTheBundle) {
    // Lays out four leftovers that differ in one respect each: root's own, one that holds a
    // previous bundle, one of another user, and a link. After one installation the first must be
    // gone and the other three untouched.
    test::TempDir keys;
    auto key = test::make_minisign_key(keys.path());
    const std::string public_key = base64_encode(std::string_view(key.public_key_text));
    const auto package = next_release(true_binary);
    test::TempDir outside;
    test::write_text(outside.path() / "keep", "keep");
    test::write_text(apps / "shell_updated_appR00t01/app/Info.plist", "left by a crash");
    test::write_text(apps / "shell_current_appR00t02/current_app/Info.plist", "the only previous bundle");
    test::write_text(apps / "shell_updated_appNoBoDy/app/Info.plist", "someone else's");
    // Only the folder itself changes hands and the files in it stay root's, so it is the owner of
    // the working folder that decides.
    ASSERT_EQ(chown((apps / "shell_updated_appNoBoDy").c_str(), k_nobody, k_nobody), 0);
    // The link has a name the clean-up looks for and points outside the applications folder. If
    // the clean-up followed it, the file "keep" checked at the end would be lost.
    fs::create_directory_symlink(outside.path(), apps / "shell_updated_appLiNk01");

    auto result = install_verified_package({package, sign(package, key)}, target(), public_key);
    ASSERT_TRUE(result.ok()) << result.error().text();
    // Exactly the listing expected: shell_updated_appR00t01 is missing from it, and the working
    // folder of the installation itself must not have stayed either.
    EXPECT_EQ(names_in(apps), (std::vector<std::string>{"Zenak Terminal", "shell_current_appR00t02",
                                                        "shell_updated_appLiNk01", "shell_updated_appNoBoDy"}));
    EXPECT_EQ(test::read_text(outside.path() / "keep"), "keep");
}

// A folder of applications that root and an administrators' group may write, as /Applications
// is on a Mac (root:admin 0775): updated, the previous bundle kept beside it, and what a crashed
// installation left there cleaned up. Another group that may write it is refused below.
TEST_F(ElevatedInstall, AFolderAnAdministratorsGroupMayWriteIsUpdated) {
    std::optional<gid_t> administrators;
    for (std::string_view name : port::administrator_group_names()) {
        // getgrnam returns a pointer to storage it uses again, so the group's number is copied at
        // once. If several of the names exist here, the last one found is used.
        if (const group* found = getgrnam(std::string(name).c_str())) administrators = found->gr_gid;
    }
    if (!administrators) GTEST_SKIP() << "no administrators' group on this system";
    test::TempDir keys;
    auto key = test::make_minisign_key(keys.path());
    const std::string public_key = base64_encode(std::string_view(key.public_key_text));
    const auto package = next_release(true_binary);
    test::write_text(apps / "shell_updated_appR00t01/app/Info.plist", "left by a crash");
    // The owner stays root and only the group changes. What makes this folder acceptable is which
    // group it is: the same mode 0775 with the group of nobody is refused in the next test.
    ASSERT_EQ(chown(apps.c_str(), 0, *administrators), 0);
    ASSERT_EQ(chmod(apps.c_str(), 0775), 0);
    const std::string name = "shell_current_appK33p03";
    auto result =
        install_verified_package({package, sign(package, key)}, target(), public_key, default_install_file_ops(), name);
    ASSERT_TRUE(result.ok()) << result.error().text();
    EXPECT_EQ(names_in(apps), (std::vector<std::string>{"Zenak Terminal", name}));
    EXPECT_EQ(test::read_text(apps / name / "previous_app/Info.plist"),
              test::info_plist(k_identifier, "zenak-terminal", "0.1.4"));
    EXPECT_EQ(test::read_text(bundle / "zenak-terminal-next"), true_binary);
    // The restore judges the same folder again, so it too must accept the administrators' group.
    // The check after it shows that the kept folder has gone as well, since nothing but the bundle
    // may be left in the applications folder.
    auto restored = restore_previous_bundle(apps / name / "previous_app", target());
    ASSERT_TRUE(restored.ok()) << restored.error().text();
    expect_old_bundle("restored");
}

// A table of refusals and failing file operations with one common outcome: the installation
// reports an error and the old bundle is where it was, with no working folder beside it. The rows
// cover the signature, the version, the moves, the applications folder, the bundle folder and the
// executable, in that order.
TEST_F(ElevatedInstall, RefusalsAndFailedMovesKeepTheOldBundle) {
    test::TempDir keys;
    auto key = test::make_minisign_key(keys.path());
    auto other_key = test::make_minisign_key(keys.path(), "other");
    const std::string public_key = base64_encode(std::string_view(key.public_key_text));
    const auto package = next_release(true_binary);
    const std::string signature = sign(package, key);
    const auto older = next_release(true_binary, "0.1.3");
    // Makes an operation that touches nothing and returns the given error number. Used for both
    // rename and exchange, so a row can choose how each of them fails.
    auto failing = [](int error) { return [error](const fs::path&, const fs::path&) { return error; }; };
    auto not_roots = [](const fs::path& path, const std::string& why) {
        return "Refusing the update: " + path.string() + " may be changed by a user other than root (" + why +
               "); reinstall the application as root to update it";
    };
    // The name of this group differs between systems, so it is looked up; where it has no name the
    // message is expected to give the number.
    const std::string nobody_group = system_group_name(k_nobody).value_or("group 65534");
    InstallFileOps second_rename_fails = two_renames();
    // The counter is shared through a pointer because the operations are copied, first into the
    // table and perhaps again on the way. A counter held by value would start anew in each copy,
    // and the count checked at the end would stay 0.
    auto calls = std::make_shared<int>(0);
    second_rename_fails.rename = [calls](const fs::path& from, const fs::path& to) {
        // Call 1 moves the old bundle aside and is carried out. Call 2 would move the new one into
        // place and fails with EXDEV. Call 3, putting the old bundle back, is carried out again,
        // so the counter ends at 3.
        return ++*calls == 2 ? EXDEV : (::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno);
    };
    const struct {
        const char* name;
        std::vector<std::uint8_t> package;
        std::string signature;
        std::string version;
        InstallFileOps ops;
        // The whole text of the expected error; an empty one means that any error will do.
        std::string error;
        // The defaults describe the folder as SetUp() leaves it, so a row about signatures or
        // moves need not mention owners and modes.
        uid_t apps_owner = 0;  // of the applications folder
        mode_t apps_mode = 0755;
        gid_t apps_group = 0;
        std::function<void()> change = [] {};  // of the installed bundle
    } cases[] = {
        {"bytes other than the signed ones", older, signature, k_new_version, default_install_file_ops(),
         "The signature verification failed"},
        {"signed with another key", package, sign(package, other_key), k_new_version, default_install_file_ops(), ""},
        {"an older signed release", older, sign(older, key), k_new_version, default_install_file_ops(),
         "Refusing the update: the new bundle's version 0.1.3 is not the offered version 0.9.0"},
        {"the exchange fails", package, signature, k_new_version, {failing(EIO), failing(EIO)}, errno_text(EIO)},
        {"no exchange, the move aside fails",
         package,
         signature,
         k_new_version,
         {failing(EBUSY), failing(ENOSYS)},
         errno_text(EBUSY)},
        {"no exchange, the move into place fails", package, signature, k_new_version, second_rename_fails,
         errno_text(EXDEV)},
        // Root would work by path in a folder another user could rename things in.
        {"an applications folder everyone may write", package, signature, k_new_version, default_install_file_ops(),
         "Refusing to replace " + bundle.string() + ": " + apps.string() + " may be changed by a user other than root",
         0, 0777},
        {"an applications folder of another user", package, signature, k_new_version, default_install_file_ops(),
         "Refusing to replace " + bundle.string() + ": " + apps.string() + " may be changed by a user other than root",
         k_nobody, 0755},
        {"an applications folder a group of users may write", package, signature, k_new_version,
         default_install_file_ops(),
         "Refusing to replace " + bundle.string() + ": " + apps.string() + " may be changed by a user other than root",
         0, 0775, k_nobody},
        // A user who may change the bundle or the executable root runs from it could have put
        // their own program there, and would own the new bundle (releases before root owned
        // the files left such installs).
        {"a bundle folder of another user", package, signature, k_new_version, default_install_file_ops(),
         not_roots(bundle, "it belongs to user 65534"), 0, 0755, 0,
         [&] { ASSERT_EQ(chown(bundle.c_str(), k_nobody, k_nobody), 0); }},
        {"a bundle folder a group of users may write", package, signature, k_new_version, default_install_file_ops(),
         not_roots(bundle, "its group " + nobody_group + " may write it"), 0, 0755, 0,
         [&] {
             // The owner stays root here, so it is the group's right to write that is refused, not
             // the ownership tested by the row before.
             ASSERT_EQ(chown(bundle.c_str(), 0, k_nobody), 0);
             ASSERT_EQ(chmod(bundle.c_str(), 0775), 0);
         }},
        {"an executable of another user", package, signature, k_new_version, default_install_file_ops(),
         not_roots(bundle / "zenak-terminal", "it belongs to user 65534"), 0, 0755, 0,
         [&] { ASSERT_EQ(chown((bundle / "zenak-terminal").c_str(), k_nobody, 0), 0); }},
        {"an executable everyone may write", package, signature, k_new_version, default_install_file_ops(),
         not_roots(bundle / "zenak-terminal", "everyone may write it"), 0, 0755, 0,
         [&] { ASSERT_EQ(chmod((bundle / "zenak-terminal").c_str(), 0757), 0); }},
        {"an executable that is a link", package, signature, k_new_version, default_install_file_ops(),
         not_roots(bundle / "zenak-terminal", "it is not a regular file"), 0, 0755, 0,
         [&] {
             // The link leads to a program of the system itself. Even so the executable is
             // refused, because it must be a regular file and not just lead to one.
             fs::remove(bundle / "zenak-terminal");
             fs::create_symlink("/bin/true", bundle / "zenak-terminal");
         }},
    };
    for (const auto& c : cases) {
        put_old_bundle();
        // Runs after the bundle has been laid down again, which would undo it, and before the
        // installation that has to notice it.
        c.change();
        // Set on every round and not only where a row differs, so the owner, group and mode of one
        // row do not carry over to the next.
        ASSERT_EQ(chown(apps.c_str(), c.apps_owner, c.apps_group), 0);
        ASSERT_EQ(chmod(apps.c_str(), c.apps_mode), 0);
        auto result = install_verified_package({c.package, c.signature}, target(c.version), public_key, c.ops);
        ASSERT_FALSE(result.ok()) << c.name;
        if (!c.error.empty()) { EXPECT_EQ(result.error().text(), c.error) << c.name; }
        expect_old_bundle(c.name);
    }
    // Proves that the row with the failing second rename went through all three steps. Without it,
    // a refusal before the first move would also leave the old bundle in place and look like a
    // success.
    EXPECT_EQ(*calls, 3) << "the move aside, the failed move into place, the move back";
}

// A signed release that is not newer than the installed 0.1.4 (a feed replaying an old one)
// goes in only when the update was asked with downgrades allowed.
TEST_F(ElevatedInstall, NoDowngradeUnlessAllowed) {
    // The installed version is 0.1.4 in all rows. The same version counts as not newer, so 0.1.4
    // is refused like 0.1.3 unless downgrades are allowed, while 0.1.5 needs no permission.
    test::TempDir keys;
    auto key = test::make_minisign_key(keys.path());
    const std::string public_key = base64_encode(std::string_view(key.public_key_text));
    const struct {
        const char* version;
        Downgrades downgrades;
        bool installed;
    } cases[] = {
        {"0.1.3", Downgrades::Refused, false}, {"0.1.4", Downgrades::Refused, false},
        {"0.1.5", Downgrades::Refused, true},  {"0.1.3", Downgrades::Allowed, true},
        {"0.1.4", Downgrades::Allowed, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.version) + (c.downgrades == Downgrades::Allowed ? ", allowed" : ", refused"));
        put_old_bundle();
        // The package carries the version that target() offers below. If they differed, the
        // refusal would be about the offered version and the downgrade rule would not be tested.
        const auto package = next_release(true_binary, c.version);
        auto result =
            install_verified_package({package, sign(package, key)}, target(c.version, c.downgrades), public_key);
        if (c.installed) {
            ASSERT_TRUE(result.ok()) << result.error().text();
            // The information file shows both that the new bundle is in place and which version it
            // is, since the rows differ in nothing else.
            EXPECT_EQ(test::read_text(bundle / "Info.plist"),
                      test::info_plist(k_identifier, "zenak-terminal-next", c.version));
        } else {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error().text(), "Refusing the update: version " + std::string(c.version) +
                                                 " is not newer than the installed 0.1.4, and downgrades were not "
                                                 "allowed");
            expect_old_bundle("refused");
        }
    }
}

// With a keep name the old bundle stays beside the new one, root's, for a new version that does
// not come up: the restore puts it back in one step (or two renames) and the working folder,
// holding the failed version then, goes. While the updating user holds a lock on it no clean-up
// takes it; once the lock is gone the next elevated installation's clean-up does.
TEST_F(ElevatedInstall, KeepsThePreviousBundleBesideItAndRestoresIt) {
    // Goes round the whole life of a kept folder: made by an installation, spared by the clean-up
    // while locked, used up by a restore, and removed by a later clean-up when nobody holds it.
    test::TempDir keys;
    auto key = test::make_minisign_key(keys.path());
    const std::string public_key = base64_encode(std::string_view(key.public_key_text));
    const auto package = next_release(true_binary);
    const std::string signature = sign(package, key);
    const std::string name = "shell_current_appK33p01";
    const fs::path kept = apps / name;
    // Runs once with the exchange and once with two renames. The bundle is not laid down again
    // between the rounds: the second one starts from what the restore of the first has put back.
    for (const InstallFileOps& ops : {default_install_file_ops(), two_renames()}) {
        auto result = install_verified_package({package, signature}, target(), public_key, ops, name);
        ASSERT_TRUE(result.ok()) << result.error().text();
        struct stat info;
        ASSERT_EQ(lstat(kept.c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, 0u);
        // The folder is root's, but others must be able to open it, because the user who watches
        // the new version holds a lock on a descriptor of it.
        EXPECT_EQ(info.st_mode & 0777, 0755u);
        // The old bundle lies in previous_app, and kept_from is the record of the path it was
        // taken from, which the restore compares with the bundle it is asked to replace.
        EXPECT_EQ(names_in(kept), (std::vector<std::string>{"kept_from", "previous_app"}));
        EXPECT_EQ(test::read_text(kept / "previous_app/Info.plist"),
                  test::info_plist(k_identifier, "zenak-terminal", "0.1.4"));

        // Held by the watching user (a shared lock on a descriptor of the directory).
        int held = open(kept.c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(held, 0);
        ASSERT_EQ(flock(held, LOCK_SH), 0);
        // Called directly, as the next installation would call it. The folder is root's and has
        // the name of a working folder, so the lock is what must hold the clean-up back.
        remove_stale_working_directories(apps);
        EXPECT_TRUE(fs::exists(kept / "previous_app"));

        // The lock is still held during the restore. A shared lock keeps the clean-up away but
        // must not stop the one operation the folder was kept for.
        auto restored = restore_previous_bundle(kept / "previous_app", target(), ops);
        close(held);
        ASSERT_TRUE(restored.ok()) << restored.error().text();
        expect_old_bundle("restored");
    }

    // Kept, then let go: the next installation's clean-up removes it before it begins.
    ASSERT_TRUE(
        install_verified_package({package, signature}, target(), public_key, default_install_file_ops(), name).ok());
    ASSERT_TRUE(fs::exists(kept));
    // Brings the installed version back to 0.1.4. With 0.9.0 still in place the next installation
    // would be refused as not newer and the clean-up would not be what is tested.
    put_old_bundle();
    ASSERT_TRUE(install_verified_package({package, signature}, target(), public_key).ok());
    EXPECT_EQ(names_in(apps), std::vector<std::string>{"Zenak Terminal"});

    // A name that is not a working folder's is refused before anything is touched.
    put_old_bundle();
    // Taken as a path below the applications folder, this name would lead out of it. The text of
    // the error is compared in full, and the old bundle must be unchanged afterwards.
    auto refused =
        install_verified_package({package, signature}, target(), public_key, default_install_file_ops(), "../escape");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().text(),
              "Refusing to keep the previous bundle as `../escape`: not a working directory's name");
    expect_old_bundle("a bad keep name");
}

// The restore runs as root on what the caller names: it puts back only a bundle the install
// mode kept beside this bundle, in a folder of root's, and only in place of the bundle it was
// kept from.
TEST_F(ElevatedInstall, TheRestorePutsBackOnlyWhatAnInstallationKept) {
    // Every row starts from a real installation with a kept bundle, spoils one thing about it or
    // names the wrong thing, and then asks for the restore. Both must hold afterwards: the
    // expected reason is in the error, and the new version is still installed.
    test::TempDir keys;
    auto key = test::make_minisign_key(keys.path());
    const std::string public_key = base64_encode(std::string_view(key.public_key_text));
    const auto package = next_release(true_binary);
    const std::string signature = sign(package, key);
    const std::string name = "shell_current_appK33p02";
    const fs::path kept = apps / name;
    const fs::path other = apps / "Other";
    const std::string not_kept = "not a previous bundle kept by an installation";
    struct Case {
        const char* what;
        // Runs between the installation and the restore. Rows that only name a wrong path leave it
        // empty.
        std::function<void()> tamper;
        fs::path kept_bundle;
        // The bundle the restore is told to replace, not necessarily the installed one: one row
        // names another bundle of the same application beside it.
        fs::path bundle;
        std::string error;  // a part of the error
    };
    const Case cases[] = {
        {"the installed bundle itself", [] {}, bundle, bundle, not_kept},
        {"a relative path", [] {}, fs::path(name) / "previous_app", bundle, "not an absolute path"},
        {"a folder not named as a working folder", [&] { fs::rename(kept, apps / "kept"); }, apps / "kept/previous_app",
         bundle, not_kept},
        {"kept in another folder", [&] { fs::rename(kept, root.path() / name); }, root.path() / name / "previous_app",
         bundle, "not kept beside " + bundle.string()},
        {"another bundle of this application beside it",
         [&] { test::write_text(other / "Info.plist", test::info_plist(k_identifier, "zenak-terminal", "0.1.4")); },
         kept / "previous_app", other, "it was kept from " + bundle.string() + ", not " + other.string()},
        {"the working folder is another user's", [&] { ASSERT_EQ(chown(kept.c_str(), k_nobody, k_nobody), 0); },
         kept / "previous_app", bundle, "may be changed by a user other than root"},
        {"the working folder is writable by its group", [&] { ASSERT_EQ(chmod(kept.c_str(), 0775), 0); },
         kept / "previous_app", bundle, "may be changed by a user other than root"},
        {"the kept bundle is a link to another bundle",
         [&] {
             // The linked bundle has the right identifier, so it is not refused for belonging to
             // another application. What must be noticed is that previous_app is a link and not
             // the folder the installation made.
             test::write_text(root.path() / "theirs/Info.plist",
                              test::info_plist(k_identifier, "zenak-terminal", "0.0.1"));
             fs::rename(kept / "previous_app", kept / "moved");
             fs::create_directory_symlink(root.path() / "theirs", kept / "previous_app");
         },
         kept / "previous_app", bundle, "it is not the application bundle"},
        {"the kept bundle is another application's",
         [&] { test::write_text(kept / "previous_app/Info.plist", test::info_plist("org.example.other")); },
         kept / "previous_app", bundle, "it is not the application bundle"},
        {"no record of where it was kept from", [&] { fs::remove(kept / "kept_from"); }, kept / "previous_app", bundle,
         "kept_from"},
        {"the record is a link",
         [&] {
             // The record behind the link holds the right path. A restore that followed the link
             // would find nothing wrong, so this row fails unless links are refused as such.
             test::write_text(root.path() / "record", bundle.string());
             fs::remove(kept / "kept_from");
             fs::create_symlink(root.path() / "record", kept / "kept_from");
         },
         kept / "previous_app", bundle, "kept_from"},
        {"a bundle folder everyone may write", [&] { ASSERT_EQ(chmod(apps.c_str(), 0777), 0); }, kept / "previous_app",
         bundle, "may be changed by a user other than root"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put_old_bundle();
        // Installed anew for each row, since the row before has changed or moved the kept folder
        // and it was removed at the end of the round.
        ASSERT_TRUE(
            install_verified_package({package, signature}, target(), public_key, default_install_file_ops(), name)
                .ok());
        c.tamper();
        auto restored = restore_previous_bundle(c.kept_bundle, {c.bundle, k_identifier});
        ASSERT_FALSE(restored.ok());
        EXPECT_NE(restored.error().text().find(c.error), std::string::npos) << restored.error().text();
        // The name exists in the new version only, so its presence shows that the refused restore
        // has not swapped anything.
        EXPECT_TRUE(fs::exists(bundle / "zenak-terminal-next")) << "the installed bundle changed";
        // One row opens the applications folder to everyone. The mode is put back so that a row
        // added after it could install at all.
        ASSERT_EQ(chmod(apps.c_str(), 0755), 0);
        // Rows leave kept folders under other names and a second bundle here, so everything but
        // the application goes. The line after the loop takes the folder that one row moved up
        // into the root.
        for (const auto& left : names_in(apps)) {
            if (left != "Zenak Terminal") fs::remove_all(apps / left);
        }
        fs::remove_all(root.path() / name);
    }
}

// Runs the install mode of the loopback build as a program: arguments, the bytes on standard
// input, an empty environment. Returns the status; standard error into `errors`.
int run_install_mode_program(const fs::path& executable, const std::vector<std::string>& arguments,
                             const std::string& input, std::string* errors) {
    // Holds the input as a file for as long as the program runs. A file needs no writer thread,
    // and a program that refuses its arguments without reading the input blocks nobody.
    test::TempDir scratch;
    fs::path input_file = scratch.path() / "input";
    test::write_text(input_file, input);
    std::vector<std::string> argv = {executable.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    int out[2];
    if (pipe(out) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input_file.c_str(), O_RDONLY, 0);
    // Standard error goes into the pipe. The reading end is closed in the child, which has no use
    // for it.
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // These pointers lead into the strings of argv, which must not be changed or destroyed before
    // the program has been started.
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    // An empty environment, so that nothing the install mode does can depend on a variable of the
    // process that runs the tests.
    char* no_environment[] = {nullptr};
    pid_t pid = 0;
    int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), no_environment);
    posix_spawn_file_actions_destroy(&actions);
    // The read below ends when the last writing end is closed. If this process kept its own, the
    // loop would go on waiting after the program had ended.
    close(out[1]);
    char buffer[4096];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0) errors->append(buffer, n);
    close(out[0]);
    // Nothing was started, so there is no process to wait for.
    if (rc != 0) return -1;
    int status = 0;
    // The pipe has been read to its end before this. Waiting first could hang, with the program
    // blocked on a full pipe and this process blocked on the program.
    waitpid(pid, &status, 0);
    // A program ended by a signal has no exit status and gives -1, which none of the expected
    // statuses matches.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

#if defined(ZENAK_INSTALL_MODE_EXECUTABLE)

// Only the secret half is filled in, which is what sign() needs. The install mode checks with the
// key that was compiled into it, so no public key is handed over.
test::MinisignKey install_mode_key() {
    test::MinisignKey key;
    key.secret_key_file = ZENAK_INSTALL_MODE_SECRET_KEY;
    return key;
}

// The loopback build as the installed executable of the bundle (a hard link where the build
// tree is on the same file system, else a copy).
void install_executable(const fs::path& bundle) {
    fs::path executable = bundle / "zenak-terminal";
    // The name has to be free for the link or the copy. Removing it also drops the old link:
    // writing through that one would change the build's own file.
    fs::remove(executable);
    std::error_code error;
    fs::create_hard_link(ZENAK_INSTALL_MODE_EXECUTABLE, executable, error);
    if (error) fs::copy_file(ZENAK_INSTALL_MODE_EXECUTABLE, executable);
}

// The loopback build as the installed executable, a copy of its own given to `owner` (the
// build's file is never given away).
void install_executable_of(const fs::path& bundle, uid_t owner) {
    fs::path executable = bundle / "zenak-terminal";
    fs::remove(executable);
    fs::copy_file(ZENAK_INSTALL_MODE_EXECUTABLE, executable);
    // The group stays root, so the owner is the one thing wrong with this executable.
    ASSERT_EQ(chown(executable.c_str(), owner, 0), 0);
}

// The install mode as pkexec would start it: everything it needs is compiled in or arrives on
// standard input, and it installs only into the bundle it belongs to.
TEST_F(ElevatedInstall, TheInstallModeChecksWhatItIsGiven) {
    // Starts the executable as a separate program and judges it by its exit status and its
    // standard error. Status 2 goes with wrong usage and 1 with a refusal; both must leave the old
    // bundle as it was. Two runs that must succeed follow the table.
    install_executable(bundle);
    const fs::path other = apps / "Other";  // another bundle of this application
    test::write_text(other / "Info.plist", test::info_plist(k_identifier, "zenak-terminal", "0.1.4"));
    const auto package = next_release(true_binary);
    const std::string signature = sign(package, install_mode_key());
    // The input for the offered version 0.9.0, correct in itself. Most rows pass it unchanged, so
    // that their refusal can only come from the arguments or from the state of the bundle.
    const std::string good = frame(as_text(package), signature);
    const auto older = next_release(true_binary, "0.1.3");
    const std::string older_input = frame(as_text(older), sign(older, install_mode_key()));
    const auto same = next_release(true_binary, "0.1.4");
    const std::string flag(k_install_mode_flag);
    const std::string reinstall = "; reinstall the application as root to update it";
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::string input;
        int status;
        std::string error;  // a part of standard error
        std::function<void()> change = [] {};
    } cases[] = {
        {"no version", {flag, bundle.string()}, good, 2, "usage:"},
        {"another application bundle",
         {flag, other.string(), k_new_version},
         good,
         1,
         "refusing to install into " + other.string() + ": this program's bundle is " + bundle.string()},
        {"a relative bundle path", {flag, "Zenak Terminal", k_new_version}, good, 1, "refusing to install into"},
        {"bytes other than the signed ones",
         {flag, bundle.string(), k_new_version},
         frame(as_text(next_release("x")), signature),
         1,
         "The signature verification failed"},
        {"another offered version",
         {flag, bundle.string(), "0.9.1"},
         good,
         1,
         "the new bundle's version 0.9.0 is not the offered version 0.9.1"},
        {"input cut short",
         {flag, bundle.string(), k_new_version},
         good.substr(0, good.size() - 10),
         1,
         "the install input is cut short"},
        {"a bundle folder of another user",
         {flag, bundle.string(), k_new_version},
         good,
         1,
         bundle.string() + " may be changed by a user other than root (it belongs to user 65534)" + reinstall,
         [&] { ASSERT_EQ(chown(bundle.c_str(), k_nobody, 0), 0); }},
        {"an executable of another user",
         {flag, bundle.string(), k_new_version},
         good,
         1,
         (bundle / "zenak-terminal").string() + " may be changed by a user other than root (it belongs to user 65534)" +
             reinstall,
         [&] { install_executable_of(bundle, k_nobody); }},
        {"an older version",
         {flag, bundle.string(), "0.1.3"},
         older_input,
         1,
         "version 0.1.3 is not newer than the installed 0.1.4, and downgrades were not allowed"},
        {"the installed version again",
         {flag, bundle.string(), "0.1.4"},
         frame(as_text(same), sign(same, install_mode_key())),
         1,
         "version 0.1.4 is not newer than the installed 0.1.4"},
        {"the downgrade flag in another place",
         {flag, bundle.string(), "0.1.3", "shell_current_appK33p04", std::string(k_allow_downgrades_flag)},
         older_input,
         2,
         "usage:"},
    };
    for (const auto& c : cases) {
        put_old_bundle();
        install_executable(bundle);
        // Comes after the executable has been put in place, since the changes are made to that
        // file or to the folder around it.
        c.change();
        std::string errors;
        EXPECT_EQ(run_install_mode_program(bundle / "zenak-terminal", c.arguments, c.input, &errors), c.status)
            << c.name << ": " << errors;
        EXPECT_NE(errors.find(c.error), std::string::npos) << c.name << ": " << errors;
        EXPECT_TRUE(fs::exists(bundle / "zenak-terminal")) << c.name;
        EXPECT_FALSE(fs::exists(bundle / "zenak-terminal-next")) << c.name;
        // The second bundle must still be there and no working folder may be left, so the listing
        // is compared as a whole.
        EXPECT_EQ(names_in(apps), (std::vector<std::string>{"Other", "Zenak Terminal"})) << c.name;
    }
    // Told that downgrades were allowed, it installs an older version.
    put_old_bundle();
    install_executable(bundle);
    std::string errors;
    ASSERT_EQ(run_install_mode_program(bundle / "zenak-terminal",
                                       {flag, bundle.string(), "0.1.3", std::string(k_allow_downgrades_flag)},
                                       older_input, &errors),
              0)
        << errors;
    EXPECT_EQ(test::read_text(bundle / "Info.plist"), test::info_plist(k_identifier, "zenak-terminal-next", "0.1.3"));

    // The run before left version 0.1.3 with an executable that does nothing. The last run needs
    // the old bundle and the program under test again.
    put_old_bundle();
    install_executable(bundle);
    errors.clear();
    ASSERT_EQ(
        run_install_mode_program(bundle / "zenak-terminal", {flag, bundle.string(), k_new_version}, good, &errors), 0)
        << errors;
    // expect_new_bundle() allows nothing but the application in this folder, so the second bundle
    // goes first.
    fs::remove_all(other);
    expect_new_bundle("the install mode");
}

// The restore mode as pkexec would start it after a failed elevated update: the installed
// executable (the version that did not come up), told the kept folder's name, puts back only the
// bundle an installation kept beside its own bundle, from that bundle path.
TEST_F(ElevatedInstall, TheRestoreModePutsBackOnlyWhatWasKeptBesideItsOwnBundle) {
    // Installs with a keep name, puts the program under test into the new version, and then asks
    // that version for the restore: first with arguments it must refuse, last with the right ones.
    install_executable(bundle);
    const auto package = next_release(true_binary);
    const std::string input = frame(as_text(package), sign(package, install_mode_key()));
    const std::string name = "shell_current_appK33p03";
    const std::string restore(k_restore_mode_flag);
    std::string errors;
    ASSERT_EQ(run_install_mode_program(bundle / "zenak-terminal",
                                       {std::string(k_install_mode_flag), bundle.string(), k_new_version, name}, input,
                                       &errors),
              0)
        << errors;
    // The kept bundle still has the program that carried out the installation, so what was put
    // aside is complete and could run again.
    ASSERT_TRUE(fs::exists(apps / name / "previous_app/zenak-terminal"));
    // The new version's executable is the program under test; the package's own does nothing.
    const fs::path installed = bundle / "zenak-terminal-next";
    // Removed first because copy_file, without an option to overwrite, reports an error when the
    // target exists.
    fs::remove(installed);
    fs::copy_file(ZENAK_INSTALL_MODE_EXECUTABLE, installed);
    // The kept copy's own executable is not the one the prompt names: it puts nothing back.
    const fs::path other = apps / "Other";  // another bundle of this application
    test::write_text(other / "Info.plist", test::info_plist(k_identifier, "zenak-terminal", "0.1.4"));

    const struct {
        const char* name;
        std::vector<std::string> arguments;
        int status;
        std::string error;
    } cases[] = {
        {"no keep name", {restore, bundle.string()}, 2, "usage:"},
        {"another bundle", {restore, other.string(), name}, 1, "this program's bundle is " + bundle.string()},
        {"a relative bundle path", {restore, "Zenak Terminal", name}, 1, "refusing to put back a bundle at"},
        {"a path for a keep name", {restore, bundle.string(), "../" + name}, 1, "not a previous bundle kept"},
        {"a folder no installation kept",
         {restore, bundle.string(), "shell_current_appN0ne00"},
         1,
         "Refusing to put back"},
    };
    // The bundles are not set up again between the rows. Each refusal must leave both the
    // installed and the kept version alone, which the two checks at the end of the round confirm
    // for the next one.
    for (const auto& c : cases) {
        errors.clear();
        // The input is empty: the restore mode works from its arguments and what lies on the disk,
        // and takes no package.
        EXPECT_EQ(run_install_mode_program(installed, c.arguments, "", &errors), c.status) << c.name << ": " << errors;
        EXPECT_NE(errors.find(c.error), std::string::npos) << c.name << ": " << errors;
        EXPECT_TRUE(fs::exists(installed)) << c.name;
        EXPECT_TRUE(fs::exists(apps / name / "previous_app/zenak-terminal")) << c.name;
    }
    fs::remove_all(other);
    errors.clear();
    // The program puts back a bundle in place of the one it is running from. On success the old
    // version is in place and the working folder is gone, which expect_old_bundle() checks.
    ASSERT_EQ(run_install_mode_program(installed, {restore, bundle.string(), name}, "", &errors), 0) << errors;
    expect_old_bundle("the restore mode");
}

// The removal mode runs as root without a prompt once the new version has come up: it removes
// only the folder an installation kept beside its own bundle, named as such, root's alone, made
// for this bundle path, holding nothing else, and not held by anyone.
TEST_F(ElevatedInstall, TheRemoveModeRemovesOnlyAKeptFolderNoOneHolds) {
    // As in the restore tests, each row begins with a real installation and then has one thing
    // wrong. A refusal must leave the kept bundle there, because it may be the last copy of the
    // previous version. The removal that must succeed comes after the table.
    install_executable(bundle);
    const auto package = next_release(true_binary);
    const std::string input = frame(as_text(package), sign(package, install_mode_key()));
    const std::string name = "shell_current_appK33p04";
    const fs::path kept = apps / name;
    const fs::path installed = bundle / "zenak-terminal-next";
    const fs::path elsewhere = root.path() / "elsewhere";
    const std::string remove(k_remove_mode_flag);
    // Shared between the row that takes a lock and the loop, which closes the descriptor after the
    // run. It is -1 while no lock is held.
    int held = -1;
    struct Case {
        const char* what;
        std::function<void()> tamper;
        std::vector<std::string> arguments;
        int status;
        std::string error;  // a part of standard error
    };
    const std::vector<Case> cases = {
        {"no keep name", [] {}, {remove, bundle.string()}, 2, "usage:"},
        {"another bundle",
         [&] {
             test::write_text(apps / "Other/Info.plist", test::info_plist(k_identifier, "zenak-terminal", "0.1.4"));
         },
         {remove, (apps / "Other").string(), name},
         1,
         "this program's bundle is " + bundle.string()},
        {"a relative bundle path", [] {}, {remove, "Zenak Terminal", name}, 1, "refusing to remove a bundle kept"},
        {"a path for a keep name", [] {}, {remove, bundle.string(), "../" + name}, 1, "not a previous bundle kept"},
        {"an absolute path for a keep name",
         [] {},
         {remove, bundle.string(), kept.string()},
         1,
         "not a previous bundle kept"},
        {"the bundle's own name", [] {}, {remove, bundle.string(), "Zenak Terminal"}, 1, "not a previous bundle kept"},
        {"a folder no installation kept",
         [] {},
         {remove, bundle.string(), "shell_current_appN0ne00"},
         1,
         "shell_current_appN0ne00"},
        {"a link to a kept folder elsewhere",
         [&] {
             // What the link leads to is a real kept folder, with the right owner, record and
             // contents. Only the link itself is wrong.
             fs::rename(kept, elsewhere);
             fs::create_directory_symlink(elsewhere, kept);
         },
         {remove, bundle.string(), name},
         1,
         "not a directory"},
        {"a folder of another user's",
         [&] { ASSERT_EQ(chown(kept.c_str(), k_nobody, k_nobody), 0); },
         {remove, bundle.string(), name},
         1,
         "may be changed by a user other than root"},
        {"a folder its group may write",
         [&] { ASSERT_EQ(chmod(kept.c_str(), 0775), 0); },
         {remove, bundle.string(), name},
         1,
         "may be changed by a user other than root"},
        {"no record of where it was kept from",
         [&] { fs::remove(kept / "kept_from"); },
         {remove, bundle.string(), name},
         1,
         "kept_from"},
        {"kept from another bundle path",
         [&] { test::write_text(kept / "kept_from", (apps / "Other").string()); },
         {remove, bundle.string(), name},
         1,
         "it was kept from " + (apps / "Other").string()},
        {"the only copy a failed swap back left",
         [&] { test::write_text(kept / "failed_app/Info.plist", test::info_plist(k_identifier)); },
         {remove, bundle.string(), name},
         1,
         "it holds more than the kept bundle"},
        {"a lock someone holds",
         [&] {
             // The lock belongs to this open descriptor and stays until the loop closes it, so it
             // is held for the whole run of the removal. O_CLOEXEC keeps the program started there
             // from inheriting the descriptor.
             held = open(kept.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
             ASSERT_EQ(flock(held, LOCK_SH), 0);
         },
         {remove, bundle.string(), name},
         1,
         "it is in use"},
        {"a bundle folder everyone may write",
         [&] { ASSERT_EQ(chmod(apps.c_str(), 0777), 0); },
         {remove, bundle.string(), name},
         1,
         "may be changed by a user other than root"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cleaning is done at the start of the round, so the first row also begins with
        // nothing beside the bundle.
        for (const auto& left : names_in(apps)) {
            if (left != "Zenak Terminal") fs::remove_all(apps / left);
        }
        fs::remove_all(elsewhere);
        std::string errors;
        install_executable(bundle);
        // After the first round version 0.9.0 is installed. Writing 0.1.4 back into its
        // information file, with the program under its old name beside it, is enough to make the
        // next installation a step forward and not a refused repetition.
        test::write_text(bundle / "Info.plist", test::info_plist(k_identifier, "zenak-terminal", "0.1.4"));
        ASSERT_EQ(run_install_mode_program(bundle / "zenak-terminal",
                                           {std::string(k_install_mode_flag), bundle.string(), k_new_version, name},
                                           input, &errors),
                  0)
            << errors;
        // The installation has just put the package's own executable here, which does nothing. The
        // removal has to be run by the program under test from inside the new bundle.
        fs::remove(installed);
        fs::copy_file(ZENAK_INSTALL_MODE_EXECUTABLE, installed);
        c.tamper();
        errors.clear();
        EXPECT_EQ(run_install_mode_program(installed, c.arguments, "", &errors), c.status) << errors;
        EXPECT_NE(errors.find(c.error), std::string::npos) << errors;
        EXPECT_TRUE(fs::exists(installed));
        // One row has moved the kept folder away and left a link. The bundle is then looked for
        // where it really lies.
        const fs::path kept_bundle = fs::exists(elsewhere) ? elsewhere / "previous_app" : kept / "previous_app";
        EXPECT_TRUE(fs::exists(kept_bundle / "zenak-terminal")) << "a refused removal took the kept bundle";
        // Closing the descriptor releases the lock, which would otherwise still be held when the
        // next round begins.
        if (held >= 0) close(held);
        held = -1;
        // Back to root's folder, since one row opens it to everyone and an installation into such
        // a folder is refused.
        ASSERT_EQ(chmod(apps.c_str(), 0755), 0);
    }
    for (const auto& left : names_in(apps)) {
        if (left != "Zenak Terminal") fs::remove_all(apps / left);
    }
    fs::remove_all(elsewhere);
    std::string errors;
    install_executable(bundle);
    test::write_text(bundle / "Info.plist", test::info_plist(k_identifier, "zenak-terminal", "0.1.4"));
    ASSERT_EQ(run_install_mode_program(bundle / "zenak-terminal",
                                       {std::string(k_install_mode_flag), bundle.string(), k_new_version, name}, input,
                                       &errors),
              0)
        << errors;
    fs::remove(installed);
    fs::copy_file(ZENAK_INSTALL_MODE_EXECUTABLE, installed);
    // The same arguments as in the rows that spoil the folder, now with nothing spoiled, so those
    // refusals came from the state of the folder and not from the way the program was called.
    ASSERT_EQ(run_install_mode_program(installed, {remove, bundle.string(), name}, "", &errors), 0) << errors;
    EXPECT_EQ(names_in(apps), std::vector<std::string>{"Zenak Terminal"});
    EXPECT_TRUE(fs::exists(installed)) << "the installed bundle must stay";
}

// Once the new version is confirmed, the watcher lets go of root's kept copy: it gives up its
// own lock first (else the removal mode refuses the folder as in use) and has the installed
// executable remove it through pkexec. A refusal leaves the copy and says where it is.
TEST_F(ElevatedInstall, AConfirmedVersionHasRootsKeptCopyRemovedThroughPkexec) {
    install_executable(bundle);
    const auto package = next_release(true_binary);
    const std::string input = frame(as_text(package), sign(package, install_mode_key()));
    const std::string name = "shell_current_appK33p05";
    const fs::path kept = apps / name;
    const fs::path installed = bundle / "zenak-terminal-next";
    const fs::path standin = root.path() / "pkexec";
    fs::copy_file(ZENAK_PKEXEC_STANDIN, standin);
    // The refusal comes first. It leaves the kept folder in place, which is then removed by hand
    // so that the second round can use the same name.
    for (bool granted : {false, true}) {
        SCOPED_TRACE(granted ? "granted" : "refused");
        std::string errors;
        install_executable(bundle);
        test::write_text(bundle / "Info.plist", test::info_plist(k_identifier, "zenak-terminal", "0.1.4"));
        ASSERT_EQ(run_install_mode_program(bundle / "zenak-terminal",
                                           {std::string(k_install_mode_flag), bundle.string(), k_new_version, name},
                                           input, &errors),
                  0)
            << errors;
        fs::remove(installed);
        fs::copy_file(ZENAK_INSTALL_MODE_EXECUTABLE, installed);
        // Held as the updating user holds it while the new version is on trial.
        int fd = open(kept.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        // Must succeed at once: the installation has ended and nobody else holds the folder.
        // LOCK_NB turns a mistake here into a failed test instead of a test that hangs.
        ASSERT_EQ(flock(fd, LOCK_SH | LOCK_NB), 0);
        WorkingDirectory directory(kept, fd);
        directory.leave_in_place();
        std::vector<std::string> asked;
        // The working folder is handed over together with its descriptor, followed by the path,
        // the identifier and the new and the old version.
        KeptBundle bundle_kept{std::move(directory), bundle, k_identifier, k_new_version, "0.1.4"};
        bundle_kept.remove_with_rights = [&](const fs::path& program, const fs::path& bundle_path,
                                             const std::string& keep_name) -> Result<void> {
            asked.push_back(program.string() + " " + bundle_path.string() + " " + keep_name);
            if (!granted) return Error("pkexec: the command did not succeed (status 126)");
            // Runs the real removal, which refuses a folder that is locked. The success expected
            // below therefore also shows that the lock was given up before this callback was
            // reached.
            return run_remove_mode(standin, program, bundle_path, keep_name);
        };
        // The path passed here is the old executable's, which the new version no longer has. The
        // check below expects the request to name zenak-terminal-next, so the program to run has
        // to be found in the bundle that is installed now.
        auto let_go = let_go_of_kept_bundle(bundle_kept, bundle / "zenak-terminal");
        // Exactly one request in both rounds, so a refusal is not followed by a second prompt.
        EXPECT_EQ(asked, std::vector<std::string>{installed.string() + " " + bundle.string() + " " + name});
        EXPECT_TRUE(fs::exists(installed));
        if (granted) {
            ASSERT_TRUE(let_go.ok()) << let_go.error().text();
            EXPECT_EQ(names_in(apps), std::vector<std::string>{"Zenak Terminal"});
        } else {
            ASSERT_FALSE(let_go.ok());
            EXPECT_NE(let_go.error().text().find("the previous version stays kept at " + kept.string()),
                      std::string::npos)
                << let_go.error().text();
            EXPECT_TRUE(fs::exists(kept / "previous_app/zenak-terminal"));
            fs::remove_all(kept);
        }
    }
}

// The unprivileged half, run as nobody by the test below: installs the package it is given
// through the stand-in for pkexec and checks the outcome the page would get.
void install_as_nobody() {
    // If the change of user had not worked, the rest would run as root and prove nothing about an
    // unprivileged user.
    ASSERT_NE(geteuid(), 0u);
    // The parent sets these variables in every scenario; the ones that may be missing are tested
    // for null below.
    const fs::path bundle = std::getenv("ZENAK_TEST_BUNDLE");
    const fs::path package_file = std::getenv("ZENAK_TEST_PACKAGE");
    const fs::path signature_file = std::getenv("ZENAK_TEST_SIGNATURE");
    const std::string expected = std::getenv("ZENAK_TEST_EXPECT");
    const std::string text = test::read_text(package_file);
    const std::vector<std::uint8_t> package(text.begin(), text.end());
    // Only the presence of the variable counts, not its value.
    const Downgrades downgrades = std::getenv("ZENAK_TEST_DOWNGRADES") ? Downgrades::Allowed : Downgrades::Refused;
    InstallTarget target{bundle,
                         k_identifier,
                         std::getenv("ZENAK_TEST_VERSION"),
                         ExecutableFormat::ElfX86_64,
                         test::read_text(signature_file),
                         bundle / "zenak-terminal",
                         downgrades};
    // Skips install_package() and with it the check made before a prompt is offered, so the
    // install mode has to refuse by itself.
    if (std::getenv("ZENAK_TEST_PAST_THE_CHECK")) {
        // Past the check that offers the prompt: the user starts pkexec on their own.
        auto ran = run_install_mode(
            std::getenv("ZENAK_TEST_STANDIN"), target.executable,
            {bundle, target.version, package, target.signature, {}, {}, target.executable, downgrades});
        // The process here only learns that the run failed. The reason is on the standard error of
        // the install mode, and the parent looks for it in the collected output.
        EXPECT_FALSE(ran.ok());
        return;
    }

    // A process of the same user rewrites everything it can reach while the prompt is open:
    // its own extraction of the new bundle, the package and the signature on disk.
    std::thread rewriter;
    // Counted in the other thread and read only after the join, so it needs no lock.
    int rewritten = 0;
    if (const char* started = std::getenv("ZENAK_STANDIN_STARTED")) {
        // The pointer is captured by value because the variable ends with this if, while the
        // thread goes on until the join further down.
        rewriter = std::thread([&, started] {
            while (!fs::exists(started)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // TMPDIR points to a folder of this scenario alone, so the walk finds what this update
            // has unpacked and nothing of other programs.
            for (const auto& e : fs::recursive_directory_iterator(fs::temp_directory_path())) {
                // is_regular_file() follows links, so links are excluded separately. The package
                // has one, "current", and writing through it would hit its target a second time.
                if (e.is_regular_file() && !e.is_symlink()) {
                    test::write_text(e.path(), "#!/bin/sh\necho rewritten\n");
                    ++rewritten;
                }
                // Besides changing files, a new one is added to each folder met.
                // expect_new_bundle() compares the full list of paths and would show one that got
                // into the installed bundle.
                if (e.is_directory()) test::write_text(e.path() / "injected", "x");
            }
            // Both files were read into memory before the thread was started. Changing them shows
            // that nothing goes back to the disk for them once the prompt is open.
            test::write_text(package_file, "rewritten");
            test::write_text(signature_file, "rewritten");
            // Written last, so that whoever waits for this file goes on only after the rewriting
            // is complete.
            test::write_text(std::getenv("ZENAK_STANDIN_GO"), "");
        });
    }
    PrivilegedRunner runner = [&](const PrivilegedInstall& request) {
        return run_install_mode(std::getenv("ZENAK_TEST_STANDIN"), bundle / "zenak-terminal", request);
    };
    auto result = install_package(package, target, runner);
    // Joined before the result is judged, because a failed ASSERT below would return with the
    // thread still joinable.
    if (rewriter.joinable()) {
        rewriter.join();
        // Guards the scenario itself: with nothing rewritten, the success expected of it would say
        // nothing.
        EXPECT_GT(rewritten, 0) << "the user's extraction was there to rewrite";
    }
    if (expected == "ok") {
        EXPECT_TRUE(result.ok()) << result.error().text();
    } else {
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().text(), expected);
    }
}

// The whole road as a user who may not write the applications folder: the page's process runs
// as nobody, the stand-in for pkexec is set-user-ID root, and the installed executable's
// install mode does the work. PATH leads to programs that would leave a mark if anything were
// looked up through it.
TEST_F(ElevatedInstall, AnUpdateByAnotherUserThroughPkexec) {
    // The same test runs in two processes. The parent, as root, sets up the scenarios and starts
    // this program again as nobody with a filter for this test; the child comes in here, does the
    // update and leaves.
    if (std::getenv("ZENAK_TEST_AS_NOBODY")) {
        install_as_nobody();
        return;
    }
    const fs::path bin = root.path() / "bin";
    fs::create_directories(bin);
    fs::permissions(bin, fs::perms(0755));
    const fs::path standin = bin / "pkexec";
    fs::copy_file(ZENAK_PKEXEC_STANDIN, standin);
    ASSERT_EQ(chmod(standin.c_str(), 04755), 0);

    const fs::path marks = root.path() / "marks";
    const fs::path evil_bin = root.path() / "evil-bin";
    fs::create_directories(marks);
    // Open to everyone, because a program found through PATH could be run by root or by nobody and
    // has to be able to leave its mark either way.
    fs::permissions(marks, fs::perms(0777));
    // Names that the update, or a shell started by it, might plausibly look up. Each script writes
    // its own path and arguments into one file, so a failure tells what was called and how.
    for (const char* name : {"pkexec", "touch", "sh", "mv", "rm", "cp", "chown", "tar"}) {
        test::write_text(evil_bin / name,
                         "#!/bin/sh\necho \"$0 $*\" >> " + (marks / "found-through-PATH").string() + "\n");
        fs::permissions(evil_bin / name, fs::perms(0755));
    }
    fs::permissions(evil_bin, fs::perms(0755));

    const auto package = next_release(true_binary);
    const std::string signature = sign(package, install_mode_key());
    // A valid signature made with the right key, but for another package. It separates a check of
    // the bytes from a check of the key alone.
    const std::string other_signature = sign(next_release("other bytes"), install_mode_key());
    const auto older = next_release(true_binary, "0.1.3");
    const std::string older_signature = sign(older, install_mode_key());
    const std::string self = test::this_program().string();
    const std::string failed = "Failed to move the new app into place";
    // The ownership refusal with the same words for the folder and the executable. As the expected
    // result it comes from the check before the prompt; as install_mode_says it comes from the
    // install mode.
    const auto not_roots = [](const fs::path& path) {
        return "Refusing the update: " + path.string() +
               " may be changed by a user other than root (it belongs to user 65534); reinstall the application as "
               "root to update it";
    };
    const struct {
        const char* name;
        // The text "ok", or the exact error the child must get. It is empty in the scenarios past
        // the check, where the child does not compare it.
        std::string expect;
        bool rewrite = false;
        bool refuse = false;
        bool immutable = false;
        bool other_signature = false;
        // Left of the installation by releases before root owned the files: the user's own.
        bool users_bundle_folder = false;
        bool users_executable = false;
        bool older_release = false;
        bool downgrades_allowed = false;
        bool past_the_check = false;
        std::string install_mode_says = {};  // its line on standard error, after its name
    } scenarios[] = {
        {"an update", "ok"},
        {"everything the user can reach rewritten while the prompt is open", "ok", true},
        {"authentication refused", failed, false, true},
        {"the move into place fails", failed, false, false, true},
        {"the signature of other bytes", failed, false, false, false, true},
        // Refused before any prompt shows, with what to do.
        {.name = "the bundle folder is the user's", .expect = not_roots(bundle), .users_bundle_folder = true},
        {.name = "the executable is the user's",
         .expect = not_roots(bundle / "zenak-terminal"),
         .users_executable = true},
        // And refused by the install mode when the user starts pkexec on their own.
        {.name = "the bundle folder is the user's, past the check",
         .expect = "",
         .users_bundle_folder = true,
         .past_the_check = true,
         .install_mode_says = not_roots(bundle)},
        {.name = "the executable is the user's, past the check",
         .expect = "",
         .users_executable = true,
         .past_the_check = true,
         .install_mode_says = not_roots(bundle / "zenak-terminal")},
        {.name = "an older release",
         .expect = failed,
         .older_release = true,
         .install_mode_says = "Refusing the update: version 0.1.3 is not newer than the installed 0.1.4, and "
                              "downgrades were not allowed"},
        {.name = "an older release, downgrades allowed",
         .expect = "ok",
         .older_release = true,
         .downgrades_allowed = true},
    };
    for (const auto& s : scenarios) {
        put_old_bundle();
        install_executable(bundle);
        if (s.users_bundle_folder) { ASSERT_EQ(chown(bundle.c_str(), k_nobody, k_nobody), 0); }
        if (s.users_executable) install_executable_of(bundle, k_nobody);

        // Two folders of the user's own: one to unpack into, which must be empty in the end, and
        // one for the package, the signature and the signals. Keeping them apart lets the first be
        // checked for leftovers.
        test::TempDir nobody_tmp(root.path()), signals(root.path());
        for (const fs::path& dir : {nobody_tmp.path(), signals.path()})
            ASSERT_EQ(chown(dir.c_str(), k_nobody, k_nobody), 0);
        const fs::path package_file = signals.path() / "package.tar.gz", signature_file = signals.path() / "signature";
        test::write_text(package_file, as_text(s.older_release ? older : package));
        test::write_text(signature_file,
                         s.other_signature ? other_signature : (s.older_release ? older_signature : signature));
        // The files are the user's, so the rewriting thread is able to change them.
        for (const fs::path& f : {package_file, signature_file}) ASSERT_EQ(chown(f.c_str(), k_nobody, k_nobody), 0);

        // env -i clears the environment, so the child sees nothing but what is listed here. PATH
        // leads to the marking scripts, which is why env, setpriv and this program are named by
        // full paths.
        std::vector<std::string> argv = {"/usr/bin/env",
                                         "-i",
                                         "ZENAK_TEST_AS_NOBODY=1",
                                         "ZENAK_TEST_BUNDLE=" + bundle.string(),
                                         "ZENAK_TEST_PACKAGE=" + package_file.string(),
                                         "ZENAK_TEST_SIGNATURE=" + signature_file.string(),
                                         "ZENAK_TEST_EXPECT=" + s.expect,
                                         "ZENAK_TEST_VERSION=" + std::string(s.older_release ? "0.1.3" : k_new_version),
                                         "ZENAK_TEST_STANDIN=" + standin.string(),
                                         "TMPDIR=" + nobody_tmp.path().string(),
                                         "HOME=" + nobody_tmp.path().string(),
                                         "PATH=" + evil_bin.string()};
        if (s.rewrite) {
            argv.push_back("ZENAK_STANDIN_STARTED=" + (signals.path() / "started").string());
            argv.push_back("ZENAK_STANDIN_GO=" + (signals.path() / "go").string());
        }
        if (s.refuse) argv.push_back("ZENAK_STANDIN_REFUSE=1");
        if (s.downgrades_allowed) argv.push_back("ZENAK_TEST_DOWNGRADES=1");
        if (s.past_the_check) argv.push_back("ZENAK_TEST_PAST_THE_CHECK=1");
        // setpriv changes user and group and drops the supplementary groups; a group left over
        // from root could still give rights nobody should not have. The filter keeps the child to
        // this one test.
        argv.insert(argv.end(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--", self,
                                 "--gtest_filter=ElevatedInstall.AnUpdateByAnotherUserThroughPkexec"});
        // Set as the last step before the run, since the changes made above would fail on an
        // immutable folder. Not even root can rename such a folder, so the update passes all
        // checks and fails at the move.
        if (s.immutable) { ASSERT_TRUE(set_immutable(bundle, true)) << "chattr +i: " << std::strerror(errno); }
        std::string output;
        int status = test::run_program(argv, &output);
        // Cleared before anything is checked. Left set, it would keep the next scenario from
        // removing the bundle and the temporary folder from being deleted.
        if (s.immutable) { ASSERT_TRUE(set_immutable(bundle, false)); }
        EXPECT_EQ(status, 0) << s.name << ":\n" << output;
        // The status is not enough: a run in which the filter matches nothing or the test is
        // skipped also ends with 0.
        EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << s.name << ":\n" << output;
        if (!s.install_mode_says.empty()) {
            // The child gets only a general failure in the older-release scenario, and none to
            // compare past the check. The install mode's own line, with its name in front, shows
            // which refusal it was.
            EXPECT_NE(output.find("install-update: " + s.install_mode_says), std::string::npos) << s.name << ":\n"
                                                                                                << output;
        }

        if (s.expect == "ok") {
            expect_new_bundle(s.name);
        } else {
            expect_old_bundle(s.name);
            // expect_old_bundle() does not look at the executable, so that it is still there is
            // checked here.
            EXPECT_TRUE(fs::exists(bundle / "zenak-terminal")) << s.name;
        }
        // What the user's process unpacked must be gone after success and failure alike, including
        // the files that were rewritten or added while the prompt was open.
        EXPECT_EQ(names_in(nobody_tmp.path()), std::vector<std::string>{}) << s.name;
        // The file exists if one of the scripts was run. Its contents are added to the message and
        // name the command that was looked up through PATH.
        EXPECT_FALSE(fs::exists(marks / "found-through-PATH"))
            << s.name << ": " << test::read_text(marks / "found-through-PATH");
    }
}

#endif  // ZENAK_INSTALL_MODE_EXECUTABLE

}  // namespace
}  // namespace zenak
