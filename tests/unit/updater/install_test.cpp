/*
 * Installs packages over bundles in temporary folders and checks the bundle, the temporary
 * directory and the folder beside the bundle afterwards. The tests create an old bundle, build a
 * new package, call install_package and then look for the old or the new binary. File system
 * failures are simulated by replacing the rename and exchange operations, which return an errno
 * value with 0 for success, and the step run with administrator rights is replaced by a callback.
 * The later tests keep the previous bundle after an installation and follow it through a restore,
 * a failed restore or the start of the previous version. Tests that need files owned by particular
 * users are skipped unless run as root.
 */
#include "updater/install.h"

#include <gtest/gtest.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <tuple>

#include "support/system_error.h"
#include "updater/install_steps.h"
#include "updater/package_builder.h"
#include "updater/restart_watch.h"
#include "updater/test_helpers.h"

namespace zenak {
namespace {

namespace fs = std::filesystem;
using test::directory;
using test::file;

// Written into the installed bundle and into the new one alike: the folder being replaced must
// declare this identifier before it may be touched.
constexpr const char* k_identifier = "com.oskelvarin.zenak-terminal";
// The publisher command in publish() spells this version out again, so the two must be changed
// together.
constexpr const char* k_offered = "0.1.5";

// The executable is the macOS layout's, as make_installed_bundle lays it out.
InstallTarget target_of(const fs::path& bundle) {
    // The executable is the old version's. After a successful installation nothing is left at that
    // path, because the new binary has another name; the restore tests use this to tell which
    // version is in place.
    return {bundle, k_identifier, k_offered, ExecutableFormat::ElfX86_64, {}, bundle / "Contents/MacOS/zenak-terminal"};
}

// The text is wrapped as an ELF executable because the installation checks the format of the new
// binary. The old binary in make_installed_bundle stays plain text, as it is only ever replaced.
void write_executable(const fs::path& path, const std::string& text) {
    test::write_text(path, test::elf_executable(text));
    // Adds the execute bits to those the file already has; without perm_options::add they would
    // replace the read and write bits.
    fs::permissions(path, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add);
}

// Uses EXPECT because ASSERT works only in functions that return void. After a failure the caller
// gets a zeroed structure, and the test goes on but is marked as failed.
struct stat info_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info;
}

std::vector<std::uint8_t> bytes_of(const fs::path& path) {
    std::string text = test::read_text(path);
    return {text.begin(), text.end()};
}

// Every test runs with its own TMPDIR, which must be empty again when the installation ends.
class Install : public ::testing::Test {
protected:
    void SetUp() override {
        // The value is copied into a string because the pointer from getenv need not survive the
        // setenv that follows.
        if (const char* old = std::getenv("TMPDIR")) m_old_tmpdir = old;
        setenv("TMPDIR", tmp.path().c_str(), 1);
    }
    void TearDown() override {
        // An unset variable is restored as unset; setting it to an empty value would be a
        // different state for code that checks whether it exists.
        if (m_old_tmpdir) {
            setenv("TMPDIR", m_old_tmpdir->c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
    }

    // Sorted because a directory iterator promises no order, so that results can be compared with
    // a fixed list. A missing directory throws, which fails the test.
    static std::vector<std::string> entries_of(const fs::path& dir) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // A macOS-layout bundle of the running version.
    fs::path make_installed_bundle(const std::string& name = "Zenak Terminal.app") {
        // Can be called again for the same name: the loops below use it to put a fresh old bundle
        // in place after removing the last one. The text "old binary" is what expect_old_bundle
        // looks for.
        fs::path bundle = apps.path() / name;
        test::write_text(bundle / "Contents/Info.plist", test::info_plist(k_identifier));
        test::write_text(bundle / "Contents/MacOS/zenak-terminal", "old binary");
        return bundle;
    }

    // The package of a new version, made by the publisher tool from a bundle directory.
    std::vector<std::uint8_t> publish(const std::string& top_level, bool flat = false) {
        // The top-level name is a parameter because the installation must keep the installed
        // bundle's own name whatever the archive's folder is called. The flat form puts the
        // property list and the binary directly into that folder, without "Contents".
        fs::path source = work.path() / "source" / top_level;
        if (flat) {
            test::write_text(source / "Info.plist", test::info_plist(k_identifier, "zenak-terminal-2", k_offered));
            write_executable(source / "zenak-terminal-2", "new binary");
        } else {
            test::write_text(source / "Contents/Info.plist",
                             test::info_plist(k_identifier, "zenak-terminal-2", k_offered));
            write_executable(source / "Contents/MacOS/zenak-terminal-2", "new binary");
        }
        // Made on first use and kept for the rest of the test, since several tests publish more
        // than once.
        if (!key) key = test::make_minisign_key(work.path());
        test::must_run(test::publish_update_command({"--bundle", source.string(), "--version", "0.1.5", "--secret-key",
                                                     key->secret_key_file.string(), "--url-base",
                                                     "https://127.0.0.1/feed", "--out", (work.path() / "out").string(),
                                                     "--archive-name", "package.tar.gz"}));
        // The archive name is fixed, so a second call overwrites the first package; callers get
        // the bytes and do not depend on the file.
        return bytes_of(work.path() / "out/package.tar.gz");
    }

    // Both checks are needed. The two versions use different names for the binary, so an
    // installation that merged the new files into the old folder would pass the first check and
    // fail the second.
    void expect_new_bundle(const fs::path& bundle) {
        EXPECT_EQ(test::read_text(bundle / "Contents/MacOS/zenak-terminal-2"), test::elf_executable("new binary"));
        EXPECT_FALSE(fs::exists(bundle / "Contents/MacOS/zenak-terminal"));
    }
    // The absence of the new binary shows that a failed installation left nothing half done inside
    // the bundle.
    void expect_old_bundle(const fs::path& bundle) {
        EXPECT_EQ(test::read_text(bundle / "Contents/MacOS/zenak-terminal"), "old binary");
        EXPECT_FALSE(fs::exists(bundle / "Contents/MacOS/zenak-terminal-2"));
    }

    // Kept apart so that leftovers can be told by place: tmp is the installation's temporary
    // directory, apps holds the installed bundle, and work holds the tests' own sources and
    // packages, which the checks on the other two must not see.
    test::TempDir tmp;
    test::TempDir apps;
    test::TempDir work;
    std::optional<test::MinisignKey> key;
    // Empty when TMPDIR was not set before the test.
    std::optional<std::string> m_old_tmpdir;
};

// Stands for an installation that has no way to ask for administrator rights.
const PrivilegedRunner k_no_elevation = nullptr;

// The file operations of a file system that cannot exchange two directories.
InstallFileOps two_renames() {
    // ENOSYS is one of the answers the installation reads as "not supported here", after which it
    // moves the old bundle aside and the new one into place with two renames.
    InstallFileOps ops = default_install_file_ops();
    ops.exchange = [](const fs::path&, const fs::path&) { return ENOSYS; };
    return ops;
}

TEST_F(Install, TheBundlesTradePlacesInOneStepWhereTheFileSystemCan) {
    fs::path bundle = make_installed_bundle();
    auto package = publish("New.app");
    InstallFileOps ops = default_install_file_ops();
    std::vector<std::string> calls;
    // Copied before the members are replaced; if the wrappers called through ops they would call
    // themselves.
    auto real = ops;
    ops.rename = [&](const fs::path& from, const fs::path& to) {
        calls.push_back("rename");
        return real.rename(from, to);
    };
    ops.exchange = [&](const fs::path& a, const fs::path& b) {
        // Records only the parent of the extraction directory, because the directory's own name
        // ends in characters drawn anew for each run.
        calls.push_back("exchange " + a.parent_path().string() + " " + b.string());
        EXPECT_EQ(a.filename().string().rfind("shell_updated_app", 0), 0u) << a;
        return real.exchange(a, b);
    };
    auto result = install_package(package, target_of(bundle), k_no_elevation, ops);
    ASSERT_TRUE(result.ok()) << result.error().text();
    // The list holds a single exchange and no rename, so there was no moment at which the bundle
    // path was empty.
    EXPECT_EQ(calls, std::vector<std::string>{"exchange " + tmp.path().string() + " " + bundle.string()});
    expect_new_bundle(bundle);
    // After the exchange the old bundle sits where the new one was extracted, so removing that
    // directory removes it as well.
    EXPECT_TRUE(entries_of(tmp.path()).empty()) << "the previous bundle left with the extraction directory";
}

TEST_F(Install, AFileSystemThatCannotExchangeGetsTwoRenames) {
    fs::path bundle = make_installed_bundle();
    auto package = publish("New.app");
    // Four error codes that mean "not supported", and 0, which here stands for having no exchange
    // operation at all. ENOTSUP and EOPNOTSUPP are the same number on Linux but need not be
    // elsewhere.
    for (int unsupported : {EINVAL, ENOSYS, ENOTSUP, EOPNOTSUPP, 0}) {
        InstallFileOps ops = default_install_file_ops();
        if (unsupported == 0) {
            ops.exchange = nullptr;
        } else {
            ops.exchange = [unsupported](const fs::path&, const fs::path&) { return unsupported; };
        }
        int renames = 0;
        auto real_rename = ops.rename;
        ops.rename = [&](const fs::path& from, const fs::path& to) {
            ++renames;
            return real_rename(from, to);
        };
        // From the second round on the bundle is the one the last round installed. Writing the old
        // binary back, together with the removal at the end of the round, makes it look like an
        // old one; its property list already carries the right identifier.
        test::write_text(bundle / "Contents/MacOS/zenak-terminal", "old binary");
        auto result = install_package(package, target_of(bundle), k_no_elevation, ops);
        ASSERT_TRUE(result.ok()) << unsupported << ": " << result.error().text();
        // One rename sets the old bundle aside and one puts the new one into place.
        EXPECT_EQ(renames, 2) << unsupported;
        expect_new_bundle(bundle);
        EXPECT_TRUE(entries_of(tmp.path()).empty()) << unsupported;
        fs::remove(bundle / "Contents/MacOS/zenak-terminal-2");
    }
}

TEST_F(Install, ReplacesTheBundleAtItsOwnPathWhateverTheTopDirectoryIsCalled) {
    fs::path bundle = make_installed_bundle();
    auto package = publish("Something Else.app");
    // Taken in whole seconds, like st_mtime, so the comparison below also holds when everything
    // happens within one second. It checks that the bundle's folder is dated at the installation
    // and not with an earlier time.
    time_t before = time(nullptr);
    auto result = install_package(package, target_of(bundle), k_no_elevation);
    ASSERT_TRUE(result.ok()) << result.error().text();
    expect_new_bundle(bundle);
    EXPECT_EQ(entries_of(apps.path()), std::vector<std::string>{"Zenak Terminal.app"});
    EXPECT_TRUE(entries_of(tmp.path()).empty());
    struct stat info;
    ASSERT_EQ(stat(bundle.c_str(), &info), 0);
    EXPECT_GE(info.st_mtime, before);
    EXPECT_EQ(info.st_mode & 0777, info_of(work.path() / "source/Something Else.app").st_mode & 0777)
        << "the archive's mode of its top directory";
}

// The bundle root takes the archive's mode of the top directory, or the installed bundle's
// when the archive has none, never the file-creation mask: a bundle that root installs with
// umask 077 must stay usable by everyone.
TEST_F(Install, TheNewBundleRootTakesTheArchivesModeWhateverTheUmask) {
    // Sets the mask when it is created and puts the old one back when it is destroyed, so that an
    // ASSERT that leaves the test early does not pass the mask 077 on to the next test.
    struct ScopedUmask {
        mode_t old = umask(077);
        ~ScopedUmask() { umask(old); }
    } scoped_umask;
    // When top_entry is false the mode is not used: the archive then names only files below
    // "New.app/", and the folder's mode has to come from somewhere else.
    auto entries = [](bool top_entry, int mode) {
        std::vector<test::TarEntry> out;
        if (top_entry) out.push_back(directory("New.app/", mode));
        out.push_back(
            file("New.app/Contents/Info.plist", test::info_plist(k_identifier, "zenak-terminal-2", k_offered)));
        out.push_back(file("New.app/Contents/MacOS/zenak-terminal-2", test::elf_executable("new binary"), 0755));
        return test::make_package(out);
    };
    struct Case {
        const char* name;
        std::vector<std::uint8_t> package;
        // Chosen to show where the result came from. In the first two rows it differs from the
        // expected mode, so copying it would fail: 0700 is installed and the archive's 0755 must
        // win. In the last row a folder created under the mask 077 would have at most 0700, so
        // 0755 can only be the installed bundle's.
        mode_t installed_mode;
        mode_t expected;
    } cases[] = {
        {"the archive's 0755", entries(true, 0755), 0700, 0755},
        {"the archive's 0750", entries(true, 0750), 0755, 0750},
        {"no top directory entry: the installed bundle's", entries(false, 0), 0755, 0755},
    };
    for (const auto& c : cases) {
        fs::path bundle = make_installed_bundle();
        ASSERT_EQ(chmod(bundle.c_str(), c.installed_mode), 0);
        auto result = install_package(c.package, target_of(bundle), k_no_elevation);
        ASSERT_TRUE(result.ok()) << c.name << ": " << result.error().text();
        expect_new_bundle(bundle);
        EXPECT_EQ(info_of(bundle).st_mode & 0777, c.expected) << c.name;
        // The next round must start with a folder of its own, whose mode it sets itself.
        fs::remove_all(bundle);
    }
}

// Folders that crashed installations left where the installation works (the temporary
// directory, and beside the bundle) go with the next installation; nothing else does.
TEST_F(Install, RemovesWhatCrashedInstallationsLeftAndNothingElse) {
    fs::path bundle = make_installed_bundle();
    auto package = publish("New.app");
    // The folder the links below lead to. Its file must survive, which shows that clean-up does
    // not follow links.
    test::TempDir outside(work.path());
    test::write_text(outside.path() / "keep", "keep");

    auto stale = [](const fs::path& dir) { test::write_text(dir / "Contents/Info.plist", "left by a crash"); };
    stale(tmp.path() / "shell_updated_appA1b2C3");
    // An empty folder with this prefix holds nothing worth keeping and may go. The one made
    // further down contains a "current_app", which may be the last copy of a bundle, and must
    // stay.
    fs::create_directory(tmp.path() / "shell_current_appZ9y8X7");
    stale(apps.path() / "shell_updated_appQwErTy");
    // Not stale: in use by an installation running now (its lock), or it may hold the only
    // copy of a previous bundle.
    auto running = make_working_directory(tmp.path(), "shell_updated_app", 0700);
    ASSERT_TRUE(running.ok()) << running.error().text();
    stale(running->path());
    stale(tmp.path() / "shell_current_appKePt01/current_app");
    // Not ours: other names, other kinds of entry, a link to a folder with our name.
    for (const char* name : {"shell_updated_app", "shell_updated_appABCDEFG", "shell_updated_appAB-DEF",
                             "shell_updated_app_notes", "xshell_updated_appABCDEF", "Shell_updated_appABCDEF"}) {
        // A working folder's name is its prefix followed by exactly six letters or digits. These
        // miss that by having no suffix, seven characters, a hyphen or underscore among the six,
        // something in front of the prefix, or a capital letter in it.
        stale(tmp.path() / name);
    }
    // A name of the right form is not enough: this is a file, and the two entries after it are
    // links.
    test::write_text(tmp.path() / "shell_updated_appFiLe01", "a file");
    fs::create_directory_symlink(outside.path(), tmp.path() / "shell_updated_appLiNk01");
    fs::create_directory_symlink(outside.path(), apps.path() / "shell_current_appLiNk02");
    std::vector<std::string> kept_in_tmp = {"Shell_updated_appABCDEF",  "shell_current_appKePt01",
                                            "shell_updated_app",        "shell_updated_appAB-DEF",
                                            "shell_updated_appABCDEFG", "shell_updated_appFiLe01",
                                            "shell_updated_appLiNk01",  "shell_updated_app_notes",
                                            "xshell_updated_appABCDEF", running->path().filename().string()};
    // Another user's folder, which only root can make here.
    if (geteuid() == 0) {
        // The name and content match a stale folder in everything but the owner, so the owner
        // alone must save it.
        fs::path theirs = tmp.path() / "shell_updated_appNoBoDy";
        stale(theirs);
        ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
        kept_in_tmp.push_back(theirs.filename().string());
    }
    // Sorted again after the additions because entries_of returns a sorted list, and the running
    // folder's name is not known in advance.
    std::sort(kept_in_tmp.begin(), kept_in_tmp.end());

    auto result = install_package(package, target_of(bundle), k_no_elevation);
    ASSERT_TRUE(result.ok()) << result.error().text();
    expect_new_bundle(bundle);
    EXPECT_EQ(entries_of(tmp.path()), kept_in_tmp);
    // The stale folder beside the bundle is gone while the link there remains, so the clean-up
    // covers both places by the same rules.
    EXPECT_EQ(entries_of(apps.path()), (std::vector<std::string>{"Zenak Terminal.app", "shell_current_appLiNk02"}));
    EXPECT_EQ(test::read_text(outside.path() / "keep"), "keep") << "no link was followed";
    EXPECT_EQ(test::read_text(running->path() / "Contents/Info.plist"), "left by a crash");
    EXPECT_EQ(test::read_text(tmp.path() / "shell_current_appKePt01/current_app/Contents/Info.plist"),
              "left by a crash");
    // Copied first, because the assignment that follows ends the working directory and leaves an
    // empty object without this path.
    const fs::path running_path = running->path();
    *running = WorkingDirectory();
    EXPECT_FALSE(fs::exists(running_path)) << "a working directory is removed when it ends";
}

TEST_F(Install, FlatLayoutWithABinaryPropertyList) {
    fs::path bundle = apps.path() / "zenak";
    test::write_text(bundle / "zenak-terminal", "old binary");
    // The dictionary takes ownership of the string node added to it, so freeing the dictionary
    // frees both. The buffer that plist_to_bin allocates is separate and is released on its own.
    plist_t dict = plist_new_dict();
    plist_dict_set_item(dict, "CFBundleIdentifier", plist_new_string(k_identifier));
    char* binary = nullptr;
    uint32_t length = 0;
    plist_to_bin(dict, &binary, &length);
    // The length is passed because the binary format may contain zero bytes, at which a plain C
    // string would end.
    test::write_text(bundle / "Info.plist", std::string(binary, length));
    free(binary);
    plist_free(dict);

    // The property list is found directly in the folder here, both in the installed bundle and in
    // the new one, with no "Contents" folder in either.
    auto result = install_package(publish("zenak", true), target_of(bundle), k_no_elevation);
    ASSERT_TRUE(result.ok()) << result.error().text();
    EXPECT_EQ(test::read_text(bundle / "zenak-terminal-2"), test::elf_executable("new binary"));
    EXPECT_FALSE(fs::exists(bundle / "zenak-terminal"));
    EXPECT_TRUE(entries_of(tmp.path()).empty());
}

TEST_F(Install, RefusesAFolderThatIsNotThisApplicationsBundle) {
    // An empty plist_path means that no property list is written at all. The other rows cover one
    // that names another application, one that cannot be parsed and one whose identifier has the
    // wrong type.
    struct Case {
        const char* name;
        std::string plist_path;
        std::string plist;
    } cases[] = {
        {"no property list", "", ""},
        {"another identifier", "Contents/Info.plist", test::info_plist("com.example.other")},
        {"not a property list", "Info.plist", "CFBundleIdentifier = com.oskelvarin.zenak-terminal"},
        {"identifier not a string", "Info.plist",
         "<?xml version=\"1.0\"?><plist "
         "version=\"1.0\"><dict><key>CFBundleIdentifier</key><integer>1</integer></dict></plist>"},
    };
    // The package is a good one in every round, so that a refusal can only come from the folder.
    auto package = publish("New.app");
    for (const auto& c : cases) {
        fs::path folder = apps.path() / c.name;
        // Gives the folder contents that a careless replacement would destroy; "unrelated-tool" is
        // checked afterwards.
        test::write_text(folder / "zenak-terminal", "old binary");
        test::write_text(folder / "unrelated-tool", "keep me");
        if (!c.plist_path.empty()) test::write_text(folder / c.plist_path, c.plist);
        auto result = install_package(package, target_of(folder), k_no_elevation);
        ASSERT_FALSE(result.ok()) << c.name;
        EXPECT_EQ(result.error().text(), "Refusing to replace " + folder.string() +
                                             ": it is not the application bundle (no Info.plist with "
                                             "CFBundleIdentifier com.oskelvarin.zenak-terminal)");
        EXPECT_EQ(test::read_text(folder / "unrelated-tool"), "keep me") << c.name;
        // The refusal must leave no extraction directory behind either.
        EXPECT_TRUE(entries_of(tmp.path()).empty()) << c.name;
    }
}

TEST_F(Install, ABadPackageLeavesTheBundleUntouched) {
    fs::path bundle = make_installed_bundle();
    auto good = publish("New.app");
    // Cutting 40 bytes takes away the 8-byte gzip trailer and the end of the compressed data
    // before it, so the start of the archive is still valid and the fault shows only towards the
    // end.
    std::vector<std::uint8_t> truncated(good.begin(), good.begin() + good.size() - 40);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> package;
    } cases[] = {
        {"not gzip", {'n', 'o', 't', ' ', 'g', 'z'}},
        {"truncated", truncated},
        {"leaves the directory", test::make_package({file("A/../../escaped", "x")})},
    };
    // The bundle is created once, outside the loop, since each round must leave it as it was.
    // "A/../../escaped" climbs one level above the extraction directory, which is in the temporary
    // directory, so a file written there would show up in the check of its entries.
    for (const auto& c : cases) {
        auto result = install_package(c.package, target_of(bundle), k_no_elevation);
        ASSERT_FALSE(result.ok()) << c.name;
        expect_old_bundle(bundle);
        EXPECT_TRUE(entries_of(tmp.path()).empty()) << c.name;
        EXPECT_EQ(entries_of(apps.path()), std::vector<std::string>{"Zenak Terminal.app"}) << c.name;
    }
}

// A package the publisher signed once can be offered again by whoever controls the feed: an
// old version, or one built for another platform. The new bundle's own declarations decide,
// before the installed bundle is touched.
TEST_F(Install, ANewBundleThatIsNotTheOfferedOneLeavesTheBundleUntouched) {
    fs::path bundle = make_installed_bundle();
    // Builds the three entries by hand instead of using publish(), so that the version, the binary
    // and its mode can each be made wrong while the rest stays right.
    auto package_of = [](const std::string& version, const std::string& executable, int mode = 0755) {
        return test::make_package(
            {test::directory("New.app/"),
             file("New.app/Contents/Info.plist", test::info_plist(k_identifier, "zenak-terminal-2", version)),
             file("New.app/Contents/MacOS/zenak-terminal-2", executable, mode)});
    };
    // The length is given because the literal contains zero bytes, and the constructor without a
    // length would stop at the first one. The padding makes the content 64 bytes long.
    std::string macho = std::string("\xcf\xfa\xed\xfe\x07\x00\x00\x01", 8) + std::string(56, '\0');
    struct Case {
        const char* name;
        std::vector<std::uint8_t> package;
        std::string error;
    } cases[] = {
        {"an older signed release", package_of("0.1.3", test::elf_executable("old release")),
         "the new bundle's version 0.1.3 is not the offered version 0.1.5"},
        {"a release for macOS", package_of(k_offered, macho),
         "the new bundle's executable `zenak-terminal-2` is not built for this system (it must be an ELF x86-64 "
         "executable)"},
        {"an executable without an execute bit", package_of(k_offered, test::elf_executable("x"), 0644),
         "the new bundle's executable `zenak-terminal-2` is not executable"},
    };
    for (const auto& c : cases) {
        auto result = install_package(c.package, target_of(bundle), k_no_elevation);
        ASSERT_FALSE(result.ok()) << c.name;
        // The texts name what the new bundle declares and what was offered, so each row proves
        // that it was refused by the check it is meant for and not by an earlier one.
        EXPECT_EQ(result.error().text(), "Refusing the update: " + c.error) << c.name;
        expect_old_bundle(bundle);
        EXPECT_TRUE(entries_of(tmp.path()).empty()) << c.name;
        EXPECT_EQ(entries_of(apps.path()), std::vector<std::string>{"Zenak Terminal.app"}) << c.name;
    }
    // The same builder with nothing made wrong is accepted, so the refusals above are due to the
    // one property each row changes.
    auto accepted =
        install_package(package_of(k_offered, test::elf_executable("new binary")), target_of(bundle), k_no_elevation);
    ASSERT_TRUE(accepted.ok()) << accepted.error().text();
    expect_new_bundle(bundle);
}

TEST_F(Install, AFailureAfterTheMovePutsThePreviousBundleBack) {
    fs::path bundle = make_installed_bundle();
    auto package = publish("New.app");
    // The failure after the move exists only with two renames; an exchange either happens
    // completely or not at all.
    InstallFileOps ops = two_renames();
    int calls = 0;
    auto real_rename = ops.rename;
    // Call 1 moves the old bundle aside, call 2 fails with EXDEV and call 3 moves the old bundle
    // back. That is why the counter must end at 3.
    ops.rename = [&](const fs::path& from, const fs::path& to) {
        // The second rename puts the new bundle into place: make it fail.
        return ++calls == 2 ? EXDEV : real_rename(from, to);
    };
    auto result = install_package(package, target_of(bundle), k_no_elevation, ops);
    ASSERT_FALSE(result.ok());
    // The reported error is the one that stopped the installation; the successful move back adds
    // nothing to it.
    EXPECT_EQ(result.error().text(), errno_text(EXDEV));
    EXPECT_EQ(calls, 3);
    expect_old_bundle(bundle);
    EXPECT_TRUE(entries_of(tmp.path()).empty());
}

TEST_F(Install, APreviousBundleThatCannotBePutBackIsKept) {
    fs::path bundle = make_installed_bundle();
    auto package = publish("New.app");
    InstallFileOps ops = two_renames();
    int calls = 0;
    auto real_rename = ops.rename;
    // Call 2, which would put the new bundle into place, and call 3, which would put the old one
    // back, both fail. The only copy of the old bundle is then in the temporary directory.
    ops.rename = [&](const fs::path& from, const fs::path& to) { return ++calls >= 2 ? EIO : real_rename(from, to); };
    auto result = install_package(package, target_of(bundle), k_no_elevation, ops);
    ASSERT_FALSE(result.ok());
    auto kept = entries_of(tmp.path());
    // The extraction directory is removed as usual, while the folder holding the old bundle must
    // not be cleaned up with it.
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].rfind("shell_current_app", 0), 0u);
    fs::path moved = tmp.path() / kept[0] / "current_app";
    // Gives the first error and the place of the bundle, since nothing is left at the bundle path
    // and the user has to find it.
    EXPECT_EQ(result.error().text(), errno_text(EIO) + "; the previous bundle was kept at " + moved.string());
    EXPECT_EQ(test::read_text(moved / "Contents/MacOS/zenak-terminal"), "old binary");
}

TEST_F(Install, OtherMoveFailuresAreReportedWithTheBundleUntouched) {
    fs::path bundle = make_installed_bundle();
    auto package = publish("New.app");
    // Returns an operation that does nothing and reports the given error, captured by value so
    // that it can be stored in the table.
    auto failing = [](int error) { return [error](const fs::path&, const fs::path&) { return error; }; };
    struct Case {
        const char* name;
        // Listed in the order rename, exchange. In the first row both fail with different codes,
        // and the text is the exchange's EIO: an ordinary failure of the exchange is reported and
        // not followed by the two renames. In the second row EOPNOTSUPP does lead on to rename,
        // whose EXDEV is then reported.
        InstallFileOps ops;
        const char* text;
    } cases[] = {
        {"exchange fails", {failing(EXDEV), failing(EIO)}, "Input/output error (os error 5)"},
        {"exchange unsupported, rename fails",
         {failing(EXDEV), failing(EOPNOTSUPP)},
         "Invalid cross-device link (os error 18)"},
        {"no exchange, rename fails", {failing(EXDEV), nullptr}, "Invalid cross-device link (os error 18)"},
    };
    for (const auto& c : cases) {
        auto result = install_package(package, target_of(bundle), k_no_elevation, c.ops);
        ASSERT_FALSE(result.ok()) << c.name;
        EXPECT_EQ(result.error().text(), c.text) << c.name;
        expect_old_bundle(bundle);
        EXPECT_TRUE(entries_of(tmp.path()).empty()) << c.name;
    }
}

// Moving the bundle is refused as it is for a user who may not modify its folder.
// With `can_exchange` false the file system cannot exchange, so the refusal comes from the
// rename that moves the bundle aside.
InstallFileOps permission_denied_for_bundle(const fs::path& bundle, bool can_exchange = true) {
    InstallFileOps ops = default_install_file_ops();
    // A copy that the two lambdas capture by value, because they outlive this function inside the
    // returned operations.
    auto real = ops;
    ops.rename = [bundle, real](const fs::path& from, const fs::path& to) {
        // Refused only when the bundle itself is being moved, so that other renames of the
        // installation still work.
        return from == bundle ? EACCES : real.rename(from, to);
    };
    ops.exchange = [bundle, real, can_exchange](const fs::path& a, const fs::path& b) {
        // Comes before the permission check: the installation must first learn that exchanging is
        // not supported and then meet EACCES from rename.
        if (!can_exchange) return EINVAL;
        return a == bundle || b == bundle ? EACCES : real.exchange(a, b);
    };
    return ops;
}

// The elevated step gets the package, its signature, the bundle, the offered version, the
// executable to start and whether downgrades were allowed, for any bundle name; here it moves
// the checked extraction into place as a stand-in. Offered only for a bundle of root's.
TEST_F(Install, ElevatedPathHandsOverThePackageForAnyPath) {
    if (geteuid() != 0) GTEST_SKIP() << "the elevated path is offered only for a bundle of root's";
    // Quotes, a dollar sign, backticks, a backslash and a newline would each change meaning if the
    // path were pasted into a shell command unquoted. The runner must receive it unaltered.
    fs::path bundle = make_installed_bundle("Zenak 'Terminal' \"x\" $HOME `id` \\ \n.app");
    auto package = publish("New.app");
    InstallTarget target = target_of(bundle);
    target.signature = "signature text";
    target.downgrades = Downgrades::Allowed;
    int runs = 0;
    // Replaces the bundle with the extraction it is given, so that the checks after the call can
    // treat the result like that of an ordinary installation.
    PrivilegedRunner runner = [&](const PrivilegedInstall& request) -> Result<void> {
        ++runs;
        EXPECT_EQ(request.bundle_path, bundle);
        EXPECT_EQ(request.version, k_offered);
        EXPECT_EQ(request.signature, "signature text");
        EXPECT_EQ(request.executable, target.executable);
        EXPECT_EQ(request.downgrades, Downgrades::Allowed);
        // Compared byte by byte: the elevated step must be handed the same package that the
        // signature belongs to.
        EXPECT_TRUE(std::equal(request.package.begin(), request.package.end(), package.begin(), package.end()));
        std::error_code error;
        // The same error object serves both calls, and the rename runs only after a successful
        // removal, so the first failure is the one reported.
        fs::remove_all(request.bundle_path, error);
        if (!error) fs::rename(request.extracted, request.bundle_path, error);
        if (error) return Error(error.message());
        return success();
    };
    auto result = install_package(package, target, runner, permission_denied_for_bundle(bundle));
    ASSERT_TRUE(result.ok()) << result.error().text();
    EXPECT_EQ(runs, 1);
    expect_new_bundle(bundle);
    // The odd name must come through as a single entry, with nothing left beside it.
    EXPECT_EQ(entries_of(apps.path()), std::vector<std::string>{bundle.filename().string()});
    EXPECT_TRUE(entries_of(tmp.path()).empty());
}

TEST_F(Install, RefusedElevationLeavesTheBundleUntouched) {
    if (geteuid() != 0) GTEST_SKIP() << "the elevated path is offered only for a bundle of root's";
    fs::path bundle = make_installed_bundle();
    auto package = publish("New.app");
    // The refusal may come from the exchange or, where exchanging is not supported, from the
    // rename that follows. Both must lead to the same request for rights.
    for (bool can_exchange : {true, false}) {
        // One runner declines and the other is empty. The user sees the same message for both, and
        // the runner's own text is not passed on. The bundle is shared by the four rounds, since
        // none of them may change it.
        for (const PrivilegedRunner& runner :
             {PrivilegedRunner([](const PrivilegedInstall&) -> Result<void> { return Error("User canceled."); }),
              PrivilegedRunner()}) {
            auto result =
                install_package(package, target_of(bundle), runner, permission_denied_for_bundle(bundle, can_exchange));
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error().text(), "Failed to move the new app into place");
            expect_old_bundle(bundle);
            EXPECT_TRUE(entries_of(tmp.path()).empty());
        }
    }
}

// The administrator is never asked to run, as root, an executable that a user could have
// replaced: a bundle folder, a folder on the way or an executable that someone but root may
// change is refused before any prompt, with what to do about it.
TEST_F(Install, TheElevatedPathIsNotOfferedForABundleAUserMayChange) {
    if (geteuid() != 0) GTEST_SKIP() << "giving files to another user needs root";
    constexpr uid_t k_nobody = 65534;
    auto package = publish("New.app");
    const struct {
        const char* what;
        // An empty path stands for the bundle folder itself. The rows thus cover the bundle, a
        // folder inside it and the executable, each of which would let another user decide what
        // root runs.
        const char* changed;  // below the bundle
        uid_t owner;
        mode_t mode;
        std::string why;
    } cases[] = {
        {"the bundle folder is a user's", "", k_nobody, 0755, "it belongs to user 65534"},
        {"the folder of the executable is writable by everyone", "Contents/MacOS", 0, 0777, "everyone may write it"},
        {"the executable is a user's", "Contents/MacOS/zenak-terminal", k_nobody, 0755, "it belongs to user 65534"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path bundle = make_installed_bundle();
        const fs::path changed = *c.changed ? bundle / c.changed : bundle;
        // Every row sets both owner and mode, though only one of them is at fault: in the second
        // row the folder stays root's and is merely open to everyone.
        ASSERT_EQ(chown(changed.c_str(), c.owner, 0), 0);
        ASSERT_EQ(chmod(changed.c_str(), c.mode), 0);
        int runs = 0;
        PrivilegedRunner runner = [&](const PrivilegedInstall&) -> Result<void> {
            ++runs;
            return success();
        };
        auto result = install_package(package, target_of(bundle), runner, permission_denied_for_bundle(bundle));
        ASSERT_FALSE(result.ok());
        // Names the exact entry at fault, which in the last two rows is below the bundle, together
        // with the reason.
        EXPECT_EQ(result.error().text(), "Refusing the update: " + changed.string() +
                                             " may be changed by a user other than root (" + c.why +
                                             "); reinstall the application as root to update it");
        // The runner reports success if it is called, so a prompt shown in spite of the check
        // would be noticed here and by the result above.
        EXPECT_EQ(runs, 0);
        expect_old_bundle(bundle);
        EXPECT_TRUE(entries_of(tmp.path()).empty());
        fs::remove_all(bundle);
    }
}

// On the elevated path the elevated step keeps the previous bundle beside the bundle, under a
// working folder's name this installation drew; the installation takes it only when it is
// root's (the elevated step's), and holds it locked against every clean-up.
TEST_F(Install, TheElevatedStepKeepsThePreviousBundleUnderTheNameItIsGiven) {
    if (geteuid() != 0) GTEST_SKIP() << "the kept folder must be root's";
    fs::path bundle = make_installed_bundle();
    auto package = publish("New.app");
    // The runner behaves the same in both rounds except for the owner it gives the kept folder:
    // root in the first, an ordinary user in the second.
    for (uid_t owner : {uid_t{0}, uid_t{65534}}) {
        SCOPED_TRACE(owner);
        std::string name;
        PrivilegedRunner runner = [&](const PrivilegedInstall& request) -> Result<void> {
            // The name is chosen by the installation and only carried out by the elevated step, so
            // the installation knows which folder to look for afterwards.
            name = request.keep_name;
            const fs::path kept = apps.path() / name;
            fs::create_directory(kept);
            fs::rename(bundle, kept / "previous_app");
            fs::rename(request.extracted, bundle);
            // Done last, after both moves, so that the owner of the folder is all that differs
            // when the installation comes to examine it.
            if (chown(kept.c_str(), owner, owner) != 0) return Error("chown");
            return success();
        };
        KeptPrevious kept;
        auto result = install_package(package, target_of(bundle), runner, permission_denied_for_bundle(bundle), &kept);
        ASSERT_TRUE(result.ok()) << result.error().text();
        // Having the form of a working folder's name lets a later clean-up recognise the folder if
        // nobody holds it any more.
        EXPECT_TRUE(is_working_directory_name(name, k_backup_prefix)) << name;
        if (owner == 0) {
            ASSERT_TRUE(kept.directory);
            EXPECT_TRUE(kept.by_root);
            EXPECT_EQ(kept.directory.path(), apps.path() / name);
            // The folder has the name and place of a stale one, so only the lock held through
            // kept.directory keeps it.
            remove_stale_working_directories(apps.path());
            EXPECT_TRUE(fs::exists(apps.path() / name / "previous_app")) << "the clean-up took a held folder";
            // Letting go releases the lock but does not delete the folder, unlike a working
            // directory the installation made for itself.
            kept.directory = {};
            EXPECT_TRUE(fs::exists(apps.path() / name / "previous_app")) << "the folder is root's to remove";
        } else {
            // The installation still succeeds; it just hands over no kept bundle.
            EXPECT_FALSE(kept.directory) << "a folder of another user was taken for the kept bundle";
        }
        // Both the kept folder and the new bundle are removed, and an old bundle is made again at
        // the same path for the next owner.
        fs::remove_all(apps.path() / name);
        fs::remove_all(bundle);
        make_installed_bundle();
    }
}

TEST_F(Install, WorkingDirectoriesGoBesideTheBundleWhenTheTemporaryDirectoryIsElsewhere) {
    if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no tmpfs at /dev/shm";
    // A rename cannot cross file systems, so with the temporary directory on a tmpfs the bundle
    // could not be moved from or to it. The working directories must then go to the bundle's own
    // folder.
    test::TempDir other_fs("/dev/shm");
    // Overrides the value SetUp gave; TearDown still restores the one from before the test.
    setenv("TMPDIR", other_fs.path().c_str(), 1);
    fs::path bundle = make_installed_bundle();
    // The first call has the two places on different file systems and chooses the bundle's folder;
    // the second has them on the same one and keeps the temporary directory.
    EXPECT_EQ(working_parent_for(bundle, other_fs.path()), apps.path());
    EXPECT_EQ(working_parent_for(bundle, tmp.path()), tmp.path());

    std::vector<std::string> seen;
    InstallFileOps ops = default_install_file_ops();
    auto real_exchange = ops.exchange;
    ops.exchange = [&](const fs::path& a, const fs::path& b) {
        // The first argument of the exchange is the extracted bundle, whose parent shows where the
        // installation worked.
        seen.push_back(a.string());
        return real_exchange(a, b);
    };
    auto result = install_package(publish("New.app"), target_of(bundle), k_no_elevation, ops);
    ASSERT_TRUE(result.ok()) << result.error().text();
    expect_new_bundle(bundle);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(fs::path(seen[0]).parent_path(), apps.path()) << "the new bundle was extracted beside the old one";
    EXPECT_EQ(entries_of(apps.path()), std::vector<std::string>{"Zenak Terminal.app"});
    // Nothing may have been left in the temporary directory that was passed over.
    EXPECT_TRUE(entries_of(other_fs.path()).empty());
}

// After an installation the previous bundle waits, locked, for the new version to prove itself;
// a restore puts it back in one step and the version that failed leaves with the working
// directory.
class KeepPrevious : public Install {
protected:
    // Passing a KeptPrevious makes the installation hand the old bundle over instead of removing
    // it. The directory is moved into the result because it owns the lock, and dropping it would
    // end the folder. 0.1.4 is given as the version that was replaced, and the notices of the
    // later tests repeat it.
    KeptBundle install_keeping(const fs::path& bundle, const InstallFileOps& ops) {
        KeptPrevious kept;
        auto result = install_package(publish("New.app"), target_of(bundle), k_no_elevation, ops, &kept);
        EXPECT_TRUE(result.ok()) << result.error().text();
        EXPECT_FALSE(kept.by_root);
        return KeptBundle{std::move(kept.directory), bundle, k_identifier, k_offered, "0.1.4"};
    }

    // A program that records how it was started (its path and the notice) in the file its one
    // argument names.
    static void write_recorder(const fs::path& path, bool executable = true) {
        // The script writes to a temporary name and then renames the file, so the record appears
        // under its final name only when it is complete. expect_recorded waits for that name to
        // exist and can then read it at once.
        test::write_text(
            path, "#!/bin/sh\nprintf '%s|%s' \"$0\" \"$ZENAK_ROLLBACK_NOTICE\" > \"$1.tmp\" && mv \"$1.tmp\" \"$1\"\n");
        // Without an execute bit the script cannot be started, not even by root, which is how a
        // test makes a kept version that will not run.
        fs::permissions(path, executable ? fs::perms(0755) : fs::perms(0644));
    }

    // Waits for the recorder started by a rollback to write `record`, and checks what it was
    // started as.
    static void expect_recorded(const fs::path& record, const fs::path& program, const RollbackNotice& notice) {
        // The program is started in the background, so its record may come later. The wait ends
        // after at most 200 times 25 ms, which is 5 s.
        for (int i = 0; i < 200 && !fs::exists(record); ++i) usleep(25000);
        const std::string seen = test::read_text(record);
        // The path comes before the first bar and the notice after it, so the program's path must
        // not contain one, while the notice may.
        const auto bar = seen.find('|');
        ASSERT_NE(bar, std::string::npos) << seen;
        EXPECT_EQ(seen.substr(0, bar), program.string());
        EXPECT_EQ(decode_rollback_notice(seen.substr(bar + 1)), notice) << seen;
    }
};

TEST_F(KeepPrevious, KeepsThePreviousBundleLockedAndRestoresIt) {
    // The old bundle must end up kept in the same form whether it was exchanged or moved aside
    // with two renames.
    for (bool exchange : {true, false}) {
        fs::path bundle = make_installed_bundle();
        KeptBundle kept = install_keeping(bundle, exchange ? default_install_file_ops() : two_renames());
        ASSERT_TRUE(kept.kept) << exchange;
        expect_new_bundle(bundle);
        // Only the kept folder remains; the extraction directory is gone in either case.
        EXPECT_EQ(entries_of(tmp.path()), std::vector<std::string>{kept.kept.path().filename().string()});
        EXPECT_EQ(entries_of(kept.kept.path()), std::vector<std::string>{"previous_app"});
        expect_old_bundle(kept.kept.path() / "previous_app");

        // Another installation's clean-up leaves it alone while it is held.
        remove_stale_working_directories(tmp.path());
        ASSERT_TRUE(fs::exists(kept.kept.path() / "previous_app"));

        auto restored = restore_kept_bundle(kept, bundle / "Contents/MacOS/zenak-terminal");
        ASSERT_TRUE(restored.ok()) << restored.error().text();
        expect_old_bundle(bundle);
        // Dropping the handle removes the folder, which after the restore holds the version that
        // failed.
        kept.kept = {};
        EXPECT_TRUE(entries_of(tmp.path()).empty()) << exchange;
        fs::remove_all(bundle);
    }
}

TEST_F(KeepPrevious, ConfirmedOrAbandonedThePreviousBundleGoes) {
    fs::path bundle = make_installed_bundle();
    {
        // The block's end destroys the handle while the new version stays installed. That is how a
        // confirmed update gets rid of the previous one.
        KeptBundle kept = install_keeping(bundle, default_install_file_ops());
        ASSERT_TRUE(kept.kept);
    }  // confirmed: dropped
    EXPECT_TRUE(entries_of(tmp.path()).empty());
    expect_new_bundle(bundle);

    // A watcher that crashed leaves its directory unlocked: the next clean-up takes it.
    fs::path left = tmp.path() / "shell_current_appAbC123";
    // A "previous_app" left without a lock is taken by the clean-up, because a new version was
    // already in place when it got that name. A "current_app" is spared, as the test of crashed
    // installations shows, since it may be the last copy.
    test::write_text(left / "previous_app/Contents/Info.plist", test::info_plist(k_identifier));
    remove_stale_working_directories(tmp.path());
    EXPECT_TRUE(entries_of(tmp.path()).empty());
}

TEST_F(KeepPrevious, RestoresOnlyTheBundleItSetAside) {
    struct Case {
        const char* what;
        // Changes the kept folder behind the handle's back, between the installation and the
        // restore.
        std::function<void(const fs::path& directory)> tamper;
    };
    const Case cases[] = {
        {"the working directory was replaced",
         [](const fs::path& directory) {
             // A new folder with a valid bundle takes over the old path, so the path and the
             // property list both look right. The restore must notice that this is not the folder
             // it holds.
             fs::rename(directory, directory.string() + "-moved");
             test::write_text(directory / "previous_app/Contents/Info.plist", test::info_plist(k_identifier));
         }},
        {"the previous bundle is a link to someone else's",
         [this](const fs::path& directory) {
             // The link leads to a bundle with the right identifier, so it must be refused for
             // being a link and not for its content.
             fs::remove_all(directory / "previous_app");
             test::write_text(work.path() / "theirs/Contents/Info.plist", test::info_plist(k_identifier));
             fs::create_directory_symlink(work.path() / "theirs", directory / "previous_app");
         }},
        {"the previous bundle is not the application's",
         [](const fs::path& directory) {
             fs::remove_all(directory / "previous_app");
             test::write_text(directory / "previous_app/Contents/Info.plist", test::info_plist("org.example.other"));
         }},
        {"the previous bundle is gone", [](const fs::path& directory) { fs::remove_all(directory / "previous_app"); }},
    };
    for (const Case& c : cases) {
        fs::path bundle = make_installed_bundle();
        KeptBundle kept = install_keeping(bundle, default_install_file_ops());
        ASSERT_TRUE(kept.kept) << c.what;
        c.tamper(kept.kept.path());
        // Whatever was changed, the version that is installed must stay in place, even though it
        // is the one being rolled back.
        EXPECT_FALSE(restore_kept_bundle(kept, bundle / "Contents/MacOS/zenak-terminal").ok()) << c.what;
        expect_new_bundle(bundle);
        kept.kept = {};
        fs::remove_all(bundle);
        // A changed or renamed folder may outlive its handle, so each round clears the temporary
        // directory for the next.
        for (const auto& name : entries_of(tmp.path())) fs::remove_all(tmp.path() / name);
    }
}

// When the previous bundle cannot be put back, nothing kept is lost: the previous version starts
// from where it is kept or, when it cannot run from there, the version at the bundle path; the
// page of either learns why and where the previous files are.
TEST_F(KeepPrevious, AFailedSwapBackStartsThePreviousVersionAndKeepsItsFiles) {
    // Built once by calling the lambda at once. EACCES does not count as "not supported", so the
    // restore does not go on to try renames.
    const InstallFileOps refused_exchange = [] {
        InstallFileOps ops = default_install_file_ops();
        ops.exchange = [](const fs::path&, const fs::path&) { return EACCES; };
        return ops;
    }();
    // A file system that cannot exchange, whose bundle folder takes nothing new in.
    const auto refused_rename_into = [](const fs::path& bundle) {
        InstallFileOps ops = two_renames();
        auto real = ops.rename;
        // Refuses only the step that moves the previous bundle to the bundle path. Moving the
        // failed version aside works, and so does moving it back afterwards, which leaves the
        // bundle path filled.
        ops.rename = [real, bundle](const fs::path& from, const fs::path& to) {
            return to == bundle && from.filename() == "previous_app" ? EACCES : real(from, to);
        };
        return ops;
    };
    // Which copy is expected to run: the old version back at the bundle path, the old version from
    // the kept folder, or the failed version still at the bundle path.
    enum class Started { restored, kept, installed };
    struct Case {
        const char* what;
        bool swap_fails_by_exchange;
        bool swap_fails_by_rename;
        bool kept_runs;
        Started expected;
    };
    const Case cases[] = {
        {"put back", false, false, true, Started::restored},
        {"the exchange is refused: runs from where it is kept", true, false, true, Started::kept},
        {"the rename is refused: runs from where it is kept", false, true, true, Started::kept},
        {"the kept one cannot run from there: the installed one starts", true, false, false, Started::installed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path bundle = make_installed_bundle();
        KeptBundle kept = install_keeping(bundle, default_install_file_ops());
        ASSERT_TRUE(kept.kept);
        const fs::path directory = kept.kept.path();
        // Both binaries are replaced by recorders, so whichever one is started reports its own
        // path.
        write_recorder(directory / "previous_app/Contents/MacOS/zenak-terminal", c.kept_runs);
        write_recorder(bundle / "Contents/MacOS/zenak-terminal-2", true);
        const fs::path record = work.path() / "started";
        // A record from the previous round would satisfy the wait at once and be read in place of
        // the new one.
        fs::remove(record);
        const InstallFileOps ops = c.swap_fails_by_exchange ? refused_exchange
                                   : c.swap_fails_by_rename ? refused_rename_into(bundle)
                                                            : default_install_file_ops();

        // The reason and the number must reach the started program unchanged, so the expected
        // notice below repeats them.
        const WatchVerdict verdict{WatchVerdict::Kind::roll_back, RollbackReason::exited, 1};
        auto started =
            start_previous_version(kept, verdict, bundle / "Contents/MacOS/zenak-terminal", {record.string()}, ops);
        ASSERT_TRUE(started.ok()) << started.error().text();
        RollbackNotice expected_notice{RollbackReason::exited, 1, k_offered, "0.1.4"};
        fs::path expected_program = bundle / "Contents/MacOS/zenak-terminal";
        if (c.expected != Started::restored) {
            // EACCES from the simulated operation, in the form in which errors are shown.
            expected_notice.not_restored = "Permission denied (os error 13)";
            // After the failed swap the bundle is called "current_app" instead of "previous_app".
            // That is the name the clean-up leaves alone, so the copy the notice points to does
            // not disappear later.
            expected_notice.kept_at = (directory / "current_app").string();
            expected_program = c.expected == Started::kept ? directory / "current_app/Contents/MacOS/zenak-terminal"
                                                           : bundle / "Contents/MacOS/zenak-terminal-2";
        }
        EXPECT_EQ(*started, expected_program);
        expect_recorded(record, expected_program, expected_notice);

        // Releases the lock, so from here on only the folder's name and content decide whether it
        // is kept.
        kept = {};  // the watcher ends
        if (c.expected == Started::restored) {
            EXPECT_TRUE(fs::exists(bundle / "Contents/MacOS/zenak-terminal"));
            EXPECT_TRUE(entries_of(tmp.path()).empty());
        } else {
            // The bundle path still holds the version that failed; the previous one outlives the
            // watcher and any later installation's clean-up.
            EXPECT_TRUE(fs::exists(bundle / "Contents/MacOS/zenak-terminal-2"));
            // Run without a lock on purpose: the folder must survive by the rule for "current_app"
            // alone.
            remove_stale_working_directories(tmp.path());
            EXPECT_EQ(entries_of(tmp.path()), std::vector<std::string>{directory.filename().string()});
            EXPECT_EQ(entries_of(directory), std::vector<std::string>{"current_app"});
            EXPECT_TRUE(is_application_bundle(directory / "current_app", k_identifier));
        }
        fs::remove_all(bundle);
        // Also removes the copy that was meant to survive, so that the next round starts with an
        // empty temporary directory.
        for (const auto& name : entries_of(tmp.path())) fs::remove_all(tmp.path() / name);
    }
}

// A bundle kept by root is put back by the installed executable's restore mode, with
// administrator rights asked for again: the program run with those rights is the one at the
// bundle path that the system's prompt names, told which kept folder to put back. Refused, the
// previous version runs from where root kept it, under its name (this user may not rename it),
// and its page learns why.
TEST_F(KeepPrevious, ABundleKeptByRootIsPutBackWithRightsAskedForAgain) {
    if (geteuid() != 0) GTEST_SKIP() << "the kept folder must be root's";
    for (bool granted : {true, false}) {
        SCOPED_TRACE(granted ? "granted" : "refused");
        fs::path bundle = make_installed_bundle();
        // An ordinary installation does the keeping here; setting restore_with_rights below is
        // what makes the restore treat the folder as one it cannot move by itself.
        KeptBundle kept = install_keeping(bundle, default_install_file_ops());
        ASSERT_TRUE(kept.kept);
        const fs::path directory = kept.kept.path();
        write_recorder(directory / "previous_app/Contents/MacOS/zenak-terminal");
        write_recorder(bundle / "Contents/MacOS/zenak-terminal-2");
        // Keeps the arguments of every request, so the comparison below also shows that rights
        // were asked for exactly once.
        std::vector<std::tuple<fs::path, fs::path, std::string>> asked;
        kept.restore_with_rights = [&](const fs::path& program, const fs::path& bundle_path,
                                       const std::string& keep_name) -> Result<void> {
            asked.emplace_back(program, bundle_path, keep_name);
            if (!granted) return Error("pkexec: the command did not succeed (status 126)");
            // What the restore mode does as root (here the kept folder is in the temporary folder).
            if (::rename(bundle_path.c_str(), (directory / "failed_app").c_str()) != 0 ||
                ::rename((directory / "previous_app").c_str(), bundle_path.c_str()) != 0) {
                return Error("rename");
            }
            fs::remove_all(directory);
            return success();
        };
        const fs::path record = work.path() / "started";
        fs::remove(record);

        const WatchVerdict verdict{WatchVerdict::Kind::roll_back, RollbackReason::crashed, 11};
        auto started =
            start_previous_version(kept, verdict, bundle / "Contents/MacOS/zenak-terminal", {record.string()});
        ASSERT_TRUE(started.ok()) << started.error().text();
        // The program to run is the new version's binary, since that is what the bundle path holds
        // at this moment. The kept folder is passed by name and not by path.
        EXPECT_EQ(asked, (std::vector<std::tuple<fs::path, fs::path, std::string>>{
                             {bundle / "Contents/MacOS/zenak-terminal-2", bundle, directory.filename().string()}}));
        RollbackNotice expected_notice{RollbackReason::crashed, 11, k_offered, "0.1.4"};
        fs::path expected_program = bundle / "Contents/MacOS/zenak-terminal";
        if (!granted) {
            // Wraps the runner's own message, so the page shows both that the rights were the
            // obstacle and what the system answered.
            expected_notice.not_restored =
                "putting it back with administrator rights failed: pkexec: the command did not succeed (status 126)";
            // Still "previous_app", unlike in the test before: the folder is left just as it was
            // kept, and the program is started from there.
            expected_notice.kept_at = (directory / "previous_app").string();
            expected_program = directory / "previous_app/Contents/MacOS/zenak-terminal";
        }
        EXPECT_EQ(*started, expected_program);
        expect_recorded(record, expected_program, expected_notice);

        kept = {};
        // After a refusal the folder stays although its handle was dropped, because it now holds
        // the version that is running.
        EXPECT_EQ(fs::exists(directory / "previous_app"), !granted)
            << "the kept copy must outlive a refusal, and only then";
        fs::remove_all(bundle);
        for (const auto& name : entries_of(tmp.path())) fs::remove_all(tmp.path() / name);
    }
}

// A version started from its kept copy (after a failed swap back) must not update that copy in
// place of the installed bundle; while it runs, no installation's clean-up removes the copy.
TEST_F(KeepPrevious, AVersionRunningFromItsKeptCopyNeitherUpdatesItNorLosesIt) {
    auto package = publish("New.app");
    for (const char* name : {"current_app", "previous_app"}) {
        SCOPED_TRACE(name);
        // The suffixes have the six letters and digits of a working folder's name, so the clean-up
        // would consider both folders as its own.
        const fs::path folder =
            tmp.path() / (std::string("shell_current_app") + (name[0] == 'c' ? "CuRr01" : "PrEv01"));
        const fs::path kept = folder / name;
        test::write_text(kept / "Contents/Info.plist", test::info_plist(k_identifier));
        test::write_text(kept / "Contents/MacOS/zenak-terminal", "old binary");
        // The kept copy has the right identifier and would pass for an installed bundle, so its
        // place in a kept folder must be what stops the update.
        auto result = install_package(package, target_of(kept), k_no_elevation);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().text(),
                  "Refusing to replace " + kept.string() +
                      ": it is the previous version kept after an update that did not come up (quit, and move it in "
                      "place of the installed bundle or reinstall, to update again)");
        expect_old_bundle(kept);

        // Nothing is returned for the caller to keep, so the hold must last beyond the call. It
        // matters most for "previous_app", which the clean-up takes when nobody holds it.
        hold_kept_bundle(kept);
        remove_stale_working_directories(tmp.path());
        expect_old_bundle(kept);
    }
    // The installed bundle itself is no kept copy.
    fs::path bundle = make_installed_bundle();
    // Shows that the refusal depends on where the bundle is, since this one has the same
    // identifier and contents as the two copies above.
    EXPECT_FALSE(is_kept_bundle(bundle));
    ASSERT_TRUE(install_package(package, target_of(bundle), k_no_elevation).ok());
}

}  // namespace
}  // namespace zenak
