"""Starts the demo's two HTTPS servers on loopback: the web terminal origin and the update feed."""
import http.server
import os
import ssl
import threading

from feed import make_feed_handler
from origin import make_origin_handler

DEMO_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ROOT = os.path.dirname(DEMO_DIR)


def start_https(handler, port, cert, key):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)
    server.daemon_threads = True
    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(cert, key)
    # The handshake happens on the connection's own thread, not in the accept loop.
    server.socket = tls.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def vendor_files(packages_dir):
    """The npm files the page loads from /vendor/, by name; raises when one is missing, since
    the page cannot draw its terminal without them."""
    xterm = os.path.join(packages_dir, "node_modules", "@xterm")
    vendor = {
        "xterm.js": os.path.join(xterm, "xterm", "lib", "xterm.js"),
        "xterm.css": os.path.join(xterm, "xterm", "css", "xterm.css"),
        "addon-fit.js": os.path.join(xterm, "addon-fit", "lib", "addon-fit.js"),
    }
    missing = [path for path in vendor.values() if not os.path.isfile(path)]
    if missing:
        raise FileNotFoundError("the demo page's packages are missing (%s); demo/install-packages %s installs them"
                                % (", ".join(missing), packages_dir))
    return vendor


def start_servers(tls_dir, feed_dir, packages_dir, origin_port, feed_port, download_seconds, session, log):
    """Returns the running servers; stop each with shutdown(). packages_dir is the folder
    that demo/install-packages filled."""
    vendor = vendor_files(packages_dir)
    origin = make_origin_handler(os.path.join(DEMO_DIR, "page"), vendor,
                                 os.path.join(ROOT, "icons", "128x128.png"), session, log)
    feed = make_feed_handler(feed_dir, download_seconds, log)
    cert, key = os.path.join(tls_dir, "server.pem"), os.path.join(tls_dir, "server.key")
    servers = [start_https(origin, origin_port, cert, key), start_https(feed, feed_port, cert, key)]
    log("demo", "web terminal origin: https://localhost:%d/" % origin_port)
    log("demo", "update feed:         https://localhost:%d/" % feed_port)
    return servers
