#!/usr/bin/env python3
"""The Linux release archive, end to end: tools/package-linux packs the loopback build whose
updates come from a local feed; its install.sh installs it into a scratch home (a path with a
space and shell-special characters); the installed shell, started through ~/.local/bin, shows
its window; the update tour updates it from ~/.local without a password and it restarts into
the new version; uninstall.sh then removes everything install.sh put there. What may stay in
the home afterwards is only what the shell writes at run time: its web data and cache
folders (~/.local/share/<identifier>, ~/.cache/<identifier>) and GTK's ~/.cache/at-spi and
~/.cache/dconf. Files of other programs in the same folders, and a file that a link planted at an
installed path points to, must be untouched.

Then a system installation (--system) below a scratch root (ZENAK_INSTALL_ROOT), with the
polkit action naming /usr/local's executable, and its uninstallation, which leaves the root
empty. On failure the work folder and the tour's logs are kept.
"""
import os
import plistlib
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "e2e_update"))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "e2e"))
import harness  # noqa: E402
from install_layout_test import exec_arguments, read_desktop_entry  # noqa: E402
import update_tour_test as tour  # noqa: E402

IDENTIFIER = "com.oskelvarin.zenak-terminal"
NAME = "zenak-terminal"
BUNDLE = ".local/lib/" + NAME
UNINSTALLER = ".local/lib/%s-uninstall/uninstall.sh" % NAME
# Put there before the installation by "other programs"; must survive install and uninstall.
OTHERS = (".local/bin/other-tool", ".local/share/applications/other.desktop")
# A link planted where the metadata goes, pointing out of the home.
PLANTED = ".local/share/metainfo/%s.metainfo.xml" % IDENTIFIER
# What the shell writes below the home at run time (relative folders): its web data and cache,
# and what GTK leaves (the accessibility bus's and GSettings' dconf caches).
RUN_TIME = (".local/share/" + IDENTIFIER, ".cache/" + IDENTIFIER, ".cache/at-spi", ".cache/dconf")


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def tree(root):
    """Every path below root, relative, folders included."""
    found = set()
    for directory, folders, files in os.walk(root):
        for name in folders + files:
            found.add(os.path.relpath(os.path.join(directory, name), root))
    return found


def ancestors(path):
    parts = path.split("/")
    return {"/".join(parts[:i]) for i in range(1, len(parts))}


def sh(script, *arguments, env, expect_failure=False):
    done = subprocess.run(["sh", script, *arguments], env=env, capture_output=True, text=True)
    print("+ sh %s %s -> %d\n%s%s" % (script, " ".join(arguments), done.returncode, done.stdout, done.stderr),
          flush=True)
    if expect_failure:
        check(done.returncode != 0, "%s %s succeeded, but should have refused" % (script, " ".join(arguments)))
    else:
        check(done.returncode == 0, "%s %s failed: %s" % (script, " ".join(arguments), done.stderr.strip()))
    return done


def user_env(home, work):
    env = dict(os.environ, HOME=home, TMPDIR=os.path.join(work, "tmp"))
    for name in ("XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "ZENAK_INSTALL_ROOT"):
        env.pop(name, None)
    return env


def plant(home, victim):
    for relative in OTHERS:
        os.makedirs(os.path.dirname(os.path.join(home, relative)), exist_ok=True)
        with open(os.path.join(home, relative), "w") as f:
            f.write("not ours\n")
    with open(victim, "w") as f:
        f.write("victim\n")
    os.makedirs(os.path.dirname(os.path.join(home, PLANTED)), exist_ok=True)
    os.symlink(victim, os.path.join(home, PLANTED))


def check_user_installation(home, version, victim):
    bundle = os.path.join(home, BUNDLE)
    with open(os.path.join(bundle, "Info.plist"), "rb") as f:
        check(plistlib.load(f)["CFBundleShortVersionString"] == version, "the installed bundle is not %s" % version)
    executable = os.path.join(bundle, NAME)
    check(os.path.realpath(os.path.join(home, ".local/bin", NAME)) == executable,
          "~/.local/bin/%s does not lead to the bundle's executable" % NAME)
    entry = read_desktop_entry(os.path.join(home, ".local/share/applications", IDENTIFIER + ".desktop"))
    check(exec_arguments(entry["Exec"]) == [executable], "the desktop entry starts %r" % entry["Exec"])
    for size in ("32x32", "128x128", "256x256"):
        check(os.path.isfile(os.path.join(home, ".local/share/icons/hicolor", size, "apps", IDENTIFIER + ".png")),
              "no %s icon" % size)
    check(not os.path.islink(os.path.join(home, PLANTED)) and os.path.isfile(os.path.join(home, PLANTED)),
          "the link planted at the metadata's path was not replaced by the file")
    with open(victim) as f:
        check(f.read() == "victim\n", "the installation wrote through the planted link")
    check(not os.path.exists(os.path.join(home, ".local/share/polkit-1")), "a per-user installation has a polkit action")


def see_window(home, work):
    """Starts the installed shell as the desktop would (through ~/.local/bin) and waits for its
    window; its web data goes to the home's default folders."""
    desktop = harness.Desktop(os.path.join(work, "desktop"))
    env = dict(desktop.env, HOME=home, GDK_BACKEND="x11", WEBKIT_DISABLE_DMABUF_RENDERER="1")
    for name in ("XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"):
        env.pop(name)
    app = harness.App(os.path.join(home, ".local/bin", NAME), desktop, env=env)
    try:
        window = harness.main_window(desktop, timeout=60)
        check(app.running(), "the installed shell exited: %s" % app.stderr())
        print("installed shell's window: %s" % window, flush=True)
    except harness.CaseFailure as error:
        raise Failure("%s; shell's output: %s" % (error, app.stderr()))
    finally:
        app.stop()
        desktop.close()


def check_after_uninstall(home, victim, before):
    left = tree(home) - before
    allowed_roots = [os.path.join(*p.split("/")) for p in RUN_TIME]
    unexpected = sorted(p for p in left if not any(p == r or p.startswith(r + "/") for r in allowed_roots)
                        and not any(p in ancestors(r) for r in allowed_roots))
    check(not unexpected, "the uninstallation left %s" % unexpected)
    for relative in OTHERS:
        check(os.path.isfile(os.path.join(home, relative)), "the uninstallation removed another program's %s" % relative)
    check(not os.path.lexists(os.path.join(home, PLANTED)), "the metadata file is still there")
    with open(victim) as f:
        check(f.read() == "victim\n", "the planted link's target changed")
    print("left in the home by the shell at run time: %s" % sorted(left), flush=True)


def system_row(installer, work):
    root = os.path.join(work, "system root")
    os.makedirs(root)
    env = dict(os.environ, ZENAK_INSTALL_ROOT=root)
    sh(installer, "--system", env=env)
    executable = "/usr/local/lib/%s/%s" % (NAME, NAME)
    on_disk = root + executable
    check(os.path.isfile(on_disk), "no executable in %s" % on_disk)
    check(os.readlink(os.path.join(root, "usr/local/bin", NAME)) == "../lib/%s/%s" % (NAME, NAME),
          "the system's bin link does not lead to the bundle")
    entry = read_desktop_entry(os.path.join(root, "usr/local/share/applications", IDENTIFIER + ".desktop"))
    check(exec_arguments(entry["Exec"]) == [executable], "the system desktop entry starts %r" % entry["Exec"])
    with open(os.path.join(root, "usr/share/polkit-1/actions", IDENTIFIER + ".install-update.policy")) as f:
        check(">%s</annotate>" % executable in f.read(), "the polkit action does not name %s" % executable)
    sh(os.path.join(root, "usr/local/lib/%s-uninstall/uninstall.sh" % NAME), "--system", env=env)
    check(not os.listdir(root), "the system uninstallation left %s" % sorted(tree(root)))


def main(argv):
    args = tour.tour_arguments(__doc__).parse_args(argv)

    lock = tour.lock_update_ports(args.origin_port)  # noqa: F841 (held until the process ends)
    work = tempfile.mkdtemp(prefix="zenak-release-archive-")
    os.makedirs(os.path.join(work, "tmp"))
    state = tour.prepare_state(work, args.keys)
    shutil.rmtree(args.artifacts, ignore_errors=True)
    try:
        tour.run([os.path.join(args.source_dir, "tools", "package-linux"), "--build-dir", args.build_dir,
                  "--out", os.path.join(work, "dist"), "--bundle-component", "e2e-update-current"])
        archive_name = "zenak-terminal-%s-linux-x86_64" % args.current_version
        check(os.listdir(os.path.join(work, "dist")) == [archive_name + ".tar.gz"],
              "package-linux wrote %s" % os.listdir(os.path.join(work, "dist")))
        unpacked = os.path.join(work, "unpacked archive")
        os.makedirs(unpacked)
        tour.run(["tar", "-xzf", os.path.join(work, "dist", archive_name + ".tar.gz"), "-C", unpacked])
        installer = os.path.join(unpacked, archive_name, "install.sh")

        home = os.path.join(work, "home with $pace \"quote\" 100%")
        os.makedirs(home)
        victim = os.path.join(work, "victim")
        plant(home, victim)
        before = tree(home) - {PLANTED}
        env = user_env(home, work)
        as_root = []
        if os.geteuid() == 0:
            # Root's own home only when asked for.
            sh(installer, env=env, expect_failure=True)
            check(not os.path.exists(os.path.join(home, BUNDLE)), "a refused installation installed")
            as_root = ["--allow-root"]
        sh(installer, *as_root, env=env)
        # Again over the first: replaces it, and the second manifest is what uninstall follows.
        sh(installer, *as_root, env=env)
        check_user_installation(home, args.current_version, victim)
        see_window(home, work)

        published_bundle = tour.publish_next(args.source_dir, args.build_dir, args.keys, args.next_version,
                                             args.feed_port, state, os.path.join(work, "next"))
        tour.run([sys.executable, os.path.join(args.source_dir, "demo", "install-packages"), args.packages])
        bundle = os.path.join(home, BUNDLE)
        returncode, result = tour.run_tour(args, state, bundle, os.path.join(args.artifacts, "screenshots"), env)
        problem = tour.update_problem(returncode, result, bundle, published_bundle, args.next_version)
        check(problem is None, "the installed shell did not update itself: %s" % problem)

        sh(os.path.join(home, UNINSTALLER), *as_root, env=env)
        check_after_uninstall(home, victim, before)
        system_row(installer, work)
    except (Failure, subprocess.CalledProcessError) as error:
        print("FAILED: %s" % error, flush=True)
        if os.path.isdir(os.path.join(state, "run")):
            tour.keep_logs(state, args.artifacts, work)
        else:
            print("work folder kept: %s" % work)
        return 1
    shutil.rmtree(work)
    print("release archive %s installed, updated to %s and uninstalled" % (args.current_version, args.next_version))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
