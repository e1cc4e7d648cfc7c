#!/usr/bin/env python3
"""Runs the demo once scripts/demo has built and installed everything: starts the loopback
web terminal origin and update feed, then the installed shell.

With a display the user drives it, and the demo ends when the shell (and any shell it
restarted into) has ended, or on Ctrl-C. With --headless it runs under its own Xvfb with
dunst as the notification server, the page runs the tour by itself, a screenshot of every
step is saved, and the exit status is 0 only when the restarted shell reported the new version.
"""
import argparse
import json
import os
import plistlib
import signal
import subprocess
import sys
import threading
import time

DEMO_DIR = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(DEMO_DIR)
sys.path.insert(0, os.path.join(DEMO_DIR, "server"))
sys.path.insert(0, os.path.join(ROOT, "bench", "driver"))

from loopback import start_servers  # noqa: E402
from origin import DemoSession, take_screenshot  # noqa: E402
from referee import TourReferee  # noqa: E402
import harness  # noqa: E402  (Xvfb on a free display, shared with the benchmarks)

log_lock = threading.Lock()


def log(source, text):
    with log_lock:
        print("%s [%s] %s" % (time.strftime("%H:%M:%S"), source, text), flush=True)


def process_executable(pid):
    return os.readlink("/proc/%d/exe" % pid).removesuffix(" (deleted)")


def process_arguments(pid):
    with open("/proc/%d/cmdline" % pid, "rb") as f:
        return [a.decode(errors="replace") for a in f.read().split(b"\0")[:-1]]


def shell_processes(group, bundle):
    """Pids of the shell: its process group (a restart keeps the group) and anything running
    an executable of the bundle folder (an update may rename it), in case a restarted shell
    left the group."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
            fields = stat[stat.rfind(")") + 2:].split()
            if fields[0] == "Z":
                continue
            if int(fields[2]) == group:
                found.append(int(entry))
                continue
            if os.path.dirname(process_executable(int(entry))) == bundle:
                found.append(int(entry))
        except (OSError, IndexError, ValueError):
            continue
    return found


def stop_shell(group, bundle):
    for sig in (signal.SIGTERM, signal.SIGKILL):
        pids = shell_processes(group, bundle)
        if not pids:
            return
        for pid in pids:
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                pass
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline and shell_processes(group, bundle):
            time.sleep(0.1)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--state", required=True, help="the demo's state folder")
    parser.add_argument("--bundle", required=True, help="the installed bundle folder")
    parser.add_argument("--packages", required=True, help="the folder demo/install-packages filled")
    parser.add_argument("--origin-port", type=int, required=True)
    parser.add_argument("--feed-port", type=int, required=True)
    parser.add_argument("--expected-version", required=True, help="the version the update leads to")
    parser.add_argument("--expected-rollback", help="the reason the update is expected to be rolled back for "
                        "(the version put back is then --expected-version)")
    parser.add_argument("--restart-after-update", action="store_true",
                        help="the updated version's page restarts the shell as soon as it has loaded (headless)")
    parser.add_argument("--headless", action="store_true")
    parser.add_argument("--screenshots", help="folder for the screenshots of a headless run")
    parser.add_argument("--timeout", type=float, default=240, help="seconds a headless tour may take")
    parser.add_argument("--download-seconds", type=float, default=4.0)
    parser.add_argument("--shell-argument", action="append", default=[],
                        help="an argument for the shell (repeatable); a restart passes them on")
    args = parser.parse_args(argv)

    run_dir = os.path.join(args.state, "run")
    os.makedirs(run_dir, exist_ok=True)
    result_path = os.path.join(run_dir, "tour-result.json")
    if os.path.exists(result_path):
        os.unlink(result_path)
    args.bundle = os.path.realpath(args.bundle)
    with open(os.path.join(args.bundle, "Info.plist"), "rb") as f:
        executable = os.path.join(args.bundle, plistlib.load(f)["CFBundleExecutable"])

    env = dict(os.environ)
    # The shell's web data (cookies, local storage) stays in the state folder, and the desktop
    # entry installed beside the bundle gives its notifications their identity.
    env["XDG_DATA_HOME"] = os.path.join(args.state, "xdg", "data")
    env["XDG_CACHE_HOME"] = os.path.join(args.state, "xdg", "cache")
    installed_share = os.path.join(os.path.dirname(os.path.dirname(args.bundle)), "share")
    env["XDG_DATA_DIRS"] = installed_share + ":" + os.environ.get("XDG_DATA_DIRS", "/usr/local/share:/usr/share")

    helpers = []
    display = env.get("DISPLAY")
    referee = None
    if args.headless:
        xvfb = harness.Xvfb()
        helpers.append(xvfb.close)
        display = env["DISPLAY"] = xvfb.display
        env["GDK_BACKEND"] = "x11"
        # Under Xvfb the web view paints through the DMA-BUF renderer into nothing that a
        # screenshot of the X display can see; the shared-memory path draws visibly.
        env["WEBKIT_DISABLE_DMABUF_RENDERER"] = "1"
        dunst_log = open(os.path.join(run_dir, "dunst.log"), "ab")
        dunst = subprocess.Popen(["dunst"], env=env, stdout=dunst_log, stderr=dunst_log)
        helpers.append(dunst.terminate)
        referee = TourReferee(args.expected_version, result_path, args.expected_rollback, args.restart_after_update)
        os.makedirs(args.screenshots, exist_ok=True)
        log("demo", "no display: running the tour under Xvfb %s; screenshots go to %s" % (display, args.screenshots))

    session = DemoSession(log, referee, args.screenshots if args.headless else None, display,
                          args.headless and args.restart_after_update)
    app_log_path = os.path.join(run_dir, "shell.log")
    app_log = open(app_log_path, "ab")

    def start_shell():
        started = subprocess.Popen([executable] + args.shell_argument, env=env, stdout=app_log, stderr=app_log,
                                   start_new_session=True)
        log("demo", "started %s (pid %d); its output goes to %s" % (executable, started.pid, app_log_path))
        return started

    app = None
    if args.headless:
        # The tour starts with the web terminal not there yet: the shell shows its offline page,
        # and the page comes up by itself once the origin answers.
        app = start_shell()
        show_offline_page(app_log_path, display, os.path.join(args.screenshots, "00-offline.png"))
    try:
        servers = start_servers(os.path.join(args.state, "tls"), os.path.join(args.state, "feed"), args.packages,
                                args.origin_port, args.feed_port, args.download_seconds, session, log)
    except OSError as error:
        log("demo", "cannot serve the demo: %s" % error)
        if app:
            stop_shell(app.pid, args.bundle)
        for stop in reversed(helpers):
            stop()
        return 1
    if not app:
        app = start_shell()
    group = app.pid

    status = 0
    try:
        if args.headless:
            status = wait_for_tour(args, result_path, group, app, display)
        else:
            log("demo", "type `help` in the window; close it (or press Ctrl-C here) to end the demo")
            while shell_processes(group, args.bundle):
                time.sleep(0.5)
                app.poll()  # reaps the first shell once it has restarted into a new one
            log("demo", "the shell has ended")
    except KeyboardInterrupt:
        log("demo", "stopping")
    finally:
        stop_shell(group, args.bundle)
        for server in servers:
            server.shutdown()
        for stop in reversed(helpers):
            stop()
    return status


def show_offline_page(app_log_path, display, screenshot):
    """Waits for the shell's first failed try at the origin (at most 30 s), then takes the
    screenshot of its offline page."""
    deadline = time.monotonic() + 30
    with open(app_log_path, "rb") as app_log:
        app_log.seek(0, os.SEEK_END)
        seen = b""
        while b"could not load" not in seen and time.monotonic() < deadline:
            time.sleep(0.2)
            seen += app_log.read()
    if b"could not load" not in seen:
        log("demo", "the shell did not show its offline page within 30 s")
        return
    time.sleep(1)  # the offline page paints
    take_screenshot(display, screenshot, log)


def wait_for_tour(args, result_path, group, app, display):
    deadline = time.monotonic() + args.timeout
    outcome = None
    while time.monotonic() < deadline:
        if os.path.exists(result_path):
            with open(result_path) as f:
                outcome = json.load(f)
            break
        if not shell_processes(group, args.bundle):
            try:
                app.wait(timeout=2)
            except subprocess.TimeoutExpired:
                pass
            outcome = {"ok": False, "summary": "the shell exited before the tour was over (exit status %s); see %s"
                       % (app.returncode, os.path.join(args.state, "run", "shell.log"))}
            break
        time.sleep(0.25)
    if outcome is None:
        outcome = {"ok": False, "summary": "the tour did not finish within %.0f s" % args.timeout}
    record_processes(outcome, result_path, group, app, args.bundle)
    time.sleep(1.0)  # let the last step draw before the final picture
    take_screenshot(display, os.path.join(args.screenshots, "99-final.png"), log)
    log("demo", ("tour PASSED: " if outcome["ok"] else "tour FAILED: ") + outcome["summary"])
    log("demo", "screenshots: %s" % args.screenshots)
    return 0 if outcome["ok"] else 1


def record_processes(outcome, result_path, group, app, bundle):
    """Adds to the tour's result how the first shell ended and what runs now, for the
    end-to-end test: after a restart the first shell has ended (status 0) and its successor
    runs the bundle's new executable with the same arguments."""
    try:
        # After a restart it is gone, or about to be: it ends once its successor has been up for
        # a while (or has been replaced by the version put back).
        outcome["firstShellStatus"] = app.wait(timeout=30) if outcome["ok"] else app.poll()
    except subprocess.TimeoutExpired:
        outcome["firstShellStatus"] = None  # still running
    running = []
    for pid in shell_processes(group, bundle):
        try:
            executable = process_executable(pid)
            # Not the web view's helper processes: the bundle's executable, or a copy of the bundle
            # kept beside it after an update that could not be put back.
            if executable.startswith(os.path.dirname(bundle) + os.sep):
                running.append({"pid": pid, "executable": executable, "arguments": process_arguments(pid)})
        except OSError:
            continue
    outcome["runningShells"] = running
    temporary = result_path + ".tmp"
    with open(temporary, "w") as f:
        json.dump(outcome, f, indent=1)
    os.replace(temporary, result_path)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
