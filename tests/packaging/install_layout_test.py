#!/usr/bin/env python3
"""Installs the build into empty prefixes with cmake --install and checks what lands there:
the flat bundle the updater replaces, the desktop entry, the icons, the AppStream metadata and
the polkit action of the install mode.

  install_layout_test.py --source-dir SOURCE --build-dir BUILD --version 0.1.4
"""
import argparse
import os
import plistlib
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

IDENTIFIER = "com.oskelvarin.zenak-terminal"
EXECUTABLE = "zenak-terminal"
BUNDLE_DIR = "lib/zenak-terminal"
ICON_SIZES = {"32x32": 32, "128x128": 128, "256x256": 256}
POLKIT_ACTION = IDENTIFIER + ".install-update"
POLKIT_RESTORE_ACTION = IDENTIFIER + ".restore-previous"
POLKIT_REMOVE_ACTION = IDENTIFIER + ".remove-previous"
ADMIN_EVERY_TIME = {"allow_any": "no", "allow_inactive": "auth_admin", "allow_active": "auth_admin"}

options = None  # set in main


def install(prefix, destdir=None, strip=False):
    env = dict(os.environ)
    env.pop("DESTDIR", None)
    if destdir:
        env["DESTDIR"] = destdir
    subprocess.run(["cmake", "--install", options.build_dir, "--prefix", prefix] + (["--strip"] if strip else []),
                   check=True, env=env, stdout=subprocess.DEVNULL)


def files_below(root):
    found = set()
    for directory, _, names in os.walk(root):
        for name in names:
            found.add(os.path.relpath(os.path.join(directory, name), root))
    return found


def read_desktop_entry(path):
    entry = {}
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    assert lines[0] == "[Desktop Entry]", lines[0]
    for line in lines[1:]:
        if line and not line.startswith("#"):
            key, _, value = line.partition("=")
            entry[key] = value
    return entry


def exec_arguments(value):
    """Splits an Exec= value back into arguments, undoing its two levels of escaping."""
    unescaped = []
    i = 0
    while i < len(value):  # string-value escapes
        if value[i] == "\\" and i + 1 < len(value):
            unescaped.append({"s": " ", "n": "\n", "t": "\t", "r": "\r", "\\": "\\"}.get(value[i + 1], "\\" + value[i + 1]))
            i += 2
        else:
            unescaped.append(value[i])
            i += 1
    text = "".join(unescaped)
    arguments, current, quoted, i = [], None, False, 0
    while i < len(text):  # quoting, and %% for a literal %
        c = text[i]
        if quoted and c == "\\" and i + 1 < len(text) and text[i + 1] in '"`$\\':
            current += text[i + 1]
            i += 2
            continue
        if c == '"':
            quoted = not quoted
            current = current or ""
        elif c == "%" and i + 1 < len(text) and text[i + 1] == "%":
            current = (current or "") + "%"
            i += 1
        elif c == " " and not quoted:
            if current is not None:
                arguments.append(current)
            current = None
        else:
            current = (current or "") + c
        i += 1
    if current is not None:
        arguments.append(current)
    return arguments


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", path
    return struct.unpack(">II", head[16:24])


def read_polkit_actions(path):
    """Each action of the file by its id: the element and its annotations."""
    import xml.etree.ElementTree as ElementTree
    root = ElementTree.parse(path).getroot()
    assert root.tag == "policyconfig", root.tag
    return {action.get("id"): (action, {a.get("key"): a.text for a in action.findall("annotate")})
            for action in root.findall("action")}


def mode_flag(name):
    """A mode's command-line flag as the program compares it (src/updater/elevated_install.h)."""
    with open(os.path.join(options.source_dir, "src/updater/elevated_install.h"), encoding="utf-8") as f:
        found = re.search(name + r'\s*=\s*"([^"]+)"', f.read())
    assert found, name + " not found in src/updater/elevated_install.h"
    return found.group(1)


class InstallLayout(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="zenak-install-")
        cls.prefix = os.path.join(cls.scratch, "prefix")
        install(cls.prefix)
        cls.bundle = os.path.join(cls.prefix, BUNDLE_DIR)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch)

    def test_installs_exactly_the_bundle_and_the_desktop_files(self):
        expected = {
            f"{BUNDLE_DIR}/{EXECUTABLE}",
            f"{BUNDLE_DIR}/Info.plist",
            # The message road's web-process extension, which the shell does not start without.
            f"{BUNDLE_DIR}/web-extensions/libzenak-frame-messages.so",
            f"bin/{EXECUTABLE}",
            f"share/applications/{IDENTIFIER}.desktop",
            f"share/metainfo/{IDENTIFIER}.metainfo.xml",
            f"share/polkit-1/actions/{POLKIT_ACTION}.policy",
        } | {f"share/icons/hicolor/{size}/apps/{IDENTIFIER}.png" for size in ICON_SIZES}
        self.assertEqual(files_below(self.prefix), expected)

    def test_a_stripped_executable_keeps_the_bundle_type_marker(self):
        # The updater finds the bundle type by these bytes in the shipped executable, which
        # packagers strip; the linker and strip must both keep them.
        prefix = os.path.join(self.scratch, "stripped")
        install(prefix, strip=True)
        with open(os.path.join(prefix, BUNDLE_DIR, EXECUTABLE), "rb") as f:
            binary = f.read()
        self.assertEqual(binary.count(b"__SHELL_BUNDLE_TYPE_VAR_UNK\0"), 1)

    def test_bundle_property_list_names_this_application_and_version(self):
        with open(os.path.join(self.bundle, "Info.plist"), "rb") as f:
            plist = plistlib.load(f)
        self.assertEqual(plist["CFBundleIdentifier"], IDENTIFIER)
        self.assertEqual(plist["CFBundleShortVersionString"], options.version)
        self.assertEqual(plist["CFBundleVersion"], options.version)
        executable = os.path.join(self.bundle, plist["CFBundleExecutable"])
        self.assertTrue(os.path.isfile(executable) and os.access(executable, os.X_OK), executable)

    def test_packaging_identifier_is_the_compiled_in_one(self):
        # The updater replaces a bundle only when its Info.plist names the identifier compiled
        # into the program; a packaging identifier that drifted would make every update fail.
        with open(os.path.join(options.source_dir, "src/app/config_context.cpp"), encoding="utf-8") as f:
            compiled = re.search(r'k_identifier\s*=\s*"([^"]+)"', f.read())
        self.assertIsNotNone(compiled, "k_identifier not found in src/app/config_context.cpp")
        self.assertEqual(compiled.group(1), IDENTIFIER)

    def test_bin_link_is_relative_and_reaches_the_bundle_executable(self):
        link = os.path.join(self.prefix, "bin", EXECUTABLE)
        self.assertTrue(os.path.islink(link))
        self.assertFalse(os.path.isabs(os.readlink(link)))
        self.assertEqual(os.path.realpath(link), os.path.realpath(os.path.join(self.bundle, EXECUTABLE)))

    def test_desktop_entry_starts_the_installed_executable(self):
        path = os.path.join(self.prefix, "share/applications", IDENTIFIER + ".desktop")
        entry = read_desktop_entry(path)
        self.assertEqual(exec_arguments(entry["Exec"]), [os.path.join(self.bundle, EXECUTABLE)])
        self.assertEqual(entry["Icon"], IDENTIFIER)
        self.assertEqual(entry["Type"], "Application")
        subprocess.run(["desktop-file-validate", path], check=True)

    def test_icons_have_the_size_of_their_folder(self):
        for folder, pixels in ICON_SIZES.items():
            with self.subTest(folder=folder):
                path = os.path.join(self.prefix, "share/icons/hicolor", folder, "apps", IDENTIFIER + ".png")
                self.assertEqual(png_size(path), (pixels, pixels))

    def test_appstream_metadata_is_valid_and_matches(self):
        path = os.path.join(self.prefix, "share/metainfo", IDENTIFIER + ".metainfo.xml")
        import xml.etree.ElementTree as ElementTree
        component = ElementTree.parse(path).getroot()
        self.assertEqual(component.findtext("id"), IDENTIFIER)
        self.assertEqual(component.findtext("launchable"), IDENTIFIER + ".desktop")
        self.assertEqual(component.find("releases/release").get("version"), options.version)
        # Exit status 0 means no errors and no warnings (informational notes are allowed).
        result = subprocess.run(["appstreamcli", "validate", "--no-net", path], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_polkit_actions_name_the_installed_executable_its_modes_and_the_application(self):
        # pkexec picks the action whose program and first argument are the ones it starts: the
        # path must be the installed executable's and the argument the mode's flag, or the prompt
        # falls back to pkexec's generic one, naming a path and nothing else.
        path = os.path.join(self.prefix, "share/polkit-1/actions", POLKIT_ACTION + ".policy")
        actions = read_polkit_actions(path)
        self.assertEqual(set(actions), {POLKIT_ACTION, POLKIT_RESTORE_ACTION, POLKIT_REMOVE_ACTION})
        executable = os.path.join(self.bundle, EXECUTABLE)
        # Removing root's copy of the version the user replaced gains nobody anything: no prompt
        # for the user at the machine, and still nothing for a process outside a local session.
        removal_defaults = {"allow_any": "no", "allow_inactive": "no", "allow_active": "yes"}
        for action_id, flag, words, expected_defaults in (
                (POLKIT_ACTION, "k_install_mode_flag", "install an update", ADMIN_EVERY_TIME),
                (POLKIT_RESTORE_ACTION, "k_restore_mode_flag", "put back the previous version", ADMIN_EVERY_TIME),
                (POLKIT_REMOVE_ACTION, "k_remove_mode_flag", "remove the previous version", removal_defaults)):
            with self.subTest(action=action_id):
                action, annotations = actions[action_id]
                self.assertEqual(annotations, {"org.freedesktop.policykit.exec.path": executable,
                                               "org.freedesktop.policykit.exec.argv1": mode_flag(flag)})
                self.assertIn(words + " of Zenak Terminal", action.findtext("message"))
                self.assertIn("Zenak Terminal", action.findtext("description"))
                # Administrator authentication every time: a kept authorisation would let any
                # process of the user start the mode again for a few minutes without a prompt.
                # A process outside a local session (a remote login) is refused without one.
                defaults = action.find("defaults")
                self.assertEqual({key: defaults.findtext(key) for key in ("allow_any", "allow_inactive", "allow_active")},
                                 expected_defaults)
        # Valid against the DTD of the polkit that reads it.
        result = subprocess.run(["xmllint", "--noout", "--dtdvalid", "/usr/share/polkit-1/policyconfig-1.dtd", path],
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)


class StagedInstall(unittest.TestCase):
    """A package build: DESTDIR staging and a prefix with characters the Exec= line must escape."""

    def test_paths_inside_files_name_the_prefix_without_the_staging_folder(self):
        with tempfile.TemporaryDirectory(prefix="zenak-stage-") as stage:
            prefix = '/opt/Zenak "Q" $HOME 100%'
            install(prefix, destdir=stage)
            root = stage + prefix
            self.assertTrue(os.path.isfile(os.path.join(root, BUNDLE_DIR, "Info.plist")))
            desktop = os.path.join(root, "share/applications", IDENTIFIER + ".desktop")
            entry = read_desktop_entry(desktop)
            self.assertEqual(exec_arguments(entry["Exec"]), [f"{prefix}/{BUNDLE_DIR}/{EXECUTABLE}"])
            subprocess.run(["desktop-file-validate", desktop], check=True)
            self.assertEqual(os.readlink(os.path.join(root, "bin", EXECUTABLE)), f"../{BUNDLE_DIR}/{EXECUTABLE}")
            actions = read_polkit_actions(os.path.join(root, "share/polkit-1/actions", POLKIT_ACTION + ".policy"))
            for action_id, (_, annotations) in actions.items():
                self.assertEqual(annotations["org.freedesktop.policykit.exec.path"], f"{prefix}/{BUNDLE_DIR}/{EXECUTABLE}",
                                 action_id)


def main():
    global options
    parser = argparse.ArgumentParser()
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--version", required=True)
    options, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
