#!/usr/bin/env python3
"""check_portable_names.py against trees it must refuse and trees it must pass: a copy of a core
file of src/ with a name planted into it, and the same name where it belongs."""
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_portable_names  # noqa: E402

SRC = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src"))
CORE_FILE = "updater/restart_watch.cpp"

# (folder of the copy under src/, text planted at the end of it, refused?)
CASES = [
    ("updater", "void f() { sigtimedwait(&set, nullptr, &no_wait); }", True),
    ("updater", "// Linux would take sigtimedwait here; this system has none.", False),
    ("updater", "/* pipe2 and\n   dup3 */ int x = 1'000'000;", False),
    ("updater", "int x = 1'000; int y = pipe2(fds, 0);", True),
    ("updater", "char quote = '\"'; // sigtimedwait", False),
    ("updater", "const char* s = \"// not a comment\"; int fd = epoll_create1(0);", True),
    ("updater", "const auto s = R\"(a \" quote, // and syncfs)\";", True),
    ("port/linux", "void f() { sigtimedwait(&set, nullptr, &no_wait); }", False),
    ("port/posix", "void f() { sigtimedwait(&set, nullptr, &no_wait); }", True),
    ("port/posix", "int f(void* b) { return getentropy(b, 16); }", False),
    ("support", "int f(void* b) { return getentropy(b, 16); }", True),
    ("platform/gtk", "int fd = inotify_init1(0);", False),
    ("platform/macos", "int fd = inotify_init1(0);", True),
    ("shell", "std::ifstream in(\"/proc/self/status\");", True),
    ("port/linux", "std::ifstream in(\"/proc/self/status\");", False),
    ("support", "read_file(\"/etc/ssl/cert.pem\");", True),
    ("port/macos", "read_file(\"/etc/ssl/cert.pem\");", False),
    ("updater", "std::filesystem::path pkexec_path = \"/usr/bin/pkexec\";", True),
    ("updater", "std::filesystem::path pkexec_path; run_install_mode(pkexec_path, executable);", False),
    ("app", "#ifdef __linux__\n#endif", True),
    ("app", "#ifdef __APPLE__\n#endif", True),
    ("port/macos", "#ifdef __APPLE__\n#endif", False),
]


class PlantedNames(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="portable-names-")
        self.addCleanup(shutil.rmtree, self.root)
        with open(os.path.join(SRC, CORE_FILE), encoding="utf-8") as f:
            self.core_text = f.read()

    def tree_with(self, folder, planted):
        src = os.path.join(self.root, "src")
        shutil.rmtree(src, ignore_errors=True)
        os.makedirs(os.path.join(src, folder))
        with open(os.path.join(src, folder, os.path.basename(CORE_FILE)), "w", encoding="utf-8") as f:
            f.write(self.core_text + "\n" + planted + "\n")
        return src

    def test_a_clean_copy_of_a_core_file_passes(self):
        self.assertEqual(check_portable_names.problems(self.tree_with("updater", "")), [])

    def test_a_planted_name_fails_outside_its_folders_only(self):
        planted_line = self.core_text.count("\n") + 2
        for folder, planted, refused in CASES:
            with self.subTest(folder=folder, planted=planted):
                found = check_portable_names.problems(self.tree_with(folder, planted))
                if refused:
                    self.assertTrue(found)
                    self.assertTrue(all(":%d: " % planted_line in message for message in found), found)
                else:
                    self.assertEqual(found, [])

    def test_the_command_fails_on_a_planted_name_and_passes_the_clean_tree(self):
        self.assertEqual(check_portable_names.main(["check", SRC]), 0)
        self.assertEqual(check_portable_names.main(["check", self.tree_with("updater", "int n = sigtimedwait(0, 0, 0);")]), 1)


if __name__ == "__main__":
    unittest.main()
