"""The pieces of an end-to-end case: a private X display and D-Bus session, the local origin
servers, the application process, and the findings that test pages post back.

Pages report with `fetch('/report', {method: 'POST', body: JSON.stringify({event: ..., ...})})`
(see pages/report.js); a case waits for reports by event name."""

import http.server
import json
import os
import shutil
import signal
import socketserver
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import xml.etree.ElementTree as ElementTree
from pathlib import Path

HERE = Path(__file__).resolve().parent
PAGES = HERE / "pages"
SCREEN = (1920, 1080)
WINDOW_TITLE = "Zenak Terminal"
PRODUCT_NAME = "Zenak Terminal"
IDENTIFIER = "com.oskelvarin.zenak-terminal"

# Run by dunst for every notification it shows: `dunstctl history` leaves out the desktop entry
# a notification names, a rule's script is told it.
NOTIFICATION_RECORDER = """
import json, os
fields = ("app_name", "summary", "body", "desktop_entry")
with open(%r, "a") as record:
    record.write(json.dumps({name: os.environ.get("DUNST_" + name.upper(), "") for name in fields}) + "\\n")
"""


class CaseFailure(Exception):
    pass


def with_shown_text(history_entry):
    """A `dunstctl history` entry with "shown": the text dunst drew. Its message is Pango markup
    ("<b>summary</b>", then the body on the next line); the markup's text is what shows."""
    message = history_entry["message"]["data"]
    shown = "".join(ElementTree.fromstring("<m>%s</m>" % message).itertext())
    return dict(history_entry, shown={"data": shown})


def check(condition, message):
    if not condition:
        raise CaseFailure(message)


# ---- Findings posted by pages ----

class Findings:
    """Reports in arrival order. Each wait takes the earliest report that matches and has not
    been taken yet, so reports that arrive in an unexpected order are not lost."""

    def __init__(self):
        self._condition = threading.Condition()
        self._reports = []
        self._taken = set()

    @property
    def seen(self):
        with self._condition:
            return list(self._reports)

    def add(self, report):
        with self._condition:
            self._reports.append(report)
            self._condition.notify_all()

    def _take(self, event, where):
        for index, report in enumerate(self._reports):
            if index in self._taken or report.get("event") != event:
                continue
            if where is None or where(report):
                self._taken.add(index)
                return report
        return None

    def wait(self, event, timeout=20, where=None):
        """The earliest untaken report named `event` (and matching `where`, a predicate)."""
        deadline = time.monotonic() + timeout
        with self._condition:
            while True:
                report = self._take(event, where)
                if report is not None:
                    return report
                left = deadline - time.monotonic()
                if left <= 0:
                    raise CaseFailure(f"no report {event!r} within {timeout} s; reports so far: {self._reports}")
                self._condition.wait(left)

    def expect_none(self, event, seconds, where=None):
        """Fails if an untaken report named `event` is there or arrives within `seconds`."""
        deadline = time.monotonic() + seconds
        with self._condition:
            while True:
                report = self._take(event, where)
                check(report is None, f"unexpected report {report}")
                left = deadline - time.monotonic()
                if left <= 0:
                    return
                self._condition.wait(left)


# ---- Origin servers ----

# Extra response headers for some pages.
PAGE_HEADERS = {
    # Blocks requests to the ipc scheme from this page, so its calls must take the message handler.
    "csp_fallback.html": {"Content-Security-Policy": "default-src 'self' 'unsafe-inline'"},
    # A document of the web terminal origin's address whose origin is opaque.
    "sandboxed.html": {"Content-Security-Policy": "sandbox allow-scripts"},
}


# Sent with every page loaded with "road=message" in its query: requests to the ipc scheme are
# blocked (reports to the page's own origin are not), so its calls take the message handler.
MESSAGE_ROAD_POLICY = "connect-src 'self'"


# The update feed of the loopback build (its endpoint is /feed/latest.json on the origin): it
# always offers a version newer than any build's, whose package is never served.
def _feed_manifest(port):
    return {"version": "99.0.0", "notes": "Never installed",
            "platforms": {"linux-x86_64": {"url": f"https://localhost:{port}/feed/package.tar.gz",
                                           "signature": "bm90IGEgc2lnbmF0dXJl"}}}


class _Handler(http.server.BaseHTTPRequestHandler):
    server_version = "ZenakE2E/1"

    def _hold(self, how):
        """A request the server never answers: "head" sends nothing, "body" sends the head of a
        long body and then nothing. Held until the server shuts down."""
        if how == "body":
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(64 << 20))
            self.end_headers()
            self.wfile.flush()
        with self.server.held_lock:
            self.server.held += 1
        self.server.release_held.wait(600)
        self.close_connection = True

    def _send_json(self, value):
        body = json.dumps(value).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Cache-Control", "no-store")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, fmt, *args):
        self.server.log.write(("%s %s\n" % (self.address_string(), fmt % args)).encode())
        self.server.log.flush()

    def do_GET(self):
        path = self.path.split("?", 1)[0].split("#", 1)[0].lstrip("/")
        if self.headers.get("X-Stall"):
            self._hold(self.headers["X-Stall"])
            return
        if path == "stalled":
            with self.server.held_lock:
                self._send_json({"count": self.server.held})
            return
        if path == "trusted-key":
            # The launch's trusted key once a case has put it here (null until then).
            self._send_json(getattr(self.server, "trusted_key", None))
            return
        if path == "feed/latest.json":
            self._send_json(_feed_manifest(self.server.server_address[1]))
            return
        if path == "":
            with self.server.held_lock:
                unavailable = self.server.unavailable_left > 0
                self.server.unavailable_left -= unavailable
            if unavailable:
                self.send_error(503)
                return
            path = self.server.start_page
        file = (PAGES / path).resolve()
        if PAGES not in file.parents or not file.is_file():
            self.send_error(404)
            return
        body = file.read_bytes()
        for name, value in self.server.substitutions.items():
            body = body.replace(name.encode(), value.encode())
        self.send_response(200)
        content_type = {".html": "text/html; charset=utf-8", ".bin": "application/octet-stream"}.get(
            file.suffix, "text/javascript")
        self.send_header("Content-Type", content_type)
        # ?cache=1 leaves a page fit for the back/forward cache.
        if "cache=1" not in self.path.partition("?")[2]:
            self.send_header("Cache-Control", "no-store")
        for name, value in PAGE_HEADERS.get(path, {}).items():
            self.send_header(name, value)
        if "road=message" in self.path.partition("?")[2]:
            self.send_header("Content-Security-Policy", MESSAGE_ROAD_POLICY)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        if self.path != "/report":
            self.send_error(404)
            return
        try:
            report = json.loads(body)
        except ValueError:
            report = {"event": "malformed-report", "body": body.decode(errors="replace")}
        report.setdefault("origin", self.headers.get("Origin"))
        self.server.findings.add(report)
        self.send_response(204)
        self.end_headers()


class _Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def start_server(port, findings, start_page, log, tls=None, substitutions=None):
    """Serves pages/ (the start page at "/"), replacing each key of `substitutions` in the
    files it serves by its value, and takes reports at POST /report."""
    server = _Server(("127.0.0.1", port), _Handler)
    server.substitutions = substitutions or {}
    server.findings = findings
    server.start_page = start_page
    server.log = log
    server.held = 0
    # The start page's first requests answered 503 (a case sets it).
    server.unavailable_left = 0
    server.held_lock = threading.Lock()
    server.release_held = threading.Event()
    if tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(tls[0], tls[1])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


# ---- Display, session bus, application ----

class Desktop:
    """Xvfb, a private session bus and a private home for one case."""

    def __init__(self, workdir):
        self.workdir = Path(workdir)
        self.processes = []
        read_fd, write_fd = os.pipe()
        self._start(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "%dx%dx24" % SCREEN,
                     "-nolisten", "tcp"], pass_fds=(write_fd,), stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as pipe:
            display = pipe.readline().strip()
        check(display, "Xvfb did not start")
        home = self.workdir / "home"
        for sub in ("data", "cache", "config", "runtime"):
            (home / sub).mkdir(parents=True, exist_ok=True)
        os.chmod(home / "runtime", 0o700)
        self.env = dict(os.environ, DISPLAY=":" + display, HOME=str(home),
                        XDG_DATA_HOME=str(home / "data"), XDG_CACHE_HOME=str(home / "cache"),
                        XDG_CONFIG_HOME=str(home / "config"), XDG_RUNTIME_DIR=str(home / "runtime"),
                        NO_AT_BRIDGE="1", GTK_A11Y="none")
        self.env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        bus = self._start(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                          stdout=subprocess.PIPE, stderr=open(self.workdir / "dbus.log", "wb"), text=True,
                          env=self.env)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
        check(self.env["DBUS_SESSION_BUS_ADDRESS"], "dbus-daemon did not start")

    def start_notification_server(self):
        """dunst on this session's bus, with a rule that records each notification it shows."""
        record = self.workdir / "notifications.jsonl"
        recorder = self.workdir / "record_notification"
        recorder.write_text("#!%s\n%s" % (sys.executable, NOTIFICATION_RECORDER % str(record)))
        recorder.chmod(0o755)
        config = Path(self.env["XDG_CONFIG_HOME"]) / "dunst"
        config.mkdir(parents=True, exist_ok=True)
        # Markup on, as dunst ships it: the server reads notification bodies as markup.
        (config / "dunstrc").write_text('[global]\n    markup = full\n'
                                        '[record]\n    appname = "*"\n    script = %s\n' % recorder)
        self._start(["dunst"], env=self.env, stdout=subprocess.DEVNULL,
                    stderr=open(self.workdir / "dunst.log", "wb"))
        # Asking for the owner does not activate the bus's own dunst service, a call would.
        deadline = time.monotonic() + 20
        while "boolean true" not in self.run(
                "dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.Notifications"):
            check(time.monotonic() < deadline, "dunst did not take the notification bus name")
            time.sleep(0.1)

    def start_window_manager(self):
        """openbox, as it ships: click to focus, new windows focused. Without a window manager
        the X server carries out no full screen, iconify or maximize request and no click moves
        the focus."""
        self._start(["openbox", "--sm-disable"], env=self.env, stdout=subprocess.DEVNULL,
                    stderr=open(self.workdir / "openbox.log", "wb"))
        # openbox announces itself before its event loop runs, and a window mapped in between
        # is never managed (nor shown): it is ready once it carries out a request.
        deadline = time.monotonic() + 20
        for desktop in ("1", "0"):
            while True:
                self.xdotool("set_desktop", desktop, check_status=False)
                if self.xdotool("get_desktop", check_status=False).strip() == desktop:
                    break
                check(time.monotonic() < deadline, "openbox did not switch desktops")
                time.sleep(0.1)

    def start_other_client(self, geometry):
        """xlogo, another application's window, at `geometry` ("WxH+X+Y"); its window id once
        it is shown."""
        self._start(["xlogo", "-geometry", geometry], env=self.env, stdout=subprocess.DEVNULL,
                    stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 20
        while not (found := self.xdotool("search", "--onlyvisible", "--classname", "^xlogo$",
                                         check_status=False).split()):
            check(time.monotonic() < deadline, "xlogo did not show its window")
            time.sleep(0.1)
        return found[0]

    def install_desktop_entry(self):
        """The application's desktop entry in the user's data directory, named after its identifier."""
        applications = Path(self.env["XDG_DATA_HOME"]) / "applications"
        applications.mkdir(parents=True, exist_ok=True)
        (applications / (IDENTIFIER + ".desktop")).write_text(
            "[Desktop Entry]\nType=Application\nName=%s\nExec=zenak-terminal\n" % PRODUCT_NAME)

    def shown_notifications(self, count, timeout=20):
        """The first `count` notifications the server showed, in order, as the recorder saw them:
        app_name, summary, body, desktop_entry (empty when none)."""
        record = self.workdir / "notifications.jsonl"
        deadline = time.monotonic() + timeout
        while True:
            lines = record.read_text().splitlines() if record.exists() else []
            if len(lines) >= count:
                return [json.loads(line) for line in lines]
            check(time.monotonic() < deadline, f"{len(lines)} of {count} notifications shown within {timeout} s")
            time.sleep(0.1)

    def notification_history(self):
        """Summary, body and application name of every notification, from `dunstctl history`
        once all are closed (only closed ones are history)."""
        self.run("dunstctl", "close-all")
        time.sleep(0.3)
        entries = json.loads(self.run("dunstctl", "history"))["data"][0]
        return [{key: entry[key]["data"] for key in ("summary", "body", "appname", "shown")}
                for entry in map(with_shown_text, entries)]

    def _start(self, command, **kwargs):
        process = subprocess.Popen(command, **kwargs)
        self.processes.append(process)
        return process

    def run(self, *command, check_status=True):
        done = subprocess.run(list(command), env=self.env, capture_output=True, text=True, timeout=30)
        if check_status and done.returncode != 0:
            raise CaseFailure(f"{' '.join(command)} failed: {done.stderr.strip()}")
        return done.stdout

    def xdotool(self, *args, check_status=True):
        return self.run("xdotool", *args, check_status=check_status)

    def screenshot(self, path):
        subprocess.run(["import", "-window", "root", str(path)], env=self.env, capture_output=True, timeout=30)

    def close(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()


class App:
    """One launch of the application under test."""

    def __init__(self, path, desktop, name="app", env=None, prefix=()):
        """Starts the application in `desktop`, with the desktop's environment or `env`, as an
        argument of the command `prefix` when one is given."""
        self.desktop = desktop
        self.stdout_path = desktop.workdir / f"{name}.stdout"
        self.stderr_path = desktop.workdir / f"{name}.stderr"
        self.process = subprocess.Popen([*prefix, path], env=env or desktop.env, stdin=subprocess.DEVNULL,
                                        stdout=open(self.stdout_path, "wb"), stderr=open(self.stderr_path, "wb"))

    @property
    def pid(self):
        return self.process.pid

    def running(self):
        return self.process.poll() is None

    def wait(self, timeout):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise CaseFailure(f"the application did not exit within {timeout} s")

    def stderr(self):
        return self.stderr_path.read_text(errors="replace")

    def descendants(self, name):
        """Pids of processes below this one whose command name is `name`."""
        children = {}
        for entry in Path("/proc").iterdir():
            if not entry.name.isdigit():
                continue
            try:
                fields = (entry / "stat").read_text().rsplit(")", 1)[1].split()
                comm = (entry / "comm").read_text().strip()
            except OSError:
                continue
            children.setdefault(int(fields[1]), []).append((int(entry.name), comm))
        found, todo = [], [self.pid]
        while todo:
            for pid, comm in children.get(todo.pop(), []):
                todo.append(pid)
                if comm == name:
                    found.append(pid)
        return found

    def stop(self):
        if self.running():
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def main_window(desktop, timeout=20):
    """The id of the visible window titled like the application."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = desktop.xdotool("search", "--onlyvisible", "--name", "^%s$" % WINDOW_TITLE, check_status=False).split()
        if found:
            return found[-1]
        time.sleep(0.2)
    raise CaseFailure("no visible window titled %r" % WINDOW_TITLE)


def window_geometry(desktop, window):
    values = {}
    for line in desktop.xdotool("getwindowgeometry", "--shell", window).splitlines():
        key, _, value = line.partition("=")
        values[key] = int(value)
    return values


def window_state(desktop, window):
    """The window's state as the window manager set it: the _NET_WM_STATE atoms without their
    prefix ("FULLSCREEN", "HIDDEN", ...) and the ICCCM WM_STATE ("Normal", "Iconic")."""
    out = desktop.run("xprop", "-id", window, "_NET_WM_STATE", "WM_STATE")
    atoms = set()
    icccm = None
    for line in out.splitlines():
        if line.startswith("_NET_WM_STATE(ATOM) ="):
            atoms = {atom.strip().removeprefix("_NET_WM_STATE_") for atom in line.partition("=")[2].split(",")} - {""}
        elif "window state:" in line:
            icccm = line.partition(":")[2].strip()
    return atoms, icccm


def active_window(desktop):
    """The window the window manager names active, or None."""
    return desktop.xdotool("getactivewindow", check_status=False).strip() or None


def stacking_order(desktop):
    """The managed windows from bottom to top, as decimal ids like xdotool's."""
    out = desktop.run("xprop", "-root", "_NET_CLIENT_LIST_STACKING").partition("#")[2]
    return [str(int(window, 16)) for window in out.replace(" ", "").split(",") if window]


def focus(desktop, window):
    """Keyboard focus on `window`. There is no window manager: the pointer goes over the window
    too, so that keys reach it whatever the focus mode."""
    geometry = window_geometry(desktop, window)
    desktop.xdotool("mousemove", str(geometry["X"] + geometry["WIDTH"] // 2), str(geometry["Y"] + geometry["HEIGHT"] // 2))
    desktop.xdotool("windowfocus", window, check_status=False)
    time.sleep(0.3)


def keep_artifacts(case, artifacts, desktop, apps, server_log):
    target = Path(artifacts) / case
    shutil.rmtree(target, ignore_errors=True)
    target.mkdir(parents=True)
    desktop.screenshot(target / "screen.png")
    for app in apps:
        for path in (app.stdout_path, app.stderr_path):
            if path.exists():
                shutil.copy(path, target / path.name)
    if server_log and Path(server_log).exists():
        shutil.copy(server_log, target / "server.log")
    return target


def make_workdir():
    return tempfile.mkdtemp(prefix="zenak-e2e-")
