#!/usr/bin/env python3
"""End-to-end update: installs the current loopback build with cmake --install, publishes the
next one with tools/publish-update, and lets the demo page's unattended tour check, download
with progress, install and restart. Passes when the restarted application reported the new
version; the first process ended with status 0 and its successor runs the executable that the
new bundle's Info.plist names (renamed in this update) with the same arguments; the bundle on
disk is the published one; and the installation left no working folders behind. On failure
the logs and screenshots stay in the artifacts folder.

With --elevated-as-nobody the installed bundle's folder belongs to root and the tour (servers,
display, session bus and shell) runs as nobody: the shell must ask for administrator rights,
through a set-user-ID root copy of the pkexec stand-in at the path the builds start, and the
installed executable's install mode must put the new bundle in place with every file owned by
root, folders and executables 0755 and other files 0644. Exit status 77 (skipped) when not run as root.

With --broken the published next version cannot come up: its executable is replaced by one
that exits at once with 1, one that crashes (SIGSEGV) after its window shows, one that runs but
never shows its page (the watcher ends it after 90 s), or a file with an x86-64 ELF header that
the system cannot execute. Then the test passes when, after the restart,
the previous version runs again (the executable its bundle names, with the same arguments), its
page reported the rollback with --expected-rollback as the reason, the bundle on disk is exactly
the one installed before, and no working folders are left.

With both, the elevated update of a broken next version is rolled back with administrator rights
asked for again: the restored bundle is the one installed before, owned by root, and no working
folders are left. With --refuse-restore as well the stand-in refuses that second prompt: the
previous version then runs from the copy kept beside the bundle (root's, still there), its page
learns that it could not be put back and where it is kept, and the broken version stays on disk.
A good elevated update removes that kept copy once the new version is confirmed: no working folder
is left.

With --restart-after-update the updated version's page restarts the shell as soon as it has
loaded, within the time its watcher waits before it confirms a new version: the test passes as
without it, with the version after that second restart still the published one.
"""
import argparse
import fcntl
import glob
import hashlib
import json
import os
import plistlib
import random
import shutil
import stat
import time
import subprocess
import sys
import tempfile

BUNDLE_DIR = "lib/zenak-terminal"
# Passed to the first shell; a restart must hand them on unchanged. The shell ignores them.
SHELL_ARGUMENTS = ["--e2e-marker", "two words", "quotes \" ' and $HOME"]
NOBODY = 65534
SKIPPED = 77


def run(command, **kwargs):
    print("+ " + " ".join(command), flush=True)
    return subprocess.run(command, check=True, **kwargs)


def bundle_plist(bundle):
    with open(os.path.join(bundle, "Info.plist"), "rb") as f:
        return plistlib.load(f)


def bundle_version(bundle):
    return bundle_plist(bundle)["CFBundleShortVersionString"]


def restart_problem(result, bundle, running_bundle=None):
    """What is wrong with the processes after the restart, or None. The shell must run the
    executable of `running_bundle` (by default the installed `bundle`)."""
    if result.get("firstShellStatus") != 0:
        return "the first shell did not end with status 0 after the restart: %r" % result.get("firstShellStatus")
    shells = result.get("runningShells", [])
    if len(shells) != 1:
        return "expected exactly one running shell after the restart, found %r" % shells
    running_bundle = running_bundle or bundle
    expected = os.path.join(os.path.realpath(running_bundle), bundle_plist(running_bundle)["CFBundleExecutable"])
    if shells[0]["executable"] != expected:
        return "the restarted shell runs %s, not %s" % (shells[0]["executable"], expected)
    if shells[0]["arguments"] != [expected] + SHELL_ARGUMENTS:
        return "the restarted shell got the arguments %r, not %r" % (shells[0]["arguments"], [expected] + SHELL_ARGUMENTS)
    return None


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def fail(message):
    print("FAILED: " + message, flush=True)
    return 1


def give_to_nobody(path):
    for directory, folders, files in os.walk(path):
        os.chown(directory, NOBODY, NOBODY)
        for name in files:
            os.lchown(os.path.join(directory, name), NOBODY, NOBODY)


def ownership_problem(bundle):
    """What in the bundle is not root's, or has another mode than 0755 (folders and executables)
    or 0644 (other files)."""
    for directory, folders, files in os.walk(bundle):
        for path in [directory] + [os.path.join(directory, name) for name in files]:
            info = os.lstat(path)
            if info.st_uid != 0 or info.st_gid != 0:
                return "%s belongs to %d:%d, not root" % (path, info.st_uid, info.st_gid)
            if stat.S_ISLNK(info.st_mode):
                continue
            expected = 0o755 if stat.S_ISDIR(info.st_mode) or info.st_mode & 0o111 else 0o644
            if stat.S_IMODE(info.st_mode) != expected:
                return "%s has mode %o, not %o" % (path, info.st_mode, expected)
    return None


def bundle_digest(bundle):
    """Every file below the bundle with its content's digest (links by their target)."""
    digest = {}
    for directory, folders, files in os.walk(bundle):
        for name in files:
            path = os.path.join(directory, name)
            key = os.path.relpath(path, bundle)
            digest[key] = "link:" + os.readlink(path) if os.path.islink(path) else sha256(path)
    return digest


def break_executable(bundle, kind, replacement):
    """Puts a next version that cannot come up in place of the bundle's executable."""
    executable = os.path.join(bundle, bundle_plist(bundle)["CFBundleExecutable"])
    if kind == "not_executable":
        # An ELF header for x86-64, as the installation checks for, over bytes no system runs:
        # the file type is none, so starting it fails with "Exec format error".
        header = bytearray(64)
        header[0:4] = b"\x7fELF"
        header[4], header[5], header[6] = 2, 1, 1  # 64-bit, little-endian, version 1
        header[18] = 62  # x86-64
        with open(executable, "wb") as f:
            f.write(bytes(header) + random.Random(7).randbytes(4096))
    else:
        # The real executable stays beside it for the modes a broken window does not reach.
        shutil.copyfile(executable, executable + ".real")
        os.chmod(executable + ".real", 0o755)
        shutil.copyfile(replacement, executable)
    os.chmod(executable, 0o755)


def tour_arguments(description):
    """A parser that takes what tests/e2e_update/CMakeLists.txt gives every run of the tour."""
    parser = argparse.ArgumentParser(description=description)
    for name in ("--source-dir", "--build-dir", "--keys", "--packages", "--current-version", "--next-version",
                 "--artifacts"):
        parser.add_argument(name, required=True)
    parser.add_argument("--origin-port", type=int, required=True)
    parser.add_argument("--feed-port", type=int, required=True)
    return parser


def prepare_state(work, keys):
    """The demo's state folder below `work`, holding the test CA and server certificate."""
    state = os.path.join(work, "state")
    os.makedirs(os.path.join(state, "tls"))
    for name in ("ca.pem", "server.pem", "server.key"):
        shutil.copy(os.path.join(keys, name), os.path.join(state, "tls", name))
    return state


def publish_next(source_dir, build_dir, keys, next_version, feed_port, state, stage, alter=None):
    """Installs the next loopback build into `stage` and publishes its bundle into the state's
    feed with tools/publish-update; returns the published bundle folder. `alter`, if given, is
    called with the bundle folder before it is published."""
    run(["cmake", "--install", build_dir, "--component", "e2e-update-next", "--prefix", stage],
        stdout=subprocess.DEVNULL)
    published_bundle = os.path.join(stage, BUNDLE_DIR)
    if alter:
        alter(published_bundle)
    run([os.path.join(source_dir, "tools", "publish-update"), "--bundle", published_bundle,
         "--version", next_version, "--secret-key", os.path.join(keys, "update.key"),
         "--url-base", "https://localhost:%d/downloads" % feed_port, "--out", os.path.join(state, "feed"),
         "--platform", "linux-x86_64", "--pub-date", "now", "--notes", "End-to-end test release"],
        stdout=subprocess.DEVNULL)
    return published_bundle


def run_tour(args, state, bundle, screenshots, env, as_user=(), interpreter=sys.executable, expected_rollback=None,
             restart_after_update=False):
    """The demo's unattended tour against the installed `bundle`: its exit status and the
    result it recorded ({} when none). With `expected_rollback` (a reason) the update must be
    rolled back and the tour end on the current version. With `restart_after_update` the
    updated version's page restarts the shell as soon as it has loaded, and the tour must still
    end on the new version."""
    expected = args.current_version if expected_rollback else args.next_version
    tour = subprocess.run(
        list(as_user) + ["dbus-run-session", "--", interpreter, os.path.join(args.source_dir, "demo", "run.py"),
                         "--headless", "--state", state, "--bundle", bundle, "--origin-port", str(args.origin_port),
                         "--feed-port", str(args.feed_port), "--expected-version", expected,
                         "--packages", args.packages, "--screenshots", screenshots, "--download-seconds", "1"]
        + (["--expected-rollback", expected_rollback] if expected_rollback else [])
        + (["--restart-after-update"] if restart_after_update else [])
        + ["--shell-argument=" + a for a in SHELL_ARGUMENTS], env=env)
    try:
        with open(os.path.join(state, "run", "tour-result.json")) as f:
            return tour.returncode, json.load(f)
    except FileNotFoundError:
        return tour.returncode, {}


def update_problem(returncode, result, bundle, published_bundle, next_version):
    """What shows that the tour did not update `bundle` to the published one and restart into
    it, or None."""
    if returncode != 0:
        return "the tour did not reach %s (exit status %d)" % (next_version, returncode)
    if restart_problem(result, bundle):
        return restart_problem(result, bundle)
    if bundle_version(bundle) != next_version:
        return "the bundle on disk is %s after the update" % bundle_version(bundle)
    if bundle_digest(bundle) != bundle_digest(published_bundle):
        return "the bundle on disk is not the published one: %s" % sorted(bundle_digest(bundle))
    return None


def rollback_problem(returncode, result, bundle, installed_digest, current_version):
    """What shows that the tour's update was not rolled back to the bundle installed before, with
    the previous version restarted and its page told, or None."""
    if returncode != 0:
        return "the tour did not end rolled back to %s (exit status %d): %s" % (current_version, returncode,
                                                                               result.get("summary"))
    if restart_problem(result, bundle):
        return restart_problem(result, bundle)
    if bundle_version(bundle) != current_version:
        return "the bundle on disk is %s after the rollback" % bundle_version(bundle)
    if bundle_digest(bundle) != installed_digest:
        return "the bundle put back is not the one installed before the update"
    return None


def kept_copies(folder):
    """The copies of a previous bundle kept beside the bundle by an elevated update."""
    return sorted(glob.glob(os.path.join(folder, "shell_current_app??????", "previous_app")))


def kept_copy_problem(folder, installed_digest):
    """What shows that the bundle installed before is not kept, root's, beside the bundle, or None."""
    kept = kept_copies(folder)
    if len(kept) != 1:
        return "expected one kept copy of the previous bundle beside it, found %r" % kept
    if bundle_digest(kept[0]) != installed_digest:
        return "the kept copy %s is not the bundle installed before" % kept[0]
    holder = os.lstat(os.path.dirname(kept[0]))
    if holder.st_uid != 0 or holder.st_mode & 0o022:
        return "%s may be changed by others than root (owner %d, mode %o)" % (os.path.dirname(kept[0]), holder.st_uid,
                                                                             holder.st_mode)
    return ownership_problem(kept[0])


def kept_copy_left_problem(folder):
    """What shows that root's kept copy outlived the confirmation of a good elevated update, or None.
    The watcher removes it as it ends, which may be after the tour has seen the new version."""
    for _ in range(600):
        if not kept_copies(folder):
            return None
        time.sleep(0.1)
    return "the kept copy of the previous bundle was not removed once the new version was up: %r" % kept_copies(folder)


def refused_restore_problem(returncode, result, bundle, installed_digest, published_bundle, current_version):
    """What shows that, with the restore refused, the previous version does not run from its kept
    copy with its page told so, or that the broken version left the bundle path, or None."""
    if returncode != 0:
        return "the tour did not end on the kept %s (exit status %d): %s" % (current_version, returncode,
                                                                            result.get("summary"))
    problem = kept_copy_problem(os.path.dirname(bundle), installed_digest)
    if problem:
        return problem
    kept = kept_copies(os.path.dirname(bundle))[0]
    problem = restart_problem(result, bundle, kept)
    if problem:
        return problem
    summary = result.get("summary", "")
    if "could not be put back" not in summary or "is kept at %s." % kept not in summary:
        return "the page was not told that %s could not be put back: %s" % (kept, summary)
    if bundle_digest(bundle) != bundle_digest(published_bundle):
        return "the bundle on disk is not the broken version left in place"
    return None


def keep_logs(state, artifacts, work):
    """After a failure: the tour's logs into the artifacts, the end of the shell's log shown."""
    shutil.copytree(os.path.join(state, "run"), os.path.join(artifacts, "logs"), dirs_exist_ok=True)
    print("artifacts: %s; work folder kept: %s" % (artifacts, work))
    log = os.path.join(state, "run", "shell.log")
    if os.path.exists(log):
        with open(log, errors="replace") as f:
            print("---- shell.log (last lines) ----\n" + "".join(f.readlines()[-40:]))


def lock_update_ports(origin_port):
    """The ports are compiled into the application, so runs from other build trees on this
    machine would collide on them: one run at a time, machine-wide. Held while the returned
    file stays open."""
    lock = open(os.path.join(tempfile.gettempdir(), "zenak-e2e-update-%d.lock" % origin_port), "w")
    fcntl.flock(lock, fcntl.LOCK_EX)
    return lock


def main(argv):
    parser = tour_arguments(__doc__)
    parser.add_argument("--elevated-as-nobody", action="store_true")
    parser.add_argument("--broken", choices=["exit_at_once", "crash_after_window", "not_executable", "never_reports"],
                        help="publish a next version that cannot come up")
    parser.add_argument("--broken-executable", help="the program that replaces the next version's executable")
    parser.add_argument("--expected-rollback", help="the reason the restored page must report")
    parser.add_argument("--restart-after-update", action="store_true",
                        help="the updated version's page restarts the shell at once; it must be kept")
    parser.add_argument("--refuse-restore", action="store_true",
                        help="with --elevated-as-nobody and --broken: the second administrator prompt is refused")
    parser.add_argument("--pkexec-standin", help="the stand-in for pkexec, as built")
    parser.add_argument("--setuid-pkexec", help="where the builds start pkexec: a set-user-ID copy goes there")
    args = parser.parse_args(argv)
    if args.elevated_as_nobody and os.geteuid() != 0:
        print("SKIPPED: the elevated update needs root to give the tour to nobody", flush=True)
        return SKIPPED

    lock = lock_update_ports(args.origin_port)  # noqa: F841 (held until the process ends)
    work = tempfile.mkdtemp(prefix="zenak-update-e2e-")
    state = prepare_state(work, args.keys)
    # The installation's working folders go to the system temporary folder; a private one
    # shows whether any are left behind.
    temporary = os.path.join(work, "tmp")
    os.makedirs(temporary)

    installed = os.path.join(work, "installed")
    stage = os.path.join(work, "stage")
    run(["cmake", "--install", args.build_dir, "--component", "e2e-update-current", "--prefix", installed],
        stdout=subprocess.DEVNULL)
    alter = (lambda published: break_executable(published, args.broken, args.broken_executable)) if args.broken else None
    published_bundle = publish_next(args.source_dir, args.build_dir, args.keys, args.next_version, args.feed_port,
                                    state, stage, alter)
    bundle = os.path.join(installed, BUNDLE_DIR)
    installed_digest = bundle_digest(bundle)
    if bundle_version(bundle) != args.current_version:
        return fail("the installed bundle is %s, not %s" % (bundle_version(bundle), args.current_version))
    published_executable = bundle_plist(published_bundle)["CFBundleExecutable"]
    if published_executable == bundle_plist(bundle)["CFBundleExecutable"]:
        return fail("the update must rename the executable, but both bundles name %s" % published_executable)
    run([sys.executable, os.path.join(args.source_dir, "demo", "install-packages"), args.packages])

    screenshots = os.path.join(args.artifacts, "screenshots")
    shutil.rmtree(args.artifacts, ignore_errors=True)
    env = dict(os.environ, TMPDIR=temporary)
    as_user = []
    if args.elevated_as_nobody:
        # Root's: the installed bundle and every folder above it. Nobody's: what the tour writes.
        os.chmod(work, 0o755)
        home = os.path.join(work, "home")
        os.makedirs(home)
        os.makedirs(args.artifacts)
        for path in (state, temporary, home, args.artifacts):
            give_to_nobody(path)
        env["HOME"] = home
        if args.refuse_restore:
            env["ZENAK_STANDIN_REFUSE_FLAG"] = "--restore-previous"
        os.makedirs(os.path.dirname(args.setuid_pkexec), exist_ok=True)
        shutil.copyfile(args.pkexec_standin, args.setuid_pkexec)
        os.chown(args.setuid_pkexec, 0, 0)
        os.chmod(args.setuid_pkexec, 0o4755)
        as_user = ["/usr/bin/setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups", "--"]
    # The distribution's interpreter: one below root's home is out of nobody's reach.
    interpreter = "/usr/bin/python3" if args.elevated_as_nobody else sys.executable
    returncode, result = run_tour(args, state, bundle, screenshots, env, as_user, interpreter,
                                  args.expected_rollback if args.broken else None, args.restart_after_update)

    status = 0
    # What an elevated update keeps beside the bundle on purpose: the previous version, after a
    # good update (for the next one to remove) or when it could not be put back.
    kept_on_purpose = []
    if args.broken and args.refuse_restore:
        problem = refused_restore_problem(returncode, result, bundle, installed_digest, published_bundle,
                                          args.current_version)
        kept_on_purpose = [os.path.dirname(p) for p in kept_copies(os.path.dirname(bundle))]
    elif args.broken:
        problem = rollback_problem(returncode, result, bundle, installed_digest, args.current_version)
    else:
        problem = update_problem(returncode, result, bundle, published_bundle, args.next_version)
        if not problem and args.elevated_as_nobody:
            problem = kept_copy_left_problem(os.path.dirname(bundle))
    if problem:
        status = fail(problem)
    elif args.elevated_as_nobody and ownership_problem(bundle):
        status = fail(ownership_problem(bundle))
    else:
        leftovers = [p for folder in (temporary, os.path.dirname(bundle))
                     for p in glob.glob(os.path.join(folder, "shell_*_app*")) if p not in kept_on_purpose]
        if leftovers:
            status = fail("the installation left working folders behind: %s" % leftovers)

    if status == 0:
        shutil.rmtree(work)
        if args.broken:
            print("update %s -> %s (%s) rolled back: %s" % (args.current_version, args.next_version, args.broken,
                                                            result.get("summary")))
        else:
            print("update %s -> %s installed and restarted" % (args.current_version, args.next_version))
    else:
        keep_logs(state, args.artifacts, work)
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
