#!/usr/bin/env python3
"""A scriptable HTTPS server on loopback for the updater tests.

Answers come from a JSON routes file that is read again for every request, so a test can
change them between calls:

    {"/path": {"status": 200, "headers": [["Name", "value"]] or {"Name": "value"}, "body": "text",
               "body_file": "/abs/path", "chunks": [16384, 100], "length": "auto"|"none"|"12a"}}

"length": "auto" (default) sends Content-Length with the body's size, "none" sends none and
closes the connection after the body, any other text is sent as the header's value.
"chunks" writes the body in pieces of those sizes, flushing and pausing "pause" seconds
(default 0.05) after each; "delay" waits that many seconds before answering at all.
"close_after": n writes only the first n bytes of the body (after the full head) and then
drops the connection.
Every request is appended to the log file as one JSON line {"path", "headers"}.
The chosen port is printed on standard output once the server listens. --bind picks another
loopback address; --plain serves plain HTTP (no --cert or --key then).
"""
import argparse
import json
import os
import socket
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--bind", default="127.0.0.1")
    parser.add_argument("--plain", action="store_true")
    parser.add_argument("--routes", required=True)
    parser.add_argument("--log", required=True)
    args = parser.parse_args()
    log_lock = threading.Lock()

    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *unused):
            pass

        def do_GET(self):
            with log_lock, open(args.log, "a") as log:
                log.write(json.dumps({"path": self.path, "headers": list(self.headers.items())}) + "\n")
            with open(args.routes) as f:
                routes = json.load(f)
            route = routes.get(self.path) or routes.get(self.path.split("?")[0])
            if route is None:
                route = {"status": 404, "body": "no such route"}
            body = route.get("body", "").encode()
            if "body_file" in route:
                with open(route["body_file"], "rb") as f:
                    body = f.read()
            length = route.get("length", "auto")
            time.sleep(route.get("delay", 0))
            self.send_response(route.get("status", 200))
            headers = route.get("headers", [])
            for name, value in headers.items() if isinstance(headers, dict) else headers:
                self.send_header(name, value)
            if length == "auto":
                self.send_header("Content-Length", str(len(body)))
            else:
                if length != "none":
                    self.send_header("Content-Length", length)
                self.send_header("Connection", "close")
                self.close_connection = True
            self.end_headers()
            if route.get("status", 200) in (204, 304):
                return
            if "close_after" in route:
                self.wfile.write(body[:route["close_after"]])
                self.wfile.flush()
                self.close_connection = True
                self.connection.shutdown(socket.SHUT_RDWR)
                return
            offset = 0
            for size in route.get("chunks", []):
                self.wfile.write(body[offset:offset + size])
                self.wfile.flush()
                offset += size
                time.sleep(route.get("pause", 0.05))
            self.wfile.write(body[offset:])
            self.wfile.flush()

    server = ThreadingHTTPServer((args.bind, 0), Handler)
    server.daemon_threads = True
    if not args.plain:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    print(server.server_address[1], flush=True)
    # Ends when the test closes our standard input (or dies), so no server outlives its test.
    threading.Thread(target=server.serve_forever, daemon=True).start()
    sys.stdin.read()
    os._exit(0)


if __name__ == "__main__":
    main()
