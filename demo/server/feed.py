"""The demo update feed: the manifest that tools/publish-update wrote, and its package.

The package is sent at a steady pace spread over a few seconds, so that the download's progress
can be watched on loopback, where it would otherwise finish in an instant.
"""
import http.server
import json
import os
import time
import urllib.parse

MANIFEST_PATH = "/oskelvarin/zenak-terminal/latest.json"
DOWNLOADS_PREFIX = "/downloads/"

# The page learns the running version from an update check; when nothing newer is offered it
# asks with this header and downgrades allowed, and receives a placeholder release that differs
# from every real version. Its signature is not base64, so it could never be installed.
PROBE_HEADER = "X-Zenak-Demo-Probe"
PROBE_MANIFEST = {
    "version": "0.0.0-probe",
    "notes": "Placeholder answer to the demo page's version probe; not a release.",
    "url": "https://localhost/not-a-package",
    "signature": "not a signature",
}

CHUNK_SIZE = 64 * 1024


def make_feed_handler(feed_dir, download_seconds, log):
    class FeedHandler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, format, *args):
            pass

        def send_bytes(self, status, body, content_type):
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Cache-Control", "no-store")
            self.end_headers()
            self.wfile.write(body)

        def do_GET(self):
            path = urllib.parse.urlsplit(self.path).path
            if path == MANIFEST_PATH:
                return self.send_manifest()
            if path.startswith(DOWNLOADS_PREFIX):
                return self.send_package(urllib.parse.unquote(path[len(DOWNLOADS_PREFIX):]))
            self.send_bytes(404, b"not found\n", "text/plain")

        def send_manifest(self):
            if self.headers.get(PROBE_HEADER):
                return self.send_bytes(200, json.dumps(PROBE_MANIFEST).encode(), "application/json")
            try:
                with open(os.path.join(feed_dir, "latest.json"), "rb") as f:
                    body = f.read()
            except FileNotFoundError:
                log("feed", "manifest requested, but nothing is published: 204")
                self.send_response(204)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            log("feed", "manifest requested: offering %s" % json.loads(body).get("version"))
            self.send_bytes(200, body, "application/json")

        def send_package(self, name):
            if "/" in name or name.startswith(".") or not name:
                return self.send_bytes(404, b"not found\n", "text/plain")
            try:
                with open(os.path.join(feed_dir, name), "rb") as f:
                    body = f.read()
            except FileNotFoundError:
                return self.send_bytes(404, b"not found\n", "text/plain")
            log("feed", "sending %s (%d bytes over about %.0f s)" % (name, len(body), download_seconds))
            self.send_response(200)
            self.send_header("Content-Type", "application/gzip")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            chunks = max(1, (len(body) + CHUNK_SIZE - 1) // CHUNK_SIZE)
            pause = download_seconds / chunks
            try:
                for start in range(0, len(body), CHUNK_SIZE):
                    self.wfile.write(body[start:start + CHUNK_SIZE])
                    self.wfile.flush()
                    time.sleep(pause)
            except (BrokenPipeError, ConnectionResetError):
                log("feed", "the client went away during the download")
                return
            log("feed", "package sent")

    return FeedHandler
