// Kills an installation at each of its system calls in turn and looks at the bundle path after
// every kill: it must hold the whole previous bundle or the whole new one, never nothing and
// never a mixture. strace counts the calls of the installing process and sends it SIGKILL on
// entering the N-th one, for N = 1, 2, ... until a run completes before N is reached.
//
// Also under strace: a killed installation's working folders go with the next one, and the
// order of the syncs around the swap, which decides what a power cut leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "support/property_list.h"
#include "updater/package_builder.h"
#include "updater/test_helpers.h"

namespace zenak {
namespace {

namespace fs = std::filesystem;

constexpr const char* k_identifier = "com.oskelvarin.zenak-terminal";

std::string info_plist(const std::string& version, const std::string& executable) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
           "  <key>CFBundleIdentifier</key><string>" +
           std::string(k_identifier) +
           "</string>\n"
           "  <key>CFBundleExecutable</key><string>" +
           executable +
           "</string>\n"
           "  <key>CFBundleShortVersionString</key><string>" +
           version +
           "</string>\n"
           "</dict>\n</plist>\n";
}

// What a bundle holds, path by path below its root: "dir", "file:<content>" or "link:<target>".
// Empty when nothing is at the root path.
using Tree = std::map<std::string, std::string>;

Tree snapshot(const fs::path& root) {
    Tree tree;
    std::error_code error;
    auto status = fs::symlink_status(root, error);
    if (!fs::exists(status)) return tree;
    tree["."] = fs::is_directory(status) ? "dir" : "other";
    if (!fs::is_directory(status)) return tree;
    for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        std::string relative = it->path().lexically_relative(root).string();
        auto entry_status = it->symlink_status();
        if (fs::is_symlink(entry_status)) {
            tree[relative] = "link:" + fs::read_symlink(it->path()).string();
        } else if (fs::is_directory(entry_status)) {
            tree[relative] = "dir";
        } else if (fs::is_regular_file(entry_status)) {
            tree[relative] = "file:" + test::read_text(it->path());
        } else {
            tree[relative] = "other";
        }
    }
    return tree;
}

struct Bundle {
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::pair<std::string, std::string>> links;

    void write(const fs::path& root) const {
        for (const auto& [path, content] : files) test::write_text(root / path, content);
        for (const auto& [path, target] : links) fs::create_symlink(target, root / path);
    }
    Tree tree() const {
        test::TempDir scratch;
        write(scratch.path() / "b");
        return snapshot(scratch.path() / "b");
    }
    std::vector<std::uint8_t> package(const std::string& top) const {
        std::vector<test::TarEntry> entries = {test::directory(top + "/")};
        for (const auto& [path, content] : files) {
            entries.push_back(
                test::file(top + "/" + path, content, path.find("/MacOS/") != std::string::npos ? 0755 : 0644));
        }
        for (const auto& [path, target] : links) entries.push_back(test::symlink(top + "/" + path, target));
        return test::make_package(entries);
    }
};

Bundle old_bundle() {
    Bundle b;
    b.files = {{"Contents/Info.plist", info_plist("0.1.4", "zenak-terminal")},
               {"Contents/MacOS/zenak-terminal", "old binary"}};
    for (int i = 1; i <= 5; ++i)
        b.files.push_back({"Contents/Resources/old-" + std::to_string(i) + ".txt", "old " + std::to_string(i)});
    b.links = {{"Contents/current", "MacOS/zenak-terminal"}};
    return b;
}

Bundle new_bundle() {
    Bundle b;
    std::string large;
    for (int i = 0; i < 100000; ++i) large.push_back(static_cast<char>('a' + (i * 7919) % 26));
    b.files = {{"Contents/Info.plist", info_plist("0.2.0", "zenak-terminal-2")},
               {"Contents/MacOS/zenak-terminal-2", test::elf_executable("new binary")},
               {"Contents/Resources/large.dat", large}};
    for (int i = 1; i <= 8; ++i)
        b.files.push_back({"Contents/Resources/new-" + std::to_string(i) + ".txt", "new " + std::to_string(i)});
    b.links = {{"Contents/current", "MacOS/zenak-terminal-2"}};
    return b;
}

// The working directories left in a run's temporary directory, by prefix, e.g.
// "shell_current_app(empty) shell_updated_app(old bundle)".
std::string leftovers(const fs::path& tmp, const Tree& old_tree, const Tree& new_tree) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(tmp)) {
        std::string name = entry.path().filename().string();
        std::string prefix = name.substr(0, name.size() > 6 ? name.size() - 6 : name.size());
        Tree content = snapshot(entry.path());
        Tree aside = snapshot(entry.path() / "current_app");
        std::string what = content.size() == 1   ? "empty"
                           : content == old_tree ? "old bundle"
                           : content == new_tree ? "new bundle"
                           : aside == old_tree   ? "old bundle as current_app"
                                                 : "partial";
        names.push_back(prefix + "(" + what + ")");
    }
    std::sort(names.begin(), names.end());
    std::string out;
    for (const auto& n : names) out += (out.empty() ? "" : " ") + n;
    return out.empty() ? "nothing" : out;
}

struct Outcome {
    int kills = 0;
    int old_bundle = 0;
    int new_bundle = 0;
    std::vector<int> nothing_at;  // kill points after which the bundle path was empty
    std::vector<int> mixture_at;  // ... held something that is neither bundle
    int completed_at = 0;         // the first N the run finished before
    std::map<std::string, int> leftovers;
};

class InstallKill : public ::testing::Test {
protected:
    void SetUp() override {
        std::string output;
        if (test::run_program({"strace", "-o", "/dev/null", "/bin/true"}, &output) != 0) {
            FAIL() << "strace cannot trace a process here (scripts/bootstrap installs it): " << output;
        }
        package_file = root.path() / "package.tar.gz";
        auto bytes = new_bundle().package("Something.app");
        test::write_text(package_file, std::string(bytes.begin(), bytes.end()));
    }

    Outcome kill_at_every_call(bool two_renames) {
        const Tree old_tree = old_bundle().tree(), new_tree = new_bundle().tree();
        Outcome outcome;
        const std::string mode = two_renames ? "renames" : "exchange";
        for (int n = 1; n <= 20000; ++n) {
            fs::path run = root.path() / (mode + "-" + std::to_string(n));
            fs::path tmp = run / "tmp", bundle = run / "apps/Zenak Terminal.app";
            fs::create_directories(tmp);
            old_bundle().write(bundle);
            setenv("TMPDIR", tmp.c_str(), 1);
            std::vector<std::string> argv = {"strace",
                                             "-o",
                                             "/dev/null",
                                             "-e",
                                             "inject=all:signal=KILL:when=" + std::to_string(n),
                                             ZENAK_INSTALL_KILL_DRIVER,
                                             package_file.string(),
                                             bundle.string(),
                                             k_identifier,
                                             "0.2.0"};
            if (two_renames) argv.push_back("--two-renames");
            std::string output;
            int status = test::run_program(argv, &output);
            unsetenv("TMPDIR");

            Tree now = snapshot(bundle);
            if (status == 0) {
                outcome.completed_at = n;
                EXPECT_EQ(now, new_tree) << "a completed installation leaves the new bundle";
                EXPECT_EQ(leftovers(tmp, old_tree, new_tree), "nothing") << "a completed installation cleans up";
                EXPECT_EQ(read_plist_string(bundle / "Contents/Info.plist", "CFBundleShortVersionString"), "0.2.0");
                break;
            }
            if (status != -1 && status != 128 + SIGKILL) {
                ADD_FAILURE() << "kill point " << n << ": the installation ended with status " << status << ": "
                              << output;
                break;
            }
            ++outcome.kills;
            if (now.empty()) {
                outcome.nothing_at.push_back(n);
            } else if (now == old_tree) {
                ++outcome.old_bundle;
            } else if (now == new_tree) {
                ++outcome.new_bundle;
            } else {
                outcome.mixture_at.push_back(n);
            }
            ++outcome.leftovers[leftovers(tmp, old_tree, new_tree)];
            std::error_code ignored;
            fs::remove_all(run, ignored);
        }
        std::cout << mode << ": " << outcome.kills << " kill points, then completed at call " << outcome.completed_at
                  << "; old bundle after " << outcome.old_bundle << ", new bundle after " << outcome.new_bundle
                  << ", nothing after " << outcome.nothing_at.size() << ", a mixture after "
                  << outcome.mixture_at.size() << "\n";
        for (const auto& [what, count] : outcome.leftovers)
            std::cout << "  left behind: " << what << " x" << count << "\n";
        return outcome;
    }

    test::TempDir root;
    fs::path package_file;
};

std::string listed(const std::vector<int>& points) {
    std::ostringstream out;
    for (int p : points) out << p << " ";
    return out.str();
}

TEST_F(InstallKill, AKillAtAnyCallLeavesTheOldOrTheNewBundle) {
    Outcome outcome = kill_at_every_call(false);
    EXPECT_GT(outcome.completed_at, 0);
    EXPECT_TRUE(outcome.nothing_at.empty())
        << "bundle path empty after the kill at calls " << listed(outcome.nothing_at);
    EXPECT_TRUE(outcome.mixture_at.empty())
        << "bundle path mixed after the kill at calls " << listed(outcome.mixture_at);
    EXPECT_GT(outcome.old_bundle, 0);
    EXPECT_GT(outcome.new_bundle, 0) << "no kill fell after the swap: the test did not reach the end";
}

// Where the file system cannot exchange, the two renames leave a short window with nothing
// at the bundle path. The same kills find it: this is what the exchange closes, and it shows
// that the check above would see a lost bundle.
TEST_F(InstallKill, WithoutTheExchangeTheTwoRenamesLeaveAWindow) {
    Outcome outcome = kill_at_every_call(true);
    EXPECT_GT(outcome.completed_at, 0);
    EXPECT_FALSE(outcome.nothing_at.empty());
    EXPECT_TRUE(outcome.mixture_at.empty())
        << "bundle path mixed after the kill at calls " << listed(outcome.mixture_at);
}

// Runs the driver (one installation) with `extra` arguments, under `strace_options` when given.
// TMPDIR is `tmp`. Returns the exit status, with the output in `output`.
int run_driver(const fs::path& package, const fs::path& bundle, const fs::path& tmp,
               const std::vector<std::string>& extra, const std::vector<std::string>& strace_options,
               std::string* output) {
    std::vector<std::string> argv;
    if (!strace_options.empty()) {
        argv = {"strace"};
        argv.insert(argv.end(), strace_options.begin(), strace_options.end());
    }
    argv.insert(argv.end(), {ZENAK_INSTALL_KILL_DRIVER, package.string(), bundle.string(), k_identifier, "0.2.0"});
    argv.insert(argv.end(), extra.begin(), extra.end());
    setenv("TMPDIR", tmp.c_str(), 1);
    int status = test::run_program(argv, output);
    unsetenv("TMPDIR");
    return status;
}

using test::names_in;

// The ways of installing: unprivileged with an exchange or two renames, and the privileged
// half, which works beside the bundle and needs root (its folders must be root's alone).
struct Way {
    const char* name;
    bool two_renames;
    bool elevated;
};
constexpr Way k_ways[] = {{"exchange", false, false}, {"two renames", true, false}, {"elevated", false, true}};

class InstallTraced : public InstallKill {
protected:
    // The driver's extra arguments for `way`; empty optional when it cannot run here.
    std::optional<std::vector<std::string>> arguments_for(const Way& way) {
        std::vector<std::string> extra;
        if (way.two_renames) extra.push_back("--two-renames");
        if (way.elevated) {
            if (geteuid() != 0) return std::nullopt;
            if (!key) {
                key = test::make_minisign_key(root.path());
                test::write_text(root.path() / "package.minisig", test::minisign_sign(*key, package_file));
            }
            extra.insert(extra.end(),
                         {"--elevated", (root.path() / "package.minisig").string(), key->public_key_file.string()});
        }
        return extra;
    }
    std::optional<test::MinisignKey> key;
};

// A crash leaves the working folders unlocked, holding whole bundles; the next installation
// removes them, wherever this way of installing works.
TEST_F(InstallTraced, WhatAKilledInstallationLeftGoesWithTheNextOne) {
    const Tree new_tree = new_bundle().tree();
    for (const Way& way : k_ways) {
        auto extra = arguments_for(way);
        if (!extra) {
            std::cout << way.name << ": skipped, needs root\n";
            continue;
        }
        fs::path run = root.path() / ("killed-" + std::string(way.name)), tmp = run / "tmp", apps = run / "apps";
        fs::path bundle = apps / "Zenak Terminal.app";
        fs::create_directories(tmp);
        old_bundle().write(bundle);
        // Killed as it enters the call that puts the new bundle in place.
        std::string output;
        const std::string swap_call = way.two_renames ? "rename" : "renameat2";
        const std::string when = way.two_renames ? "2" : "1";
        int status =
            run_driver(package_file, bundle, tmp, *extra,
                       {"-f", "-o", "/dev/null", "-e", "inject=" + swap_call + ":signal=KILL:when=" + when}, &output);
        ASSERT_NE(status, 0) << way.name << ": " << output;
        const fs::path left_in = way.elevated ? apps : tmp;
        ASSERT_GT(names_in(left_in).size(), way.elevated ? 1u : 0u) << way.name << ": the kill left nothing behind";

        // Two renames killed before the new bundle went in leave the bundle path empty and the
        // previous bundle only in the backup folder, which must stay; put it back by hand.
        if (way.two_renames) {
            ASSERT_FALSE(fs::exists(bundle)) << way.name;
            for (const auto& name : names_in(tmp)) {
                if (fs::exists(tmp / name / "current_app")) fs::rename(tmp / name / "current_app", bundle);
            }
        }
        status = run_driver(package_file, bundle, tmp, *extra, {}, &output);
        ASSERT_EQ(status, 0) << way.name << ": " << output;
        EXPECT_EQ(snapshot(bundle), new_tree) << way.name;
        EXPECT_TRUE(names_in(tmp).empty()) << way.name << ": " << testing::PrintToString(names_in(tmp));
        EXPECT_EQ(names_in(apps), std::vector<std::string>{"Zenak Terminal.app"}) << way.name;
    }
}

// One traced system call: its name, its arguments as strace prints them (descriptors with their
// paths, -y), and whether it succeeded.
struct TracedCall {
    std::string name;
    std::string arguments;
    bool ok = false;
};

std::vector<TracedCall> read_trace(const fs::path& log) {
    std::vector<TracedCall> calls;
    std::ifstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        // "[<pid> ]<name>(<arguments>) = <result>[ <error>]"; strace pads the pid to five
        // columns, so a shorter one is followed by more than one space.
        size_t name_start = 0;
        if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) {
            name_start = line.find_first_not_of(' ', line.find(' '));
        }
        size_t open = line.find('(', name_start);
        size_t result = line.rfind(") = ");
        if (open == std::string::npos || result == std::string::npos || result < open) continue;
        const std::string value = line.substr(result + 4);
        calls.push_back({line.substr(name_start, open - name_start), line.substr(open + 1, result - open - 1),
                         value == "0" || value.rfind("0 ", 0) == 0});
    }
    return calls;
}

// The path of a descriptor as strace -y prints it: "3</some/path>".
std::string descriptor_path(const std::string& arguments) {
    size_t open = arguments.find('<');
    size_t close = arguments.rfind('>');
    if (open == std::string::npos || close == std::string::npos || close < open) return {};
    return arguments.substr(open + 1, close - open - 1);
}

// Every file of the new bundle reaches the disk before the call that puts it in place, and the
// bundle's folder is synced after that call, so that a power cut right after an update leaves
// the old bundle or the whole new one, never empty files.
TEST_F(InstallTraced, TheNewTreeIsSyncedBeforeTheSwapAndTheFolderAfter) {
    for (const Way& way : k_ways) {
        auto extra = arguments_for(way);
        if (!extra) {
            std::cout << way.name << ": skipped, needs root\n";
            continue;
        }
        fs::path run = root.path() / ("traced-" + std::string(way.name)), tmp = run / "tmp";
        fs::path bundle = run / "apps/Zenak Terminal.app", log = run / "trace.log";
        fs::create_directories(tmp);
        old_bundle().write(bundle);
        std::string output;
        int status = run_driver(package_file, bundle, tmp, *extra,
                                {"-f", "-y", "-qq", "-o", log.string(), "-e",
                                 "trace=fsync,fdatasync,syncfs,sync,rename,renameat,renameat2"},
                                &output);
        ASSERT_EQ(status, 0) << way.name << ": " << output;
        ASSERT_EQ(snapshot(bundle), new_bundle().tree()) << way.name;

        const auto calls = read_trace(log);
        std::string seen;
        for (const auto& call : calls) seen += call.name + "(" + call.arguments + ")\n";
        // The call that puts the new bundle in place: from the extraction folder to the bundle.
        const std::string bundle_argument = "\"" + bundle.string() + "\"";
        size_t swap = calls.size();
        std::string extracted;
        for (size_t i = 0; i < calls.size() && swap == calls.size(); ++i) {
            const auto& c = calls[i];
            size_t first_quote = c.arguments.find('"');
            if (!c.ok || c.name.rfind("rename", 0) != 0 || first_quote == std::string::npos) continue;
            std::string source =
                c.arguments.substr(first_quote + 1, c.arguments.find('"', first_quote + 1) - first_quote - 1);
            if (source.find("shell_updated_app") != std::string::npos &&
                c.arguments.find(bundle_argument) != std::string::npos) {
                swap = i, extracted = source;
            }
        }
        ASSERT_LT(swap, calls.size()) << way.name << ": no call put the new bundle in place\n" << seen;

        // Before it: the extraction's file system as a whole, or each of its files.
        bool tree_synced = false;
        std::set<std::string> files_synced;
        for (size_t i = 0; i < swap; ++i) {
            const std::string path = descriptor_path(calls[i].arguments);
            if (!calls[i].ok || path.rfind(extracted, 0) != 0) continue;
            if (calls[i].name == "syncfs") tree_synced = true;
            if (calls[i].name == "fsync" || calls[i].name == "fdatasync") files_synced.insert(path);
        }
        if (!tree_synced) {
            bool every_file = true;
            for (const auto& [file, content] : new_bundle().files) {
                every_file = every_file && files_synced.count((fs::path(extracted) / file).string()) > 0;
            }
            tree_synced = every_file;
        }
        EXPECT_TRUE(tree_synced) << way.name << ": the new tree was not synced before the swap\n" << seen;

        // After it: the bundle's folder, which holds the swapped entries.
        bool folder_synced = false;
        for (size_t i = swap + 1; i < calls.size(); ++i) {
            const std::string path = descriptor_path(calls[i].arguments);
            folder_synced = folder_synced || (calls[i].ok && (calls[i].name == "fsync" || calls[i].name == "syncfs") &&
                                              path == bundle.parent_path().string());
        }
        EXPECT_TRUE(folder_synced) << way.name << ": the bundle's folder was not synced after the swap\n" << seen;
    }
}

}  // namespace
}  // namespace zenak
