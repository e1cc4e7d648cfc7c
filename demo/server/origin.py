"""The demo web terminal origin: the page, xterm.js from npm, and the page's report endpoint."""
import http.server
import json
import mimetypes
import os
import subprocess
import threading
import urllib.parse


def make_origin_handler(page_dir, vendor_files, icon_path, session, log):
    """vendor_files maps a path under /vendor/ to a file; session is a DemoSession."""

    class OriginHandler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, format, *args):
            pass

        def send_bytes(self, status, body, content_type):
            if status >= 400:
                # A page asset that is not served leaves the page half drawn; say which.
                log("origin", "%d for %s %s" % (status, self.command, self.path))
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Cache-Control", "no-store")
            self.end_headers()
            self.wfile.write(body)

        def send_file(self, path):
            try:
                with open(path, "rb") as f:
                    body = f.read()
            except OSError:
                return self.send_bytes(404, b"not found\n", "text/plain")
            content_type = mimetypes.guess_type(path)[0] or "application/octet-stream"
            if content_type.startswith("text/") or content_type.endswith("javascript"):
                content_type += "; charset=utf-8"
            self.send_bytes(200, body, content_type)

        def do_GET(self):
            path = urllib.parse.urlsplit(self.path).path
            if path == "/":
                # Tells a tour that stalls before the page's first report whether the page came.
                log("origin", "page requested")
                return self.send_file(os.path.join(page_dir, "index.html"))
            if path == "/icon.png":
                return self.send_file(icon_path)
            if path == "/demo/session":
                return self.send_bytes(200, json.dumps(session.describe()).encode(), "application/json")
            if path.startswith("/vendor/"):
                name = path[len("/vendor/"):]
                if name in vendor_files:
                    return self.send_file(vendor_files[name])
                return self.send_bytes(404, b"not found\n", "text/plain")
            name = path.lstrip("/")
            # Only the page's own top-level files; no path leads outside its folder.
            if "/" not in name and not name.startswith(".") and os.path.isfile(os.path.join(page_dir, name)):
                return self.send_file(os.path.join(page_dir, name))
            self.send_bytes(404, b"not found\n", "text/plain")

        def do_POST(self):
            if urllib.parse.urlsplit(self.path).path != "/demo/report":
                return self.send_bytes(404, b"not found\n", "text/plain")
            length = int(self.headers.get("Content-Length") or 0)
            try:
                report = json.loads(self.rfile.read(length))
                if not isinstance(report, dict):
                    raise ValueError("not an object")
            except ValueError:
                return self.send_bytes(400, b"bad report\n", "text/plain")
            session.record(report)
            self.send_bytes(200, b'{"ok":true}', "application/json")

    return OriginHandler


class DemoSession:
    """What the page reports, printed as it arrives; in an unattended run also a screenshot of
    each step (taken before the report is answered, so the page waits for it) and the tour's
    referee."""

    def __init__(self, log, referee=None, screenshot_dir=None, display=None, restart_after_update=False):
        self.log = log
        self.referee = referee
        self.screenshot_dir = screenshot_dir
        self.display = display
        self.screenshots = 0
        self.installed_version = None
        # "now": the updated version's page is to restart the shell as soon as it has loaded,
        # once; "done" after it has.
        self.restart_after_update = "now" if restart_after_update else None
        self.lock = threading.Lock()  # guards the three fields above; reports arrive on several threads

    def describe(self):
        with self.lock:
            return {"tour": self.referee is not None, "installedVersion": self.installed_version,
                    "restartAfterUpdate": self.restart_after_update}

    def record(self, report):
        step = str(report.get("step"))
        details = ", ".join("%s %s" % (k, v) for k, v in report.items() if k != "step" and v is not None)
        self.log("page", step + (" (" + details + ")" if details else ""))
        with self.lock:
            if step == "installed":
                self.installed_version = report.get("installed")
            elif step == "restarting" and self.restart_after_update:
                self.restart_after_update = "done"
            self.screenshots += 1
            number = self.screenshots
        if self.screenshot_dir:
            self.screenshot(number, step)
        if self.referee:
            self.referee.record(report)

    def screenshot(self, number, step):
        name = "%02d-%s.png" % (number, "".join(c for c in step if c.isalnum() or c == "-"))
        path = os.path.join(self.screenshot_dir, name)
        take_screenshot(self.display, path, self.log)


def take_screenshot(display, path, log):
    result = subprocess.run(["import", "-display", display, "-window", "root", path], capture_output=True, text=True)
    if result.returncode != 0:
        log("demo", "screenshot %s failed: %s" % (path, result.stderr.strip()))
    else:
        log("demo", "screenshot " + path)
